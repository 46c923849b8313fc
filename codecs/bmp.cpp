// BMP files with the 40-byte info header, uncompressed. The image already keeps its picture in
// this layout, so reading is header, table and one block of rows, and writing is the reverse.
// OS/2 1.x and run-length coded files are decoded apart, into 24 bits (ReadBmpVariant).

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "codecs/bmp.h"
#include "codecs/bmp_fields.h"
#include "codecs/size_bounds.h"

#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// Colour-table bytes that follow the info header, or -1 for a table the depth cannot hold.
int64_t ColorTableBytes(int bitCount, uint32_t colorsUsed)
{
    const uint32_t entries = static_cast<uint32_t>(DibTableEntries(bitCount));
    if (bitCount == 1)
        return 8;  // both entries, whatever the colours-used field says
    if (entries == 0)
        return 0;
    if (colorsUsed > entries)
        return -1;
    return 4 * static_cast<int64_t>(colorsUsed ? colorsUsed : entries);
}

ReadVerdict EndsEarly() { return BmpEndsEarly(); }

ReadVerdict OutOfMemory()
{
    NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
    return ReadVerdict::OutOfMemory;
}

// The row-for-row reader over a file at its start.
ReadVerdict ReadPlainBmp(CDib& image, CSafeFile& file)
{
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    std::array<uint8_t, kInfoHeaderSize + 256 * 4> info{};

    if (!file.ReadExact(fileHeader.data(), kFileHeaderSize) || !file.ReadExact(info.data(), kInfoHeaderSize))
        return EndsEarly();

    // Only what this reader copies row for row: the 40-byte header, no compression, no more
    // colours than the depth holds. Everything else goes to the variants' decoder, or the
    // system picture loader.
    if (GetLE32(info.data() + kBiSize) != kInfoHeaderSize || GetLE32(info.data() + kBiCompression) != 0) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a BMP file this reader takes");
        return ReadVerdict::NotThisFormat;
    }
    const int bitCount = GetLE16(info.data() + kBiBitCount);
    const int64_t tableBytes = ColorTableBytes(bitCount, GetLE32(info.data() + kBiClrUsed));
    if (tableBytes < 0)
        return ReadVerdict::NotThisFormat;
    if (tableBytes > 0 && !file.ReadExact(info.data() + kInfoHeaderSize, static_cast<size_t>(tableBytes)))
        return EndsEarly();

    // From here on the earlier picture is gone, as creating from the headers empties the image
    // first. A file too short for the pixels it declares is refused before their memory is had.
    image.Destroy();
    const int64_t width = GetLE32s(info.data() + kBiWidth);
    const int64_t height = GetLE32s(info.data() + kBiHeight);
    const uint32_t pixelOffset = GetLE32(fileHeader.data() + kBfOffBits);
    int64_t fileLength = 0;
    if (width < 1 || height < 1 || !file.SeekTo(0, 2, &fileLength))
        return ReadVerdict::NotThisFormat;
    const int64_t stride = DibStride(width, bitCount);
    if (stride > fileLength / height)
        return EndsEarly();
    const int64_t pixelBytes = stride * height;
    if (pixelOffset > fileLength - pixelBytes)
        return EndsEarly();

    // A 1-bit table always has its two entries; a colours-used field that says otherwise would
    // make other readers look for entries that are not there, so it goes back to 0 (all).
    if (bitCount == 1 && GetLE32(info.data() + kBiClrUsed) != 2)
        PutLE32(info.data() + kBiClrUsed, 0);
    if (!image.CreateFromHeader(fileHeader.data(), info.data()))
        return ReadVerdict::NotThisFormat;
    // Rows are bottom-up in the file and in memory alike: one read fills them all.
    if (!file.SeekTo(pixelOffset, 0) ||
        !file.ReadExact(image.GetBits(), static_cast<size_t>(image.GetStride()) * static_cast<size_t>(height))) {
        image.Destroy();
        return EndsEarly();
    }
    return ReadVerdict::Read;
}

}  // namespace

int ReadBmpFile(CDib& image, const char* path)
{
    CSafeFile file;
    return file.OpenRead(path) && ReadPlainBmp(image, file) == ReadVerdict::Read;
}

int WriteBmpTo(const CDib& image, CSafeFile& file)
{
    const size_t headerBytes = DibHeaderBlockSize(image.GetBitCount());
    return image.GetFileHeader() && image.GetBits() && image.GetBitmapHandle() && headerBytes != 0 &&
           file.WriteAll(image.GetFileHeader(), headerBytes) && file.WriteAll(image.GetBits(), image.GetBitmapHandle()->Size());
}

