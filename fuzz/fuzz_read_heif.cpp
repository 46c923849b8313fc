/*
 * Passes each fuzz input to a shared helper together with three HEIF reading functions.
 */
#include <cstddef>
#include <cstdint>

#include "codecs/heif.h"
#include "codecs/metadata.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWholeFileReader(data, size, ReadHeifFd, HeifIccProfile, HeifMetadata);
    return 0;
}
