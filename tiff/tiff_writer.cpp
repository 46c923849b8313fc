/*
 * Writes one-page TIFF files and adds pages to existing ones. The file-level functions pick a page
 * writer from the mode word and decide where the directory goes; the page writers share WritePage,
 * which reserves a zeroed directory and then fills it entry by entry, while longer values, strips
 * and metadata go to the end of the file. Entries find their places through a sorted tag list, so
 * that list must be settled before the directory is reserved. Strip offsets and counts are known
 * only after the pixels are written, so their entries follow them. Failures come back as false.
 */
#include "tiff/tiff_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/bytes.h"
#include "image/dib.h"
#include "io/file.h"
#include "tiff/g4.h"
#include "tiff/packbits.h"
#include "tiff/tiff_file.h"
#include "tiff/tiff_format.h"

namespace {

// TIFF offsets are 32-bit: nothing may be written past this.
constexpr int64_t kMaxTiffOffset = 0xFFFFFFFF;

// The value is swapped first and then stored low byte first, so the host's own order plays no
// part: 0x0102 for a big-endian file becomes 0x0201 and is stored as 01 02. An order other than
// kTiffBigEndian counts as little-endian.
void Put16(uint8_t* p, uint16_t v, uint16_t order) { PutLE16(p, order == kTiffBigEndian ? Swap16(v) : v); }
void Put32(uint8_t* p, uint32_t v, uint16_t order) { PutLE32(p, order == kTiffBigEndian ? Swap32(v) : v); }

// The four value bytes are copied as they stand, so callers must have put them in the file's order
// already. The file is left positioned just past the entry, usually inside the directory, so
// whoever appends next has to seek to the end first.
bool WriteEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint16_t type, uint32_t count, const uint8_t value[4],
                uint16_t order)
{
    uint8_t e[12];
    Put16(e, tag, order);
    Put16(e + 2, type, order);
    Put32(e + 4, count, order);
    std::memcpy(e + 8, value, 4);
    return file.SeekTo(slot, 0) && file.WriteAll(e, 12);
}

// Appends bytes at the end of the file; offset receives where they start.
bool AppendAtEnd(CSafeFile& file, const std::vector<uint8_t>& bytes, uint32_t* offset)
{
    int64_t end = 0;
    // The whole block has to end within the limit, not merely start there. The test also makes the
    // cast to 32 bits below lossless.
    if (!file.SeekTo(0, 2, &end) || end + static_cast<int64_t>(bytes.size()) > kMaxTiffOffset)
        return false;
    *offset = static_cast<uint32_t>(end);
    return file.WriteAll(bytes.data(), bytes.size());
}

// What a page of a depth and compression is written as; photometric 0 marks a refused pair.
struct TiffVariant {
    uint16_t compression = 0;
    uint16_t photometric = 0;
    uint16_t samples = 0;
    bool colorMap = false;
    // WritePage tests this flag and not photometric, because 0 is also the real photometric value
    // of a 1-bit page.
    bool valid = false;
};

// A 1-bit page takes the compression it is given, 4 and 8 bits take all but Group 4, which codes
// two-level images, and 24 bits go uncompressed only. Photometric 0 means that zero is white, 2 is
// RGB and 3 a palette, which is why only the palette depths ask for a colour map.
TiffVariant ChooseVariant(int depth, uint16_t compression)
{
    TiffVariant v;  // invalid unless the depth is listed below
    switch (depth) {
    case 1: v = {compression, 0, 1, false, true}; break;
    case 4:
    case 8: v = {compression, 3, 1, true, compression != kCompressionG4}; break;
    case 24: v = {compression, 2, 3, false, compression == kCompressionNone}; break;
    default: break;
    }
    return v;
}

// A 1-bit image whose entry 0 is the darker one is written inverted, so the page, which declares
// 0 white, shows the image's own colours.
bool InvertsBits(const CDib& image)
{
    if (image.GetBitCount() != 1)
        return false;
    const RGBQUAD* t = image.GetPalette();
    // Brightness is the plain sum of the three channels. Black followed by white gives 0 < 765 and
    // inverts; white first, or two equally bright entries, leaves the bits alone. Both entries are
    // read without a check, so a 1-bit image must have them.
    const int first = t[0].rgbRed + t[0].rgbGreen + t[0].rgbBlue;
    const int second = t[1].rgbRed + t[1].rgbGreen + t[1].rgbBlue;
    return first < second;
}

