#include "tiff/tiff_reader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "io/file.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "tiff/g4.h"

namespace {

uint16_t Order16(const uint8_t* p, uint16_t byteOrder)
{
    const uint16_t v = GetLE16(p);
    return byteOrder == kTiffBigEndian ? Swap16(v) : v;
}

uint32_t Order32(const uint8_t* p, uint16_t byteOrder)
{
    const uint32_t v = GetLE32(p);
    return byteOrder == kTiffBigEndian ? Swap32(v) : v;
}

// The offsets of every IFD in the chain, in order; empty when the header, any IFD or its link
// cannot be read, or when the chain returns to an IFD already visited.
std::vector<int64_t> WalkIfdChain(const char* path, uint16_t* byteOrder = nullptr)
{
    TiffHeader header{};
    if (!ReadTiffHeader(path, &header))
        return {};
    CSafeFile file;
    if (!file.OpenRead(path))
        return {};
    std::vector<int64_t> offsets;
    std::set<uint32_t> seen;
    for (uint32_t offset = header.firstIfd; offset != 0;) {
        uint8_t count[2], next[4];
        if (!seen.insert(offset).second || !file.SeekTo(offset, 0) || !file.ReadExact(count, 2) ||
            !file.SeekTo(12 * int64_t{Order16(count, header.byteOrder)}, 1) ||
            !file.ReadExact(next, 4))
            return {};
        offsets.push_back(offset);
        offset = Order32(next, header.byteOrder);
    }
    if (byteOrder)
        *byteOrder = header.byteOrder;
    return offsets;
}

// Reads bytes of a strip through a chunk buffer, so byte-wise decoding costs no call per byte.
class CByteSource {
public:
    explicit CByteSource(CSafeFile& file) : m_file(file) {}
    void Attach()
    {
        m_nValid = 0;
        m_nIndex = 0;
    }
    bool ReadByte(uint8_t* byte)
    {
        if (m_nIndex == m_nValid) {
            size_t got = 0;
            if (!m_file.ReadUpTo(m_buffer, sizeof m_buffer, &got) || got == 0)
                return false;
            m_nValid = got;
            m_nIndex = 0;
        }
        *byte = m_buffer[m_nIndex++];
        return true;
    }

private:
    CSafeFile& m_file;
    size_t m_nValid = 0;
    size_t m_nIndex = 0;
    uint8_t m_buffer[1 << 16];
};

// One row of PackBits packets; bytes past the row's end are read but not stored.
bool DecodePackBitsRow(CByteSource& source, uint8_t* row, int64_t rowBytes, int depth, int64_t width)
{
    const int pixelsPerByte = 8 / depth;
    int64_t pixels = 0, out = 0;
    while (pixels < width) {
        uint8_t control;
        if (!source.ReadByte(&control))
            return false;
        const int n = static_cast<int8_t>(control);
        if (n >= 0) {
            for (int i = 0; i <= n; ++i) {
                uint8_t b;
                if (!source.ReadByte(&b))
                    return false;
                if (out < rowBytes)
                    row[out] = b;
                ++out;
            }
            pixels += int64_t{n + 1} * pixelsPerByte;
        } else if (n != -128) {
            uint8_t b;
            if (!source.ReadByte(&b))
                return false;
            const int copies = 1 - n;
            for (int i = 0; i < copies; ++i, ++out)
                if (out < rowBytes)
                    row[out] = b;
            pixels += int64_t{copies} * pixelsPerByte;
        }
    }
    return true;
}

// The image's depth for the page, or 0 when the page cannot be read as one.
int PageDepth(const CTiffTagMap& map, uint32_t compression)
{
    const TiffEntry* bits = map.Find(kTagBitsPerSample);
    const uint32_t count = bits && (bits->type == kTiffShort || bits->type == kTiffLong) ? bits->count : 0;
    if (compression == kCompressionG4)
        return 1;
    if (count == 1) {
        const uint32_t v = map.GetBitsPerSample(0);
        if (v == 1 || v == 4 || v == 8)
            return static_cast<int>(v);
        return compression == kCompressionNone && v == 24 ? 24 : 0;
    }
    if (count == 3 && compression == kCompressionNone && map.GetBitsPerSample(0) == 8 &&
        map.GetBitsPerSample(1) == 8 && map.GetBitsPerSample(2) == 8)
        return 24;
    return 0;
}

// Layouts whose bytes would be misread as plain rows: colour planes stored apart, and bits
// filled from the least significant end. The system picture loader reads those.
bool UnusualLayout(const CTiffTagMap& map, int depth)
{
    return (depth == 24 && map.GetScalar(kTagPlanarConfig) == 2) || map.GetScalar(kTagFillOrder) == 2;
}

void SetPageTable(CDib& image, const CTiffTagMap& map, int depth)
{
    RGBQUAD* table = image.GetPalette();
    const uint32_t entries = static_cast<uint32_t>(DibTableEntries(depth));
    if (entries == 0)
        return;
    const uint32_t m = map.GetColorMapCount();
    if (m > 0) {
        for (uint32_t i = 0; i < std::min(m, entries); ++i) {
            table[i].rgbRed = map.GetColorMapRed(i);
            table[i].rgbGreen = map.GetColorMapGreen(i);
            table[i].rgbBlue = map.GetColorMapBlue(i);
        }
        return;
    }
    const bool declared = map.Find(kTagPhotometric) != nullptr;
    const uint32_t photometric = map.GetScalar(kTagPhotometric);
    if (depth == 1) {
        // Black is zero: the table turns round so the pixels keep their colours.
        if (declared && photometric == 1) {
            table[0] = {0, 0, 0, table[0].rgbReserved};
            table[1] = {255, 255, 255, table[1].rgbReserved};
        }
        return;
    }
    // Grey pages: a ramp from black to white, falling when white is zero.
    const uint32_t step = 255 / (entries - 1);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t v = declared && photometric == 0 ? 255 - i * step : i * step;
        table[i].rgbRed = table[i].rgbGreen = table[i].rgbBlue = static_cast<uint8_t>(v);
    }
}

