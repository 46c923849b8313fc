// Decodes rows of a Group 4 stream: the first two bytes give the width (1 to 65536), the rest
// is the coded data. Each row lives in a heap block of exactly its size, so any write outside
// the row shows.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "io/file.h"
#include "tiff/g4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + (data[0] | data[1] << 8);
    const char* path = FuzzInputPath(data + 2, size - 2);
    CSafeFile file;
    CBitReader reader;
    if (!file.OpenRead(path) || !reader.Alloc(0x10000) || !reader.Attach(&file))
        return 0;
    const size_t bytes = static_cast<size_t>((width + 7) / 8);
    // Each row sits in its own exact-size heap block, so a write past it shows.
    std::vector<uint8_t> previous;
    for (int y = 0; y < 64; ++y) {
        std::vector<uint8_t> row(bytes, 0);
        if (!DecodeG4Row(reader, width, y ? previous.data() : nullptr, row.data()))
            break;
        previous.swap(row);
    }
    return 0;
}
