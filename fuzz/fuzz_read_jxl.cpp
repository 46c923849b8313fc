#include <cstddef>
#include <cstdint>

#include "codecs/jxl.h"
#include "fuzz_input.h"
#include "image/dib.h"
#include "io/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSafeFile file;
    if (!file.OpenRead(FuzzInputPath(data, size)))
        return 0;
    CDib dib;
    if (ReadJxlFd(dib, file.Fd(), 0x00FFFFFF)) {
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    return 0;
}
