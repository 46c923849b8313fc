/*
 * Fills colour tables supplied by the caller, overwriting entries in place. The fixed colours are
 * held as red, green, blue and go through Put, which reorders them to the table's layout and
 * zeroes the reserved byte. The system table falls back on the 20 static colours when no entries
 * are reported.
 */
#include "image/palette.h"

#include "image/dib.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kPalette16[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr Rgb kStaticLow[10] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
};

constexpr Rgb kStaticHigh[10] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

void Put(RGBQUAD& q, const Rgb& c)
{
    q.rgbRed = c.r;
    q.rgbGreen = c.g;
    q.rgbBlue = c.b;
    q.rgbReserved = 0;
}

}  // namespace

void FillPalette2(RGBQUAD* table)
{
    Put(table[0], {255, 255, 255});
    Put(table[1], {0, 0, 0});
}

void FillPalette16(RGBQUAD* table)
{
    for (int i = 0; i < 16; ++i)
        Put(table[i], kPalette16[i]);
}

void FillPaletteStatic20(RGBQUAD* table)
{
    for (int i = 0; i < 10; ++i) {
        Put(table[i], kStaticLow[i]);
        // Lands in 246 to 255, so the table needs 256 entries; 10 to 245 keep what the caller had
        // there.
        Put(table[246 + i], kStaticHigh[i]);
    }
}

void FillPaletteSystem(RGBQUAD* table)
{
    RGBQUAD entries[256];
    const int count = GetSystemPaletteEntries(0, 256, entries);
    if (count <= 0) {
        FillPaletteStatic20(table);
        return;
    }
    // A count below 256 leaves the remaining entries untouched.
    for (int i = 0; i < count && i < 256; ++i)
        table[i] = entries[i];
}
