#include <cstddef>
#include <cstdint>

#include "codecs/bmp.h"
#include "fuzz_input.h"

// The row-for-row reader, and the decoder of the variants it leaves alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzModule(data, size, kBmpModule);
    return 0;
}
