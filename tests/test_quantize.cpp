#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dib_pixels.h"
#include "image/dib.h"
#include "image/quantize.h"

namespace {

// The palette's picks one at a time, as they are defined, to hold the quantizer's sorted order
// to: the most frequent uncovered cell, whose neighbours within the radius it then covers; once
// every cell is covered, the most frequent covered one. Answers the cell index.
int PickNextColour(double radius, int32_t* histogram)
{
    int best = 0;
    int32_t bestValue = 0;
    for (int i = 0; i < kQuantCells; ++i) {
        if (histogram[i] > bestValue) {
            bestValue = histogram[i];
            best = i;
        }
    }
    if (bestValue > 0) {
        histogram[best] = 0;
        CoverAround(best, radius, histogram);
        return best;
    }
    // Every cell is covered: take them by count.
    for (int i = 0; i < kQuantCells; ++i) {
        const int32_t v = histogram[i] < 0 ? -histogram[i] : histogram[i];
        if (v > bestValue) {
            bestValue = v;
            best = i;
        }
    }
    histogram[best] = 0;
    return best;
}

bool IsColour(const RGBQUAD& q, int r, int g, int b)
{
    return q.rgbRed == r && q.rgbGreen == g && q.rgbBlue == b && q.rgbReserved == 0;
}

}  // namespace

TEST(Quantize, BinTables)
{
    struct Case {
        int value, bin, representative;
    };
    const Case cases[] = {{0, 0, 0},      {4, 0, 0},      {5, 1, 8},      {127, 15, 122}, {128, 16, 131},
                          {135, 16, 131}, {250, 30, 245}, {251, 31, 255}, {255, 31, 255}, {119, 15, 122}};
    for (const auto& c : cases) {
        EXPECT_EQ(ComponentBin[c.value], c.bin) << c.value;
        EXPECT_EQ(BinValue[ComponentBin[c.value]], c.representative) << c.value;
    }
    for (int v = 1; v < 256; ++v)
        EXPECT_GE(ComponentBin[v], ComponentBin[v - 1]);
}

TEST(Quantize, TwoColoursTakeTheFirstTwoEntries)
{
    struct Case {
        int reds, blues;
        bool blueFirst;
    };
    // Equal counts: blue's cell (31) comes before red's (31744).
    for (const Case c : {Case{8, 8, true}, Case{10, 6, false}, Case{3, 13, true}}) {
        CDib src, dst;
        ASSERT_TRUE(src.Create(4, 4, 24, 0, nullptr));
        for (int i = 0; i < 16; ++i) {
            const bool red = i < c.reds;
            SetDibRgb(src, i % 4, i / 4, red ? 255 : 0, 0, red ? 0 : 255);
        }
        ASSERT_TRUE(QuantizeDib(&dst, &src, 256, nullptr));
        ASSERT_EQ(dst.GetBitCount(), 8);
        const RGBQUAD* t = dst.GetPalette();
        EXPECT_TRUE(IsColour(t[c.blueFirst ? 0 : 1], 0, 0, 255));
        EXPECT_TRUE(IsColour(t[c.blueFirst ? 1 : 0], 255, 0, 0));
        for (int i = 2; i < 256; ++i)
            ASSERT_TRUE(IsColour(t[i], 0, 0, 0)) << i;
        EXPECT_EQ(dst.GetColorsUsed(), 0);
        for (int i = 0; i < 16; ++i) {
            const bool red = i < c.reds;
            EXPECT_EQ(DibPixelIndex(dst, i % 4, i / 4), red == c.blueFirst ? 1 : 0);
        }
    }
}

