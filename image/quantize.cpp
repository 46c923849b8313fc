#include "image/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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

// Writes index(pixel) for every pixel of a 24- or 32-bit source into an 8-bit image of its size.
template <class Index> void MapPixels(CDib& dst, const CDib& src, Index&& index)
{
    const int width = src.GetWidth(), height = src.GetHeight();
    const int step = src.GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src.GetRowPtr(y);
        uint8_t* out = dst.GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step)
            out[x] = static_cast<uint8_t>(index(p));
    }
}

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

namespace {

// The palette's picks, each the most frequent uncovered cell, whose neighbours within the radius
// it then covers, and once every cell is covered, the most frequent covered one. Counts never
// change but by being covered or taken, so the cells sorted once by count (most first, lower
// index first among equals) give every pick: the first still uncovered one, then, once all are
// covered, the first not taken.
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
    MapPixels(*dst, *src, [map](const uint8_t* p) { return map[PixelCell(p)]; });
    return true;
}

namespace {

constexpr int kFineBits = 6;
constexpr int kFineCells = 1 << (3 * kFineBits);

// Pixels of one fine cell: how many, the sums of their components, and their mean colour.
struct CFineCell {
    uint64_t count = 0, red = 0, green = 0, blue = 0;
    RGBQUAD mean{};
};

int FineCell(const uint8_t* bgr)
{
    constexpr int drop = 8 - kFineBits;
    return ((bgr[2] >> drop) << (2 * kFineBits)) | ((bgr[1] >> drop) << kFineBits) | (bgr[0] >> drop);
}

RGBQUAD RoundedMean(double red, double green, double blue, double count)
{
    auto component = [count](double sum) { return static_cast<uint8_t>(std::clamp(std::lround(sum / count), 0L, 255L)); };
    return {component(blue), component(green), component(red), 0};
}

// The occupied cells of a picture.
std::vector<CFineCell> GatherColours(const CDib& src)
{
    std::vector<CFineCell> cells(kFineCells);
    const int width = src.GetWidth(), height = src.GetHeight();
    const int step = src.GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src.GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step) {
            CFineCell& c = cells[static_cast<size_t>(FineCell(p))];
            ++c.count;
            c.red += p[2];
            c.green += p[1];
            c.blue += p[0];
        }
    }
    std::erase_if(cells, [](const CFineCell& c) { return c.count == 0; });
    for (CFineCell& c : cells)
        c.mean = RoundedMean(static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue),
                             static_cast<double>(c.count));
    return cells;
}


int SquaredDistance(const RGBQUAD& a, const RGBQUAD& b)
{
    const int dr = a.rgbRed - b.rgbRed, dg = a.rgbGreen - b.rgbGreen, db = a.rgbBlue - b.rgbBlue;
    return dr * dr + dg * dg + db * db;
}

// The nearest entry to a colour, searched outward from a guess: for each entry, the others in
// order of distance from it. An entry b can beat the best so far only while its distance from
// the guess a is below |colour - a| + |colour - best| (the triangle inequality), so a good guess
// (last pass's entry, when the palette has moved a little) ends the search after a few entries.
class CNeighbours {
public:
    static constexpr int kSortedNeighbours = 24;

    CNeighbours(const RGBQUAD* palette, int n) : m_palette(palette), m_n(n), m_order(size_t(n) * size_t(n)),
                                                  m_distance(size_t(n) * size_t(n))
    {
        // Squared distance (under 2^18) and entry in one key, so a plain sort orders them.
        std::vector<uint32_t> row(static_cast<size_t>(n));
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b)
                row[static_cast<size_t>(b)] = static_cast<uint32_t>(SquaredDistance(palette[a], palette[b])) << 8 |
                    static_cast<uint32_t>(b);
            // Only the nearest few are searched in order; the rest, all farther, only by a scan
            // when the search reaches them.
            const auto sorted = row.begin() + std::min(n, kSortedNeighbours);
            std::nth_element(row.begin(), sorted - 1, row.end());
            std::sort(row.begin(), sorted);
            for (int k = 0; k < n; ++k) {
                m_order[Slot(a, k)] = static_cast<uint8_t>(row[static_cast<size_t>(k)] & 0xFF);
                m_distance[Slot(a, k)] = std::sqrt(static_cast<float>(row[static_cast<size_t>(k)] >> 8));
            }
        }
    }
    int Nearest(const RGBQUAD& colour, int guess) const
    {
        int best = guess, bestDistance = SquaredDistance(colour, m_palette[guess]);
        // Kept a little wide of the bound, so float rounding never stops the search too soon.
        const float fromGuess = std::sqrt(static_cast<float>(bestDistance)) + 0.01f;
        float reach = 2 * fromGuess;
        const int sorted = std::min(m_n, kSortedNeighbours);
        int k = 0;
        for (; k < sorted && m_distance[Slot(guess, k)] <= reach; ++k) {
            const int b = m_order[Slot(guess, k)];
            const int d = SquaredDistance(colour, m_palette[b]);
            if (d < bestDistance || (d == bestDistance && b < best)) {
                best = b;
                bestDistance = d;
                reach = fromGuess + std::sqrt(static_cast<float>(d)) + 0.01f;
            }
        }
        if (k < sorted)
            return best;
        for (; k < m_n; ++k) {
            const int b = m_order[Slot(guess, k)];
            const int d = SquaredDistance(colour, m_palette[b]);
            if (d < bestDistance || (d == bestDistance && b < best)) {
                best = b;
                bestDistance = d;
            }
        }
        return best;
    }

