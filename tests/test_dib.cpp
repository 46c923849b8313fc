/*
 * Exercises CDib, an in-memory Windows bitmap whose file header, info header, palette and pixel
 * bits are exposed as raw pointers. Images are built either from dimensions with Create or from
 * existing headers with CreateFromHeader; the tests then read the header bytes back through
 * little-endian helpers and compare palette entries and rows. Failure is checked as a state as
 * well as a return value: a refused build has to leave the object looking like one that was never
 * filled. The remaining tests cover row addressing, the static pixel readers and the limits on
 * palette writes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/bytes.h"
#include "image/dib.h"

namespace {

// Offsets count from the start of the file header. The image must already be built, because an
// empty one returns a null header and the addition would then give a bad address to read. 16-bit
// fields are read with GetLE16 directly, since this always takes four bytes.
uint32_t FileField(const CDib& dib, size_t off) { return GetLE32(dib.GetFileHeader() + off); }
uint32_t InfoField(const CDib& dib, size_t off) { return GetLE32(dib.GetInfoHeader() + off); }

// Defines the empty state: numeric getters answer -1, but the stride is 0 and every pointer is
// null. Row 0 is asked for as well, so the row lookup has to cope with having no buffer at all.
void ExpectEmpty(const CDib& dib)
{
    EXPECT_EQ(dib.GetBitCount(), -1);
    EXPECT_EQ(dib.GetWidth(), -1);
    EXPECT_EQ(dib.GetHeight(), -1);
    EXPECT_EQ(dib.GetColorsUsed(), -1);
    EXPECT_EQ(dib.GetStride(), 0);
    EXPECT_EQ(dib.GetFileHeader(), nullptr);
    EXPECT_EQ(dib.GetInfoHeader(), nullptr);
    EXPECT_EQ(dib.GetPalette(), nullptr);
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetBitmapHandle(), nullptr);
    EXPECT_EQ(dib.GetRowPtr(0), nullptr);
}

// Requires a zero reserved byte too, so entries carrying another value there have to be compared
// bytewise or field by field.
bool SameColour(const RGBQUAD& q, int r, int g, int b)
{
    return q.rgbRed == r && q.rgbGreen == g && q.rgbBlue == b && q.rgbReserved == 0;
}

}  // namespace

TEST(Dib, CreateFillsHeadersForEveryDepth)
{
    struct Case {
        int width, height, bits;
        int stride;
        uint32_t offset;
    };
    // Stride is the row's bits rounded up to a multiple of 32, in bytes: 33 pixels at 1 bit need
    // 64 bits, so 8 bytes; 5 at 24 bits need 120, so 16. The offset is 14 + 40 plus four bytes per
    // palette entry: 62 for 2 entries, 118 for 16, 1078 for 256, and 54 above 8 bits, where there
    // is no palette.
    const Case cases[] = {
        {3, 2, 1, 4, 62},  {1, 1, 24, 4, 54}, {5, 1, 4, 4, 118},  {33, 3, 1, 8, 62},
        {7, 2, 4, 4, 118}, {9, 4, 4, 8, 118}, {3, 5, 8, 4, 1078}, {5, 2, 8, 8, 1078},
        {3, 2, 16, 8, 54}, {2, 2, 16, 4, 54}, {5, 3, 24, 16, 54}, {3, 1, 32, 12, 54},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDib dib;
        // Fatal on failure, because the checks below read through header pointers that would be
        // null.
        ASSERT_TRUE(dib.Create(c.width, c.height, c.bits, 0, nullptr));
        const uint32_t imageSize = static_cast<uint32_t>(c.stride * c.height);
        EXPECT_EQ(dib.GetStride(), c.stride);
        EXPECT_EQ(dib.GetBitCount(), c.bits);
        EXPECT_EQ(dib.GetWidth(), c.width);
        EXPECT_EQ(dib.GetHeight(), c.height);
        // Zero here means the field is unset on a live image; -1 is kept for an empty one.
        EXPECT_EQ(dib.GetColorsUsed(), 0);
        EXPECT_EQ(GetLE16(dib.GetFileHeader()), 0x4D42);
        EXPECT_EQ(FileField(dib, kBfSize), c.offset + imageSize);
        EXPECT_EQ(FileField(dib, kBfOffBits), c.offset);
        EXPECT_EQ(GetLE16(dib.GetFileHeader() + kBfReserved1), 0);
        EXPECT_EQ(InfoField(dib, kBiSize), 40u);
        EXPECT_EQ(GetLE16(dib.GetInfoHeader() + kBiPlanes), 1);
        EXPECT_EQ(InfoField(dib, kBiCompression), 0u);
        EXPECT_EQ(InfoField(dib, kBiSizeImage), imageSize);
        EXPECT_EQ(InfoField(dib, kBiXPelsPerMeter), 1u);
        EXPECT_EQ(InfoField(dib, kBiYPelsPerMeter), 1u);
        EXPECT_EQ(InfoField(dib, kBiClrImportant), 0u);
        // The headers and palette sit back to back in one block, so each pointer is the previous
        // one plus that header's size.
        EXPECT_EQ(dib.GetInfoHeader(), dib.GetFileHeader() + 14);
        EXPECT_EQ(dib.GetBitmapInfo(), dib.GetInfoHeader());
        EXPECT_EQ(reinterpret_cast<uint8_t*>(dib.GetPalette()), dib.GetInfoHeader() + 40);
        ASSERT_NE(dib.GetBitmapHandle(), nullptr);
        EXPECT_EQ(dib.GetBitmapHandle()->Size(), imageSize);
        const uint8_t* bits = dib.GetBits();
        for (uint32_t i = 0; i < imageSize; ++i)
            ASSERT_EQ(bits[i], 0) << "pixel buffer is not zero-filled at " << i;
    }
}

TEST(Dib, CreateDefaultTables)
{
    CDib one;
    ASSERT_TRUE(one.Create(3, 2, 1, 0, nullptr));
    EXPECT_TRUE(SameColour(one.GetPalette()[0], 255, 255, 255));
    EXPECT_TRUE(SameColour(one.GetPalette()[1], 0, 0, 0));

    // A single supplied entry does not replace the two-colour table; exactly two do.
    const RGBQUAD pair[2] = {{1, 2, 3, 0}, {4, 5, 6, 7}};
    ASSERT_TRUE(one.Create(3, 2, 1, 1, pair));
    EXPECT_TRUE(SameColour(one.GetPalette()[0], 255, 255, 255));
    ASSERT_TRUE(one.Create(3, 2, 1, 2, pair));
    // Compared as bytes because the second entry's reserved value of 7 must survive the copy,
    // which SameColour would reject.
    EXPECT_EQ(std::memcmp(one.GetPalette(), pair, sizeof pair), 0);

    CDib four;
    ASSERT_TRUE(four.Create(5, 1, 4, 2, pair));
    // Supplied entries overlay the start of the default table: slots 0 and 1 come from the caller,
    // and slot 2 onwards keeps its default.
    EXPECT_EQ(std::memcmp(four.GetPalette(), pair, sizeof pair), 0);
    EXPECT_TRUE(SameColour(four.GetPalette()[2], 0, 128, 0));
    EXPECT_TRUE(SameColour(four.GetPalette()[7], 128, 128, 128));
    EXPECT_TRUE(SameColour(four.GetPalette()[8], 192, 192, 192));
    EXPECT_TRUE(SameColour(four.GetPalette()[15], 255, 255, 255));

    // No system palette here: an 8-bit image starts from the static twenty colours.
    const RGBQUAD three[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    CDib eight;
    ASSERT_TRUE(eight.Create(2, 2, 8, 3, three));
    EXPECT_EQ(std::memcmp(eight.GetPalette(), three, sizeof three), 0);
    EXPECT_TRUE(SameColour(eight.GetPalette()[7], 192, 192, 192));
    EXPECT_TRUE(SameColour(eight.GetPalette()[8], 192, 220, 192));
    EXPECT_TRUE(SameColour(eight.GetPalette()[248], 128, 128, 128));
    // The static colours fill slots 0 to 9 and 246 to 255, leaving everything between black.
    for (int i = 10; i <= 245; ++i)
        EXPECT_TRUE(SameColour(eight.GetPalette()[i], 0, 0, 0)) << i;
    // The three supplied colours are not recorded in the header, so the whole 256-entry table
    // stays in use.
    EXPECT_EQ(eight.GetColorsUsed(), 0);
}

TEST(Dib, FailedCreateLeavesImageEmpty)
{
    struct Case {
        int width, height, bits;
    };
    // The size cases fail at different points. 70000 x 70000 at 32 bits is 19.6 billion bytes,
    // beyond a 32-bit field; at width 0x7FFFFFFF one 32-bit row alone takes about 8.6 billion; at
    // 1 bit the row is only 2^28 bytes, but multiplying by the height overflows.
    const Case cases[] = {
        {3, 2, 2},
        {0, 5, 24},
        {5, -1, 24},
        {4, 4, 0},
        {4, 4, 15},
        {4, 4, 64},
        // Pixels that 32-bit header fields cannot describe.
        {70000, 70000, 32},
        {0x7FFFFFFF, 2, 32},
        {0x7FFFFFFF, 0x7FFFFFFF, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDib dib;
        // Starting from a valid image shows that a failed Create discards the old contents instead
        // of leaving them in place.
        ASSERT_TRUE(dib.Create(4, 4, 8, 0, nullptr));
        EXPECT_FALSE(dib.Create(c.width, c.height, c.bits, 0, nullptr));
        ExpectEmpty(dib);
    }
    CDib empty;
    ExpectEmpty(empty);
    empty.Destroy();
    ExpectEmpty(empty);
}

TEST(Dib, RowPointersCountFromTheTop)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(3, 4, 24, 0, nullptr));
    // Rows are stored bottom-up, so the top row is last in memory: with 4 rows of 12 bytes, row 0
    // starts at byte 36 and row 3 at byte 0.
    EXPECT_EQ(dib.GetRowPtr(0), dib.GetBits() + 3 * 12);
    EXPECT_EQ(dib.GetRowPtr(3), dib.GetBits());
    EXPECT_EQ(dib.GetRowPtr(4), nullptr);
    EXPECT_EQ(dib.GetRowPtr(-1), nullptr);

    // A caller that rewrites the header's height for a while never gets a row outside the buffer.
    PutLE32(dib.GetInfoHeader() + kBiHeight, 100);
    EXPECT_EQ(dib.GetRowPtr(50), nullptr);
    // Computed from the altered height, row 0 would land at 99 * 12 = 1188, far past the 48-byte
    // buffer.
    EXPECT_EQ(dib.GetRowPtr(0), dib.GetBits() + 3 * 12);
}

TEST(Dib, CreateFromHeaderCopiesHeaders)
{
    // A 24-bit header whose image-size field is 0 keeps it, with size and offset recomputed.
    std::vector<uint8_t> file(14, 0), info(40, 0);
    file[0] = 'X';
    PutLE32(file.data() + kBfSize, 12345);
    PutLE32(file.data() + kBfOffBits, 999);
    PutLE32(info.data() + kBiSize, 40);
    PutLE32(info.data() + kBiWidth, 3);
    PutLE32(info.data() + kBiHeight, 2);
    PutLE16(info.data() + kBiBitCount, 24);
    PutLE32(info.data() + kBiXPelsPerMeter, 2835);
    CDib dib;
    ASSERT_TRUE(dib.CreateFromHeader(file.data(), info.data()));
    // The signature is carried over as given, neither checked nor replaced.
    EXPECT_EQ(dib.GetFileHeader()[0], 'X');
    // The stale 12345 becomes 54 + 2 rows of 12 = 78, even though the image-size field itself
    // stays 0.
    EXPECT_EQ(FileField(dib, kBfSize), 54u + 2 * 12);
    EXPECT_EQ(FileField(dib, kBfOffBits), 54u);
    EXPECT_EQ(InfoField(dib, kBiSizeImage), 0u);
    EXPECT_EQ(InfoField(dib, kBiXPelsPerMeter), 2835u);

    // 8 bits with 16 colours used: sixteen given entries, then the static table.
    std::vector<uint8_t> info8(40 + 16 * 4, 0);
    std::memcpy(info8.data(), info.data(), 40);
    PutLE16(info8.data() + kBiBitCount, 8);
    PutLE32(info8.data() + kBiClrUsed, 16);
    for (int i = 0; i < 16 * 4; ++i)
        info8[40 + i] = static_cast<uint8_t>(100 + i);
    ASSERT_TRUE(dib.CreateFromHeader(file.data(), info8.data()));
    EXPECT_EQ(std::memcmp(dib.GetPalette(), info8.data() + 40, 64), 0);
    EXPECT_TRUE(SameColour(dib.GetPalette()[16], 0, 0, 0));
    EXPECT_TRUE(SameColour(dib.GetPalette()[246], 255, 251, 240));
    EXPECT_EQ(dib.GetColorsUsed(), 16);

    // Refused: top-down, a depth of 2, a table larger than the depth holds.
    struct Bad {
        int width, height, bits;
        uint32_t used;
    };
    const Bad bad[] = {{3, -2, 24, 0}, {3, 2, 2, 0}, {3, 2, 4, 17}, {3, 2, 8, 257}, {0, 2, 24, 0}};
    for (const auto& b : bad) {
        std::vector<uint8_t> inf(40 + 1024, 0);
        PutLE32(inf.data() + kBiWidth, static_cast<uint32_t>(b.width));
        PutLE32(inf.data() + kBiHeight, static_cast<uint32_t>(b.height));
        PutLE16(inf.data() + kBiBitCount, static_cast<uint16_t>(b.bits));
        PutLE32(inf.data() + kBiClrUsed, b.used);
        // The first refusal meets the 8-bit image built above, which must be dropped.
        EXPECT_FALSE(dib.CreateFromHeader(file.data(), inf.data()));
        ExpectEmpty(dib);
    }
}

TEST(Dib, PixelReaders)
{
    CDib four;
    ASSERT_TRUE(four.Create(5, 2, 4, 0, nullptr));
    // Two pixels share a byte, high nibble first: byte 1 holds x = 2 (0xA) and x = 3 (0xB).
    four.GetRowPtr(0)[1] = 0xAB;
    four.GetRowPtr(1)[0] = 0xC0;
    EXPECT_EQ(CDib::GetPixelIndex4(2, 0, &four), 0xA);
    EXPECT_EQ(CDib::GetPixelIndex4(3, 0, &four), 0xB);
    EXPECT_EQ(CDib::GetPixelIndex4(0, 1, &four), 0xC);
    // Each reader accepts only its own depth and returns -1 otherwise, which no real index can
    // equal.
    EXPECT_EQ(CDib::GetPixelIndex8(0, 0, &four), -1);
    EXPECT_EQ(CDib::GetPixelIndex4(5, 0, &four), -1);
    EXPECT_EQ(CDib::GetPixelIndex4(0, 2, &four), -1);
    // Only the low 16 bits of a coordinate count.
    EXPECT_EQ(CDib::GetPixelIndex4(0x10003, 0x20000, &four), 0xB);

    CDib one;
    ASSERT_TRUE(one.Create(10, 1, 1, 0, nullptr));
    // The leftmost pixel is the top bit: 0x81 sets x = 0 and 7, and 0x40 in the next byte sets x =
    // 9. At x = 10 the row still has padding bits, but the width decides.
    one.GetRowPtr(0)[0] = 0x81;
    one.GetRowPtr(0)[1] = 0x40;
    EXPECT_EQ(CDib::GetPixelIndex1(0, 0, &one), 1);
    EXPECT_EQ(CDib::GetPixelIndex1(1, 0, &one), 0);
    EXPECT_EQ(CDib::GetPixelIndex1(7, 0, &one), 1);
    EXPECT_EQ(CDib::GetPixelIndex1(9, 0, &one), 1);
    EXPECT_EQ(CDib::GetPixelIndex1(10, 0, &one), -1);

    CDib eight;
    ASSERT_TRUE(eight.Create(3, 3, 8, 0, nullptr));
    eight.GetRowPtr(2)[2] = 200;
    EXPECT_EQ(CDib::GetPixelIndex8(2, 2, &eight), 200);
    EXPECT_EQ(CDib::GetPixelIndex8(0, 0, nullptr), -1);
    EXPECT_EQ(CDib::GetPixelIndex1(0, 0, &eight), -1);
}

TEST(Dib, SetPaletteEntryLimits)
{
    CDib four, eight, one, empty;
    ASSERT_TRUE(four.Create(2, 2, 4, 0, nullptr));
    ASSERT_TRUE(eight.Create(2, 2, 8, 0, nullptr));
    ASSERT_TRUE(one.Create(2, 2, 1, 0, nullptr));
    EXPECT_FALSE(four.SetPaletteEntry(16, 1, 2, 3, 0));
    EXPECT_TRUE(four.SetPaletteEntry(15, 1, 2, 3, 0));
    EXPECT_TRUE(SameColour(four.GetPalette()[15], 1, 2, 3));
    // Components are cut to a byte, so 0x101 is stored as 1.
    EXPECT_TRUE(eight.SetPaletteEntry(16, 0x101, 2, 3, 4));
    EXPECT_EQ(eight.GetPalette()[16].rgbRed, 1);
    EXPECT_EQ(eight.GetPalette()[16].rgbReserved, 4);
    EXPECT_FALSE(eight.SetPaletteEntry(256, 1, 2, 3, 0));
    EXPECT_FALSE(eight.SetPaletteEntry(-1, 1, 2, 3, 0));
    // A 1-bit image has a palette, yet its entries cannot be changed this way.
    EXPECT_FALSE(one.SetPaletteEntry(0, 1, 2, 3, 0));
    EXPECT_FALSE(empty.SetPaletteEntry(0, 1, 2, 3, 0));
    // A colours-used field lowers the limit.
    PutLE32(eight.GetInfoHeader() + kBiClrUsed, 4);
    EXPECT_FALSE(eight.SetPaletteEntry(4, 1, 2, 3, 0));
    EXPECT_TRUE(eight.SetPaletteEntry(3, 1, 2, 3, 0));
}