int WriteBmpFile(const CDib& image, const char* path)
{
    if (!image.GetFileHeader() || !image.GetBits() || !image.GetBitmapHandle())
        return 0;
    CSafeFile file;
    if (!file.OpenCreate(path))
        return 0;
    const bool written = WriteBmpTo(image, file);
    file.Close();
    if (!written) {
        RemoveFile(path);
        return 0;
    }
    return 1;
}

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// The parts of a variant's headers the decoding needs.
struct CVariantHeader {
    int64_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
    uint32_t pixelOffset = 0;
    std::array<RGBQUAD, 256> table{};  // entries the file does not give stay black
};

ReadVerdict NotThisVariant() { return BmpNotTaken(); }

// Reads count colour entries of entryBytes each (blue, green, red first) from the file's position.
bool ReadTable(CSafeFile& file, CVariantHeader& h, int count, size_t entryBytes)
{
    std::array<uint8_t, 256 * 4> raw{};
    if (!file.ReadExact(raw.data(), static_cast<size_t>(count) * entryBytes))
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + static_cast<size_t>(i) * entryBytes;
        h.table[static_cast<size_t>(i)] = {e[0], e[1], e[2], 0};
    }
    return true;
}

// Read: a variant this reader decodes, its header and table read; else not one, or damaged.
ReadVerdict ReadVariantHeader(CSafeFile& file, int64_t fileLength, CVariantHeader& h)
{
    uint8_t head[kFileHeaderSize + kInfoHeaderSize] = {};
    if (!file.ReadExact(head, kFileHeaderSize + 4) || head[0] != 'B' || head[1] != 'M')
        return NotThisVariant();
    const uint32_t headerSize = GetLE32(head + kFileHeaderSize);
    h.pixelOffset = GetLE32(head + kBfOffBits);
    const uint8_t* info = head + kFileHeaderSize;
    if (headerSize == kCoreHeaderSize) {
        if (!file.ReadExact(head + kFileHeaderSize + 4, kCoreHeaderSize - 4))
            return EndsEarly();
        h.width = GetLE16(info + 4);
        h.height = GetLE16(info + 6);
        h.bitCount = GetLE16(info + 10);
        if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24)
            return NotThisVariant();
        // The table fills the gap between the header and the pixels, up to what the depth holds.
        const int64_t gapEntries = (int64_t{h.pixelOffset} - int64_t{kFileHeaderSize + kCoreHeaderSize}) / 3;
        const int entries = static_cast<int>(std::clamp<int64_t>(gapEntries, 0, DibTableEntries(h.bitCount)));
        return ReadTable(file, h, entries, 3) ? ReadVerdict::Read : EndsEarly();
    }
    if (headerSize < kInfoHeaderSize || headerSize > 124)
        return NotThisVariant();
    if (!file.ReadExact(head + kFileHeaderSize + 4, kInfoHeaderSize - 4))
        return EndsEarly();
    h.width = GetLE32s(info + kBiWidth);
    h.height = GetLE32s(info + kBiHeight);
    h.bitCount = GetLE16(info + kBiBitCount);
    h.compression = GetLE32(info + kBiCompression);
    // Run-length coded pictures are stored bottom-up; a top-down one is left to others.
    if (!((h.compression == kRle8 && h.bitCount == 8) || (h.compression == kRle4 && h.bitCount == 4)) || h.height < 1)
        return NotThisVariant();
    const uint32_t used = GetLE32(info + kBiClrUsed);
    const int most = DibTableEntries(h.bitCount);
    const int entries = used == 0 || used > static_cast<uint32_t>(most) ? most : static_cast<int>(used);
    if (!file.SeekTo(kFileHeaderSize + headerSize, 0) ||
        int64_t{kFileHeaderSize} + headerSize + 4 * int64_t{entries} > fileLength)
        return EndsEarly();
    return ReadTable(file, h, entries, 4) ? ReadVerdict::Read : EndsEarly();
}

