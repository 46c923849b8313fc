/*
 * Draws one image into another by first planning which source column and row each destination
 * pixel takes, then running a pixel loop compiled for that pair of depths. The plain transfers
 * check the source depth, settle the rectangles and end in Draw, which gets a DrawPlan from
 * PlanDraw and reaches the matching DrawRows through DrawFrom. The banded forms cut a large job
 * into strips and call the plain form for each, so a strip that fails leaves the earlier ones
 * drawn. The CDib members at the end pass their own image as the surface.
 */
#include "image/transfer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/dib.h"
#include "image/nearest_colour.h"

namespace {

// Depths that can be written from every source depth. 16 is missing because only the 16-bit to
// 16-bit copy writes it.
bool DrawableDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }
// Sources may also be 16 bits (5-5-5); a 16-bit destination takes only a 16-bit source.
bool SourceDepth(int bits) { return DrawableDepth(bits) || bits == 16; }

// A 5-5-5 pixel as blue, green, red, each field widened to 8 bits by repeating its top bits.
void Expand555(const uint8_t* p, uint8_t* bgr)
{
    // The low byte comes first; the top bit of the word belongs to no field and is dropped.
    const unsigned v = p[0] | (p[1] << 8);
    // Repeating the top bits makes the range reach both ends: 0 stays 0, 16 becomes 128 | 4 = 132
    // and 31 becomes 248 | 7 = 255.
    const auto widen = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    bgr[0] = widen(v & 31);
    bgr[1] = widen((v >> 5) & 31);
    bgr[2] = widen((v >> 10) & 31);
}

// What one call draws: destination columns x0.. and rows, each with the source column or row it
// samples (-1 where the sample falls outside the source).
struct DrawPlan {
    // The first destination column after clipping; cols[k] belongs to column x0 + k.
    int x0 = 0;
    std::vector<int32_t> cols;  // source column per destination column from x0
    std::vector<std::pair<int, int>> rows;  // (destination row, source row)
    // Lets DrawRows copy whole spans; a single -1 in cols rules that out.
    bool allColsInside = true;
};

// Source coordinate sampled by destination offset i of n drawn from sn source units at s0.
int Sample(int64_t i, int64_t n, int64_t s0, int64_t sn) { return static_cast<int>(s0 + ((2 * i + 1) * sn) / (2 * n)); }

// The image's size as its header says, but never more than its pixel buffer holds: a caller may
// rewrite the header's size for a while.
int64_t DrawableWidth(const CDib& dib)
{
    // A 24-bit image with a stride of 300 holds 300 * 8 / 24 = 100 columns, so a header that says
    // 120 is cut to 100. The bit count must not be zero here; callers check the depth first.
    return std::min<int64_t>(dib.GetWidth(), int64_t{dib.GetStride()} * 8 / dib.GetBitCount());
}
int64_t DrawableHeight(const CDib& dib)
{
    // The division counts whole rows only, so a partial row at the end of the buffer is never
    // drawn.
    return std::min<int64_t>(dib.GetHeight(), static_cast<int64_t>(dib.GetBitmapHandle()->Size()) / dib.GetStride());
}

// Clips against the destination here, once, so that the pixel loops need no bounds checks of their
// own.
DrawPlan PlanDraw(const CDib& dst, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    DrawPlan plan;
    const int64_t dstW = DrawableWidth(dst), dstH = DrawableHeight(dst);
    const int64_t srcW = DrawableWidth(src), srcH = DrawableHeight(src);
    // Offsets run over the unclipped rectangle, so clipping does not change the scale. With x =
    // -3, w = 10 and a destination 5 wide, i runs from 3 to 7 and x0 is 0.
    const int64_t i0 = std::max<int64_t>(0, -int64_t{x}), i1 = std::min<int64_t>(w, dstW - x);
    const int64_t j0 = std::max<int64_t>(0, -int64_t{y}), j1 = std::min<int64_t>(h, dstH - y);
    plan.x0 = static_cast<int>(x + i0);
    for (int64_t i = i0; i < i1; ++i) {
        // Ten source columns onto three give (1 * 10) / 6 = 1, 30 / 6 = 5 and 50 / 6 = 8. With
        // equal widths the formula gives i itself, so an unscaled transfer is an exact copy.
        const int c = Sample(i, w, sx, sw);
        const bool inside = c >= 0 && c < srcW;
        plan.allColsInside &= inside;
        // Columns outside the source keep their place as -1, since the position in cols stands for
        // the destination column. Rows carry their destination number and can simply be left out.
        plan.cols.push_back(inside ? c : -1);
    }
    for (int64_t j = j0; j < j1; ++j) {
        const int r = Sample(j, h, sy, sh);
        if (r >= 0 && r < srcH)
            plan.rows.emplace_back(static_cast<int>(y + j), r);
    }
    return plan;
}