// The rows of the image as the page stores them: straight from memory, or through a buffer where
// they must change (inverted bits, red and blue exchanged).
class CPageRows {
public:
    // The row length is the pixel bits rounded up to whole bytes, without the padding a DIB row
    // has in memory: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 5 pixels of 4 bits take 3,
    // and 10 pixels with alpha take 40.
    CPageRows(const CDib& image, bool swapRgb, const CDib* alpha = nullptr)
        : m_image(image), m_alpha(alpha), m_invert(InvertsBits(image)), m_swap(swapRgb),
          m_bytes(static_cast<size_t>((int64_t{image.GetWidth()} * (alpha ? 32 : image.GetBitCount()) + 7) / 8))
    {
        // The buffers are needed only when rows change; otherwise Row hands out the image's own
        // memory.
        if (m_invert || m_swap || m_alpha) {
            m_rows[0].resize(m_bytes);
            m_rows[1].resize(m_bytes);
        }
    }
    size_t Bytes() const { return m_bytes; }
    // Row y; the row given just before stays valid, for Group 4's reference.
    const uint8_t* Row(int y)
    {
        const uint8_t* src = m_image.GetRowPtr(y);
        if (!m_invert && !m_swap && !m_alpha)
            return src;
        // Even rows use one buffer and odd rows the other, so row 5 overwrites row 3 and leaves
        // row 4 intact. With a single buffer the Group 4 writer would compare each changed row
        // with itself.
        uint8_t* out = m_rows[y & 1].data();
        // This case comes first because it does the red and blue exchange as well, turning three
        // bytes of blue, green, red into four of red, green, blue, alpha. Pixel 2 reads source
        // bytes 6 to 8 and fills output bytes 8 to 11.
        if (m_alpha) {
            const uint8_t* a = m_alpha->GetRowPtr(y);
            for (size_t i = 0, x = 0; i + 3 < m_bytes; i += 4, ++x) {
                out[i] = src[3 * x + 2];
                out[i + 1] = src[3 * x + 1];
                out[i + 2] = src[3 * x];
                out[i + 3] = a[x];
            }
        } else if (m_invert) {
            for (size_t i = 0; i < m_bytes; ++i)
                out[i] = static_cast<uint8_t>(~src[i]);
        } else {
            for (size_t i = 0; i + 2 < m_bytes; i += 3) {
                out[i] = src[i + 2];
                out[i + 1] = src[i + 1];
                out[i + 2] = src[i];
            }
        }
        return out;
    }

private:
    const CDib& m_image;
    const CDib* m_alpha;
    bool m_invert, m_swap;
    size_t m_bytes;
    std::vector<uint8_t> m_rows[2];
};

// Strip offsets and byte counts, recorded while the strips are written.
struct StripTable {
    std::vector<uint32_t> offsets, counts;
};

// The strip is taken to start at the current position, so the file must already stand at its end.
// The count starts at 0 and is raised by AddToStrip, or set once by CloseG4Strip.
bool RecordStripStart(CSafeFile& file, StripTable& strips)
{
    int64_t pos = 0;
    if (!file.GetPos(&pos) || pos > kMaxTiffOffset)
        return false;
    strips.offsets.push_back(static_cast<uint32_t>(pos));
    strips.counts.push_back(0);
    return true;
}

bool AddToStrip(CSafeFile& file, StripTable& strips, const uint8_t* bytes, size_t n)
{
    // The sum is made in 64 bits so that it cannot wrap before it is tested. Both the count and
    // the end of the strip must fit in 32 bits.
    const uint64_t count = uint64_t{strips.counts.back()} + n;
    if (count > 0xFFFFFFFFu || uint64_t{strips.offsets.back()} + count > kMaxTiffOffset)
        return false;
    strips.counts.back() = static_cast<uint32_t>(count);
    return file.WriteAll(bytes, n);
}

bool WriteStripsUncompressed(CSafeFile& file, const CDib& image, const CDib* alpha, uint32_t rowsPerStrip,
                             StripTable& strips)
{
    // A DIB keeps 24-bit pixels as blue, green, red while TIFF wants red first, hence the exchange
    // for that depth alone.
    CPageRows rows(image, image.GetBitCount() == 24, alpha);
    for (int y = 0; y < image.GetHeight(); ++y) {
        // With 128 rows per strip and 300 rows, strips start at rows 0, 128 and 256, and the last
        // one holds 44 rows.
        if (static_cast<uint32_t>(y) % rowsPerStrip == 0 && !RecordStripStart(file, strips))
            return false;
        if (!AddToStrip(file, strips, rows.Row(y), rows.Bytes()))
            return false;
    }
    return true;
}

