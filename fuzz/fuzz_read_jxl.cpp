#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/colour_profile.h"
#include "codecs/jxl.h"
#include "codecs/metadata.h"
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
    // What an output keeps of the file: its profile, and its EXIF block rewritten both ways.
    const std::string icc = JxlIccProfile(file.Fd());
    const CPictureMetadata kept = JxlMetadata(file.Fd());
    ExifForOutput(kept.exif, 10, 10, true, true);
    ExifFieldsForOutput(kept.exif, 10, 10, false, false);
    return 0;
}