// Per-call colour conversion of an indexed source: its table entries as destination indices or
// as blue, green, red.
struct IndexMap {
    // Filled only when the destination has a colour table; otherwise DrawRows reads bgr instead.
    uint8_t index[256];
    uint8_t bgr[256][3];
};

// Converts each table entry once, so an indexed source costs at most 256 nearest-colour searches
// per call instead of one per pixel.
void BuildIndexMap(IndexMap& map, const CDib& src, const CDib& dst)
{
    const int srcEntries = DibTableEntries(src.GetBitCount());
    const int dstEntries = DibTableEntries(dst.GetBitCount());
    const RGBQUAD* s = src.GetPalette();
    const RGBQUAD* d = dst.GetPalette();
    // Tables of different length never count as equal, even when the shorter one matches the start
    // of the longer.
    bool sameTable = srcEntries == dstEntries;
    for (int i = 0; sameTable && i < srcEntries; ++i)
        sameTable = s[i].rgbRed == d[i].rgbRed && s[i].rgbGreen == d[i].rgbGreen && s[i].rgbBlue == d[i].rgbBlue;
    for (int i = 0; i < srcEntries; ++i) {
        map.bgr[i][0] = s[i].rgbBlue;
        map.bgr[i][1] = s[i].rgbGreen;
        map.bgr[i][2] = s[i].rgbRed;
        if (dstEntries) {
            // Equal tables keep every index, so a table that repeats a colour stays as it is.
            map.index[i] = static_cast<uint8_t>(
                sameTable ? i : CNearestColour::FindByScan(d, dstEntries, s[i].rgbRed, s[i].rgbGreen, s[i].rgbBlue));
        }
    }
}

// Reads one pixel's table index; the leftmost pixel sits in the highest bits. For 1 bit, x = 10 is
// byte 1 shifted right by 5; for 4 bits, x = 3 is the low half of byte 1.
template <int Bits> int SourceIndex(const uint8_t* row, int x)
{
    if constexpr (Bits == 1)
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    else if constexpr (Bits == 4)
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    else
        return row[x];
}

// Below 8 bits the byte is shared with neighbouring pixels, so only this pixel's bits are
// replaced. The index must fit the depth: at 4 bits a larger one would spill into the neighbour.
template <int Bits> void PutIndex(uint8_t* row, int x, int index)
{
    if constexpr (Bits == 1) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~mask) | (index ? mask : 0));
    } else if constexpr (Bits == 4) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | index) : static_cast<uint8_t>((b & 0x0F) | (index << 4));
    } else {
        row[x] = static_cast<uint8_t>(index);
    }
}

template <int Bits> void PutBgr(uint8_t* row, int x, const uint8_t* bgr)
{
    uint8_t* p = row + static_cast<ptrdiff_t>(x) * (Bits / 8);
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
    if constexpr (Bits == 32)
        p[3] = 0;
}

