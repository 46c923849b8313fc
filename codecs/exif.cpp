#include "codecs/exif.h"

#include <cstring>
#include <vector>

#include "io/file.h"

namespace {

constexpr size_t kReadLimit = size_t{1} << 20;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;

// A window on bytes whose reads past the end answer false instead of reading on.
class CBytes {
public:
    CBytes(const uint8_t* data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_big(bigEndian) {}
    bool U16(size_t at, uint16_t& v) const
    {
        if (at > m_size || m_size - at < 2)
            return false;
        v = m_big ? static_cast<uint16_t>(m_data[at] << 8 | m_data[at + 1])
                  : static_cast<uint16_t>(m_data[at + 1] << 8 | m_data[at]);
        return true;
    }
    bool U32(size_t at, uint32_t& v) const
    {
        uint16_t a = 0, b = 0;
        if (!U16(at, a) || !U16(at + 2, b))
            return false;
        v = m_big ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    bool m_big;
};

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
    const CBytes b(tiff, size, big);
    uint16_t magic = 0, entries = 0;
    uint32_t ifd = 0;
    if (!b.U16(2, magic) || magic != 42 || !b.U32(4, ifd) || !b.U16(ifd, entries))
        return 0;
    // Only the entries that lie wholly inside the block are looked at.
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = size_t{ifd} + 2 + 12 * size_t{i};
        uint16_t tag = 0, type = 0, value = 0;
        uint32_t count = 0;
        if (!b.U16(at, tag) || !b.U16(at + 2, type) || !b.U32(at + 4, count) || !b.U16(at + 8, value))
            return 0;
        if (tag == kTagOrientation)
            return type == kTypeShort && count == 1 && value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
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
