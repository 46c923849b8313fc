#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "image/bytes.h"
#include "image/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of many megapixels only cost the fuzzer time; the header comes first in a PNG.
    if (size >= 24 && static_cast<uint64_t>(GetBE32(data + 16)) * GetBE32(data + 20) > (1u << 22))
        return 0;
    CDib dib;
    if (dib.ReadPng(FuzzInputPath(data, size))) {
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    return 0;
}