// The inner loop for one pair of depths. The depth tests are if constexpr, so they are settled at
// compile time and cost nothing per pixel.
template <int SrcBits, int DstBits> void DrawRows(CDib& dst, const CDib& src, const DrawPlan& plan)
{
    IndexMap map;
    if constexpr (SrcBits <= 8)
        BuildIndexMap(map, src, dst);
    // Only direct colours going into a table need the nearest-entry search.
    std::optional<CNearestColour> nearest;
    if constexpr (SrcBits > 8 && DstBits <= 8)
        nearest.emplace(dst.GetPalette(), DibTableEntries(DstBits));

    const int n = static_cast<int>(plan.cols.size());
    const int32_t* cols = plan.cols.data();
    // A row that samples the same source row as the one above is a copy of it, where the
    // destination's pixels are whole bytes.
    const bool copyRepeats = DstBits >= 8 && plan.allColsInside;
    // The copy also needs every column to be inside the source: a skipped column keeps what the
    // destination already had there, and a copied span would overwrite it with the row above.
    // Below 8 bits both span values are meaningless, but copyRepeats is then false and they go
    // unused.
    const size_t spanOffset = static_cast<size_t>(plan.x0) * (DstBits / 8);
    const size_t spanBytes = static_cast<size_t>(n) * (DstBits / 8);
    const uint8_t* previous = nullptr;
    // Planned source rows are never negative, so the first row cannot match and previous is set
    // before it is read.
    int previousSource = -1;

    for (const auto& [dy, sy] : plan.rows) {
        uint8_t* d = dst.GetRowPtr(dy);
        // When enlarging, neighbouring rows often share a source row. previous stays at the row
        // that was really drawn, which holds the same span as its copies.
        if (copyRepeats && sy == previousSource) {
            std::memcpy(d + spanOffset, previous + spanOffset, spanBytes);
            continue;
        }
        const uint8_t* s = src.GetRowPtr(sy);
        for (int k = 0; k < n; ++k) {
            const int sc = cols[k];
            if (sc < 0)
                continue;
            const int dx = plan.x0 + k;
            if constexpr (SrcBits <= 8) {
                const int index = SourceIndex<SrcBits>(s, sc);
                if constexpr (DstBits <= 8)
                    PutIndex<DstBits>(d, dx, map.index[index]);
                else
                    PutBgr<DstBits>(d, dx, map.bgr[index]);
            } else if constexpr (SrcBits == 16) {
                const uint8_t* p = s + static_cast<ptrdiff_t>(sc) * 2;
                if constexpr (DstBits == 16) {
                    // Both bytes are copied as they are, so the bit outside the three fields
                    // survives too.
                    d[2 * dx] = p[0];
                    d[2 * dx + 1] = p[1];
                } else {
                    uint8_t bgr[3];
                    Expand555(p, bgr);
                    if constexpr (DstBits <= 8)
                        PutIndex<DstBits>(d, dx, nearest->Find(bgr[2], bgr[1], bgr[0]));
                    else
                        PutBgr<DstBits>(d, dx, bgr);
                }
            } else {
                const uint8_t* p = s + static_cast<ptrdiff_t>(sc) * (SrcBits / 8);
                if constexpr (DstBits <= 8)
                    PutIndex<DstBits>(d, dx, nearest->Find(p[2], p[1], p[0]));
                else
                    PutBgr<DstBits>(d, dx, p);
            }
        }
        // Recorded only after a full draw, never after a copy.
        previous = d;
        previousSource = sy;
    }
}

template <int SrcBits> void DrawFrom(CDib& dst, const CDib& src, const DrawPlan& plan)
{
    switch (dst.GetBitCount()) {
    case 1: DrawRows<SrcBits, 1>(dst, src, plan); break;
    case 4: DrawRows<SrcBits, 4>(dst, src, plan); break;
    case 8: DrawRows<SrcBits, 8>(dst, src, plan); break;
    // Other sources have no 16-bit writer; Draw refuses that pair before it gets here, so nothing
    // is silently left undrawn.
    case 16:
        if constexpr (SrcBits == 16)
            DrawRows<16, 16>(dst, src, plan);
        break;
    case 24: DrawRows<SrcBits, 24>(dst, src, plan); break;
    case 32: DrawRows<SrcBits, 32>(dst, src, plan); break;
    default: break;
    }
}

