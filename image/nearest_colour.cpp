#include "image/nearest_colour.h"

#include <algorithm>

namespace {

constexpr int kCellSide = 16;  // colour values per cell along each axis
constexpr int kCells = 4096;

bool Is(const RGBQUAD& q, int v) { return q.rgbRed == v && q.rgbGreen == v && q.rgbBlue == v; }

int SquaredDistance(const RGBQUAD& q, int red, int green, int blue)
{
    const int dr = q.rgbRed - red, dg = q.rgbGreen - green, db = q.rgbBlue - blue;
    return dr * dr + dg * dg + db * db;
}

// Least and greatest squared distance from v to the values lo..hi along one axis.
int AxisMin(int v, int lo, int hi)
{
    const int d = v < lo ? lo - v : (v > hi ? v - hi : 0);
    return d * d;
}
int AxisMax(int v, int lo, int hi)
{
    const int d = std::max(v - lo, hi - v);
    return d * d;
}

}  // namespace

CNearestColour::CNearestColour(const RGBQUAD* table, int entries) : m_pTable(table), m_nEntries(entries)
{
    // With pure white and pure black only, white is nearer exactly when red + green + blue is at
    // least 383 (the sums of squares differ by 3 x 255^2 - 510 x sum), and no tie is possible.
    if (entries == 2 && ((Is(table[0], 255) && Is(table[1], 0)) || (Is(table[0], 0) && Is(table[1], 255)))) {
        m_nWhite = Is(table[0], 255) ? 0 : 1;
        return;
    }
    m_cellStart.assign(kCells, -1);
    m_cellCount.assign(kCells, 0);
}

int CNearestColour::FindByScan(const RGBQUAD* table, int entries, int red, int green, int blue)
{
    int best = 0;
    int bestDistance = SquaredDistance(table[0], red, green, blue);
    for (int i = 1; i < entries; ++i) {
        const int d = SquaredDistance(table[i], red, green, blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Keeps, in index order, every entry whose least distance to the cell's box is no more than the
// smallest greatest distance: the winner for any colour in the box, and all that could tie with
// it, are among them.
void CNearestColour::BuildCell(int cell)
{
    const int r0 = (cell >> 8) * kCellSide, g0 = ((cell >> 4) & 15) * kCellSide, b0 = (cell & 15) * kCellSide;
    const int r1 = r0 + kCellSide - 1, g1 = g0 + kCellSide - 1, b1 = b0 + kCellSide - 1;
    int bound = INT32_MAX;
    for (int i = 0; i < m_nEntries; ++i) {
        const RGBQUAD& q = m_pTable[i];
        bound = std::min(bound, AxisMax(q.rgbRed, r0, r1) + AxisMax(q.rgbGreen, g0, g1) + AxisMax(q.rgbBlue, b0, b1));
    }
    m_cellStart[cell] = static_cast<int32_t>(m_candidates.size());
    for (int i = 0; i < m_nEntries; ++i) {
        const RGBQUAD& q = m_pTable[i];
        const int least = AxisMin(q.rgbRed, r0, r1) + AxisMin(q.rgbGreen, g0, g1) + AxisMin(q.rgbBlue, b0, b1);
        if (least <= bound)
            m_candidates.push_back(static_cast<uint8_t>(i));
    }
    m_cellCount[cell] = static_cast<uint16_t>(m_candidates.size() - static_cast<size_t>(m_cellStart[cell]));
}

int CNearestColour::Search(int red, int green, int blue, uint32_t start, uint32_t count) const
{
    int best = m_candidates[start];
    int bestDistance = SquaredDistance(m_pTable[best], red, green, blue);
    for (uint32_t k = 1; k < count; ++k) {
        const int i = m_candidates[start + k];
        const int d = SquaredDistance(m_pTable[i], red, green, blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}
