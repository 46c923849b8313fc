#pragma once
// Pixel transfers: the software raster that draws one image into another. Every transfer point
// samples (destination column x of a w-wide rectangle drawn from sw source columns starting at
// sx takes source column sx + ((2x + 1) * sw) div (2w); rows likewise), converts colours (into an
// indexed destination the nearest table entry by squared distance, lowest index on a tie), and
// drops pixels that fall outside the destination. Sources of 1, 4, 8, 16 (5-5-5, each field
// widened to 8 bits by repeating its top bits), 24 and 32 bits; any other depth is refused with
// false. A 16-bit destination takes only a 16-bit source, whose pixels it copies.

#include <cstdint>
#include <vector>

class CDib;

// The band limit of the banded transfers: bytes of packed source rows per single transfer.
constexpr int64_t kBandBytes = 0x20000;

// The rectangle inside (x, y, w, h) that a srcWidth x srcHeight picture fills when fitted whole
// and centred, keeping its aspect ratio (what FitDib draws into).
struct CFitRect {
    int x, y, w, h;
};
CFitRect FitRect(int x, int y, int w, int h, int64_t srcWidth, int64_t srcHeight);

bool TransferDib(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy);
bool StretchDib(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh);
bool FitDib(CDib& surface, int x, int y, int w, int h, const CDib& src);
bool TransferDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy);
bool StretchDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh);
bool FitDibBanded(CDib& surface, int x, int y, int w, int h, const CDib& src);

// One band of a banded transfer: destination rows and the source rows drawn into them, both
// counted from the top of their rectangles.
struct CBand {
    int destTop, destRows, srcTop, srcRows;
};
// Bands of at most kBandBytes of h rows of rowBytes each.
std::vector<CBand> PlanTransferBands(int h, int64_t rowBytes);
// Bands of source rows (at most kBandBytes each) of an sh-row source scaled onto h rows; their
// destination rows cover all h rows.
std::vector<CBand> PlanStretchBands(int h, int sh, int64_t srcRowBytes);