// Point-samples the source rectangle onto the destination rectangle. An empty rectangle draws
// nothing and succeeds; a destination that cannot be drawn on fails.
bool Draw(CDib& dst, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    const int dstBits = dst.GetBitCount();
    // Must come before PlanDraw, which divides by the stride and bit count and reads the buffer's
    // size.
    if (!dst.GetBits() || !src.GetBits() || !(DrawableDepth(dstBits) || (dstBits == 16 && src.GetBitCount() == 16)))
        return false;
    // Sample divides by w and h, so empty or negative sizes have to leave here. ClipToSource can
    // produce them when the origin lies past the source's edge.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return true;
    const DrawPlan plan = PlanDraw(dst, x, y, w, h, src, sx, sy, sw, sh);
    // The rectangle lies wholly outside the destination, or no row falls inside the source.
    if (plan.cols.empty() || plan.rows.empty())
        return true;
    switch (src.GetBitCount()) {
    case 1: DrawFrom<1>(dst, src, plan); break;
    case 4: DrawFrom<4>(dst, src, plan); break;
    case 8: DrawFrom<8>(dst, src, plan); break;
    case 16: DrawFrom<16>(dst, src, plan); break;
    case 24: DrawFrom<24>(dst, src, plan); break;
    case 32: DrawFrom<32>(dst, src, plan); break;
    default: return false;
    }
    return true;
}

// A negative source origin moves the destination instead, then the rectangle is clipped to the
// source's right and bottom edges.
void ClipToSource(int& x, int& y, int& w, int& h, const CDib& src, int& sx, int& sy)
{
    if (sx < 0) {
        x -= sx;
        w -= sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h -= sy;
        sy = 0;
    }
    // The sum is taken in 64 bits because a large w could overflow an int. An origin beyond the
    // edge leaves w negative, which callers treat as empty.
    if (int64_t{sx} + w >= src.GetWidth())
        w = src.GetWidth() - sx;
    if (int64_t{sy} + h >= src.GetHeight())
        h = src.GetHeight() - sy;
}

}  // namespace

CFitRect FitRect(int x, int y, int w, int h, int64_t srcWidth, int64_t srcHeight)
{
    const int64_t e = srcWidth, f = srcHeight;
    // Compares the two aspect ratios by cross-multiplying, without rounding. A 200 x 100 picture
    // in a 100 x 100 box gives 10000 < 20000, so the width is filled, the height is 100 * 100 /
    // 200 = 50 and the top lies at y + 50 - 25.
    if (int64_t{w} * f < int64_t{h} * e) {
        const int g = static_cast<int>((int64_t{w} * f) / e);
        return {x, y + (h / 2) - (g / 2), w, g};
    }
    // The picture is as narrow as the box or narrower, so the height is filled and the width
    // follows. Rounding down can make a very thin picture 0 wide.
    const int e2 = static_cast<int>((int64_t{h} * e) / f);
    return {x + (w / 2) - (e2 / 2), y, e2, h};
}

bool TransferDib(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy)
{
    if (!SourceDepth(src.GetBitCount()))
        return false;
    ClipToSource(x, y, w, h, src, sx, sy);
    return Draw(surface, x, y, w, h, src, sx, sy, w, h);
}

bool StretchDib(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    // Equal sizes need no scaling and take the path that clips to the source.
    if (w == sw && h == sh)
        return TransferDib(surface, x, y, w, h, src, sx, sy);
    if (!SourceDepth(src.GetBitCount()))
        return false;
    // No clipping to the source here: that would change the scale. PlanDraw drops the samples that
    // fall outside.
    return Draw(surface, x, y, w, h, src, sx, sy, sw, sh);
}

bool FitDib(CDib& surface, int x, int y, int w, int h, const CDib& src)
{
    if (!SourceDepth(src.GetBitCount()))
        return false;
    const CFitRect fit = FitRect(x, y, w, h, src.GetWidth(), src.GetHeight());
    return StretchDib(surface, fit.x, fit.y, fit.w, fit.h, src, 0, 0, src.GetWidth(), src.GetHeight());
}

std::vector<CBand> PlanTransferBands(int h, int64_t rowBytes)
{
    std::vector<CBand> bands;
    // At least one row per band, even if that row alone exceeds the limit. Rows of 3000 bytes give
    // 131072 / 3000 = 43, so 100 rows become bands of 43, 43 and 14. h must be at least 1 and
    // rowBytes above 0.
    const int band = static_cast<int>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, h));
    for (int r = 0; r < h; r += band)
        bands.push_back({r, std::min(band, h - r), r, std::min(band, h - r)});
    return bands;
}