// The unnamed alpha parameter only keeps the signature StripWriter needs. No colour exchange is
// asked for, since ChooseVariant refuses 24-bit pages with this compression.
bool WriteStripsPackBits(CSafeFile& file, const CDib& image, const CDib*, uint32_t rowsPerStrip, StripTable& strips)
{
    CPageRows rows(image, false);
    CGrowBuffer packed;
    const auto rowBytes = static_cast<uint32_t>(rows.Bytes());
    if (!packed.Create(rowBytes, rowBytes))
        return false;
    for (int y = 0; y < image.GetHeight(); ++y) {
        if (static_cast<uint32_t>(y) % rowsPerStrip == 0 && !RecordStripStart(file, strips))
            return false;
        // Each row is packed by itself, because TIFF does not let a PackBits run cross from one
        // row into the next.
        packed.Clear();
        if (!PackBitsRow(rows.Row(y), rowBytes, packed) || !AddToStrip(file, strips, packed.GetAt(0), packed.GetSize()))
            return false;
    }
    return true;
}

// Ends a strip and fills in its byte count. The end code has to be put and flushed before the
// total is read, so that the count covers it.
bool CloseG4Strip(CBitWriter& writer, StripTable& strips)
{
    // EOFB: two EOL codes.
    if (!writer.PutBits(0x001001, 24) || !writer.Flush())
        return false;
    strips.counts.back() = writer.GetTotal();
    return uint64_t{strips.offsets.back()} + writer.GetTotal() <= kMaxTiffOffset;
}

// The bit writer sends its bytes to the file itself, so AddToStrip is not used here; the count and
// the 32-bit limit are dealt with when each strip is closed.
bool WriteStripsG4(CSafeFile& file, const CDib& image, const CDib*, uint32_t rowsPerStrip, StripTable& strips)
{
    CPageRows rows(image, false);
    CBitWriter writer;
    if (!writer.Alloc(0x10000))
        return false;
    writer.SetFile(&file);
    const int width = image.GetWidth();
    const uint8_t* previous = nullptr;
    for (int y = 0; y < image.GetHeight(); ++y) {
        if (static_cast<uint32_t>(y) % rowsPerStrip == 0) {
            // The strip before must be closed first: its count comes from the writer's total,
            // which starts afresh after Reset, and counts.back() must still belong to it when the
            // count is stored.
            if (y > 0 && !CloseG4Strip(writer, strips))
                return false;
            writer.Reset();
            if (!file.SeekTo(0, 2) || !RecordStripStart(file, strips))
                return false;
            // The first row of a strip has no reference row, so that every strip can be decoded
            // without the one before it.
            previous = nullptr;
        }
        const uint8_t* row = rows.Row(y);
        if (!EncodeG4Row(writer, width, previous, row))
            return false;
        previous = row;
    }
    // The loop closes a strip only on reaching the next one, so the last strip is closed here.
    return CloseG4Strip(writer, strips);
}

using StripWriter = bool (*)(CSafeFile&, const CDib&, const CDib* alpha, uint32_t, StripTable&);

// The tags of a page's directory, in the ascending order TIFF requires, so that each entry's
// slot is its tag's place.
class CPageTags {
public:
    // Each condition here must match the one under which the entry is later written. A listed tag
    // that is not written leaves a zeroed entry in the directory, and a written tag that is not
    // listed would land on another tag's slot.
    CPageTags(bool colorMap, bool alpha, const CTiffExtras* extras)
    {
        m_tags = {kTagImageWidth, kTagImageLength, kTagBitsPerSample, kTagCompression,
                  kTagPhotometric, kTagStripOffsets, kTagSamplesPerPixel, kTagRowsPerStrip,
                  kTagStripByteCounts, kTagXResolution, kTagYResolution, kTagResolutionUnit};
        if (colorMap)
            m_tags.push_back(kTagColorMap);
        if (alpha)
            m_tags.push_back(kTagExtraSamples);
        if (extras) {
            for (const CIfdField& f : extras->exif.page)
                m_tags.push_back(f.tag);
            if (!extras->xmp.empty())
                m_tags.push_back(kTagXmp);
            if (!extras->icc.empty())
                m_tags.push_back(kTagIccProfile);
            if (!extras->exif.exif.empty())
                m_tags.push_back(kTagExifIfd);
            if (!extras->exif.gps.empty())
                m_tags.push_back(kTagGpsIfd);
        }
        std::sort(m_tags.begin(), m_tags.end());
    }
    uint16_t Count() const { return static_cast<uint16_t>(m_tags.size()); }
    // Skips the two-byte entry count and then 12 bytes for each smaller tag. For a plain page
    // whose directory is at 8, the image width goes to 10 and the image length to 22. The tag must
    // be in the list, because for an absent one the search gives the place of the next larger tag.
    int64_t Slot(int64_t ifdOffset, uint16_t tag) const
    {
        const auto at = std::lower_bound(m_tags.begin(), m_tags.end(), tag) - m_tags.begin();
        return ifdOffset + 2 + 12 * at;
    }

private:
    std::vector<uint16_t> m_tags;
};