// Decodes a run-length stream into one index a pixel, rows from the bottom. Runs that go past a
// row's end are cut there; a move past the picture's end ends the picture; either makes the
// stream damaged. False when the stream runs out before its end-of-picture mark.
bool DecodeRuns(const std::vector<uint8_t>& s, bool fourBit, int64_t width, int64_t height, std::vector<uint8_t>& out,
                bool& damaged)
{
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    size_t at = 0;
    const auto put = [&](uint8_t index) {
        if (x < width && y < height)
            out[static_cast<size_t>((height - 1 - y) * width + x)] = index;
        else
            damaged = true;
        ++x;
    };
    while (y < height) {
        if (s.size() - at < 2)
            return false;
        const uint8_t count = s[at], value = s[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value) {
        case 0:  // end of row
            x = 0;
            ++y;
            break;
        case 1: return true;  // end of picture
        case 2:  // move right and up
            if (s.size() - at < 2)
                return false;
            x += s[at];
            y += s[at + 1];
            at += 2;
            damaged = damaged || x > width || y > height;
            break;
        default: {  // `value` pixels as they are, padded to a 16-bit boundary
            const size_t bytes = fourBit ? (value + 1u) / 2 : value;
            if (s.size() - at < bytes)
                return false;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = s[at + static_cast<size_t>(fourBit ? i / 2 : i)];
                put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            at += (bytes + 1) & ~size_t{1};
            if (at > s.size())
                at = s.size();
        }
        }
    }
    return true;
}

// Unpacks uncompressed rows of 1, 4 or 8 bits into one index a pixel, top row first.
void UnpackRows(const uint8_t* rows, int64_t stride, int bitCount, int64_t width, int64_t height,
                std::vector<uint8_t>& out)
{
    const int perByte = 8 / bitCount;
    const unsigned mask = (1u << bitCount) - 1;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + (height - 1 - y) * stride;
        uint8_t* o = out.data() + y * width;
        for (int64_t x = 0; x < width; ++x) {
            const int shift = 8 - bitCount * (1 + static_cast<int>(x % perByte));
            o[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
        }
    }
}

// A run-length stream makes at most 255 pixels of two bytes, but its marks may skip any part of
// the picture: a picture far larger than its stream is refused before its memory is had.
bool RunsCanFill(int64_t width, int64_t height, int64_t streamBytes)
{
    return width * height <= 128 * streamBytes + (int64_t{1} << 20);
}

}  // namespace

namespace {

ReadVerdict ReadBmpVariantFrom(CDib& image, CSafeFile& file)
{
    int64_t fileLength = 0;
    if (!file.SeekTo(0, 2, &fileLength) || !file.SeekTo(0, 0))
        return ReadVerdict::Damaged;
    auto h = std::make_unique<CVariantHeader>();
    if (const ReadVerdict header = ReadVariantHeader(file, fileLength, *h); header != ReadVerdict::Read)
        return header;
    if (h->width < 1 || h->height < 1)
        return NotThisVariant();
    if (!DibSizeFits(h->width, h->height))
        return ReadVerdict::TooLarge;
    if (h->pixelOffset > fileLength)
        return ReadVerdict::Damaged;
    const int64_t width = h->width, height = h->height;
    const int64_t dataBytes = fileLength - h->pixelOffset;
    std::vector<uint8_t> indices;
    if (h->compression == 0 && h->bitCount == 24) {
        const int64_t stride = DibStride(width, 24);
        if (stride > dataBytes / height)
            return EndsEarly();
        image.Destroy();
        if (!image.Create(static_cast<int>(width), static_cast<int>(height), 24, 0, nullptr))
            return OutOfMemory();
        if (!file.SeekTo(h->pixelOffset, 0) || !file.ReadExact(image.GetBits(), static_cast<size_t>(stride * height))) {
            image.Destroy();
            return EndsEarly();
        }
        return ReadVerdict::Read;
    }
    if (h->compression == 0) {
        const int64_t stride = DibStride(width, h->bitCount);
        if (stride > dataBytes / height)
            return EndsEarly();
        std::vector<uint8_t> rows(static_cast<size_t>(stride * height));
        if (!file.SeekTo(h->pixelOffset, 0) || !file.ReadExact(rows.data(), rows.size()))
            return EndsEarly();
        indices.resize(static_cast<size_t>(width * height));
        UnpackRows(rows.data(), stride, h->bitCount, width, height, indices);
    } else {
        if (!RunsCanFill(width, height, dataBytes)) {
            NoteFailure(FailureStage::Read, FailureKind::Damaged,
                        {"the header declares {1} x {2} pixels, far more than the file holds",
                         {std::to_string(width), std::to_string(height)}});
            return ReadVerdict::Damaged;
        }
        std::vector<uint8_t> stream(static_cast<size_t>(dataBytes));
        if (!file.SeekTo(h->pixelOffset, 0) || !file.ReadExact(stream.data(), stream.size()))
            return EndsEarly();
        indices.assign(static_cast<size_t>(width * height), 0);
        bool damaged = false;
        if (!DecodeRuns(stream, h->compression == kRle4, width, height, indices, damaged))
            return EndsEarly();
        if (damaged)
            NoteWarning("the picture's data is damaged; what it puts outside the picture was left out");
    }
    image.Destroy();
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), 24, 0, nullptr))
        return OutOfMemory();
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = indices.data() + y * width;
        uint8_t* out = image.GetRowPtr(static_cast<int>(y));
        for (int64_t x = 0; x < width; ++x, out += 3) {
            const RGBQUAD& q = h->table[in[x]];
            out[0] = q.rgbBlue;
            out[1] = q.rgbGreen;
            out[2] = q.rgbRed;
        }
    }
    return ReadVerdict::Read;
}

