#include <cstddef>
#include <cstdint>

#include "codecs/bmp.h"
#include "fuzz_input.h"
#include "image/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDib dib;
    const char* path = FuzzInputPath(data, size);
    // The row-for-row reader, and the decoder of the variants it leaves alone.
    if (dib.ReadBmp(path) || ReadBmpVariant(dib, path)) {
        // Touch every row, so a row pointer past the buffer shows.
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    return 0;
}