private:
    size_t Slot(int a, int k) const { return static_cast<size_t>(a) * static_cast<size_t>(m_n) + static_cast<size_t>(k); }
    const RGBQUAD* m_palette;
    int m_n;
    std::vector<uint8_t> m_order;
    std::vector<float> m_distance;
};

// The squared error of a cell's pixels on an entry, less the part that no palette changes (the
// sum of their squared values).
double CellError(const CFineCell& c, const RGBQUAD& p)
{
    return static_cast<double>(c.count) * (p.rgbRed * p.rgbRed + p.rgbGreen * p.rgbGreen + p.rgbBlue * p.rgbBlue) -
        2.0 * (p.rgbRed * static_cast<double>(c.red) + p.rgbGreen * static_cast<double>(c.green) +
               p.rgbBlue * static_cast<double>(c.blue));
}

// Assigns every cell to the entry nearest its mean, starting each search from the cell's entry
// in entryOf when warm; answers the total error so assigned (less the constant part).
double AssignCells(const std::vector<CFineCell>& cells, const RGBQUAD* palette, int n, std::vector<uint8_t>& entryOf,
                   bool warm)
{
    double error = 0;
    if (warm) {
        const CNeighbours nearest(palette, n);
        for (size_t i = 0; i < cells.size(); ++i) {
            entryOf[i] = static_cast<uint8_t>(nearest.Nearest(cells[i].mean, entryOf[i]));
            error += CellError(cells[i], palette[entryOf[i]]);
        }
        return error;
    }
    CNearestColour nearest(palette, n);
    for (size_t i = 0; i < cells.size(); ++i) {
        const RGBQUAD& m = cells[i].mean;
        entryOf[i] = static_cast<uint8_t>(nearest.Find(m.rgbRed, m.rgbGreen, m.rgbBlue));
        error += CellError(cells[i], palette[entryOf[i]]);
    }
    return error;
}

// Every entry moved to the mean colour of the cells assigned to it; an entry with none stays.
void MoveToCentroids(const std::vector<CFineCell>& cells, const std::vector<uint8_t>& entryOf, RGBQUAD* palette, int n)
{
    std::vector<CFineCell> sums(static_cast<size_t>(n));
    for (size_t i = 0; i < cells.size(); ++i) {
        CFineCell& s = sums[entryOf[i]];
        s.count += cells[i].count;
        s.red += cells[i].red;
        s.green += cells[i].green;
        s.blue += cells[i].blue;
    }
    for (int e = 0; e < n; ++e) {
        const CFineCell& s = sums[static_cast<size_t>(e)];
        if (s.count)
            palette[e] = RoundedMean(static_cast<double>(s.red), static_cast<double>(s.green),
                                     static_cast<double>(s.blue), static_cast<double>(s.count));
    }
}

// The nearest entry to each exact colour, searched once per colour that occurs.
class CExactMap {
public:
    CExactMap(const RGBQUAD* palette, int n) : m_nearest(palette, n), m_index(new (std::nothrow) uint8_t[1 << 24]),
                                               m_known((1 << 24) / 64, 0) {}
    bool Ready() const { return m_index != nullptr; }
    int Find(const uint8_t* bgr)
    {
        const uint32_t key = (uint32_t{bgr[2]} << 16) | (uint32_t{bgr[1]} << 8) | bgr[0];
        uint64_t& word = m_known[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if (!(word & bit)) {
            m_index[key] = static_cast<uint8_t>(m_nearest.Find(bgr[2], bgr[1], bgr[0]));
            word |= bit;
        }
        return m_index[key];
    }

private:
    CNearestColour m_nearest;
    std::unique_ptr<uint8_t[]> m_index;
    std::vector<uint64_t> m_known;
};

}  // namespace