bool ReadStrips(CDib* image, const char* path, int page, uint32_t compression)
{
    CTiffTagMap map;
    if (!image || !map.ReadIfd(path, page) || map.GetScalar(kTagCompression) != compression)
        return false;
    const uint32_t width = map.GetImageWidth(), height = map.GetImageLength();
    const int depth = PageDepth(map, compression);
    const TiffEntry* offsets = map.Find(kTagStripOffsets);
    if (depth == 0 || UnusualLayout(map, depth) || !offsets || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF)
        return false;
    if (!image->Create(static_cast<int>(width), static_cast<int>(height), depth, 0, nullptr))
        return false;
    SetPageTable(*image, map, depth);

    CSafeFile file;
    CBitReader bits;
    auto bytes = std::make_unique<CByteSource>(file);
    const uint32_t rowsPerStrip = map.GetRowsPerStrip() ? map.GetRowsPerStrip() : height;
    const int64_t rowBytes = (int64_t{width} * depth + 7) / 8;
    bool ok = file.OpenRead(path) && (compression != kCompressionG4 || bits.Alloc(0x10000));
    for (uint32_t y = 0; ok && y < height; ++y) {
        uint8_t* row = image->GetRowPtr(static_cast<int>(y));
        const bool stripStart = y % rowsPerStrip == 0;
        if (stripStart) {
            const uint32_t k = y / rowsPerStrip;
            ok = k < offsets->count && file.SeekTo(map.GetStripOffset(k), 0);
            if (!ok)
                break;
            if (compression == kCompressionG4)
                ok = bits.Attach(&file);
            else if (compression == kCompressionPackBits)
                bytes->Attach();
            if (!ok)
                break;
        }
        if (compression == kCompressionG4) {
            ok = DecodeG4Row(bits, static_cast<int>(width),
                             stripStart ? nullptr : image->GetRowPtr(static_cast<int>(y) - 1), row);
        } else if (compression == kCompressionPackBits) {
            ok = DecodePackBitsRow(*bytes, row, rowBytes, depth, width);
        } else {
            ok = file.ReadExact(row, static_cast<size_t>(rowBytes));
            if (ok && depth == 24)
                for (int64_t x = 0; x < rowBytes; x += 3)
                    std::swap(row[x], row[x + 2]);
        }
    }
    if (!ok) {
        image->Destroy();
        return false;
    }
    return true;
}

}  // namespace

uint32_t TiffEntry::Short(uint32_t i) const
{
    return i < count && type == kTiffShort ? GetLE16(values.data() + 2 * size_t{i}) : 0;
}

uint32_t TiffEntry::Long(uint32_t i) const
{
    return i < count && type == kTiffLong ? GetLE32(values.data() + 4 * size_t{i}) : 0;
}

const TiffEntry* CTiffTagMap::Find(uint16_t tag) const
{
    const auto it = m_entries.find(tag);
    return it == m_entries.end() ? nullptr : it->second.get();
}

uint32_t CTiffTagMap::GetValue(uint16_t tag, uint32_t i) const
{
    const TiffEntry* e = Find(tag);
    if (!e)
        return 0;
    return e->type == kTiffShort ? e->Short(i) : e->Long(i);
}

uint32_t CTiffTagMap::GetScalar(uint16_t tag) const { return GetValue(tag, 0); }

uint32_t CTiffTagMap::GetColorMapCount() const
{
    const TiffEntry* e = Find(kTagColorMap);
    return e && e->type == kTiffShort ? e->count / 3 : 0;
}

uint8_t CTiffTagMap::ColorMapByte(uint32_t index) const
{
    const TiffEntry* e = Find(kTagColorMap);
    return e ? static_cast<uint8_t>(e->Short(index) >> 8) : 0;
}

