#pragma once
// Colour quantization on a 32 x 32 x 32 cube of cells: a greedy palette from the cell histogram,
// then every pixel mapped through a cell-to-index table. No dithering.

#include <cstdint>

class CDib;
struct RGBQUAD;

// Bin (0-31) of a component value, and the value that stands for each bin.
extern const uint8_t ComponentBin[256];
extern const uint8_t BinValue[32];

constexpr int kQuantCells = 32768;

// Reduces a 24- or 32-bit image to an 8-bit one of the same size with at most n (1-256) colours;
// the palette is built from the image when none is given. On failure dst is left empty.
bool QuantizeDib(CDib* dst, const CDib* src, int n, const RGBQUAD* palette);
bool BuildPalette(RGBQUAD* palette, int n, const CDib* src);
// Marks every counted cell strictly within the radius of the chosen one as covered (negated).
void CoverAround(int best, double radius, int32_t* histogram);
// For each cell, the palette entry nearest to the cell's colour.
void BuildInverseMap(uint8_t* map, const RGBQUAD* palette, int n);

// The high-quality palette: BuildPalette's, refined by up to passes k-means (Lloyd) passes over
// the picture's colours, gathered at 6 bits a component with each cell's exact sums. A pass is
// kept only when it lowers the total squared error, so the result is never worse than the start.
bool RefinePalette(RGBQUAD* palette, int n, const CDib* src, int passes);
// QuantizeDib for the high-quality mode: the refined palette, and every pixel mapped to the entry
// nearest to its own colour (not to its cell's).
bool QuantizeDibFinely(CDib* dst, const CDib* src, int n);
// The total squared error of a 24- or 32-bit picture with every pixel mapped to its nearest entry.
double PaletteError(const CDib* src, const RGBQUAD* palette, int n);

double ColourDistance(double r1, double g1, double b1, double r2, double g2, double b2);
