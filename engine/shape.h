#pragma once
// Shaping a picture for its output: drawn at the size asked (stretched, fitted, on a margin, or
// kept at its own), by point sampling or, in the high-quality mode, by filter, and brought to the
// colours the output kind takes (full colour, a table, bilevel).

#include <cstdint>
#include <memory>
#include <utility>

#include "codecs/format.h"
#include "image/dib.h"
#include "image/transfer.h"

// The transfers a conversion uses, chosen once from the platform family, and whether it is in
// the high-quality mode.
struct Transfers {
    bool banded;
    bool fine = false;
    bool Stretch(CDib& to, const CDib& from) const;
    bool Copy(CDib& to, const CDib& from) const;
    bool Fit(CDib& to, const CDib& from) const;
};

// A size a conversion is asked for: the resize word (mode, margins and their colour), the size,
// and whether a picture that already fits keeps its own.
struct CResize {
    uint32_t word = 0;
    int width = 0, height = 0;
    bool shrinkOnly = false;
};

// A source as the conversion holds it: its picture with what travels with it, and the picture's
// size, upright. In the high-quality resize a JPEG file may be decoded shrunk, so the image can
// be smaller than the picture; its pixels then stand for shrink x shrink of the picture's.
struct CSource {
    CSourcePicture picture;
    std::unique_ptr<CDib>& dib = picture.pixels;
    int64_t width = 0, height = 0;
};

// Where a shaped picture is: an image the shaping made, or the source's own when it already was
// what the target asks.
struct CShaped {
    CDib made, separate;
    CDib* image = nullptr;
};

// Brings s to the target without changing its size, keeping track of which image is the result;
// false with the reason noted.
bool Bring(ColourTarget target, CDib& s, CShaped& out, const Transfers& t);
// Whether the request leaves the picture at its own size.
bool KeepsOwnSize(const CSource& src, const CResize& resize);
// The source drawn at the request's size in the form the target asks; the source's image is let
// go once it is drawn. False with the reason noted.
bool Shape(CSource& src, ColourTarget target, const CResize& resize, const Transfers& t, CShaped& out);
// The source's alpha plane as a source of its own, of the same size, to be shaped as its picture
// is; an empty source when the picture is opaque.
CSource AlphaSource(CSource& src);

// The size the picture is drawn at for a request: the target size when stretched, the fitted
// size when the aspect ratio is kept.
std::pair<int64_t, int64_t> DrawnSize(const CResize& resize, int64_t w0, int64_t h0);
// The largest shrink (1, 2, 4 or 8) of a decoder's scaled decoding that leaves enough for the
// filter to do, for a w0 x h0 picture drawn at that size.
int ShrinkOnLoad(int64_t w0, int64_t h0, std::pair<int64_t, int64_t> drawn);
// The size a w0 x h0 picture is drawn at inside width x height with its aspect ratio kept: the
// short side truncated as it always was, or, in the high-quality mode, rounded to the nearest
// pixel as other programs make it (6000 x 4000 into 1024 x 768: 1024 x 683), and never below one.
CFitRect FittedSize(int64_t w0, int64_t h0, int width, int height, bool rounded);