bool LooksLikeBmp(const uint8_t* head, size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }

// The row-for-row reader, then, for a file that starts as BMP does, the variants' decoder, then
// the bit fields' and larger headers' reader (which hands on an alpha and a profile).
ReadVerdict ReadBmpSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    // The size in its header (a core header's 16-bit sides, a larger one's 32-bit ones, a
    // negative height the rows from the top), told before anything is read.
    if (request.admits && LooksLikeBmp(source.head, source.headSize)) {
        const std::vector<uint8_t> head = ReadBytesAt(source.fd, 0, 26);
        if (head.size() == 26) {
            const uint32_t headerSize = GetLE32(head.data() + 14);
            int64_t width = 0, height = 0;
            if (headerSize == 12) {
                width = head[18] | (head[19] << 8);
                height = head[20] | (head[21] << 8);
            } else if (headerSize >= 40) {
                width = static_cast<int32_t>(GetLE32(head.data() + 18));
                height = std::abs(static_cast<int64_t>(static_cast<int32_t>(GetLE32(head.data() + 22))));
            }
            if (width > 0 && height > 0 && !request.admits(width, height))
                return ReadVerdict::TooLarge;
        }
    }
    CSafeFile file;
    if (!file.AdoptForReading(DuplicateForReading(source.fd)))
        return ReadVerdict::Damaged;
    const ReadVerdict plain = ReadPlainBmp(*picture.pixels, file);
    if (plain != ReadVerdict::NotThisFormat || !LooksLikeBmp(source.head, source.headSize) || !file.SeekTo(0, 0))
        return plain;
    const ReadVerdict variant = ReadBmpVariantFrom(*picture.pixels, file);
    if (variant != ReadVerdict::NotThisFormat)
        return variant;
    ClearFailure();
    return ReadBmpFields(file, request, picture);
}

int WriteBmpKind(const CDib& image, IWriteTarget& target, const CWriteRequest&)
{
    CSafeFile file;
    return OpenTargetFile(target, file) && WriteBmpTo(image, file);
}

constexpr COutputKind kBmpKinds[] = {
    {FMT_BMP_ASIS, ColourTarget::AsIs, false},
    {FMT_BMP_BILEVEL, ColourTarget::Bilevel, false},
    {FMT_BMP_INDEXED, ColourTarget::Indexed, false},
    {FMT_BMP_FULLCOLOR, ColourTarget::FullColour, false},
};
constexpr COutputFormat kBmpOutput = {
    .index = 0,
    .name = "BMP",
    .cliName = "bmp",
    .aliases = {},
    .extension = ".bmp",
    .logName = "BMP形式",
    .listed = true,
    .colourModes = true,
    .quality = false,
    .kinds = {FMT_BMP_ASIS, FMT_BMP_FULLCOLOR, FMT_BMP_INDEXED, FMT_BMP_BILEVEL},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kBmpKinds,
    .write = WriteBmpKind,
    .options = {},
};
constexpr const char* kBmpNames[] = {".bmp"};

}  // namespace

int ReadBmpVariant(CDib& image, const char* path)
{
    CSafeFile file;
    return path && file.OpenRead(path) && ReadBmpVariantFrom(image, file) == ReadVerdict::Read;
}

namespace {

constexpr const char* kBmpExtensions[] = {"bmp", "dib"};

}  // namespace


// Every BMP file is read here whatever its name; BMP cannot carry a colour profile or metadata.
const CFormatModule kBmpModule = {
    .name = "bmp",
    .recognises = LooksLikeBmp,
    .extensions = kBmpExtensions,
    .nameExtensions = kBmpNames,
    .readsAnyName = true,
    .read = ReadBmpSource,
    .output = &kBmpOutput,
};
