// Rewrites an XMP packet for an output, joins it as an extended packet and splits it for a JPEG,
// under rules taken from the input's first byte. The packet's text is outside input through and
// through: its tags, quotes, entities and namespaces.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string xmp(reinterpret_cast<const char*>(data) + 1, size - 1);
    const CXmpRules rules{.width = 1 + data[0], .height = 2 + data[0], .turnedUpright = (data[0] & 1) != 0,
                          .withoutLocation = (data[0] & 2) != 0};
    volatile size_t sum = XmpForOutput(xmp, rules).size();
    sum = sum + ExtendedXmpGuid(xmp).size();
    const size_t half = xmp.size() / 2;
    sum = sum + JoinExtendedXmp(xmp.substr(0, half), xmp.substr(half)).size();
    const CJpegXmp split = SplitXmpForJpeg(xmp, 64 + 8 * size_t{data[0]});
    sum = sum + split.standard.size() + split.extended.size();
    return 0;
}
