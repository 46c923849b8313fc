/*
 * Runs each fuzz input through the JPEG XL module by way of FuzzModule.
 */
#include <cstddef>
#include <cstdint>

#include "codecs/jxl.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzModule(data, size, kJxlModule);
    return 0;
}
