#include "engine/shape.h"

#include <cstring>
#include <vector>

#include "codecs/thread_budget.h"
#include "codecs/rgb_rows.h"
#include "engine/request.h"
#include "image/bytes.h"
#include "image/dither.h"
#include "image/quantize.h"
#include "image/resample.h"
#include "io/failure.h"

bool Transfers::Stretch(CDib& to, const CDib& from) const
{
    return banded ? to.StretchFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0, from.GetWidth(), from.GetHeight())
                  : to.StretchFrom(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0, from.GetWidth(), from.GetHeight());
}

bool Transfers::Copy(CDib& to, const CDib& from) const
{
    return banded ? to.CopyFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0)
                  : to.CopyFrom(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0);
}

bool Transfers::Fit(CDib& to, const CDib& from) const
{
    return banded ? to.FitFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from)
                  : to.FitFrom(0, 0, to.GetWidth(), to.GetHeight(), from);
}

namespace {

// Paints a 24-bit picture all in one colour (0x00BBGGRR).
void FillBackground(CDib& s, uint32_t colour)
{
    for (int y = 0; y < s.GetHeight(); ++y)
        PaintPixels(s.GetRowPtr(y), s.GetWidth(), colour);
}

// An empty image in src's format (headers and colour table) at w x h.
bool CreateInFormatOf(CDib& out, const CDib& src, int w, int h)
{
    const int entries = DibTableEntries(src.GetBitCount());
    std::vector<uint8_t> info(kInfoHeaderSize + 4 * static_cast<size_t>(entries));
    std::memcpy(info.data(), src.GetInfoHeader(), info.size());
    PutLE32(info.data() + kBiWidth, static_cast<uint32_t>(w));
    PutLE32(info.data() + kBiHeight, static_cast<uint32_t>(h));
    // The full table is copied, so the colours-used field may stand as it is.
    return out.CreateFromHeader(src.GetFileHeader(), info.data());
}

bool Quantize(CDib& out, const CDib& src, const Transfers& t)
{
    return t.fine ? QuantizeDibFinely(&out, &src, 256) : QuantizeDib(&out, &src, 256, nullptr);
}

// An 8-bit copy of a 1- or 4-bit image, keeping its colours: the new table starts with exactly
// the entries the source's table holds (two at 1 bit; at 4 bits its colours-used count, or all
// sixteen), and the rest is the default table.
bool ExpandTo8Bits(CDib& out, const CDib& src, const Transfers& t)
{
    const int entries = DibTableEntries(src.GetBitCount());
    const int used = src.GetColorsUsed();
    const int count = src.GetBitCount() == 1 || used <= 0 || used > entries ? entries : used;
    return out.Create(src.GetWidth(), src.GetHeight(), 8, count, src.GetPalette()) && t.Copy(out, src);
}

// A 24-bit copy of the image.
bool WidenTo24(CDib& out, const CDib& src, const Transfers& t)
{
    return out.Create(src.GetWidth(), src.GetHeight(), 24, 0, nullptr) && t.Copy(out, src);
}

// The quantizer takes 24 and 32 bits; a 16-bit picture is widened to 24 first.
bool QuantizeDirect(CDib& out, const CDib& src, const Transfers& t)
{
    if (src.GetBitCount() != 16)
        return Quantize(out, src, t);
    CDib wide;
    return WidenTo24(wide, src, t) && Quantize(out, wide, t);
}

// A bilevel picture by error diffusion, from any depth.
bool Diffuse(CDib& out, const CDib& src, const Transfers& t)
{
    if (src.GetBitCount() == 24)
        return DiffuseToBilevel(out, src);
    CDib wide;
    return WidenTo24(wide, src, t) && DiffuseToBilevel(out, wide);
}

// 16 and 32 bits hold nothing that 24 cannot.
bool HoldsMoreThan24(const CDib& s) { return s.GetBitCount() == 16 || s.GetBitCount() == 32; }

// Brings the image to the target without changing its size: the image itself when it already
// is what the target asks, else a separate image made into `separate`. Null on failure.
const CDib* BringToTarget(ColourTarget target, const CDib& s, CDib& separate, const Transfers& t)
{
    const int depth = s.GetBitCount();
    bool made = true;
    switch (target) {
    case ColourTarget::AsIs: return &s;
    case ColourTarget::AsIsStorable:
        if (!HoldsMoreThan24(s))
            return &s;
        made = WidenTo24(separate, s, t);
        break;
    case ColourTarget::Bilevel:
        if (depth == 1)
            return &s;
        made = t.fine ? Diffuse(separate, s, t)
                      : separate.Create(s.GetWidth(), s.GetHeight(), 1, 0, nullptr) && t.Copy(separate, s);
        break;
    case ColourTarget::Indexed:
        if (depth == 8)
            return &s;
        made = depth < 8 ? ExpandTo8Bits(separate, s, t) : QuantizeDirect(separate, s, t);
        break;
    case ColourTarget::PackBitsAsIs:
        if (depth <= 8)
            return &s;
        made = QuantizeDirect(separate, s, t);
        break;
    case ColourTarget::FullColour:
        if (depth == 24)
            return &s;
        made = WidenTo24(separate, s, t);
        break;
    case ColourTarget::Refused: return nullptr;
    }
    return made ? &separate : nullptr;
}

// Draws the source at the target size in the form the target asks, by point sampling.
bool StretchToTarget(ColourTarget target, const CDib& s, CDib& o, int width, int height, const Transfers& t)
{
    switch (target) {
    case ColourTarget::AsIs: return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
    case ColourTarget::AsIsStorable:
        if (HoldsMoreThan24(s))
            return o.Create(width, height, 24, 0, nullptr) && t.Stretch(o, s);
        return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
    case ColourTarget::Bilevel: return o.Create(width, height, 1, 0, nullptr) && t.Stretch(o, s);
    case ColourTarget::Indexed:
    case ColourTarget::PackBitsAsIs: {
        if (s.GetBitCount() <= 8)
            return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
        CDib q;
        return QuantizeDirect(q, s, t) && CreateInFormatOf(o, q, width, height) && t.Stretch(o, q);
    }
    case ColourTarget::FullColour: return o.Create(width, height, 24, 0, nullptr) && t.Stretch(o, s);
    case ColourTarget::Refused: break;
    }
    return false;
}

// Filters the source into the rectangle (x, y, w, h) of a 24-bit picture.
bool ResampleSource(CDib& out, int x, int y, int w, int h, const CSource& src, const Transfers& t)
{
    const CDib* pixels = src.dib.get();
    CDib wide;
    if (pixels->GetBitCount() != 24) {
        if (!WidenTo24(wide, *pixels, t))
            return false;
        pixels = &wide;
    }
    const CResampleSource from{pixels, static_cast<double>(src.width) / src.picture.shrink,
                               static_cast<double>(src.height) / src.picture.shrink};
    return ResampleInto(out, x, y, w, h, from, kQualityKernel, PictureThreads());
}

// 5-5-5 pixels from 24-bit ones, each field rounded from its 8 bits.
void PackTo555(CDib& out, const CDib& wide)
{
    const auto field = [](uint8_t v) { return static_cast<unsigned>((v * 31 + 127) / 255); };
    for (int y = 0; y < wide.GetHeight(); ++y) {
        const uint8_t* in = wide.GetRowPtr(y);
        uint8_t* row = out.GetRowPtr(y);
        for (int x = 0; x < wide.GetWidth(); ++x, in += 3) {
            const unsigned v = field(in[0]) | (field(in[1]) << 5) | (field(in[2]) << 10);
            row[2 * x] = static_cast<uint8_t>(v);
            row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

// The filtered picture at the target size in the form the target makes of the source: full
// colour where it keeps full colour, the source's own table where it keeps that, else quantized
// or diffused anew.
bool ResampleToTarget(ColourTarget target, const CSource& src, CDib& o, int width, int height, const Transfers& t)
{
    const CDib& s = *src.dib;
    const int depth = s.GetBitCount();
    const bool full = target == ColourTarget::FullColour || (target == ColourTarget::AsIs && depth == 24) ||
                      (target == ColourTarget::AsIsStorable && depth > 8);
    if (full)
        return o.Create(width, height, 24, 0, nullptr) && ResampleSource(o, 0, 0, width, height, src, t);
    CDib filtered;
    if (!filtered.Create(width, height, 24, 0, nullptr) || !ResampleSource(filtered, 0, 0, width, height, src, t))
        return false;
    switch (target) {
    case ColourTarget::Bilevel: return DiffuseToBilevel(o, filtered);
    case ColourTarget::AsIs:
        if (depth == 16) {
            if (!CreateInFormatOf(o, s, width, height))
                return false;
            PackTo555(o, filtered);
            return true;
        }
        return CreateInFormatOf(o, s, width, height) && t.Copy(o, filtered);
    case ColourTarget::AsIsStorable:
    case ColourTarget::Indexed:
    case ColourTarget::PackBitsAsIs:
        if (depth <= 8)
            return CreateInFormatOf(o, s, width, height) && t.Copy(o, filtered);
        return Quantize(o, filtered, t);
    case ColourTarget::FullColour:
    case ColourTarget::Refused: break;
    }
    return false;
}

// A 24-bit canvas of the target size in the margin colour.
bool FillCanvas(CDib& canvas, const CResize& resize)
{
    if (!canvas.Create(resize.width, resize.height, 24, 0, nullptr))
        return false;
    FillBackground(canvas, resize.word & RESIZE_COLOR_MASK);
    return true;
}

// A canvas of the margin colour with the picture fitted and centred on it.
bool MakeMarginCanvas(CDib& canvas, const CSource& src, const CResize& resize, const Transfers& t)
{
    const int width = resize.width, height = resize.height;
    if (!FillCanvas(canvas, resize))
        return false;
    if (!t.fine)
        return t.Fit(canvas, *src.dib);
    // Placed as the plain fit places it, its size rounded, from the picture's size in the file.
    CFitRect fit = FittedSize(src.width, src.height, width, height, true);
    fit.x = width / 2 - fit.w / 2;
    fit.y = height / 2 - fit.h / 2;
    return fit.w < 1 || fit.h < 1 || ResampleSource(canvas, fit.x, fit.y, fit.w, fit.h, src, t);
}

}  // namespace

bool Bring(ColourTarget target, CDib& s, CShaped& out, const Transfers& t)
{
    const CDib* o = BringToTarget(target, s, out.separate, t);
    out.image = o == &out.separate ? &out.separate : o ? &s : nullptr;
    return out.image || RefuseConversion("the picture cannot be brought to the output's colours");
}

namespace {

// A picture that already fits the target size, at its own: alone, or centred on a canvas of the
// target size in the margin colour when the aspect ratio is kept with margins.
bool ShapeAtOwnSize(CSource& src, ColourTarget target, const CResize& resize, const Transfers& t, CShaped& out)
{
    CDib* picture = src.dib.get();
    if ((resize.word & RESIZE_MODE_MASK) != RESIZE_STRETCH && (resize.word & RESIZE_MARGIN_MASK) == RESIZE_MARGINS) {
        const int w = src.dib->GetWidth(), h = src.dib->GetHeight();
        if (!FillCanvas(out.made, resize) ||
            !out.made.CopyFrom((resize.width - w) / 2, (resize.height - h) / 2, w, h, *src.dib, 0, 0))
            return RefuseConversion("the picture cannot be made at that size");
        src.dib.reset();
        picture = &out.made;
    }
    return Bring(target, *picture, out, t);
}

}  // namespace

bool KeepsOwnSize(const CSource& src, const CResize& resize)
{
    return resize.shrinkOnly && src.width <= resize.width && src.height <= resize.height && src.picture.shrink == 1;
}

bool Shape(CSource& src, ColourTarget target, const CResize& resize, const Transfers& t, CShaped& out)
{
    if (KeepsOwnSize(src, resize))
        return ShapeAtOwnSize(src, target, resize, t, out);
    int width = resize.width, height = resize.height;
    uint32_t resizeWord = resize.word;

    if (resizeWord < RESIZE_MARGINS) {
        // Keep the aspect ratio by fitting the target size, then stretch to it. The products
        // are 64-bit: a wide source would overflow 32 bits.
        const CFitRect fit = FittedSize(src.width, src.height, width, height, t.fine);
        width = fit.w;
        height = fit.h;
        resizeWord = RESIZE_STRETCH;
    }

    if ((resizeWord & RESIZE_MODE_MASK) == RESIZE_STRETCH) {
        const bool made = t.fine ? ResampleToTarget(target, src, out.made, width, height, t)
                                 : StretchToTarget(target, *src.dib, out.made, width, height, t);
        if (!made)
            return RefuseConversion("the picture cannot be made at that size");
        src.dib.reset();
        out.image = &out.made;
        return true;
    }
    if (!MakeMarginCanvas(out.made, src, resize, t))
        return RefuseConversion("the picture cannot be made at that size");
    src.dib.reset();
    return Bring(target, out.made, out, t);
}

CSource AlphaSource(CSource& src)
{
    CSource alpha;
    if (!src.picture.alpha || !src.picture.alpha->GetBits())
        return alpha;
    alpha.picture.pixels = std::move(src.picture.alpha);
    alpha.width = src.width;
    alpha.height = src.height;
    return alpha;
}

// The size the picture is drawn at for a request: the target size when stretched, the fitted
// size when the aspect ratio is kept.
std::pair<int64_t, int64_t> DrawnSize(const CResize& resize, int64_t w0, int64_t h0)
{
    if ((resize.word & RESIZE_MODE_MASK) == RESIZE_STRETCH)
        return {resize.width, resize.height};
    const CFitRect fit = FitRect(0, 0, resize.width, resize.height, w0, h0);
    return {fit.w, fit.h};
}

// The largest shrink of a decoder's scaled decoding that leaves enough for the filter to do. The
// scaled transforms are block averages with little care for what lies across a block's edge:
// halving is nearly as good as the filter and cuts the pixels it filters by four, so it is taken
// when the filter still shrinks by 1.5 or more; a quarter and an eighth only when it still
// halves (measured on photographs against a Lanczos resize of the whole picture: the same PSNR
// at 720x588 JPEG, 0.3 dB less on average for 1024x768 PNG thumbnails, where decoding straight
// down to the drawn size costs up to 12 dB).
int ShrinkOnLoad(int64_t w0, int64_t h0, std::pair<int64_t, int64_t> drawn)
{
    for (const auto& [shrink, share] : {std::pair{8, 2.0}, std::pair{4, 2.0}, std::pair{2, 1.5}})
        if (static_cast<double>(w0) >= static_cast<double>(drawn.first) * shrink * share &&
            static_cast<double>(h0) >= static_cast<double>(drawn.second) * shrink * share)
            return shrink;
    return 1;
}

// The size a w0 x h0 picture is drawn at inside width x height with its aspect ratio kept: the
// short side truncated as it always was, or, in the high-quality mode, rounded to the nearest
// pixel as other programs make it (6000 x 4000 into 1024 x 768: 1024 x 683), and never below one.
CFitRect FittedSize(int64_t w0, int64_t h0, int width, int height, bool rounded)
{
    CFitRect fit{0, 0, width, height};
    if (w0 * height > h0 * width)
        fit.h = static_cast<int>(rounded ? std::max<int64_t>(1, (2 * h0 * width + w0) / (2 * w0)) : (h0 * width) / w0);
    else
        fit.w = static_cast<int>(rounded ? std::max<int64_t>(1, (2 * w0 * height + h0) / (2 * h0)) : (w0 * height) / h0);
    return fit;
}

