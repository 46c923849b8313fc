#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "image/dib.h"
#include "tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = FuzzInputPath(data, size);
    CDib dib;
    if (ReadTiff(&dib, path, 1)) {
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    // The chain walks behind page counting and appending.
    (void)CountTiffPages(path);
    (void)FindLastIfdLink(path);
    return 0;
}
