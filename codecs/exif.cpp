#include "codecs/exif.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/ifd.h"
#include "io/file.h"

namespace {

constexpr size_t kReadLimit = size_t{1} << 20;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;

// The Orientation entry of IFD0 of the TIFF structure an EXIF block holds.
int TiffOrientation(const uint8_t* tiff, size_t size)
{
    if (size < 8)
        return 0;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return 0;
    if (IfdOrder16(tiff + 2, big) != 42)
        return 0;
    const uint32_t ifd = IfdOrder32(tiff + 4, big);
    if (ifd > size || size - ifd < 2)
        return 0;
    // Only the entries that lie wholly inside the block are looked at.
    const size_t entries = std::min<size_t>(IfdOrder16(tiff + ifd, big), (size - ifd - 2) / 12);
    int orientation = 0;
    ForEachIfdEntry(tiff + ifd + 2, entries, big, [&](const CIfdEntry& e) {
        if (e.tag != kTagOrientation)
            return true;
        const uint16_t value = IfdOrder16(e.value, big);
        orientation = e.type == kTypeShort && e.count == 1 && value >= 1 && value <= 8 ? value : 0;
        return false;
    });
    return orientation;
}

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return 0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length, then the start of the picture data or its end.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2)
            return 0;
        const uint8_t* payload = data + at + 4;
        const size_t payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return TiffOrientation(payload + 6, payloadSize - 6);
        at += 2 + length;
    }
    return 0;
}

int JpegFileOrientation(const char* path)
{
    CStdFile file;
    if (!file.OpenRead(path))
        return 0;
    std::vector<uint8_t> head(kReadLimit);
    const size_t got = std::fread(head.data(), 1, head.size(), file.Get());
    return ExifOrientation(head.data(), got);
}
