/*
 * Pins the colour tables the program builds, entry by entry or against each other, so that a
 * changed or misplaced colour shows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/dib.h"
#include "image/palette.h"

TEST(Palette, StaticTableWritesOnlyItsTwentyEntries)
{
    RGBQUAD table[256];
    // The fill marks the entries the call must leave alone, 10 to 245; its own twenty are 0 to 9
    // and 246 to 255.
    std::memset(table, 0x5A, sizeof table);
    FillPaletteStatic20(table);
    EXPECT_EQ(table[9].rgbRed, 166);
    EXPECT_EQ(table[9].rgbGreen, 202);
    EXPECT_EQ(table[9].rgbBlue, 240);
    EXPECT_EQ(table[246].rgbRed, 255);
    EXPECT_EQ(table[246].rgbGreen, 251);
    EXPECT_EQ(table[246].rgbBlue, 240);
    EXPECT_EQ(table[247].rgbBlue, 164);
    for (int i = 10; i <= 245; ++i)
        ASSERT_EQ(table[i].rgbRed, 0x5A) << i;
}

TEST(Palette, SystemTableFallsBackToStaticTable)
{
    // Both start zeroed, so comparing the full 1024 bytes is defined even for entries neither call
    // writes.
    RGBQUAD system[256] = {}, fixed[256] = {};
    FillPaletteSystem(system);
    FillPaletteStatic20(fixed);
    EXPECT_EQ(std::memcmp(system, fixed, sizeof system), 0);
}

TEST(Palette, SixteenColourOrder)
{
    RGBQUAD t[16];
    FillPalette16(t);
    // In entries 1 to 7 bit 0 is red, bit 1 green and bit 2 blue, at 128, so 5 is red plus blue.
    // Entries 9 to 15 repeat this at 255; 8 is the lighter grey between them.
    const int expected[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                 {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t[i].rgbRed, expected[i][0]) << i;
        EXPECT_EQ(t[i].rgbGreen, expected[i][1]) << i;
        EXPECT_EQ(t[i].rgbBlue, expected[i][2]) << i;
        EXPECT_EQ(t[i].rgbReserved, 0) << i;
    }
}