// An entry whose value is given as bytes in the file's order: in the entry when it fits in four,
// else appended at the end of the file on a word boundary, as TIFF asks of values.
bool WriteFieldEntry(CSafeFile& file, int64_t slot, const CIfdField& f, uint16_t order)
{
    uint8_t v[4] = {};
    // A short value sits at the front of the four bytes and the rest stay zero, so three bytes
    // fill v[0] to v[2].
    if (f.value.size() <= 4) {
        std::memcpy(v, f.value.data(), f.value.size());
    } else {
        int64_t end = 0;
        // When the file ends at an odd offset, one byte is added first: an end of 1001 becomes
        // 1002, and the value starts there.
        if (!file.SeekTo(0, 2, &end) || ((end & 1) && !file.WriteAll("", 1)))
            return false;
        uint32_t at = 0;
        if (!AppendAtEnd(file, std::vector<uint8_t>(f.value.begin(), f.value.end()), &at))
            return false;
        Put32(v, at, order);
    }
    return WriteEntry(file, slot, f.tag, f.type, f.count, v, order);
}

// A directory of fields appended at the end of the file, its values following it; offset
// receives where it starts (on a word boundary, as TIFF asks of directories).
bool AppendDirectory(CSafeFile& file, const std::vector<CIfdField>& fields, uint32_t* offset)
{
    int64_t end = 0;
    // The directory states its number of entries in 16 bits, so more than 65535 fields cannot be
    // written. They are written in the order given, so the caller must pass them in ascending tag
    // order.
    if (fields.size() > 0xFFFF || !file.SeekTo(0, 2, &end))
        return false;
    // The block is laid out as if it began at this even offset. If the file ends at 1001, base is
    // 1002 and a zero byte is later put in front of the block to move it there.
    const int64_t base = end + (end & 1);
    // Two bytes of count, 12 for each field and four for the link to a next directory make 42
    // bytes for three fields. The link stays zero, which means that none follows.
    std::vector<uint8_t> block(2 + 12 * fields.size() + 4, 0);
    Put16(block.data(), static_cast<uint16_t>(fields.size()), kTiffLittleEndian);
    for (size_t k = 0; k < fields.size(); ++k) {
        const CIfdField& f = fields[k];
        uint8_t* e = &block[2 + 12 * k];
        Put16(e, f.tag, kTiffLittleEndian);
        Put16(e + 2, f.type, kTiffLittleEndian);
        Put32(e + 4, f.count, kTiffLittleEndian);
        if (f.value.size() <= 4) {
            std::memcpy(e + 8, f.value.data(), f.value.size());
            continue;
        }
        block.resize(block.size() + (block.size() & 1));
        if (base + static_cast<int64_t>(block.size() + f.value.size()) > kMaxTiffOffset)
            return false;
        Put32(e + 8, static_cast<uint32_t>(base + static_cast<int64_t>(block.size())), kTiffLittleEndian);
        block.insert(block.end(), f.value.begin(), f.value.end());
    }
    if (base + static_cast<int64_t>(block.size()) > kMaxTiffOffset)
        return false;
    if (base != end)
        block.insert(block.begin(), 0);
    *offset = static_cast<uint32_t>(base);
    return file.WriteAll(block.data(), block.size());
}

