#include "image/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/dib.h"
#include "image/nearest_colour.h"

namespace {

constexpr uint8_t Bin(int v) { return static_cast<uint8_t>((5 * v + 20) / 41); }

// The cell of a component, already shifted into its place in the cell index.
struct CellTables {
    uint16_t red[256], green[256], blue[256];
    constexpr CellTables() : red(), green(), blue()
    {
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<uint16_t>(Bin(i) << 10);
            green[i] = static_cast<uint16_t>(Bin(i) << 5);
            blue[i] = Bin(i);
        }
    }
};
constexpr CellTables kCell;

// One heap block owned by a call, released on every exit.
template <typename T> struct ScratchBuffer {
    std::unique_ptr<T[]> data;
    bool Allocate(size_t count)
    {
        data.reset(new (std::nothrow) T[count]());
        return data != nullptr;
    }
};

bool QuantizableSource(const CDib* src)
{
    return src && src->GetBits() && (src->GetBitCount() == 24 || src->GetBitCount() == 32);
}

int PixelCell(const uint8_t* bgr) { return kCell.red[bgr[2]] | kCell.green[bgr[1]] | kCell.blue[bgr[0]]; }

int CellRed(int cell) { return BinValue[(cell >> 10) & 31]; }
int CellGreen(int cell) { return BinValue[(cell >> 5) & 31]; }
int CellBlue(int cell) { return BinValue[cell & 31]; }

// The least whole squared distance whose root is not below radius: a cell is within the radius
// exactly when its squared distance (a whole number) is less than this.
int64_t SquaredRadiusLimit(double radius)
{
    if (!(radius > 0))
        return 0;
    int64_t k = static_cast<int64_t>(std::floor(radius * radius));
    while (k > 0 && std::sqrt(static_cast<double>(k - 1)) >= radius)
        --k;
    while (std::sqrt(static_cast<double>(k)) < radius)
        ++k;
    return k;
}

// Bins around v along one axis outside which no cell can lie within radius. The margin of one
// keeps rounding from ever leaving out a cell; those let in are still tested exactly.
void BinRange(int v, double radius, int& lo, int& hi)
{
    lo = 0;
    while (lo < 31 && v - BinValue[lo] > radius + 1.0)
        ++lo;
    hi = 31;
    while (hi > 0 && BinValue[hi] - v > radius + 1.0)
        --hi;
}

}  // namespace

const uint8_t ComponentBin[256] = {
#define B4(i) Bin(i), Bin(i + 1), Bin(i + 2), Bin(i + 3)
#define B16(i) B4(i), B4(i + 4), B4(i + 8), B4(i + 12)
#define B64(i) B16(i), B16(i + 16), B16(i + 32), B16(i + 48)
    B64(0), B64(64), B64(128), B64(192)
#undef B64
#undef B16
#undef B4
};
const uint8_t BinValue[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  73,  82,  90,  98,  106, 114, 122,
                              131, 139, 147, 155, 164, 172, 180, 188, 196, 204, 213, 221, 229, 237, 245, 255};

