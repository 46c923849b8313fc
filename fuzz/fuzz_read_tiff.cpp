#include <cstddef>
#include <cstdint>

#include "codecs/colour_profile.h"
#include "codecs/metadata.h"
#include "fuzz_input.h"
#include "image/dib.h"
#include "io/file.h"
#include "tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = FuzzInputPath(data, size);
    // Group 4 codes a white row in one bit, so a few bytes may rightly stand for gigabytes of
    // pixels; those only cost the fuzzer time and memory, and are skipped.
    CTiffTagMap first;
    const bool huge = first.ReadIfd(path, 1) &&
        uint64_t{first.GetImageWidth()} * first.GetImageLength() > (uint64_t{1} << 28);
    CDib dib;
    if (!huge && ReadTiff(&dib, path, 1)) {
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    // The chain walks behind page counting and appending.
    (void)CountTiffPages(path);
    (void)FindLastIfdLink(path);
    CSafeFile file;
    if (file.OpenRead(path))
        FuzzWhatIsKept(file.Fd(), TiffIccProfile, TiffMetadata);
    return 0;
}
