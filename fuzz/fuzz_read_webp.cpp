/*
 * Passes each fuzz input to a shared helper together with WebP's picture, profile and metadata
 * functions.
 */
#include <cstddef>
#include <cstdint>

#include "codecs/colour_profile.h"
#include "codecs/metadata.h"
#include "codecs/webp.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWholeFileReader(data, size, ReadWebpFd, WebpIccProfile, WebpMetadata);
    return 0;
}