// A resolution in dots per inch as a rational of thousandths.
bool WriteDpiEntry(CSafeFile& file, int64_t slot, uint16_t tag, double dpi, uint16_t order)
{
    // Adding 0.5 makes the cast round to the nearest thousandth: 300 dpi is stored as 300000 /
    // 1000. The cap keeps a huge resolution within what the 32-bit numerator can hold.
    const double thousandths = std::min(dpi * 1000 + 0.5, 4294967295.0);
    return WriteRationalEntry(file, slot, tag, static_cast<uint32_t>(thousandths), 1000, order);
}

bool WriteResolution(CSafeFile& file, const CPageTags& tags, int64_t ifdOffset, const CDib& image,
                     const CTiffExtras* extras, uint16_t order)
{
    // The given resolution counts only when both directions have one; unit 2 is the inch.
    if (extras && extras->dpiX > 0 && extras->dpiY > 0)
        return WriteDpiEntry(file, tags.Slot(ifdOffset, kTagXResolution), kTagXResolution, extras->dpiX, order) &&
               WriteDpiEntry(file, tags.Slot(ifdOffset, kTagYResolution), kTagYResolution, extras->dpiY, order) &&
               WriteShortEntry(file, tags.Slot(ifdOffset, kTagResolutionUnit), kTagResolutionUnit, 2, order);
    // TIFF has units for the inch and the centimetre but not for the metre, so the header's values
    // go out with unit 1, no unit, and still tell the pixel's proportions. Big-endian pages take
    // this path too, since WritePage drops the extras for them.
    const uint8_t* info = image.GetInfoHeader();
    return WriteRationalEntry(file, tags.Slot(ifdOffset, kTagXResolution), kTagXResolution,
                              GetLE32(info + kBiXPelsPerMeter), 1, order) &&
           WriteRationalEntry(file, tags.Slot(ifdOffset, kTagYResolution), kTagYResolution,
                              GetLE32(info + kBiYPelsPerMeter), 1, order) &&
           WriteShortEntry(file, tags.Slot(ifdOffset, kTagResolutionUnit), kTagResolutionUnit, 1, order);
}

// The profile, XMP, the camera's descriptive fields and its EXIF and GPS directories.
bool WriteExtras(CSafeFile& file, const CPageTags& tags, int64_t ifdOffset, const CTiffExtras& extras, uint16_t order)
{
    auto slot = [&](uint16_t tag) { return tags.Slot(ifdOffset, tag); };
    for (const CIfdField& f : extras.exif.page)
        if (!WriteFieldEntry(file, slot(f.tag), f, order))
            return false;
    const auto count = [](const std::string& s) { return static_cast<uint32_t>(s.size()); };
    if (!extras.xmp.empty() && !WriteFieldEntry(file, slot(kTagXmp), {kTagXmp, kTiffByte, count(extras.xmp), extras.xmp}, order))
        return false;
    if (!extras.icc.empty() &&
        !WriteFieldEntry(file, slot(kTagIccProfile), {kTagIccProfile, kTiffUndefined, count(extras.icc), extras.icc}, order))
        return false;
    uint32_t at = 0;
    // The directory is appended before its entry is written, because the entry holds the offset
    // where the directory landed.
    if (!extras.exif.exif.empty() &&
        !(AppendDirectory(file, extras.exif.exif, &at) && WriteLongEntry(file, slot(kTagExifIfd), kTagExifIfd, at, order)))
        return false;
    // Having no GPS fields counts as success, as nothing was to be written.
    return extras.exif.gps.empty() ||
           (AppendDirectory(file, extras.exif.gps, &at) && WriteLongEntry(file, slot(kTagGpsIfd), kTagGpsIfd, at, order));
}