TEST(Quantize, CoverageFollowsTheRadius)
{
    // Every cell occupied, N = 256: radius = 64 / sqrt(2), about 45.25.
    const double radius = std::pow(2048.0 * 32768 / 256, 0.3333333333333333) / std::sqrt(2.0);
    EXPECT_NEAR(radius, 45.2548, 1e-3);
    std::vector<int32_t> h(kQuantCells, 1);
    const int chosen = (16 << 10) | (9 << 5) | 30;
    h[chosen] = 5;
    EXPECT_EQ(PickNextColour(radius, h.data()), chosen);
    EXPECT_EQ(h[chosen], 0);
    auto colour = [](int cell, int shift) { return static_cast<double>(BinValue[(cell >> shift) & 31]); };
    int covered = 0;
    for (int cell = 0; cell < kQuantCells; ++cell) {
        if (cell == chosen)
            continue;
        const double d = ColourDistance(colour(cell, 10), colour(cell, 5), colour(cell, 0), colour(chosen, 10),
                                        colour(chosen, 5), colour(chosen, 0));
        ASSERT_EQ(h[static_cast<size_t>(cell)], d < radius ? -1 : 1) << cell << " at " << d;
        covered += d < radius;
    }
    EXPECT_GT(covered, 100);
    // Uncovered cells first, lowest index on a tie.
    EXPECT_EQ(PickNextColour(radius, h.data()), 0);

    // Once every cell is covered, the covered ones go by count; then black cell 0.
    std::vector<int32_t> left(kQuantCells, 0);
    left[40] = -3;
    left[7] = -9;
    left[9] = -9;
    EXPECT_EQ(PickNextColour(radius, left.data()), 7);
    EXPECT_EQ(PickNextColour(radius, left.data()), 9);
    EXPECT_EQ(PickNextColour(radius, left.data()), 40);
    EXPECT_EQ(PickNextColour(radius, left.data()), 0);
}

TEST(Quantize, CoveredColoursComeAfterUncoveredOnes)
{
    // Five cells, N = 5: radius = 2048^(1/3) / sqrt(2), about 8.98. The most frequent, red 131,
    // covers its neighbours 8 away; red 122, 9 away, stays uncovered and is taken next although
    // it is the rarest. Then the covered cells follow by their counts.
    struct Colour {
        int r, g, b, count;
    };
    const Colour colours[] = {{128, 0, 0, 5}, {136, 0, 0, 4}, {128, 8, 0, 3}, {128, 0, 8, 2}, {120, 0, 0, 1}};
    CDib src, dst;
    ASSERT_TRUE(src.Create(15, 1, 24, 0, nullptr));
    int x = 0;
    for (const auto& c : colours)
        for (int i = 0; i < c.count; ++i, ++x)
            SetDibRgb(src, x, 0, c.r, c.g, c.b);
    ASSERT_TRUE(QuantizeDib(&dst, &src, 5, nullptr));
    const int expected[5][3] = {{131, 0, 0}, {122, 0, 0}, {139, 0, 0}, {131, 8, 0}, {131, 0, 8}};
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(IsColour(dst.GetPalette()[k], expected[k][0], expected[k][1], expected[k][2])) << k;
    EXPECT_EQ(DibPixelIndex(dst, 0, 0), 0);
    EXPECT_EQ(DibPixelIndex(dst, 5, 0), 2);
    EXPECT_EQ(DibPixelIndex(dst, 14, 0), 1);
}

TEST(Quantize, BlackImageAndDepths)
{
    CDib black, dst;
    ASSERT_TRUE(black.Create(7, 3, 24, 0, nullptr));
    ASSERT_TRUE(QuantizeDib(&dst, &black, 256, nullptr));
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(IsColour(dst.GetPalette()[i], 0, 0, 0)) << i;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(DibPixelIndex(dst, x, y), 0);

    // The same colours at 24 and 32 bits give the same image; the fourth byte is ignored.
    std::mt19937 rng(3);
    CDib s24, s32, d24, d32;
    ASSERT_TRUE(s24.Create(37, 29, 24, 0, nullptr));
    ASSERT_TRUE(s32.Create(37, 29, 32, 0, nullptr));
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x) {
            const int r = static_cast<int>(rng() & 255), g = static_cast<int>(rng() & 255),
                      b = static_cast<int>(rng() & 255);
            SetDibRgb(s24, x, y, r, g, b);
            SetDibRgb(s32, x, y, r, g, b);
            s32.GetRowPtr(y)[4 * x + 3] = static_cast<uint8_t>(rng());
        }
    ASSERT_TRUE(QuantizeDib(&d24, &s24, 256, nullptr));
    ASSERT_TRUE(QuantizeDib(&d32, &s32, 256, nullptr));
    EXPECT_EQ(std::memcmp(d24.GetPalette(), d32.GetPalette(), 1024), 0);
    EXPECT_EQ(std::memcmp(d24.GetBits(), d32.GetBits(), static_cast<size_t>(d24.GetStride()) * 29), 0);

    // Fewer entries than 256: the rest of the table is the system table.
    ASSERT_TRUE(QuantizeDib(&d24, &s24, 16, nullptr));
    EXPECT_TRUE(IsColour(d24.GetPalette()[255], 255, 255, 255));
    EXPECT_TRUE(IsColour(d24.GetPalette()[248], 128, 128, 128));
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_LT(DibPixelIndex(d24, x, y), 16);
}

