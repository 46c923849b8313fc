/*
 * Checks writing and reading TIFF files from several sides. Images filled from fixed seeds are
 * written and the bytes compared with a layout worked out by hand, read back, and compared with
 * what Qt and libtiff's tools make of the same file. Pages that the writer does not make,
 * including damaged ones, are put together entry by entry and given to the reader. Tests that need
 * the picture corpus or the tools skip themselves or that step when these are absent.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "dib_pixels.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/file.h"
#include "qt_compare.h"
#include "test_util.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

namespace {

// Little-endian, so usable on files that start with II; the big-endian test reads with GetBE16 and
// GetBE32 instead.
uint16_t U16(const std::vector<uint8_t>& f, size_t at) { return GetLE16(&f[at]); }
uint32_t U32(const std::vector<uint8_t>& f, size_t at) { return GetLE32(&f[at]); }

// The value field of IFD slot k of a little-endian file whose IFD is at 8.
uint32_t SlotValue(const std::vector<uint8_t>& f, int k) { return U32(f, 8 + 2 + 12 * static_cast<size_t>(k) + 8); }
// An IFD is a 2-byte entry count and then 12 bytes an entry: tag, type, count at +4, value at +8.
// Slot 5 starts at 10 + 60 = 70, so its count is at 74.
uint32_t SlotCount(const std::vector<uint8_t>& f, int k) { return U32(f, 8 + 2 + 12 * static_cast<size_t>(k) + 4); }

// The same seed gives the same image, so a failure can be repeated. The padding at the row ends is
// filled too, and the palette is overwritten, so a test that needs certain colours must set them
// afterwards.
void FillRandom(CDib& dib, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < dib.GetStride() * dib.GetHeight(); ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(rng());
    for (int i = 0; i < DibTableEntries(dib.GetBitCount()); ++i)
        dib.GetPalette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                               0};
}

// Compares the colours shown, not the stored bytes, so images of different depth or palette order
// can still be equal.
bool SamePixels(const CDib& a, const CDib& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(DibPixelRgb(a, x, y) == DibPixelRgb(b, x, y)))
                return false;
    return true;
}

// Returns 0 when the command succeeds; its output is thrown away. Callers put paths in single
// quotes.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
bool HaveTiffTools() { return Shell("command -v tiffcp") == 0 && Shell("command -v tiffinfo") == 0; }

// A tiny TIFF built entry by entry, for pages the writer never makes.
struct Entry {
    uint16_t tag, type;
    // The value itself when it fits into four bytes, otherwise the file offset of the data.
    uint32_t count, value;
};
// The entries are written in the order given, unsorted, and the tail follows directly after the
// link to the next IFD.
std::vector<uint8_t> MakeTiff(const std::vector<Entry>& entries, const std::vector<uint8_t>& tail, uint32_t next = 0)
{
    // 8 bytes of header, 2 for the entry count, 12 an entry and 4 for the next link.
    std::vector<uint8_t> f(8 + 2 + 12 * entries.size() + 4, 0);
    f[0] = f[1] = 'I';
    PutLE16(&f[2], 42);
    PutLE32(&f[4], 8);
    PutLE16(&f[8], static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = &f[10 + 12 * i];
        PutLE16(e, entries[i].tag);
        PutLE16(e + 2, entries[i].type);
        PutLE32(e + 4, entries[i].count);
        // A single SHORT (type 3) fills the first two bytes of the field; other values take all
        // four.
        if (entries[i].type == 3 && entries[i].count == 1)
            PutLE16(e + 8, static_cast<uint16_t>(entries[i].value));
        else
            PutLE32(e + 8, entries[i].value);
    }
    PutLE32(&f[10 + 12 * entries.size()], next);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

}  // namespace

TEST(TiffWriter, LayoutOfNewFiles)
{
    TempDir dir;
    const std::string path = dir.File("a.tif");

    CDib one;
    // Twelve entries end at 8 + 2 + 144 = 154, and the next link ends at 158. Two 8-byte
    // resolutions follow, so the pixels start at 174. 50 rows of 13 bytes make 650, and 174 + 650
    // = 824.
    ASSERT_TRUE(one.Create(100, 50, 1, 0, nullptr));
    ASSERT_EQ(one.WriteTiff(path.c_str(), 0), 1);
    auto f = ReadAllBytes(path);
    ASSERT_EQ(f.size(), 824u);
    EXPECT_EQ(U16(f, 0), 0x4949);
    EXPECT_EQ(U16(f, 2), 42);
    EXPECT_EQ(U32(f, 4), 8u);
    EXPECT_EQ(U16(f, 8), 12);
    EXPECT_EQ(U32(f, 154), 0u);
    EXPECT_EQ(SlotValue(f, 9), 158u);
    EXPECT_EQ(SlotValue(f, 10), 166u);
    EXPECT_EQ(U32(f, 158), 1u);
    EXPECT_EQ(U32(f, 162), 1u);
    EXPECT_EQ(SlotValue(f, 5), 174u);
    EXPECT_EQ(SlotValue(f, 8), 650u);
    // Rows per strip is the height when the image is lower than a full strip of 128 rows.
    EXPECT_EQ(SlotValue(f, 7), 50u);
    EXPECT_EQ(U16(f, 8 + 2 + 12 * 4 + 8), 0);  // WhiteIsZero

    CDib rgb;
    // Three BitsPerSample values no longer fit into the entry; they take 158 to 163 and push the
    // pixels to 180. Rows of 30 bytes in strips of 128, 128 and 44 give 3840, 3840 and 1320 bytes.
    // These end at 9180, where the offset and count arrays of 12 bytes each follow.
    ASSERT_TRUE(rgb.Create(10, 300, 24, 0, nullptr));
    FillRandom(rgb, 5);
    ASSERT_EQ(rgb.WriteTiff(path.c_str(), 0), 1);
    f = ReadAllBytes(path);
    ASSERT_EQ(f.size(), 9204u);
    EXPECT_EQ(SlotValue(f, 2), 158u);
    EXPECT_EQ(U16(f, 158), 8);
    EXPECT_EQ(U16(f, 162), 8);
    EXPECT_EQ(SlotValue(f, 9), 164u);
    EXPECT_EQ(SlotValue(f, 10), 172u);
    EXPECT_EQ(SlotCount(f, 5), 3u);
    EXPECT_EQ(SlotValue(f, 5), 9180u);
    EXPECT_EQ(SlotValue(f, 8), 9192u);
    EXPECT_EQ((std::vector<uint32_t>{U32(f, 9180), U32(f, 9184), U32(f, 9188)}),
              (std::vector<uint32_t>{180, 4020, 7860}));
    EXPECT_EQ((std::vector<uint32_t>{U32(f, 9192), U32(f, 9196), U32(f, 9200)}),
              (std::vector<uint32_t>{3840, 3840, 1320}));
    // The image holds blue first and the file red first, so file byte 0 of a pixel is image byte
    // 2.
    const uint8_t* top = rgb.GetRowPtr(0);
    EXPECT_EQ(f[180], top[2]);  // red first
    EXPECT_EQ(f[182], top[0]);
    const uint8_t* last = rgb.GetRowPtr(299);
    // Pixel 9 starts at byte 27 of its row. In the file its red is the third byte from the end of
    // the last strip.
    EXPECT_EQ(f[7860 + 1320 - 3], last[27 + 2]);

    CDib eight;
    // The colour map is a thirteenth entry, so the data starts at 170. After the two resolutions,
    // 768 map values of 2 bytes fill 186 to 1721, and the pixels start at 1722.
    ASSERT_TRUE(eight.Create(16, 16, 8, 0, nullptr));
    FillRandom(eight, 6);
    ASSERT_EQ(eight.WriteTiff(path.c_str(), 0), 1);
    f = ReadAllBytes(path);
    EXPECT_EQ(U16(f, 8), 13);
    EXPECT_EQ(SlotValue(f, 9), 170u);
    EXPECT_EQ(SlotValue(f, 10), 178u);
    EXPECT_EQ(SlotValue(f, 12), 186u);
    EXPECT_EQ(SlotCount(f, 12), 768u);
    // The map stores all 256 reds, then the greens, then the blues, hence the step of 512 bytes.
    // Each 8-bit value goes into the high byte of a 16-bit one.
    EXPECT_EQ(U16(f, 186 + 2 * 5), eight.GetPalette()[5].rgbRed << 8);
    EXPECT_EQ(U16(f, 186 + 512 + 2 * 5), eight.GetPalette()[5].rgbGreen << 8);
    EXPECT_EQ(SlotValue(f, 5), 1722u);
    EXPECT_EQ(SlotValue(f, 8), 256u);
    EXPECT_EQ(f.size(), 1722u + 256u);

    // The two sides of the strip limit: 128 rows fit into one strip, while row 129 opens a second.
    for (int height : {128, 129}) {
        CDib tall;
        ASSERT_TRUE(tall.Create(8, height, 8, 0, nullptr));
        ASSERT_EQ(tall.WriteTiff(path.c_str(), 0), 1);
        f = ReadAllBytes(path);
        EXPECT_EQ(SlotCount(f, 5), height == 128 ? 1u : 2u);
        EXPECT_EQ(SlotValue(f, 7), 128u);
        if (height == 129) {
            // With two strips the slot holds the offset of an array of counts; with one strip it
            // holds the count itself, as in the 1-bit image above.
            const uint32_t counts = SlotValue(f, 8);
            EXPECT_EQ(U32(f, counts), 128u * 8);
            EXPECT_EQ(U32(f, counts + 4), 8u);
        }
    }
}

TEST(TiffWriter, RefusedModesAndDepths)
{
    TempDir dir;
    const std::string path = dir.File("r.tif");
    CDib eight, one, sixteen, full;
    ASSERT_TRUE(eight.Create(4, 4, 8, 0, nullptr));
    ASSERT_TRUE(one.Create(4, 4, 1, 0, nullptr));
    ASSERT_TRUE(sixteen.Create(4, 4, 16, 0, nullptr));
    ASSERT_TRUE(full.Create(4, 4, 24, 0, nullptr));
    struct Case {
        const CDib* image;
        uint32_t mode;
    };
    // Unknown modes are refused on a 1-bit image that could otherwise be written; mode 1 is
    // refused for 8 and 24 bits, mode 2 for 24 bits, and 16-bit images even with mode 0.
    const Case cases[] = {{&one, 3},   {&one, 255}, {&one, 0x103}, {&one, 0x200}, {&one, 0xFFFF},
                          {&eight, 1}, {&full, 1},  {&full, 2},    {&sixteen, 0}, {&sixteen, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.image->WriteTiff(path.c_str(), c.mode), 0) << c.mode;
        // The refusal must come before the file is created. The path is shared, so the write that
        // succeeds has to stay after this loop.
        EXPECT_FALSE(FileExists(path.c_str())) << c.mode;
    }
    // Bits above the mode word are ignored.
    EXPECT_EQ(one.WriteTiff(path.c_str(), 0xABCD0001), 1);
}

TEST(TiffWriter, AppendsPages)
{
    TempDir dir;
    const std::string path = dir.File("pages.tif");
    CDib first, second;
    ASSERT_TRUE(first.Create(30, 20, 1, 0, nullptr));
    ASSERT_TRUE(second.Create(17, 9, 8, 0, nullptr));
    FillRandom(first, 1);
    FillRandom(second, 2);
    // The random palette is replaced by white and black, since a 1-bit page reads back in those
    // two colours.
    first.GetPalette()[0] = {255, 255, 255, 0};
    first.GetPalette()[1] = {0, 0, 0, 0};

    ASSERT_EQ(first.WriteTiff(path.c_str(), TIFF_APPEND_PAGE | TIFF_COMP_G4), 1);  // a new file
    EXPECT_EQ(CountTiffPages(path.c_str()), 1);
    // The length before the append is where the second IFD must start: a page is added at the end
    // and the existing bytes are not moved.
    const int64_t oldEnd = static_cast<int64_t>(ReadAllBytes(path).size());
    ASSERT_EQ(second.WriteTiff(path.c_str(), TIFF_APPEND_PAGE | TIFF_COMP_PACKBITS), 1);
    EXPECT_EQ(CountTiffPages(path.c_str()), 2);
    EXPECT_EQ(FindTiffIfd(path.c_str(), 2), oldEnd);
    // Pages are numbered from 1; asking for one too many gives -1.
    EXPECT_EQ(FindTiffIfd(path.c_str(), 3), -1);

    CDib back;
    ASSERT_TRUE(ReadTiff(&back, path.c_str(), 1));
    EXPECT_TRUE(SamePixels(back, first));
    ASSERT_TRUE(ReadTiff(&back, path.c_str(), 2));
    EXPECT_TRUE(SamePixels(back, second));

    // A failed append leaves the pages that were there.
    CDib deep;
    // 32 bits is a depth the writer refuses, which makes the append fail.
    ASSERT_TRUE(deep.Create(4, 4, 32, 0, nullptr));
    EXPECT_EQ(deep.WriteTiff(path.c_str(), TIFF_APPEND_PAGE), 0);
    EXPECT_EQ(CountTiffPages(path.c_str()), 2);
}

TEST(TiffWriter, AppendsBigEndianPagesToBigEndianFiles)
{
    const auto source = CorpusDir("tiff-peer") / "rgb-mm.tiff";
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "no " << source;
    TempDir dir;
    const std::string path = dir.File("mm.tif");
    // Works on a copy, because appending changes the file and the corpus must stay as it is.
    std::filesystem::copy_file(source, path);
    CDib page;
    ASSERT_TRUE(page.Create(23, 11, 24, 0, nullptr));
    FillRandom(page, 8);
    ASSERT_EQ(page.WriteTiff(path.c_str(), TIFF_APPEND_PAGE), 1);
    ASSERT_EQ(CountTiffPages(path.c_str()), 2);
    const int64_t ifd = FindTiffIfd(path.c_str(), 2);
    const auto f = ReadAllBytes(path);
    // The new page has to follow the byte order of the file it joins, since the header states one
    // order for the whole file.
    EXPECT_EQ(GetBE16(&f[static_cast<size_t>(ifd)]), 12);
    EXPECT_EQ(GetBE16(&f[static_cast<size_t>(ifd) + 2]), 256);  // first tag, big-endian
    // The width sits 8 bytes into the first entry, after the 2-byte entry count. Reading 23 as a
    // 32-bit number also shows that it is stored as a LONG: a big-endian SHORT would fill the
    // upper half.
    EXPECT_EQ(GetBE32(&f[static_cast<size_t>(ifd) + 2 + 8]), 23u);
    CDib back;
    ASSERT_TRUE(ReadTiff(&back, path.c_str(), 2));
    EXPECT_TRUE(SamePixels(back, page));
    if (HaveTiffTools()) {
        EXPECT_EQ(Shell("tiffinfo -D '" + path + "'"), 0);
    }
}

TEST(TiffWriter, GroupFourStripsEndWithEofb)
{
    TempDir dir;
    const std::string path = dir.File("g4.tif");
    CDib page;
    // 300 rows make strips of 128, 128 and 44 rows.
    ASSERT_TRUE(page.Create(64, 300, 1, 0, nullptr));  // white, 3 strips
    ASSERT_EQ(page.WriteTiff(path.c_str(), TIFF_COMP_G4), 1);
    const auto f = ReadAllBytes(path);
    ASSERT_EQ(SlotCount(f, 5), 3u);
    const uint32_t offsets = SlotValue(f, 5), counts = SlotValue(f, 8);
    for (int k = 0; k < 3; ++k) {
        const uint32_t at = U32(f, offsets + 4 * static_cast<size_t>(k));
        const uint32_t n = U32(f, counts + 4 * static_cast<size_t>(k));
        // 128 (or 44) white rows are one V0 bit each, then the EOFB, then padding.
        const uint32_t rows = k < 2 ? 128 : 44;
        // One bit a row plus 24 for the end code, rounded up to bytes: (128 + 31) / 8 = 19 and (44
        // + 31) / 8 = 9.
        ASSERT_EQ(n, (rows + 24 + 7) / 8) << k;
        std::vector<uint8_t> strip(f.begin() + at, f.begin() + at + n);
        // For 19 bytes the early bits are shifted out at the top. The last 64 remain, more than
        // the end code and its padding need.
        uint64_t bits = 0;
        for (uint8_t b : strip)
            bits = bits << 8 | b;
        // The unused bits at the end: 152 - 128 - 24 = 0 for the full strips and 72 - 44 - 24 = 4
        // for the last.
        const int pad = static_cast<int>(n * 8 - rows - 24);
        // The end code is twice the 12-bit code 000000000001, together 0x001001.
        EXPECT_EQ((bits >> pad) & 0xFFFFFF, 0x001001u) << k;
    }
}

TEST(TiffWriter, BilevelImagesKeepTheirColours)
{
    TempDir dir;
    const std::string path = dir.File("b.tif");
    // Black at index 0 is the reverse of the white-first palettes in the other tests, so a writer
    // that assumed one order would give inverted pictures here.
    const RGBQUAD blackFirst[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CDib img;
    ASSERT_TRUE(img.Create(40, 10, 1, 2, blackFirst));
    FillRandom(img, 3);
    // FillRandom has overwritten the palette, so both entries are put back.
    img.GetPalette()[0] = blackFirst[0];
    img.GetPalette()[1] = blackFirst[1];
    for (uint32_t mode : {TIFF_COMP_NONE, TIFF_COMP_G4, TIFF_COMP_PACKBITS}) {
        ASSERT_EQ(img.WriteTiff(path.c_str(), mode), 1);
        CDib back;
        ASSERT_TRUE(ReadTiff(&back, path.c_str(), 1));
        EXPECT_TRUE(SamePixels(back, img)) << mode;
        // Qt reads the file independently; a mistake shared by the writer and our own reader would
        // pass the check above but not this one.
        EXPECT_EQ(CompareWithQt(img, path), "") << mode;
    }
}

TEST(TiffReader, PagesBuiltByHand)
{
    TempDir dir;
    const std::string path = dir.File("h.tif");
    // 10 x 2, 1 bit, uncompressed, no photometric, no RowsPerStrip: one strip at 200.
    std::vector<uint8_t> pixels = {0x80, 0x40, 0xFF, 0xC0};
    auto f = MakeTiff({{256, 3, 1, 10}, {257, 3, 1, 2}, {258, 3, 1, 1}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {});
    // Pads with zeros so that the strip really lies at offset 200, as its entry says.
    f.resize(200);
    f.insert(f.end(), pixels.begin(), pixels.end());
    WriteAllBytes(path, f);
    CDib dib;
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    EXPECT_EQ(DibPixelRgb(dib, 0, 0), (Rgb8{0, 0, 0}));  // bit 1 is black
    EXPECT_EQ(DibPixelRgb(dib, 1, 0), (Rgb8{255, 255, 255}));
    EXPECT_EQ(DibPixelRgb(dib, 9, 0), (Rgb8{0, 0, 0}));
    EXPECT_FALSE(ReadTiff(&dib, path.c_str(), 2));
    // Asking for a missing page must leave the image from the last successful read as it was.
    EXPECT_EQ(dib.GetWidth(), 10);  // untouched

    // BlackIsZero: the table turns round.
    auto blackIsZero = MakeTiff(
        {{256, 3, 1, 10}, {257, 3, 1, 2}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 200}}, {});
    blackIsZero.resize(200);
    blackIsZero.insert(blackIsZero.end(), pixels.begin(), pixels.end());
    WriteAllBytes(path, blackIsZero);
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    EXPECT_EQ(DibPixelRgb(dib, 0, 0), (Rgb8{255, 255, 255}));

    // PackBits at width 10, 1 bit: a packet of 2 bytes covers 16 pixels and ends the row.
    auto packed = MakeTiff(
        {{256, 3, 1, 10}, {257, 3, 1, 2}, {258, 3, 1, 1}, {259, 3, 1, 32773}, {278, 3, 1, 1}, {273, 4, 2, 200}}, {});
    packed.resize(200);
    // With two strips the field of slot 5 holds the place of the offset array, not a strip offset.
    PutLE32(&packed[8 + 2 + 12 * 5 + 8], 300);  // offsets array at 300
    // Control byte 0x01 means that two literal bytes follow, so the first strip takes three bytes
    // and the second starts at 203.
    const std::vector<uint8_t> strips = {0x01, 0xAA, 0x55, 0x01, 0x0F};
    packed.insert(packed.end(), strips.begin(), strips.end());
    packed.resize(300);
    for (uint32_t v : {200u, 203u}) {
        // Both offsets are below 256, so one byte and three zeros make a little-endian LONG.
        packed.push_back(static_cast<uint8_t>(v));
        packed.push_back(0);
        packed.push_back(0);
        packed.push_back(0);
    }
    // Row 2: a replicate packet 0xFF (2 copies) of 0xF0.
    packed[203] = 0xFF;
    packed[204] = 0xF0;
    WriteAllBytes(path, packed);
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    EXPECT_EQ(dib.GetRowPtr(0)[0], 0xAA);
    EXPECT_EQ(dib.GetRowPtr(0)[1], 0x55);
    EXPECT_EQ(dib.GetRowPtr(1)[0], 0xF0);

    // 8 bits without a ColorMap: a ramp; with a short one: only its entries.
    auto grey = MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {});
    grey.resize(200);
    grey.push_back(0);
    grey.push_back(200);
    WriteAllBytes(path, grey);
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    // In the ramp the index is the grey level itself, so pixel value 200 shows as 200.
    EXPECT_EQ(DibPixelRgb(dib, 1, 0), (Rgb8{200, 200, 200}));
    EXPECT_EQ(DibPixelRgb(dib, 0, 0), (Rgb8{0, 0, 0}));
    auto whiteIsZero = MakeTiff(
        {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 0}, {273, 4, 1, 200}}, {});
    whiteIsZero.resize(200);
    whiteIsZero.push_back(0);
    whiteIsZero.push_back(200);
    WriteAllBytes(path, whiteIsZero);
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    EXPECT_EQ(DibPixelRgb(dib, 0, 0), (Rgb8{255, 255, 255}));
    // WhiteIsZero turns the ramp round: 255 - 200 = 55.
    EXPECT_EQ(DibPixelRgb(dib, 1, 0), (Rgb8{55, 55, 55}));

    auto mapped = MakeTiff(
        {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 200}, {320, 3, 6, 300}}, {});
    mapped.resize(200);
    mapped.push_back(0);
    mapped.push_back(1);
    mapped.resize(300);
    // Six values make two colours: both reds, then both greens, then both blues. Entry 0 takes the
    // first of each pair, 0x11, 0x33 and 0x55, as the high byte is the one kept.
    for (uint16_t v : {0x1100, 0x2200, 0x3300, 0x4400, 0x5500, 0x6600}) {
        mapped.push_back(static_cast<uint8_t>(v));
        mapped.push_back(static_cast<uint8_t>(v >> 8));
    }
    WriteAllBytes(path, mapped);
    ASSERT_TRUE(ReadTiff(&dib, path.c_str(), 1));
    EXPECT_EQ(DibPixelRgb(dib, 0, 0), (Rgb8{0x11, 0x33, 0x55}));
    EXPECT_EQ(DibPixelRgb(dib, 1, 0), (Rgb8{0x22, 0x44, 0x66}));
    EXPECT_EQ(dib.GetPalette()[2].rgbRed, 0);  // the static table's black from entry 2 on
}

TEST(TiffReader, RefusedFiles)
{
    TempDir dir;
    const std::string path = dir.File("bad.tif");
    const std::vector<uint8_t> pixels(64, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Gives each file 64 zero bytes at offset 200, so a refusal comes from the entry under test
    // and not from absent pixels.
    auto withPixels = [&](std::vector<uint8_t> f) {
        f.resize(200);
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    };
    auto loop = MakeTiff({{256, 3, 1, 2}}, {}, 8);  // the next IFD is itself
    auto badOrder =
        withPixels(MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {}));
    badOrder[0] = badOrder[1] = 'X';
    // Starts from the file with the wrong byte order and puts that right, so the version number is
    // its one error.
    auto badVersion = badOrder;
    badVersion[0] = badVersion[1] = 'I';
    badVersion[2] = 43;
    // Some numbers test the arithmetic. 0x40000000 LONGs are 4 * 2^30 = 2^32 bytes, which becomes
    // 0 if multiplied in 32 bits. 300 rows at one row a strip need 300 offsets where one is given.
    // 100000 x 100000 at 8 bits would be ten thousand million bytes.
    const Case cases[] = {
        {"a loop in the IFD chain", loop},
        {"byte order", badOrder},
        {"version", badVersion},
        {"LZW",
         withPixels(MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 5}, {273, 4, 1, 200}}, {}))},
        {"16-bit samples",
         withPixels(MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 16}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {}))},
        {"four samples",
         withPixels(
             MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 4, 300}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {}))},
        {"24-bit PackBits",
         withPixels(
             MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 24}, {259, 3, 1, 32773}, {273, 4, 1, 200}}, {}))},
        {"no strips", withPixels(MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}}, {}))},
        {"zero width",
         withPixels(MakeTiff({{256, 3, 1, 0}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {}))},
        {"a strip past the end",
         MakeTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 9000}}, {})},
        {"more strips than offsets",
         withPixels(MakeTiff(
             {{256, 3, 1, 2}, {257, 3, 1, 300}, {258, 3, 1, 8}, {259, 3, 1, 1}, {278, 3, 1, 1}, {273, 4, 1, 200}},
             {}))},
        {"a count larger than the file",
         withPixels(MakeTiff(
             {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 0x40000000, 200}}, {}))},
        {"an IFD past the end", {'I', 'I', 42, 0, 0, 0, 1, 0}},
        // Sizes a few hundred bytes cannot hold are refused before the image is made.
        {"uncompressed rows past the file",
         withPixels(MakeTiff(
             {{256, 4, 1, 100000}, {257, 4, 1, 100000}, {258, 3, 1, 8}, {259, 3, 1, 1}, {273, 4, 1, 200}}, {}))},
        {"Group 4 rows past the file",
         withPixels(MakeTiff(
             {{256, 4, 1, 100000}, {257, 4, 1, 100000}, {258, 3, 1, 1}, {259, 3, 1, 4}, {273, 4, 1, 200}}, {}))},
        {"PackBits rows past the file",
         withPixels(MakeTiff(
             {{256, 4, 1, 70000}, {257, 4, 1, 70000}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {273, 4, 1, 200}}, {}))},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        WriteAllBytes(path, c.bytes);
        CDib dib;
        EXPECT_FALSE(ReadTiff(&dib, path.c_str(), 1)) << c.name;
        // Still no pixels: a refused file must not leave a half-made image behind.
        EXPECT_EQ(dib.GetBits(), nullptr) << c.name;
    }
    // The file on disk is now that of the last case, the empty one, so that case has to stay at
    // the end of the table.
    EXPECT_EQ(CountTiffPages(path.c_str()), 0);
    WriteAllBytes(path, loop);
    // A chain that leads back to itself must end in a refusal and not in an endless walk; the
    // count is 0 and the last link -1.
    EXPECT_EQ(CountTiffPages(path.c_str()), 0);
    EXPECT_EQ(FindLastIfdLink(path.c_str()), -1);
}

TEST(TiffPeer, CorpusReadsLikeLibtiffOrRefuses)
{
    // Files the reader is expected to refuse, named by folder and file name.
    const std::set<std::string> refused = {
        "libtiff/logluv-3c-16b.tiff",
        "libtiff/minisblack-1c-16b.tiff",
        "libtiff/minisblack-2c-8b-alpha.tiff",
        "libtiff/quad-lzw-compat.tiff",
        "libtiff/quad-tile.jpg.tiff",
        "libtiff/rgb-3c-16b.tiff",
        "tiff-peer/pal8-lzw.tiff",
        // Uncompressed without BitsPerSample: the depth must be stated for plain rows.
        "tiff-peer/mb-none.tiff",
    };
    int read = 0;
    for (const char* sub : {"libtiff", "tiff-peer"}) {
        const auto root = CorpusDir(sub);
        if (!std::filesystem::is_directory(root))
            GTEST_SKIP() << "no " << root;
        for (const auto& e : std::filesystem::directory_iterator(root)) {
            if (e.path().extension() != ".tiff")
                continue;
            const std::string name = std::string(sub) + "/" + e.path().filename().string();
            CDib dib;
            const bool ok = ReadTiff(&dib, e.path().c_str(), 1);
            // Works in both directions: a listed file that becomes readable fails the test just as
            // an unlisted one that is refused.
            EXPECT_EQ(ok, refused.count(name) == 0) << name;
            if (!ok)
                continue;
            ++read;
            EXPECT_EQ(CompareWithQt(dib, e.path().string()), "") << name;
        }
    }
    // Guards against a corpus so small that the loop would pass with hardly a file compared.
    EXPECT_GT(read, 12);
    const auto twoPages = CorpusDir("tiff-peer") / "two-pages.tiff";
    EXPECT_EQ(CountTiffPages(twoPages.c_str()), 2);
    CDib second;
    EXPECT_TRUE(ReadTiff(&second, twoPages.c_str(), 2));
}

TEST(TiffPeer, LibtiffDecodesWhatWeWrite)
{
    if (!HaveTiffTools())
        GTEST_SKIP() << "libtiff's tools are not installed";
    TempDir dir;
    struct Case {
        int width, height, bits;
        uint32_t mode;
    };
    // Heights such as 129, 130 and 257 leave a short last strip, and widths such as 77, 33 and 45
    // end within a byte or need padding. 1 x 1 is the smallest image.
    const Case cases[] = {
        {100, 50, 1, 0}, {77, 300, 1, 1}, {2480, 200, 1, 1}, {33, 130, 1, 2}, {45, 140, 4, 0}, {45, 140, 4, 2},
        {61, 129, 8, 0}, {61, 129, 8, 2}, {31, 257, 24, 0},  {1, 1, 1, 1},    {1, 1, 24, 0},
    };
    for (const auto& c : cases) {
        // Names the case in each failure message, since the same checks run for all of them.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits << " mode " << c.mode);
        CDib img;
        ASSERT_TRUE(img.Create(c.width, c.height, c.bits, 0, nullptr));
        FillRandom(img, static_cast<uint32_t>(c.width + c.bits));
        if (c.bits == 1) {
            // White and black in this order, because a 1-bit file carries no other colours to read
            // back.
            img.GetPalette()[0] = {255, 255, 255, 0};
            img.GetPalette()[1] = {0, 0, 0, 0};
            // Text-like content for Group 4: runs rather than noise.
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < img.GetStride(); ++x)
                    img.GetRowPtr(y)[x] =
                        static_cast<uint8_t>((x * 7 + y / 3) % 5 == 0 ? 0xF0 : ((y % 9) ? 0x00 : 0xFF));
        }
        const std::string path = dir.File("w.tif");
        const std::string plain = dir.File("plain.tif");
        ASSERT_EQ(img.WriteTiff(path.c_str(), c.mode), 1);
        EXPECT_EQ(Shell("tiffinfo -D '" + path + "'"), 0);
        // tiffcp decodes our file and writes it again uncompressed. Reading that copy therefore
        // compares libtiff's decoding with the original, without using our own decoder for the
        // compressed form.
        ASSERT_EQ(Shell("tiffcp -c none '" + path + "' '" + plain + "'"), 0);
        CDib back;
        ASSERT_TRUE(ReadTiff(&back, plain.c_str(), 1));
        EXPECT_TRUE(SamePixels(back, img));
        EXPECT_EQ(CompareWithQt(img, path), "");
        // And our reader of our own file.
        ASSERT_TRUE(ReadTiff(&back, path.c_str(), 1));
        EXPECT_TRUE(SamePixels(back, img));
        // Removed so that the next case cannot be compared with this one's copy.
        std::filesystem::remove(plain);
    }
}
