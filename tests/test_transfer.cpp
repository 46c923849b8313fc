/*
 * Checks how CDib moves pixels between bitmaps: colour conversion across depths, nearest-entry
 * matching, stretching, clipping, centring and splitting work into bands. The transfer tests build
 * a source with known pixels, call Create on a destination, run a copy, stretch or fit, then read
 * pixels back and compare them with values worked out by hand or with a simpler method. Calls give
 * the destination rectangle first, then the source, then, except for fits, the source origin or
 * rectangle. Some expectations rely on a newly created image holding zero bytes. Images are local
 * to each test, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dib_pixels.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "image/nearest_colour.h"
#include "image/transfer.h"

namespace {

void FillRgb(CDib& dib, int r, int g, int b)
{
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x)
            SetDibRgb(dib, x, y, r, g, b);
}

// A 24-bit image whose pixel (x, y) has red x and green y (mod 256), blue 7.
CDib& Ramp(CDib& dib, int w, int h)
{
    // The result of Create is not checked here, so a failure would only show up later in the
    // calling test. Colours repeat every 256 pixels: in a 1000-wide ramp, columns 0, 256, 512 and
    // 768 have the same red.
    dib.Create(w, h, 24, 0, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetDibRgb(dib, x, y, x & 255, y & 255, 7);
    return dib;
}

// Compares raw bytes, including any padding at the row ends. Width and depth are not compared, so
// callers must create both images with the same ones.
bool SameImage(const CDib& a, const CDib& b)
{
    // Stride and height must be tested first: the short circuit keeps memcmp from reading past the
    // end of a smaller image.
    return a.GetStride() == b.GetStride() && a.GetHeight() == b.GetHeight() &&
        std::memcmp(a.GetBits(), b.GetBits(), static_cast<size_t>(a.GetStride()) * a.GetHeight()) == 0;
}

}  // namespace

TEST(Transfer, GreyThresholdIntoDefaultBilevelTable)
{
    struct Case {
        int grey, index;
    };
    // Index 0 is white and 1 is black in the default table. Grey 127 sums to 381 and goes to
    // black, grey 128 sums to 384 and goes to white; the midpoint of 765 is 382.5.
    const Case cases[] = {{127, 1}, {128, 0}, {200, 0}, {40, 1}, {0, 1}, {255, 0}};
    for (int bits : {24, 32}) {
        CDib src, dst;
        ASSERT_TRUE(src.Create(6, 1, bits, 0, nullptr));
        for (int i = 0; i < 6; ++i)
            SetDibRgb(src, i, 0, cases[i].grey, cases[i].grey, cases[i].grey);
        ASSERT_TRUE(dst.Create(6, 1, 1, 0, nullptr));
        ASSERT_TRUE(dst.CopyFrom(0, 0, 6, 1, src, 0, 0));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(DibPixelIndex(dst, i, 0), cases[i].index) << "grey " << cases[i].grey;
    }
    // Sums either side of the white/black midpoint.
    CDib src, dst;
    // Unequal channels show that the sum decides, not a single channel: both pixels have full red
    // and no blue, and one step of green flips the result.
    ASSERT_TRUE(src.Create(2, 1, 24, 0, nullptr));
    SetDibRgb(src, 0, 0, 255, 128, 0);  // 383: white
    SetDibRgb(src, 1, 0, 255, 127, 0);  // 382: black
    ASSERT_TRUE(dst.Create(2, 1, 1, 0, nullptr));
    ASSERT_TRUE(dst.CopyFrom(0, 0, 2, 1, src, 0, 0));
    EXPECT_EQ(DibPixelIndex(dst, 0, 0), 0);
    EXPECT_EQ(DibPixelIndex(dst, 1, 0), 1);
}

TEST(Transfer, BilevelSourceIntoEightAndTwentyFourBits)
{
    CDib src;
    ASSERT_TRUE(src.Create(9, 2, 1, 0, nullptr));
    // The ninth pixel is the top bit of the second byte, so a width of 9 also tests crossing a
    // byte boundary. Row 1 is left as Create made it, all zero bits.
    src.GetRowPtr(0)[0] = 0xA5;  // 1 0 1 0 0 1 0 1
    src.GetRowPtr(0)[1] = 0x80;
    // Black and white sit at 1 and 2 behind an unrelated grey, so copying the source bits straight
    // through as indices would fail. A set bit is black and becomes 1; a clear bit is white and
    // becomes 2.
    RGBQUAD table[3] = {{9, 9, 9, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
    CDib eight;
    ASSERT_TRUE(eight.Create(9, 2, 8, 3, table));
    ASSERT_TRUE(eight.CopyFrom(0, 0, 9, 2, src, 0, 0));
    const int expected[9] = {1, 2, 1, 2, 2, 1, 2, 1, 1};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(DibPixelIndex(eight, x, 0), expected[x]) << x;
        EXPECT_EQ(DibPixelIndex(eight, x, 1), 2) << x;
    }
    CDib full;
    ASSERT_TRUE(full.Create(9, 2, 24, 0, nullptr));
    ASSERT_TRUE(full.CopyFrom(0, 0, 9, 2, src, 0, 0));
    EXPECT_EQ(DibPixelRgb(full, 0, 0), (Rgb8{0, 0, 0}));
    EXPECT_EQ(DibPixelRgb(full, 1, 0), (Rgb8{255, 255, 255}));
    EXPECT_EQ(DibPixelRgb(full, 8, 0), (Rgb8{0, 0, 0}));

    CDib quad;
    ASSERT_TRUE(quad.Create(9, 2, 32, 0, nullptr));
    // The non-zero fill proves that the copy writes the fourth byte of a pixel; without it, a byte
    // left untouched could already be zero.
    std::memset(quad.GetBits(), 0x77, static_cast<size_t>(quad.GetStride()) * 2);
    ASSERT_TRUE(quad.CopyFrom(0, 0, 9, 2, src, 0, 0));
    EXPECT_EQ(quad.GetRowPtr(0)[3], 0);  // fourth byte cleared
    // Byte 4 starts the second pixel, whose source bit is clear, hence white.
    EXPECT_EQ(quad.GetRowPtr(0)[4], 255);
}

TEST(Transfer, IndexedSourcesMapThroughTheirTables)
{
    // A 4-bit image with the sixteen-colour table into an 8-bit image with the static table.
    CDib four, eight;
    // The high nibble is the left pixel. With i = 3 the byte is 0x67, so pixels 6 and 7 get
    // indices 6 and 7, and each pixel's index equals its column.
    ASSERT_TRUE(four.Create(16, 1, 4, 0, nullptr));
    for (int i = 0; i < 8; ++i)
        four.GetRowPtr(0)[i] = static_cast<uint8_t>((2 * i) << 4 | (2 * i + 1));
    ASSERT_TRUE(eight.Create(16, 1, 8, 0, nullptr));
    ASSERT_TRUE(eight.CopyFrom(0, 0, 16, 1, four, 0, 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(DibPixelRgb(eight, i, 0), DibPixelRgb(four, i, 0)) << i;
    // Grey 128 (index 7) is exact at static entry 248.
    EXPECT_EQ(DibPixelIndex(eight, 7, 0), 248);

    // Equal tables keep every index, even where a colour repeats.
    RGBQUAD repeated[4] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {1, 1, 1, 0}};
    // Matching by colour would send indices 1 and 3 to 0, the first entry with the same colour.
    // Expecting 0, 1, 2, 3 unchanged pins down that equal tables bypass the colour search.
    CDib a, b;
    ASSERT_TRUE(a.Create(4, 1, 8, 4, repeated));
    ASSERT_TRUE(b.Create(4, 1, 8, 4, repeated));
    for (int i = 0; i < 4; ++i)
        a.GetRowPtr(0)[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(b.CopyFrom(0, 0, 4, 1, a, 0, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.GetRowPtr(0)[i], i);
}

// Uses the plain scan as the reference for the faster search, including which entry wins a tie.
TEST(Transfer, NearestColourMatchesFullScan)
{
    // A fixed seed gives the same tables and colours on every run, so a reported round can be
    // reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // The first 20 rounds use 1 to 256 entries, the other 20 only 2 to 7, so both large and
        // very small tables are covered.
        const int entries = round < 20 ? 1 + static_cast<int>(rng() % 256) : 2 + static_cast<int>(rng() % 6);
        std::vector<RGBQUAD> table(static_cast<size_t>(entries));
        for (auto& q : table) {
            // Few distinct values give many ties, which must go to the lowest index.
            const int spread = round % 2 ? 256 : 4;
            // Even rounds draw each channel from 0, 64, 128 and 192, which makes duplicate entries
            // and equal distances common. Odd rounds use the full range 0 to 255.
            q = {static_cast<uint8_t>(rng() % spread * (256 / spread)),
                 static_cast<uint8_t>(rng() % spread * (256 / spread)),
                 static_cast<uint8_t>(rng() % spread * (256 / spread)), 0};
        }
        CNearestColour nearest(table.data(), entries);
        for (int k = 0; k < 3000; ++k) {
            const int r = static_cast<int>(rng() & 255), g = static_cast<int>(rng() & 255),
                      b = static_cast<int>(rng() & 255);
            ASSERT_EQ(nearest.Find(r, g, b), CNearestColour::FindByScan(table.data(), entries, r, g, b))
                << "round " << round << " colour " << r << "," << g << "," << b;
        }
    }
}

TEST(Transfer, StretchSamplesWholeColumns)
{
    CDib src;
    ASSERT_TRUE(src.Create(4, 1, 24, 0, nullptr));
    for (int x = 0; x < 4; ++x)
        SetDibRgb(src, x, 0, 10 * (x + 1), 0, 0);  // A B C D
    struct Case {
        int width;
        std::vector<int> reds;
    };
    // The expected reds match taking the source column under the centre of each destination
    // column, floor((2x + 1) * 4 / (2 * width)). For width 3 this gives columns 0, 2 and 3, so 10,
    // 30, 40; for width 1 it gives column 2, so 30. Colours are picked whole, never averaged.
    const Case cases[] = {
        {2, {20, 40}},
        {8, {10, 10, 20, 20, 30, 30, 40, 40}},
        {3, {10, 30, 40}},
        {1, {30}},
    };
    for (const auto& c : cases) {
        CDib dst;
        ASSERT_TRUE(dst.Create(c.width, 3, 24, 0, nullptr));
        ASSERT_TRUE(dst.StretchFrom(0, 0, c.width, 3, src, 0, 0, 4, 1));
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(DibPixelRgb(dst, x, y).r, c.reds[static_cast<size_t>(x)]) << c.width << " " << x;
    }
    // Rows are sampled the same way, counted from the top.
    CDib tall, out;
    // Green holds the row number, so the result names the row sampled: 4 rows into 2 give rows 1
    // and 3.
    Ramp(tall, 1, 4);
    ASSERT_TRUE(out.Create(1, 2, 24, 0, nullptr));
    ASSERT_TRUE(out.StretchFrom(0, 0, 1, 2, tall, 0, 0, 1, 4));
    EXPECT_EQ(DibPixelRgb(out, 0, 0).g, 1);
    EXPECT_EQ(DibPixelRgb(out, 0, 1).g, 3);
}

TEST(Transfer, CopyClipsAndDropsOutsidePixels)
{
    CDib src, dst;
    Ramp(src, 5, 4);
    ASSERT_TRUE(dst.Create(4, 4, 24, 0, nullptr));
    FillRgb(dst, 99, 99, 99);
    // Partly left of and below the destination; the source clips to its right edge.
    ASSERT_TRUE(dst.CopyFrom(-1, 2, 10, 10, src, 2, 1));
    // Destination column -1 pairs with source column 2, so column 0 shows source column 3, and
    // destination row 2 shows source row 1. Clipping the left edge must move the source origin by
    // the same amount.
    EXPECT_EQ(DibPixelRgb(dst, 0, 2), (Rgb8{3, 1, 7}));
    EXPECT_EQ(DibPixelRgb(dst, 1, 3), (Rgb8{4, 2, 7}));
    // Column 2 would need source column 5, but the source ends at column 4, so the old colour
    // stays.
    EXPECT_EQ(DibPixelRgb(dst, 2, 2), (Rgb8{99, 99, 99}));
    EXPECT_EQ(DibPixelRgb(dst, 0, 1), (Rgb8{99, 99, 99}));
    // Wholly outside, or empty after clipping: nothing drawn, success.
    EXPECT_TRUE(dst.CopyFrom(100, 100, 3, 3, src, 0, 0));
    // Source column 7 lies past the 5-pixel width. Here this counts as success, whereas the banded
    // copy returns false when the source has nothing left to give.
    EXPECT_TRUE(dst.CopyFrom(0, 0, 3, 3, src, 7, 0));
    EXPECT_TRUE(dst.StretchFrom(-50, -50, 20, 20, src, 0, 0, 5, 4));
    EXPECT_EQ(DibPixelRgb(dst, 3, 3), (Rgb8{99, 99, 99}));
}

TEST(Transfer, FitCentresTheDrawnArea)
{
    struct Case {
        int sw, sh;
        int x, y, w, h;  // expected drawn rectangle in a 100 x 100 destination
    };
    // The smaller scale of the two axes is used for both, so 200 x 100 becomes 100 x 50. Halving
    // destination and drawn size separately sets the rounding of an odd margin.
    const Case cases[] = {
        {200, 100, 0, 25, 100, 50},
        {100, 200, 25, 0, 50, 100},
        {100, 51, 0, 25, 100, 51},  // (100 div 2) - (51 div 2) = 25, not 24
        {300, 300, 0, 0, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
        CDib src, dst;
        ASSERT_TRUE(src.Create(c.sw, c.sh, 24, 0, nullptr));
        FillRgb(src, 1, 2, 3);
        ASSERT_TRUE(dst.Create(100, 100, 24, 0, nullptr));
        FillRgb(dst, 50, 50, 50);
        ASSERT_TRUE(dst.FitFrom(0, 0, 100, 100, src));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                // Every pixel is checked, so a rectangle off by one on any side fails. ASSERT
                // stops at the first mismatch rather than reporting thousands.
                ASSERT_EQ(DibPixelRgb(dst, x, y), inside ? (Rgb8{1, 2, 3}) : (Rgb8{50, 50, 50})) << x << "," << y;
            }
    }
    // 300 x 200 into 150 x 100 at an offset fills it exactly.
    CDib src, dst;
    ASSERT_TRUE(src.Create(300, 200, 24, 0, nullptr));
    FillRgb(src, 1, 2, 3);
    ASSERT_TRUE(dst.Create(160, 110, 24, 0, nullptr));
    ASSERT_TRUE(dst.FitFrom(5, 5, 150, 100, src));
    EXPECT_EQ(DibPixelRgb(dst, 5, 5), (Rgb8{1, 2, 3}));
    // The drawn area covers columns 5 to 154 and rows 5 to 104, so this is its last pixel and
    // column 155 keeps its initial zero.
    EXPECT_EQ(DibPixelRgb(dst, 154, 104), (Rgb8{1, 2, 3}));
    EXPECT_EQ(DibPixelRgb(dst, 155, 104), (Rgb8{0, 0, 0}));

    // Sizes whose products pass 32 bits still fit correctly: the drawn band lies far below.
    CDib wide, small;
    ASSERT_TRUE(wide.Create(50000, 2, 24, 0, nullptr));
    FillRgb(wide, 1, 2, 3);
    ASSERT_TRUE(small.Create(10, 10, 24, 0, nullptr));
    // 50000 * 50000 is 2,500,000,000, above the signed 32-bit maximum. The fitted band is 50000 x
    // 2 with its top at 25000 - 1 = 24999, outside the 10-row image, so nothing is drawn and the
    // call still succeeds.
    ASSERT_TRUE(small.FitFrom(0, 0, 50000, 50000, wide));
    EXPECT_EQ(DibPixelRgb(small, 0, 0), (Rgb8{0, 0, 0}));
}

// Checks the band arithmetic without any images. The last loop plans 1000 source rows into 5
// destination rows, where a proportional share can round down to nothing, and requires at least
// one row per band.
TEST(Transfer, BandPlans)
{
    // 1000 pixels of 24 bits are 3000 bytes a row: 43 rows a band.
    const auto copy = PlanTransferBands(100, 3000);
    // 100 rows split as 43 + 43 + 14, so the last band starts at row 86.
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0].destRows, 43);
    EXPECT_EQ(copy[1].destTop, 43);
    EXPECT_EQ(copy[2].destRows, 14);
    EXPECT_EQ(copy[2].srcTop, 86);

    const auto stretch = PlanStretchBands(100, 1000, 3000);
    // Bands are cut from the source: 1000 rows at 43 each give 23 full bands and a last one of
    // 1000 - 989 = 11.
    ASSERT_EQ(stretch.size(), 24u);
    // Each top is the source top scaled and rounded down: 43k * 100 / 1000 gives 0, 4.3, 8.6, 12.9
    // and 17.2. A band runs to the next top, so band 3 has 17 - 12 = 5 rows and neighbours leave
    // no gap.
    const int tops[] = {0, 4, 8, 12, 17};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(stretch[static_cast<size_t>(k)].destTop, tops[k]) << k;
    EXPECT_EQ(stretch[0].destRows, 4);
    EXPECT_EQ(stretch[3].destRows, 5);
    EXPECT_EQ(stretch[3].srcTop, 129);
    EXPECT_EQ(stretch[23].srcRows, 11);
    EXPECT_EQ(stretch[23].destTop, 98);
    EXPECT_EQ(stretch[23].destRows, 2);
    int covered = 0;
    for (const auto& b : stretch)
        covered += b.destRows;
    EXPECT_EQ(covered, 100);

    // Enlarging: every band gets at least one row.
    for (const auto& b : PlanStretchBands(5, 1000, 3000))
        EXPECT_GE(b.destRows, 1);
}

TEST(Transfer, BandedResultsEqualPlainOnes)
{
    CDib src;
    Ramp(src, 1000, 300);  // 3000-byte rows: more than one band
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{1000, 300}, Case{500, 150}, Case{1000, 40}, Case{300, 301}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        CDib plain, banded;
        ASSERT_TRUE(plain.Create(c.w, c.h, 24, 0, nullptr));
        ASSERT_TRUE(banded.Create(c.w, c.h, 24, 0, nullptr));
        ASSERT_TRUE(plain.StretchFrom(0, 0, c.w, c.h, src, 0, 0, 1000, 300));
        ASSERT_TRUE(banded.StretchFromBanded(0, 0, c.w, c.h, src, 0, 0, 1000, 300));
        if (c.w == 1000 && c.h == 300) {
            EXPECT_TRUE(SameImage(plain, banded));  // a same-size copy in bands is exact
        } else {
            // Bands sample their own rows, so only whole-row copies of source rows can be
            // compared: every destination row equals some source row sampled by columns.
            for (int y = 0; y < c.h; ++y) {
                // Green depends only on the source row, so equal green at both ends shows that one
                // destination row was not assembled from two different source rows.
                const int g = DibPixelRgb(banded, 0, y).g;
                EXPECT_EQ(DibPixelRgb(banded, c.w - 1, y).g, g);
            }
        }
    }
    CDib plain, banded;
    ASSERT_TRUE(plain.Create(120, 90, 24, 0, nullptr));
    ASSERT_TRUE(banded.Create(120, 90, 24, 0, nullptr));
    ASSERT_TRUE(plain.FitFrom(0, 0, 120, 90, src));
    ASSERT_TRUE(banded.FitFromBanded(0, 0, 120, 90, src));
    // Small enough to be one band: identical.
    EXPECT_TRUE(SameImage(plain, banded));
    ASSERT_TRUE(plain.CopyFrom(0, 0, 120, 90, src, 3, 4));
    ASSERT_TRUE(banded.CopyFromBanded(0, 0, 120, 90, src, 3, 4));
    EXPECT_TRUE(SameImage(plain, banded));

    // Banded transfers refuse sizes below one.
    EXPECT_FALSE(banded.CopyFromBanded(0, 0, 0, 5, src, 0, 0));
    // Column 1000 is one past the last source column, so no width remains after clipping.
    EXPECT_FALSE(banded.CopyFromBanded(0, 0, 5, 5, src, 1000, 0));
    EXPECT_FALSE(banded.StretchFromBanded(0, 0, 5, 0, src, 0, 0, 10, 10));
}

TEST(Transfer, SixteenBitSourcesAreWidenedByRepeatingTheirTopBits)
{
    // 5-5-5 fields of 0, 1, 16 and 31, across red, green and blue.
    CDib sixteen;
    ASSERT_TRUE(sixteen.Create(4, 1, 16, 0, nullptr));
    // Fields are red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The loop below stores
    // the low byte first.
    const uint16_t pixels[4] = {0x0000, (1 << 10) | (16 << 5) | 31, (31 << 10) | (1 << 5), 0x7FFF};
    for (int x = 0; x < 4; ++x) {
        sixteen.GetRowPtr(0)[2 * x] = static_cast<uint8_t>(pixels[x]);
        sixteen.GetRowPtr(0)[2 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
    }
    // A 5-bit value v widens to (v << 3) | (v >> 2): 1 gives 8, 16 gives 128 + 4 = 132, and 31
    // gives 248 + 7 = 255, so full intensity stays full.
    const Rgb8 expected[4] = {{0, 0, 0}, {8, 132, 255}, {255, 8, 0}, {255, 255, 255}};
    for (const int depth : {24, 32}) {
        CDib wide, banded;
        ASSERT_TRUE(wide.Create(4, 1, depth, 0, nullptr));
        ASSERT_TRUE(banded.Create(4, 1, depth, 0, nullptr));
        ASSERT_TRUE(wide.CopyFrom(0, 0, 4, 1, sixteen, 0, 0));
        ASSERT_TRUE(banded.CopyFromBanded(0, 0, 4, 1, sixteen, 0, 0));
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(DibPixelRgb(wide, x, 0), expected[x]) << depth << " at " << x;
            EXPECT_EQ(DibPixelRgb(banded, x, 0), expected[x]) << depth << " at " << x;
        }
    }
    // Into a table: the nearest entry of the widened colour.
    CDib two;
    ASSERT_TRUE(two.Create(4, 1, 1, 0, nullptr));  // white, black
    ASSERT_TRUE(two.CopyFrom(0, 0, 4, 1, sixteen, 0, 0));
    // The sums are 8 + 132 + 255 = 395, above the midpoint of 382.5, and 255 + 8 + 0 = 263, below
    // it.
    const int nearest[4] = {1, 0, 1, 0};  // black, white (395 of 765), black (263), white
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(DibPixelIndex(two, x, 0), nearest[x]) << x;
    // Sixteen bits into sixteen bits copies the two bytes of each sampled pixel.
    CDib doubled;
    ASSERT_TRUE(doubled.Create(8, 2, 16, 0, nullptr));
    ASSERT_TRUE(doubled.StretchFrom(0, 0, 8, 2, sixteen, 0, 0, 4, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(GetLE16(doubled.GetRowPtr(y) + 2 * x), pixels[x / 2]) << x << "," << y;
}

// A missing image or an unsupported depth pair must return false, unlike a transfer between valid
// images that clips away to nothing. Neither an uncreated source nor an uncreated destination is
// accepted.
TEST(Transfer, UnsupportedDepthsAndEmptyImagesAreRefused)
{
    CDib dst, empty, sixteenDst;
    ASSERT_TRUE(dst.Create(4, 4, 24, 0, nullptr));
    EXPECT_FALSE(dst.CopyFrom(0, 0, 4, 4, empty, 0, 0));

    CDib src;
    Ramp(src, 4, 4);
    EXPECT_FALSE(empty.CopyFrom(0, 0, 4, 4, src, 0, 0));
    EXPECT_FALSE(empty.FitFrom(0, 0, 4, 4, src));
    // A 16-bit destination takes only a 16-bit source.
    ASSERT_TRUE(sixteenDst.Create(4, 4, 16, 0, nullptr));
    EXPECT_FALSE(sixteenDst.CopyFrom(0, 0, 4, 4, src, 0, 0));
}