std::vector<CBand> PlanStretchBands(int h, int sh, int64_t srcRowBytes)
{
    std::vector<CBand> bands;
    const int64_t band = std::clamp<int64_t>(kBandBytes / srcRowBytes, 1, sh);
    for (int64_t k = 0; k * band < sh; ++k) {
        const int64_t t = k * band;
        // Each band starts where the one before ends, rounded down alike. With 100 source rows in
        // bands of 43 onto 50 rows, the tops are 0, 21 and 43 and the heights 21, 22 and 7.
        const int64_t top = (k * band * h) / sh;
        const int64_t next = t + band < sh ? ((k + 1) * band * h) / sh : h;
        // A strong shrink can give a band no row of its own; it then still draws one, which a
        // later band may overwrite. Bands are sampled separately, so rows can differ from a single
        // draw: 3 source rows in one-row bands onto 4 give 0, 1, 2, 2 instead of 0, 1, 1, 2.
        bands.push_back({static_cast<int>(top), static_cast<int>(std::max<int64_t>(1, next - top)), static_cast<int>(t),
                         static_cast<int>(std::min(band, sh - t))});
    }
    return bands;
}

bool TransferDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy)
{
    if (!SourceDepth(src.GetBitCount()))
        return false;
    ClipToSource(x, y, w, h, src, sx, sy);
    // An empty result fails here, while TransferDib counts it as success. It also keeps
    // PlanTransferBands from getting a height below 1.
    if (w < 1 || h < 1)
        return false;
    const int64_t rowBytes = DibStride(w, src.GetBitCount());
    if (h * rowBytes <= kBandBytes)
        return TransferDib(surface, x, y, w, h, src, sx, sy);
    // The rectangle is already clipped, so the clipping inside each TransferDib call changes
    // nothing.
    for (const CBand& b : PlanTransferBands(h, rowBytes)) {
        if (!TransferDib(surface, x, y + b.destTop, w, b.destRows, src, sx, sy + b.srcTop))
            return false;
    }
    return true;
}

bool StretchDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    if (w == sw && h == sh)
        return TransferDibBanded(surface, x, y, w, h, src, sx, sy);
    if (!SourceDepth(src.GetBitCount()) || w < 1 || h < 1 || sw < 1 || sh < 1)
        return false;
    const int64_t srcRowBytes = DibStride(sw, src.GetBitCount());
    if (h * srcRowBytes <= kBandBytes)
        return StretchDib(surface, x, y, w, h, src, sx, sy, sw, sh);
    // A band whose rows happen to match in size and number goes through TransferDib inside
    // StretchDib.
    for (const CBand& b : PlanStretchBands(h, sh, srcRowBytes)) {
        if (!StretchDib(surface, x, y + b.destTop, w, b.destRows, src, sx, sy + b.srcTop, sw, b.srcRows))
            return false;
    }
    return true;
}

bool FitDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src)
{
    if (!SourceDepth(src.GetBitCount()))
        return false;
    // A fit rounded down to no width or height draws nothing: FitDib reports success for it, this
    // banded form failure.
    const CFitRect fit = FitRect(x, y, w, h, src.GetWidth(), src.GetHeight());
    return StretchDibBanded(surface, fit.x, fit.y, fit.w, fit.h, src, 0, 0, src.GetWidth(), src.GetHeight());
}

// Like the other members below, answers false without a pixel buffer before any rectangle is
// worked out.
bool CDib::CopyFrom(int x, int y, int w, int h, const CDib& src, int sx, int sy)
{
    return GetBits() && TransferDib(*this, x, y, w, h, src, sx, sy);
}
bool CDib::CopyFromBanded(int x, int y, int w, int h, const CDib& src, int sx, int sy)
{
    return GetBits() && TransferDibBanded(*this, x, y, w, h, src, sx, sy);
}
bool CDib::StretchFrom(int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    return GetBits() && StretchDib(*this, x, y, w, h, src, sx, sy, sw, sh);
}
bool CDib::StretchFromBanded(int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh)
{
    return GetBits() && StretchDibBanded(*this, x, y, w, h, src, sx, sy, sw, sh);
}
bool CDib::FitFrom(int x, int y, int w, int h, const CDib& src) { return GetBits() && FitDib(*this, x, y, w, h, src); }
bool CDib::FitFromBanded(int x, int y, int w, int h, const CDib& src)
{
    return GetBits() && FitDibBanded(*this, x, y, w, h, src);
}