bool WritePage(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t order, const CDib& image,
               uint16_t compression, StripWriter writeStrips, const CTiffExtras* extras)
{
    const int depth = image.GetBitCount();
    TiffVariant v = ChooseVariant(depth, compression);
    const int width = image.GetWidth(), height = image.GetHeight();
    // These refusals come before the first byte is written. Zero rows per strip has to be caught
    // here, since the strip writers divide by that number.
    if (!v.valid || !image.GetBits() || rowsPerStrip == 0 || ifdOffset > kMaxTiffOffset)
        return false;
    // Alpha goes only with an uncompressed 24-bit page and is ignored for others. Its plane must
    // match the page in size and have 8 bits, because CPageRows reads one alpha byte for each
    // pixel. It is picked up before extras may be cleared below, so it does not depend on the byte
    // order.
    const CDib* alpha = extras && depth == 24 && compression == kCompressionNone ? extras->alpha : nullptr;
    if (alpha && (alpha->GetWidth() != width || alpha->GetHeight() != height || alpha->GetBitCount() != 8))
        return false;
    if (alpha)
        v.samples = 4;
    // A page whose rows alone would pass 4 GiB is refused before anything is written; compressed
    // strips that grow past it are caught as they are written.
    if (ifdOffset + 4096 + (int64_t{width} * (alpha ? 32 : depth) + 7) / 8 * height > kMaxTiffOffset)
        return false;
    // The strip height is cut to the image, so 128 rows per strip for an image of 50 rows is
    // recorded as 50. The strip writer gets the same number as the tag, and the two must agree.
    const uint32_t rows = std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(height));
    // The extras hold little-endian values. They are dropped before the tag list is built, so no
    // slots are set aside for entries that will not be written.
    if (order != kTiffLittleEndian)
        extras = nullptr;

    const CPageTags tags(v.colorMap, alpha != nullptr, extras);
    // Writing the directory as zeros first reserves its space, so appended values land behind it.
    // Twelve tags take 2 + 144 + 4 = 150 bytes; at offset 8 that ends at 158. The last four bytes
    // stay zero and mark the page as the last of the chain.
    std::vector<uint8_t> ifd(2 + 12 * size_t{tags.Count()} + 4, 0);
    Put16(ifd.data(), tags.Count(), order);
    if (!file.SeekTo(ifdOffset, 0) || !file.WriteAll(ifd.data(), ifd.size()))
        return false;
    auto slot = [&](uint16_t tag) { return tags.Slot(ifdOffset, tag); };

    const uint16_t bitsPerSample[4] = {8, 8, 8, 8};
    // The chain stops at the first entry that fails. For 24-bit pages the sample sizes are three
    // or four shorts, too long for the entry, so they are appended; for other depths one short is
    // enough.
    bool ok = WriteLongEntry(file, slot(kTagImageWidth), kTagImageWidth, static_cast<uint32_t>(width), order) &&
        WriteLongEntry(file, slot(kTagImageLength), kTagImageLength, static_cast<uint32_t>(height), order) &&
        (depth == 24 ? WriteShortArrayEntry(file, slot(kTagBitsPerSample), kTagBitsPerSample, bitsPerSample, v.samples,
                                            order)
                     : WriteShortEntry(file, slot(kTagBitsPerSample), kTagBitsPerSample, static_cast<uint16_t>(depth), order)) &&
        WriteShortEntry(file, slot(kTagCompression), kTagCompression, compression, order) &&
        WriteShortEntry(file, slot(kTagPhotometric), kTagPhotometric, v.photometric, order) &&
        WriteShortEntry(file, slot(kTagSamplesPerPixel), kTagSamplesPerPixel, v.samples, order) &&
        WriteLongEntry(file, slot(kTagRowsPerStrip), kTagRowsPerStrip, rows, order) &&
        WriteResolution(file, tags, ifdOffset, image, extras, order) &&
        // 2: unassociated alpha, the colours as they are
        (!alpha || WriteShortEntry(file, slot(kTagExtraSamples), kTagExtraSamples, 2, order));
    if (ok && v.colorMap) {
        const int n = DibTableEntries(depth);
        // TIFF wants all reds, then all greens, then all blues. With 256 entries, colour 5 puts
        // its red at 5, its green at 261 and its blue at 517. Each 8-bit level goes into the high
        // byte, so 128 becomes 32768.
        std::vector<uint16_t> map(3 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const RGBQUAD& q = image.GetPalette()[i];
            map[static_cast<size_t>(i)] = static_cast<uint16_t>(q.rgbRed << 8);
            map[static_cast<size_t>(n + i)] = static_cast<uint16_t>(q.rgbGreen << 8);
            map[static_cast<size_t>(2 * n + i)] = static_cast<uint16_t>(q.rgbBlue << 8);
        }
        ok = WriteShortArrayEntry(file, slot(kTagColorMap), kTagColorMap, map.data(), static_cast<uint32_t>(map.size()), order);
    }
    StripTable strips;
    // The entries just written left the position inside the directory, so it must return to the
    // end before the first strip records where it starts.
    ok = ok && file.SeekTo(0, 2) && writeStrips(file, image, alpha, rows, strips);
    return ok &&
        WriteLongArrayEntry(file, slot(kTagStripOffsets), kTagStripOffsets, strips.offsets.data(),
                            static_cast<uint32_t>(strips.offsets.size()), order) &&
        WriteLongArrayEntry(file, slot(kTagStripByteCounts), kTagStripByteCounts, strips.counts.data(),
                            static_cast<uint32_t>(strips.counts.size()), order) &&
        (!extras || WriteExtras(file, tags, ifdOffset, *extras, order));
}

}  // namespace

