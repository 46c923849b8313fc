#include <cstddef>
#include <cstdint>

#include "codecs/tiff.h"
#include "fuzz_input.h"
#include "tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = FuzzInputPath(data, size);
    // Group 4 codes a white row in one bit, so a few bytes may rightly stand for gigabytes of
    // pixels; those only cost the fuzzer time and memory, and are skipped.
    CTiffTagMap first;
    const bool huge = first.ReadIfd(path, 1) &&
        uint64_t{first.GetImageWidth()} * first.GetImageLength() > (uint64_t{1} << 28);
    if (!huge)
        FuzzModule(data, size, kTiffModule);
    // The chain walks behind page counting and appending.
    (void)CountTiffPages(path);
    (void)FindLastIfdLink(path);
    return 0;
}