TEST(Quantize, FarCellsStillFindTheirNearestEntry)
{
    // Blue is farther than 255 from both entries, yet red is nearer than yellow.
    const RGBQUAD palette[2] = {{0, 255, 255, 0}, {0, 0, 255, 0}};  // yellow, red
    std::vector<uint8_t> map(kQuantCells, 0xEE);
    BuildInverseMap(map.data(), palette, 2);
    EXPECT_EQ(map[31], 1);  // blue
    EXPECT_EQ(map[(31 << 10) | (31 << 5)], 0);  // yellow
    EXPECT_EQ(map[0], 1);  // black: red is nearer

    CDib src, dst;
    ASSERT_TRUE(src.Create(2, 1, 24, 0, nullptr));
    SetDibRgb(src, 0, 0, 0, 0, 255);
    SetDibRgb(src, 1, 0, 250, 250, 0);
    ASSERT_TRUE(QuantizeDib(&dst, &src, 2, palette));
    EXPECT_EQ(DibPixelIndex(dst, 0, 0), 1);
    EXPECT_EQ(DibPixelIndex(dst, 1, 0), 0);
}

TEST(Quantize, RefusesWhatItCannotReduce)
{
    CDib eight, sixteen, full, dst, empty;
    ASSERT_TRUE(eight.Create(2, 2, 8, 0, nullptr));
    ASSERT_TRUE(sixteen.Create(2, 2, 16, 0, nullptr));
    ASSERT_TRUE(full.Create(2, 2, 24, 0, nullptr));
    struct Case {
        const CDib* src;
        int n;
    };
    for (const Case c : {Case{&eight, 256}, Case{&sixteen, 256}, Case{&full, 0}, Case{&full, 257}, Case{&empty, 256},
                         Case{nullptr, 256}}) {
        ASSERT_TRUE(dst.Create(1, 1, 24, 0, nullptr));
        EXPECT_FALSE(QuantizeDib(&dst, c.src, c.n, nullptr));
        EXPECT_EQ(dst.GetBits(), nullptr);
    }
    RGBQUAD palette[256];
    EXPECT_FALSE(BuildPalette(palette, 256, &eight));
    EXPECT_FALSE(BuildPalette(nullptr, 256, &full));
    EXPECT_FALSE(QuantizeDib(nullptr, &full, 256, nullptr));
}

// The palette is built with the cells sorted once by count; it must be the very palette that
// picking the most frequent cell again and again gives, ties, coverage and all.
TEST(Quantize, SortedPicksEqualRepeatedPicks)
{
    std::mt19937 rng(11);
    for (const int n : {1, 7, 64, 256}) {
        for (int kind = 0; kind < 3; ++kind) {
            CDib src;
            ASSERT_TRUE(src.Create(97, 61, 24, 0, nullptr));
            for (int y = 0; y < 61; ++y)
                for (int x = 0; x < 97; ++x) {
                    // Noise, a few colours with equal counts, and smooth ramps.
                    const int v = kind == 0 ? static_cast<int>(rng() & 0xFFFFFF) : kind == 1 ? (x % 5) * 60 : x * 2 + y;
                    SetDibRgb(src, x, y, v & 255, (v >> 8) & 255 ? (v >> 8) & 255 : (y * 4) & 255, (v * 3) & 255);
                }
            RGBQUAD fast[256] = {};
            ASSERT_TRUE(BuildPalette(fast, n, &src));

            std::vector<int32_t> counts(kQuantCells, 0);
            int occupied = 0;
            for (int y = 0; y < 61; ++y)
                for (int x = 0; x < 97; ++x) {
                    const Rgb8 p = DibPixelRgb(src, x, y);
                    const int cell = ComponentBin[p.r] << 10 | ComponentBin[p.g] << 5 | ComponentBin[p.b];
                    occupied += counts[static_cast<size_t>(cell)]++ == 0;
                }
            const double radius = std::pow(2048.0 * occupied / n, 0.3333333333333333) / std::sqrt(2.0);
            for (int i = 0; i < n; ++i) {
                const int cell = PickNextColour(radius, counts.data());
                EXPECT_TRUE(IsColour(fast[i], BinValue[(cell >> 10) & 31], BinValue[(cell >> 5) & 31], BinValue[cell & 31]))
                    << "n " << n << " kind " << kind << " entry " << i;
            }
        }
    }
}