bool WriteShortEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint16_t value, uint16_t order)
{
    // The value takes the first two bytes in either order: 8 is stored as 08 00 00 00 in a
    // little-endian file and as 00 08 00 00 in a big-endian one.
    uint8_t v[4] = {};
    Put16(v, value, order);
    return WriteEntry(file, slot, tag, kTiffShort, 1, v, order);
}

bool WriteLongEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint32_t value, uint16_t order)
{
    uint8_t v[4];
    Put32(v, value, order);
    return WriteEntry(file, slot, tag, kTiffLong, 1, v, order);
}

bool WriteShortArrayEntry(CSafeFile& file, int64_t slot, uint16_t tag, const uint16_t* values, uint32_t count,
                          uint16_t order)
{
    if (count == 1)
        return WriteShortEntry(file, slot, tag, values[0], order);
    uint8_t v[4] = {};
    // Two shorts just fill the four value bytes; from three on, the values are appended and the
    // entry holds their offset instead.
    if (count == 2) {
        Put16(v, values[0], order);
        Put16(v + 2, values[1], order);
    } else {
        std::vector<uint8_t> bytes(2 * size_t{count});
        for (uint32_t i = 0; i < count; ++i)
            Put16(&bytes[2 * size_t{i}], values[i], order);
        uint32_t at = 0;
        if (!AppendAtEnd(file, bytes, &at))
            return false;
        Put32(v, at, order);
    }
    return WriteEntry(file, slot, tag, kTiffShort, count, v, order);
}

bool WriteLongArrayEntry(CSafeFile& file, int64_t slot, uint16_t tag, const uint32_t* values, uint32_t count,
                         uint16_t order)
{
    if (count == 1)
        return WriteLongEntry(file, slot, tag, values[0], order);
    // Two longs already need eight bytes, so only a single value, such as the offset of a page's
    // one strip, stays inside the entry.
    std::vector<uint8_t> bytes(4 * size_t{count});
    for (uint32_t i = 0; i < count; ++i)
        Put32(&bytes[4 * size_t{i}], values[i], order);
    uint32_t at = 0;
    uint8_t v[4];
    if (!AppendAtEnd(file, bytes, &at))
        return false;
    Put32(v, at, order);
    return WriteEntry(file, slot, tag, kTiffLong, count, v, order);
}

bool WriteRationalEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint32_t numerator, uint32_t denominator,
                        uint16_t order)
{
    // A rational is two longs, numerator first. Its eight bytes cannot fit in the entry, so it is
    // appended every time.
    std::vector<uint8_t> bytes(8);
    Put32(bytes.data(), numerator, order);
    Put32(bytes.data() + 4, denominator, order);
    uint32_t at = 0;
    uint8_t v[4];
    if (!AppendAtEnd(file, bytes, &at))
        return false;
    Put32(v, at, order);
    return WriteEntry(file, slot, tag, kTiffRational, 1, v, order);
}

bool WriteTiffPageUncompressed(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder,
                               const CDib& image, const CTiffExtras* extras)
{
    return WritePage(file, ifdOffset, rowsPerStrip, byteOrder, image, kCompressionNone, WriteStripsUncompressed, extras);
}

bool WriteTiffPageG4(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder, const CDib& image,
                     const CTiffExtras* extras)
{
    return WritePage(file, ifdOffset, rowsPerStrip, byteOrder, image, kCompressionG4, WriteStripsG4, extras);
}

bool WriteTiffPagePackBits(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder,
                           const CDib& image, const CTiffExtras* extras)
{
    return WritePage(file, ifdOffset, rowsPerStrip, byteOrder, image, kCompressionPackBits, WriteStripsPackBits, extras);
}

bool WriteTiffNewTo(CSafeFile& file, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page,
                    const CTiffExtras* extras)
{
    // The header is the byte order mark, the number 42 and the offset of the first directory, 8,
    // which is right behind the header. The file should be empty and at its start, since the page
    // puts its data at the file's end.
    uint8_t header[8];
    PutLE16(header, kTiffLittleEndian);
    PutLE16(header + 2, 42);
    PutLE32(header + 4, 8);
    return file.WriteAll(header, 8) && page(file, 8, rowsPerStrip, kTiffLittleEndian, image, extras);
}

