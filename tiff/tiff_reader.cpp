#include "tiff/tiff_reader.h"

#include "image/ifd.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"
#include "tiff/g4.h"
#include "tiff/tiff_file.h"

namespace {

// A big-endian file's values in host order: SHORTs by two bytes, LONGs and RATIONAL halves by
// four; bytes and text stay as they are.
void SwapValues(TiffEntry& entry, uint16_t byteOrder)
{
    // Little-endian values already lie in the order GetLE16 and GetLE32 expect, so they are left
    // alone.
    if (byteOrder != kTiffBigEndian)
        return;
    uint8_t* v = entry.values.data();
    const size_t size = entry.values.size();
    if (entry.type == kTiffShort) {
        for (size_t i = 0; i + 1 < size; i += 2)
            std::swap(v[i], v[i + 1]);
    } else if (entry.type == kTiffLong || entry.type == kTiffSlong || entry.type == kTiffRational ||
               entry.type == kTiffSrational) {
        // A RATIONAL is two LONGs, so stepping by four turns each half round separately and keeps
        // numerator before denominator. The bytes 00 00 01 2C become 2C 01 00 00, which GetLE32
        // reads as 300.
        for (size_t i = 0; i + 3 < size; i += 4) {
            std::swap(v[i], v[i + 3]);
            std::swap(v[i + 1], v[i + 2]);
        }
    }
}

// Reads bytes of a strip through a chunk buffer, so byte-wise decoding costs no call per byte.
class CByteSource {
public:
    explicit CByteSource(CSafeFile& file) : m_file(file) { }
    // Drops what is buffered. It must follow every seek of the file: the buffer may have read up
    // to 64 KiB past the last strip's end, and those bytes would otherwise be decoded as the start
    // of the next strip.
    void Attach()
    {
        m_nValid = 0;
        m_nIndex = 0;
    }
    bool ReadByte(uint8_t* byte)
    {
        if (m_nIndex == m_nValid) {
            size_t got = 0;
            // A short read is fine, as m_nValid records how much came; getting nothing means the
            // file has ended.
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
    // PageDepth gives 24 to uncompressed pages only, so depth is 1, 4 or 8 here and the result 8,
    // 2 or 1. A depth above 8 would give 0, and the pixel count would never advance.
    const int pixelsPerByte = 8 / depth;
    int64_t pixels = 0, out = 0;
    // The row ends with the packet that reaches width, and any surplus of that packet is dropped,
    // not carried into the next row. With 10 pixels of 1 bit, two bytes count as 16 pixels and end
    // the row.
    while (pixels < width) {
        uint8_t control;
        if (!source.ReadByte(&control))
            return false;
        // The control byte is signed: 2 is followed by three literal bytes, 0xFE (-2) repeats the
        // next byte 1 + 2 = 3 times, and 0x80 (-128) does nothing and has no data byte.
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
    // An entry of any type other than SHORT or LONG counts as absent, which leaves every
    // compression but Group 4 without a depth.
    const uint32_t count = bits && (bits->type == kTiffShort || bits->type == kTiffLong) ? bits->count : 0;
    // Group 4 codes black and white only, so BitsPerSample is not consulted.
    if (compression == kCompressionG4)
        return 1;
    if (count == 1) {
        const uint32_t v = map.GetBitsPerSample(0);
        if (v == 1 || v == 4 || v == 8)
            return static_cast<int>(v);
        return compression == kCompressionNone && v == 24 ? 24 : 0;
    }
    if (count == 3 && compression == kCompressionNone && map.GetBitsPerSample(0) == 8 && map.GetBitsPerSample(1) == 8 &&
        map.GetBitsPerSample(2) == 8)
        return 24;
    return 0;
}

// Layouts whose bytes would be misread as plain rows: colour planes stored apart, bits filled
// from the least significant end, samples beside the colours (alpha), and samples that are not
// grey, palette or RGB values (CIELab, YCbCr, CMYK). Another reader takes those.
bool UnusualLayout(const CTiffTagMap& map, int depth)
{
    if ((depth == 24 && map.GetScalar(kTagPlanarConfig) == 2) || map.GetScalar(kTagFillOrder) == 2)
        return true;
    // Samples beyond the colours (an alpha) are not plain rows of the depth.
    const uint32_t samples = map.Find(kTagSamplesPerPixel) ? map.GetScalar(kTagSamplesPerPixel) : 1;
    if (samples > (depth == 24 ? 3u : 1u))
        return true;
    if (!map.Find(kTagPhotometric))
        return false;
    const uint32_t photometric = map.GetScalar(kTagPhotometric);
    return depth == 24 ? photometric != 2 : photometric > 3;
}

// Fills the colour table from the first source that applies: the page's colour map, the
// photometric tag of a 1-bit page, or a grey ramp. Depths without a table return at once. It needs
// the table that Create has made.
void SetPageTable(CDib& image, const CTiffTagMap& map, int depth)
{
    RGBQUAD* table = image.GetPalette();
    const uint32_t entries = static_cast<uint32_t>(DibTableEntries(depth));
    if (entries == 0)
        return;
    const uint32_t m = map.GetColorMapCount();
    if (m > 0) {
        // A map may be shorter or longer than the table; the smaller count keeps both the reads
        // and the writes in range, and table entries beyond a short map stay as Create left them.
        for (uint32_t i = 0; i < std::min(m, entries); ++i) {
            table[i].rgbRed = map.GetColorMapRed(i);
            table[i].rgbGreen = map.GetColorMapGreen(i);
            table[i].rgbBlue = map.GetColorMapBlue(i);
        }
        return;
    }
    // GetScalar gives 0 both for an absent tag and for a declared 0 (white is zero), so presence
    // has to be asked separately.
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

// A page's strips measured against the file that must hold them, before the image is made: an
// uncompressed row is stored whole; a PackBits packet of two bytes gives at most 128 bytes of
// row; a Group 4 row costs at least one bit (a row like the one above is one vertical code), so
// there the rows, not the width, are what the file bounds. The image must also fit 4 GiB.
bool StripsFit(uint32_t width, uint32_t height, int depth, uint32_t compression, int64_t fileBytes)
{
    const uint64_t rowBytes = (uint64_t{width} * static_cast<uint64_t>(depth) + 7) / 8;
    const auto bytes = static_cast<uint64_t>(fileBytes);
    bool fits = true;
    if (compression == kCompressionNone)
        fits = rowBytes * height <= bytes;
    else if (compression == kCompressionPackBits)
        fits = ((rowBytes + 127) / 128) * 2 * height <= bytes;
    else if (compression == kCompressionG4)
        fits = height <= 8 * bytes;
    const int64_t stride = DibStride(width, depth);
    if (fits && width >= 1 && height >= 1 && stride <= static_cast<int64_t>(kMaxDibBytes) / height &&
        static_cast<uint64_t>(stride * height) + DibHeaderBlockSize(depth) <= kMaxDibBytes)
        return true;
    NoteFailure(FailureStage::Read, FailureKind::Damaged,
                {"the page declares {1} x {2} pixels, more than the file holds",
                 {std::to_string(width), std::to_string(height)}});
    return false;
}

// Decodes all strips of a page, provided its compression tag equals the one asked for. Everything
// that can be judged from the tags is judged before Create, so a refused page leaves the image as
// it was.
ReadVerdict ReadStrips(CDib* image, CTiffFile& tiff, const CTiffTagMap& map, uint32_t compression)
{
    if (!image || map.GetScalar(kTagCompression) != compression)
        return ReadVerdict::NotThisFormat;
    const uint32_t width = map.GetImageWidth(), height = map.GetImageLength();
    const int depth = PageDepth(map, compression);
    const TiffEntry* offsets = map.Find(kTagStripOffsets);
    // Create takes int dimensions, hence the upper limit. It also keeps the 64-bit products in
    // StripsFit from wrapping.
    if (depth == 0 || UnusualLayout(map, depth) || !offsets || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "this TIFF layout is read by the picture service");
        return ReadVerdict::NotThisFormat;
    }
    if (!StripsFit(width, height, depth, compression, tiff.Size()))
        return ReadVerdict::Damaged;
    if (!image->Create(static_cast<int>(width), static_cast<int>(height), depth, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    SetPageTable(*image, map, depth);

    CSafeFile& file = tiff.File();
    CBitReader bits;
    // The reader carries a 64 KiB buffer, so it lives on the heap instead of the stack.
    auto bytes = std::make_unique<CByteSource>(file);
    // With RowsPerStrip absent or 0 the whole page is one strip; this also keeps the modulo below
    // from dividing by zero.
    const uint32_t rowsPerStrip = map.GetRowsPerStrip() ? map.GetRowsPerStrip() : height;
    const int64_t rowBytes = (int64_t{width} * depth + 7) / 8;
    bool ok = compression != kCompressionG4 || bits.Alloc(0x10000);
    for (uint32_t y = 0; ok && y < height; ++y) {
        uint8_t* row = image->GetRowPtr(static_cast<int>(y));
        const bool stripStart = y % rowsPerStrip == 0;
        if (stripStart) {
            const uint32_t k = y / rowsPerStrip;
            // Each strip is found by its own offset and ends when its rows are done; the strip
            // byte counts are not consulted. With 100 rows per strip, row 200 starts strip 2, and
            // a page listing only two offsets fails there.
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
            // Group 4 codes a row by its differences from the row above. The first row of a strip
            // has no such reference, since strips are coded independently of each other.
            ok = DecodeG4Row(bits, static_cast<int>(width),
                             stripStart ? nullptr : image->GetRowPtr(static_cast<int>(y) - 1), row);
        } else if (compression == kCompressionPackBits) {
            ok = DecodePackBitsRow(*bytes, row, rowBytes, depth, width);
        } else {
            // Reads the packed row length, not the DIB stride, because TIFF rows carry no padding
            // to four bytes.
            ok = file.ReadExact(row, static_cast<size_t>(rowBytes));
            // TIFF stores red first and a DIB blue first, so the outer bytes of each pixel change
            // places.
            if (ok && depth == 24)
                for (int64_t x = 0; x < rowBytes; x += 3)
                    std::swap(row[x], row[x + 2]);
        }
    }
    if (!ok) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early or its strips are damaged");
        image->Destroy();
        return ReadVerdict::Damaged;
    }
    return ReadVerdict::Read;
}

// One page through one strip reader, the file opened once.
bool ReadPage(CDib* image, const char* path, int page, uint32_t compression)
{
    CTiffFile tiff;
    CTiffTagMap map;
    return tiff.OpenRead(path) && map.ReadIfd(tiff, page) && ReadStrips(image, tiff, map, compression) == ReadVerdict::Read;
}

}  // namespace

uint32_t TiffEntry::Short(uint32_t i) const
{
    // The bound is count, not the size of the vector, so values must really hold two bytes for
    // each counted item.
    return i < count && type == kTiffShort ? GetLE16(values.data() + 2 * size_t{i}) : 0;
}

uint32_t TiffEntry::Long(uint32_t i) const
{
    return i < count && type == kTiffLong ? GetLE32(values.data() + 4 * size_t{i}) : 0;
}

// The pointer belongs to the map and is good until the next FreeAll or ReadIfd.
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
    // TIFF lets writers store sizes and offsets as either SHORT or LONG, so both are accepted;
    // Long answers 0 for any other type.
    return e->type == kTiffShort ? e->Short(i) : e->Long(i);
}

uint32_t CTiffTagMap::GetScalar(uint16_t tag) const { return GetValue(tag, 0); }

uint32_t CTiffTagMap::GetColorMapCount() const
{
    const TiffEntry* e = Find(kTagColorMap);
    // The map is three equal runs, all reds, then greens, then blues: 768 values make 256 colours,
    // and green 5 is value 261.
    return e && e->type == kTiffShort ? e->count / 3 : 0;
}

uint8_t CTiffTagMap::ColorMapByte(uint32_t index) const
{
    const TiffEntry* e = Find(kTagColorMap);
    // Colour map values have 16 bits; the high byte is the 8-bit intensity, so 0xFF00 and 0xFFFF
    // both give 255.
    return e ? static_cast<uint8_t>(e->Short(index) >> 8) : 0;
}

int CountTiffPages(const char* path)
{
    CTiffFile tiff;
    return tiff.OpenRead(path) ? tiff.PageCount() : 0;
}

int64_t FindTiffIfd(const char* path, int n)
{
    CTiffFile tiff;
    return tiff.OpenRead(path) ? tiff.IfdOffset(n) : -1;
}

int64_t FindLastIfdLink(const char* path)
{
    CTiffFile tiff;
    return tiff.OpenRead(path) ? tiff.LastIfdLink() : -1;
}

bool CTiffTagMap::ReadIfd(const char* path, int n)
{
    CTiffFile tiff;
    return tiff.OpenRead(path) && ReadIfd(tiff, n);
}

bool CTiffTagMap::ReadIfd(CTiffFile& tiff, int n)
{
    // The directory is looked up before FreeAll, so asking for a page that does not exist keeps
    // the entries already held.
    const int64_t offset = tiff.IfdOffset(n);
    if (offset < 0)
        return false;
    // One reader of directories for the whole program; values too large for any picture's page
    // (over 1 GiB) are left out, as values the file cannot hold are.
    const int fd = tiff.File().Fd();
    const bool big = tiff.ByteOrder() == kTiffBigEndian;
    FreeAll();
    m_fields = ReadTiffDirectory([fd](uint64_t at, size_t count) { return ReadBytesAt(fd, at, count); },
                                 static_cast<uint32_t>(offset), big, size_t{1} << 30);
    // m_fields keeps the bytes in file order, while each entry gets its own copy to be swapped.
    for (const CIfdField& f : m_fields) {
        auto entry = std::make_unique<TiffEntry>();
        entry->tag = f.tag;
        entry->type = f.type;
        entry->count = f.count;
        entry->values.assign(f.value.begin(), f.value.end());
        SwapValues(*entry, tiff.ByteOrder());
        m_entries[f.tag] = std::move(entry);
    }
    return true;
}

ReadVerdict ReadTiffPage(CDib& image, CTiffFile& tiff, const CTiffTagMap& map)
{
    const uint32_t compression = map.GetScalar(kTagCompression);
    switch (compression) {
    case kCompressionNone:
    case kCompressionG4:
    case kCompressionPackBits: return ReadStrips(&image, tiff, map, compression);
    default: return ReadVerdict::NotThisFormat;
    }
}

bool ReadTiff(CDib* image, const char* path, int page)
{
    CTiffFile tiff;
    CTiffTagMap map;
    return image && tiff.OpenRead(path) && map.ReadIfd(tiff, page) && ReadTiffPage(*image, tiff, map) == ReadVerdict::Read;
}

bool ReadTiffUncompressed(CDib* image, const char* path, int page)
{
    // Unlike ReadTiff, a page with another compression is refused here instead of being passed to
    // its matching decoder.
    return ReadPage(image, path, page, kCompressionNone);
}
bool ReadTiffG4(CDib* image, const char* path, int page) { return ReadPage(image, path, page, kCompressionG4); }
bool ReadTiffPackBits(CDib* image, const char* path, int page)
{
    return ReadPage(image, path, page, kCompressionPackBits);
}
