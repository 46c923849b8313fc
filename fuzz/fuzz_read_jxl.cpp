#include <cstddef>
#include <cstdint>

#include "codecs/jxl.h"
#include "codecs/metadata.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWholeFileReader(data, size, ReadJxlFd, JxlIccProfile, JxlMetadata);
    return 0;
}