bool WriteTiffNew(const char* path, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page)
{
    CSafeFile file;
    if (!file.OpenCreate(path))
        return false;
    const bool ok = WriteTiffNewTo(file, rowsPerStrip, image, page);
    // The file is closed before a failed one is removed, so no partial file stays behind. When
    // creating it fails, the function has already returned and removes nothing.
    file.Close();
    if (!ok)
        RemoveFile(path);
    return ok;
}

bool WriteTiffAppend(const char* path, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page)
{
    if (!FileExists(path))
        return WriteTiffNew(path, rowsPerStrip, image, page);
    CTiffFile tiff;
    if (!tiff.OpenReadWrite(path))
        return false;
    // Both positions are taken before the page is written, because writing moves the end. The old
    // end is where the new directory will start.
    const int64_t link = tiff.LastIfdLink();
    const int64_t end = tiff.Size();
    CSafeFile& file = tiff.File();
    // The link goes in last, so a page that fails leaves the chain as it was.
    uint8_t offset[4];
    // The cast may cut off a large end, but the bytes are used only after end has passed the limit
    // test below.
    Put32(offset, static_cast<uint32_t>(end), tiff.ByteOrder());
    return link >= 0 && end <= kMaxTiffOffset && page(file, end, rowsPerStrip, tiff.ByteOrder(), image, nullptr) &&
        file.SeekTo(link, 0) && file.WriteAll(offset, 4);
}

namespace {

// The page writer of a mode word, or null for a mode the writer refuses.
TiffPageWriter PageWriterOf(uint32_t mode)
{
    static const TiffPageWriter pages[3] = {WriteTiffPageUncompressed, WriteTiffPageG4, WriteTiffPagePackBits};
    // The low byte is the index into the table, so the table's order is part of the mode's
    // meaning. The second byte may be 0 or 1 and higher bits are ignored: 0x0102 gives PackBits,
    // while 0x0003 and 0x0200 are refused.
    const uint32_t compression = mode & 0xFF;
    const uint32_t pageByte = (mode & 0xFFFF) >> 8;
    return compression <= 2 && pageByte <= 1 ? pages[compression] : nullptr;
}

}  // namespace

bool WriteTiffFile(const char* path, const CDib& image, uint32_t mode, uint32_t rowsPerStrip)
{
    const TiffPageWriter page = PageWriterOf(mode);
    if (!page)
        return false;
    return (mode & TIFF_APPEND_PAGE) == 0 ? WriteTiffNew(path, rowsPerStrip, image, page)
                                          : WriteTiffAppend(path, rowsPerStrip, image, page);
}

int AppendTiffPageTo(const CDib& image, CSafeFile& file, uint32_t options, const CTiffExtras* extras)
{
    // Only the choice of page writer is taken from options; whether they ask to add a page makes
    // no difference here.
    const TiffPageWriter page = PageWriterOf(options);
    CTiffFile tiff;
    if (!page || !tiff.OpenRead(file.Fd()))
        return 0;
    const int64_t link = tiff.LastIfdLink();
    const int64_t end = tiff.Size();
    uint8_t offset[4];
    Put32(offset, static_cast<uint32_t>(end), tiff.ByteOrder());
    // The tests run from left to right, so a missing link or an end past the limit stops
    // everything before a byte is written. Extras are passed on only for a little-endian file, and
    // strips have 128 rows.
    return link >= 0 && end <= kMaxTiffOffset && file.SeekTo(end, 0) &&
                   page(file, end, 128, tiff.ByteOrder(), image, tiff.ByteOrder() == kTiffLittleEndian ? extras : nullptr) &&
                   file.SeekTo(link, 0) && file.WriteAll(offset, 4)
               ? 1
               : 0;
}

int WriteTiffTo(const CDib& image, CSafeFile& file, uint32_t options, const CTiffExtras* extras)
{
    // Options that ask to add a page are refused, since this function writes a whole new file,
    // header included.
    const TiffPageWriter page = PageWriterOf(options);
    return page && (options & TIFF_APPEND_PAGE) == 0 && WriteTiffNewTo(file, 128, image, page, extras) ? 1 : 0;
}
