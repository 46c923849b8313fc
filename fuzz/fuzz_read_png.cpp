#include <cstddef>
#include <cstdint>

#include "codecs/png.h"
#include "fuzz_input.h"
#include "image/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of many megapixels only cost the fuzzer time; the header comes first in a PNG.
    if (size >= 24 && static_cast<uint64_t>(GetBE32(data + 16)) * GetBE32(data + 20) > (1u << 22))
        return 0;
    FuzzModule(data, size, kPngModule);
    return 0;
}