double ColourDistance(double r1, double g1, double b1, double r2, double g2, double b2)
{
    const double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

namespace {

// Marks every counted cell strictly within the radius of the chosen one as covered (negated);
// only cells in the box around it can be.
void CoverAround(int best, double radius, int32_t* histogram)
{
    const int r = CellRed(best), g = CellGreen(best), b = CellBlue(best);
    const int64_t limit = SquaredRadiusLimit(radius);
    int r0, r1, g0, g1, b0, b1;
    BinRange(r, radius, r0, r1);
    BinRange(g, radius, g0, g1);
    BinRange(b, radius, b0, b1);
    for (int rb = r0; rb <= r1; ++rb) {
        const int64_t dr = BinValue[rb] - r;
        for (int gb = g0; gb <= g1; ++gb) {
            const int64_t dg = BinValue[gb] - g;
            int32_t* row = histogram + (rb << 10) + (gb << 5);
            for (int bb = b0; bb <= b1; ++bb) {
                const int64_t db = BinValue[bb] - b;
                if (row[bb] > 0 && dr * dr + dg * dg + db * db < limit)
                    row[bb] = -row[bb];
            }
        }
    }
}

// PickNextColour for a whole palette at once. Counts never change but by being covered or
// taken, so the cells sorted once by count (most first, lower index first among equals) give
// every pick: the first still uncovered one, then, once all are covered, the first not taken.
class CPickOrder {
public:
    explicit CPickOrder(const int32_t* histogram)
    {
        for (int i = 0; i < kQuantCells; ++i)
            if (histogram[i] > 0)
                m_order.push_back(i);
        std::sort(m_order.begin(), m_order.end(), [histogram](int a, int b) {
            return histogram[a] != histogram[b] ? histogram[a] > histogram[b] : a < b;
        });
    }
    int Next(double radius, int32_t* histogram)
    {
        while (m_uncovered < m_order.size() && histogram[m_order[m_uncovered]] <= 0)
            ++m_uncovered;
        if (m_uncovered < m_order.size()) {
            const int best = m_order[m_uncovered];
            histogram[best] = 0;
            CoverAround(best, radius, histogram);
            return best;
        }
        while (m_left < m_order.size() && histogram[m_order[m_left]] == 0)
            ++m_left;
        const int best = m_left < m_order.size() ? m_order[m_left] : 0;
        histogram[best] = 0;
        return best;
    }

private:
    std::vector<int> m_order;
    size_t m_uncovered = 0, m_left = 0;
};

}  // namespace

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

bool BuildPalette(RGBQUAD* palette, int n, const CDib* src)
{
    if (!palette || n < 1 || n > 256 || !QuantizableSource(src))
        return false;
    ScratchBuffer<int32_t> histogram;
    if (!histogram.Allocate(kQuantCells))
        return false;
    int32_t* counts = histogram.data.get();
    const int width = src->GetWidth(), height = src->GetHeight();
    const int step = src->GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src->GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step)
            ++counts[PixelCell(p)];
    }

    int occupied = 0;
    for (int i = 0; i < kQuantCells; ++i)
        occupied += counts[i] != 0;
    const double radius = std::pow(2048.0 * occupied / n, 0.3333333333333333) / std::sqrt(2.0);

    CPickOrder order(counts);
    for (int i = 0; i < n; ++i) {
        const int e = order.Next(radius, counts);
        palette[i] = {static_cast<uint8_t>(CellBlue(e)), static_cast<uint8_t>(CellGreen(e)),
                      static_cast<uint8_t>(CellRed(e)), 0};
    }
    return true;
}

void BuildInverseMap(uint8_t* map, const RGBQUAD* palette, int n)
{
    // The exact nearest entry, lowest index on a tie, from a search that looks only at the
    // entries that can win near each cell.
    CNearestColour nearest(palette, n);
    for (int cell = 0; cell < kQuantCells; ++cell)
        map[cell] = static_cast<uint8_t>(nearest.Find(CellRed(cell), CellGreen(cell), CellBlue(cell)));
}

bool QuantizeDib(CDib* dst, const CDib* src, int n, const RGBQUAD* palette)
{
    if (!dst || !QuantizableSource(src) || n < 1 || n > 256) {
        if (dst)
            dst->Destroy();
        return false;
    }
    ScratchBuffer<RGBQUAD> working;
    if (!palette) {
        if (!working.Allocate(256) || !BuildPalette(working.data.get(), n, src)) {
            dst->Destroy();
            return false;
        }
        palette = working.data.get();
    }
    if (!dst->Create(src->GetWidth(), src->GetHeight(), 8, n, palette))
        return false;
    ScratchBuffer<uint8_t> inverse;
    if (!inverse.Allocate(kQuantCells)) {
        dst->Destroy();
        return false;
    }
    const uint8_t* map = inverse.data.get();
    BuildInverseMap(inverse.data.get(), palette, n);

    const int width = src->GetWidth(), height = src->GetHeight();
    const int step = src->GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src->GetRowPtr(y);
        uint8_t* out = dst->GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step)
            out[x] = map[PixelCell(p)];
    }
    return true;
}