bool ReadTiffHeader(const char* path, TiffHeader* header)
{
    CSafeFile file;
    uint8_t b[8];
    if (!header || !file.OpenRead(path) || !file.ReadExact(b, 8))
        return false;
    const uint16_t order = GetLE16(b);
    if (order != kTiffLittleEndian && order != kTiffBigEndian)
        return false;
    header->byteOrder = order;
    header->version = Order16(b + 2, order);
    header->firstIfd = Order32(b + 4, order);
    return header->version == 42;
}

int CountTiffPages(const char* path) { return static_cast<int>(WalkIfdChain(path).size()); }

int64_t FindTiffIfd(const char* path, int n)
{
    if (n < 1)
        return -1;
    const auto offsets = WalkIfdChain(path);
    return static_cast<size_t>(n) <= offsets.size() ? offsets[static_cast<size_t>(n) - 1] : -1;
}

int64_t FindLastIfdLink(const char* path)
{
    uint16_t order = 0;
    const auto offsets = WalkIfdChain(path, &order);
    CSafeFile file;
    uint8_t count[2];
    if (offsets.empty() || !file.OpenRead(path) || !file.SeekTo(offsets.back(), 0) ||
        !file.ReadExact(count, 2))
        return -1;
    return offsets.back() + 2 + 12 * int64_t{Order16(count, order)};
}

std::unique_ptr<TiffEntry> ReadTiffEntry(uint16_t tag, uint16_t type, uint32_t count,
                                         uint16_t byteOrder, CSafeFile& file)
{
    const uint64_t size = uint64_t{TiffTypeSize(type)} * count;
    if (size > (1u << 30))
        return nullptr;
    auto entry = std::make_unique<TiffEntry>();
    entry->tag = tag;
    entry->type = type;
    entry->count = count;
    entry->values.resize(static_cast<size_t>(size));
    if (size > 0 && !file.ReadExact(entry->values.data(), entry->values.size()))
        return nullptr;
    if (byteOrder == kTiffBigEndian) {
        uint8_t* v = entry->values.data();
        if (type == kTiffShort) {
            for (size_t i = 0; i + 1 < size; i += 2)
                std::swap(v[i], v[i + 1]);
        } else if (type == kTiffLong || type == kTiffSlong || type == kTiffRational ||
                   type == kTiffSrational) {
            for (size_t i = 0; i + 3 < size; i += 4) {
                std::swap(v[i], v[i + 3]);
                std::swap(v[i + 1], v[i + 2]);
            }
        }
    }
    return entry;
}

bool CTiffTagMap::ReadIfd(const char* path, int n)
{
    const int64_t offset = FindTiffIfd(path, n);
    TiffHeader header{};
    CSafeFile file;
    int64_t fileSize = 0;
    uint8_t countBytes[2];
    if (offset < 0 || !ReadTiffHeader(path, &header) || !file.OpenRead(path) ||
        !file.SeekTo(0, 2, &fileSize) || !file.SeekTo(offset, 0) || !file.ReadExact(countBytes, 2))
        return false;
    const uint16_t order = header.byteOrder;
    const uint32_t entries = Order16(countBytes, order);
    for (uint32_t k = 0; k < entries; ++k) {
        const int64_t p = offset + 2 + 12 * int64_t{k};
        uint8_t e[12];
        if (!file.SeekTo(p, 0) || !file.ReadExact(e, 12))
            return false;
        const uint16_t tag = Order16(e, order);
        const uint16_t type = Order16(e + 2, order);
        const uint32_t count = Order32(e + 4, order);
        const uint64_t size = uint64_t{TiffTypeSize(type)} * count;
        const int64_t at = size > 4 ? int64_t{Order32(e + 8, order)} : p + 8;
        // Values the file cannot hold are never asked for: the entry is left out.
        if (at + static_cast<int64_t>(size) > fileSize || !file.SeekTo(at, 0))
            continue;
        if (auto entry = ReadTiffEntry(tag, type, count, order, file))
            m_entries[tag] = std::move(entry);
    }
    return true;
}

bool ReadTiff(CDib* image, const char* path, int page)
{
    CTiffTagMap map;
    if (!map.ReadIfd(path, page))
        return false;
    switch (map.GetScalar(kTagCompression)) {
    case kCompressionNone: return ReadTiffUncompressed(image, path, page);
    case kCompressionG4: return ReadTiffG4(image, path, page);
    case kCompressionPackBits: return ReadTiffPackBits(image, path, page);
    default: return false;
    }
}

bool ReadTiffUncompressed(CDib* image, const char* path, int page)
{
    return ReadStrips(image, path, page, kCompressionNone);
}
bool ReadTiffG4(CDib* image, const char* path, int page) { return ReadStrips(image, path, page, kCompressionG4); }
bool ReadTiffPackBits(CDib* image, const char* path, int page)
{
    return ReadStrips(image, path, page, kCompressionPackBits);
}