namespace {

constexpr size_t kFewCells = 16384;
constexpr size_t kFewColours = 65536;

// The picture's exact colours as cells of one colour each; empty when it has more than limit.
std::vector<CFineCell> GatherExactColours(const CDib& src, size_t limit)
{
    // Open addressing on the colour plus one (0 marks a free slot), at most half full.
    size_t capacity = 1;
    while (capacity < 2 * limit)
        capacity <<= 1;
    std::vector<uint32_t> keys(capacity, 0);
    std::vector<uint64_t> counts(capacity, 0);
    size_t distinct = 0;
    const int width = src.GetWidth(), height = src.GetHeight();
    const int step = src.GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src.GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step) {
            const uint32_t key = ((uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]) + 1;
            size_t slot = (key * 2654435761u) & (capacity - 1);
            while (keys[slot] != 0 && keys[slot] != key)
                slot = (slot + 1) & (capacity - 1);
            if (keys[slot] == 0) {
                if (++distinct > limit)
                    return {};
                keys[slot] = key;
            }
            ++counts[slot];
        }
    }
    std::vector<CFineCell> cells;
    cells.reserve(distinct);
    for (size_t slot = 0; slot < capacity; ++slot) {
        if (!keys[slot])
            continue;
        const uint32_t rgb = keys[slot] - 1;
        CFineCell c;
        c.count = counts[slot];
        c.red = c.count * (rgb >> 16);
        c.green = c.count * ((rgb >> 8) & 0xFF);
        c.blue = c.count * (rgb & 0xFF);
        c.mean = {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF), static_cast<uint8_t>(rgb >> 16), 0};
        cells.push_back(c);
    }
    return cells;
}

// Takes the trial palette and its assignment when they lower the error.
bool TakeIfLower(double trialError, double& error, std::vector<uint8_t>& entryOf, std::vector<uint8_t>& trialEntryOf,
                 const std::vector<RGBQUAD>& trial, RGBQUAD* palette)
{
    if (!(trialError < error))
        return false;
    error = trialError;
    entryOf.swap(trialEntryOf);
    std::copy(trial.begin(), trial.end(), palette);
    return true;
}

// Lloyd passes over the cells from the palette and its assignment, while they lower the error;
// answers the error of the palette left.
double Lloyd(const std::vector<CFineCell>& cells, RGBQUAD* palette, int n, std::vector<uint8_t>& entryOf, double error,
             int passes)
{
    std::vector<RGBQUAD> trial(palette, palette + n);
    std::vector<uint8_t> trialEntryOf(cells.size());
    for (int pass = 0; pass < passes; ++pass) {
        MoveToCentroids(cells, entryOf, trial.data(), n);
        trialEntryOf = entryOf;
        if (!TakeIfLower(AssignCells(cells, trial.data(), n, trialEntryOf, true), error, entryOf, trialEntryOf, trial,
                         palette))
            break;
    }
    return error;
}

// What each entry's cluster holds: its pixels, their squared error, and its costliest cell.
struct CClusters {
    std::vector<double> count, cost, worstCost;
    std::vector<size_t> worstCell;
};

CClusters MeasureClusters(const std::vector<CFineCell>& cells, const RGBQUAD* palette, int n,
                          const std::vector<uint8_t>& entryOf)
{
    const auto size = static_cast<size_t>(n);
    CClusters k{std::vector<double>(size, 0), std::vector<double>(size, 0), std::vector<double>(size, -1),
                std::vector<size_t>(size, 0)};
    for (size_t i = 0; i < cells.size(); ++i) {
        const CFineCell& c = cells[i];
        const size_t e = entryOf[i];
        const double count = static_cast<double>(c.count);
        const double dr = static_cast<double>(c.red) / count - palette[e].rgbRed;
        const double dg = static_cast<double>(c.green) / count - palette[e].rgbGreen;
        const double db = static_cast<double>(c.blue) / count - palette[e].rgbBlue;
        const double cost = count * (dr * dr + dg * dg + db * db);
        k.count[e] += count;
        k.cost[e] += cost;
        if (cost > k.worstCost[e]) {
            k.worstCost[e] = cost;
            k.worstCell[e] = i;
        }
    }
    return k;
}

// Entries 0..n-1 ordered by a measure, least first.
std::vector<int> EntriesBy(int n, const std::function<double(int)>& measure)
{
    std::vector<int> order(static_cast<size_t>(n));
    for (int e = 0; e < n; ++e)
        order[static_cast<size_t>(e)] = e;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return measure(a) < measure(b); });
    return order;
}

// Lloyd stops where no entry can move on its own; an entry that holds few pixels does more good
// splitting the cluster that costs most. Moves the least used entries to the costliest cell of the
// costliest clusters, one each, and keeps the move when the passes after it lower the error.
double Relocate(const std::vector<CFineCell>& cells, RGBQUAD* palette, int n, std::vector<uint8_t>& entryOf,
                double error, int rounds, int passes)
{
    const int movers = std::max(1, n / 32);
    for (int round = 0; round < rounds && n > movers * 2; ++round) {
        const CClusters k = MeasureClusters(cells, palette, n, entryOf);
        const std::vector<int> leastUsed = EntriesBy(n, [&](int e) { return k.count[static_cast<size_t>(e)]; });
        const std::vector<int> costliest = EntriesBy(n, [&](int e) { return -k.cost[static_cast<size_t>(e)]; });
        std::vector<RGBQUAD> trial(palette, palette + n);
        for (size_t m = 0; m < static_cast<size_t>(movers); ++m) {
            const CFineCell& c = cells[k.worstCell[static_cast<size_t>(costliest[m])]];
            trial[static_cast<size_t>(leastUsed[m])] =
                RoundedMean(static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue),
                            static_cast<double>(c.count));
        }
        std::vector<uint8_t> trialEntryOf = entryOf;
        double trialError = AssignCells(cells, trial.data(), n, trialEntryOf, true);
        trialError = Lloyd(cells, trial.data(), n, trialEntryOf, trialError, passes);
        if (!TakeIfLower(trialError, error, entryOf, trialEntryOf, trial, palette))
            break;
    }
    return error;
}

}  // namespace

bool RefinePalette(RGBQUAD* palette, int n, const CDib* src, int passes)
{
    if (!palette || n < 1 || n > 256 || !QuantizableSource(src))
        return false;
    std::vector<CFineCell> cells = GatherColours(*src);
    // A picture of few colours (a drawing, a poster, a scan of flat tints) is refined over its exact
    // colours: cells would merge colours that deserve entries of their own.
    if (cells.size() <= kFewCells)
        if (std::vector<CFineCell> exact = GatherExactColours(*src, kFewColours); !exact.empty())
            cells.swap(exact);
    std::vector<uint8_t> entryOf(cells.size());
    double error = AssignCells(cells, palette, n, entryOf, false);
    error = Lloyd(cells, palette, n, entryOf, error, passes);
    Relocate(cells, palette, n, entryOf, error, 8, 3);
    return true;
}

bool QuantizeDibFinely(CDib* dst, const CDib* src, int n)
{
    if (!dst || !QuantizableSource(src) || n < 1 || n > 256) {
        if (dst)
            dst->Destroy();
        return false;
    }
    RGBQUAD palette[256];
    if (!BuildPalette(palette, n, src) || !RefinePalette(palette, n, src, 8)) {
        dst->Destroy();
        return false;
    }
    if (!dst->Create(src->GetWidth(), src->GetHeight(), 8, n, palette))
        return false;
    {
        CExactMap map(palette, n);
        if (!map.Ready()) {
            dst->Destroy();
            return false;
        }
        MapPixels(*dst, *src, [&map](const uint8_t* p) { return map.Find(p); });
    }
    return true;
}

double PaletteError(const CDib* src, const RGBQUAD* palette, int n)
{
    if (!QuantizableSource(src) || !palette || n < 1 || n > 256)
        return -1;
    CExactMap map(palette, n);
    if (!map.Ready())
        return -1;
    double error = 0;
    const int width = src->GetWidth(), height = src->GetHeight();
    const int step = src->GetBitCount() / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src->GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step) {
            const RGBQUAD& q = palette[map.Find(p)];
            const double dr = q.rgbRed - p[2], dg = q.rgbGreen - p[1], db = q.rgbBlue - p[0];
            error += dr * dr + dg * dg + db * db;
        }
    }
    return error;
}
