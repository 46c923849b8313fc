#include "engine/pipeline.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/frames.h"
#include "codecs/picture_threads.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "engine/formats.h"
#include "engine/load.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "image/alpha.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "image/dither.h"
#include "image/orient.h"
#include "image/quantize.h"
#include "image/resample.h"
#include "image/transfer.h"
#include "io/failure.h"
#include "io/file.h"
#include "io/output_file.h"

namespace {

// The transfers a call uses, chosen once from the platform family, and whether it is in the
// high-quality mode.
struct Transfers {
    bool banded;
    bool fine = false;
    bool Stretch(CDib& to, const CDib& from) const
    {
        return banded
            ? to.StretchFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0, from.GetWidth(), from.GetHeight())
            : to.StretchFrom(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0, from.GetWidth(), from.GetHeight());
    }
    bool Copy(CDib& to, const CDib& from) const
    {
        return banded ? to.CopyFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0)
                      : to.CopyFrom(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0);
    }
    bool Fit(CDib& to, const CDib& from) const
    {
        return banded ? to.FitFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from)
                      : to.FitFrom(0, 0, to.GetWidth(), to.GetHeight(), from);
    }
};

// Paints a 24-bit picture all in one colour (0x00BBGGRR).
void FillBackground(CDib& s, uint32_t colour)
{
    for (int y = 0; y < s.GetHeight(); ++y)
        PaintPixels(s.GetRowPtr(y), s.GetWidth(), colour);
}

// What the readers are told of a run: the colour under transparent pixels, and whether profiles
// are read at all.
// How many pages the source of this thread's conversion holds, as its reader found them reading
// its first page.
thread_local int t_sourcePages = 1;

void NoteSourcePages(const CSourcePicture& picture, const CConvertMode& mode)
{
    if (!mode.addsPage && mode.pages == kPagesAuto)
        t_sourcePages = std::max(1, picture.pages);
}

CReadRequest ReadRequestOf(const CConvertMode& mode)
{
    return {.background = mode.background,
            .readsProfiles = mode.colourProfile != kProfileIgnore,
            .hdr = mode.hdr,
            .page = mode.page};
}

bool Refused(const char* why)
{
    NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
    return false;
}

// Reads the source through the probe's one open file: its picture, with what travels with it.
bool LoadSource(CSourcePicture& picture, const CSourceProbe& probe, const CReadRequest& request)
{
    return ReadSource(probe, request, picture) == ReadVerdict::Read;
}

// A picture described by a colour profile other than sRGB is brought to sRGB, unless the run
// ignores profiles or keeps them for an output that can carry one; the source's metadata goes
// along when the run keeps it. embedded gathers what the output is to carry.
void PrepareEmbedded(CDib& pixels, const CSourcePicture& picture, const CConvertMode& mode, const COutputKind& kind,
                     CEmbedded& embedded)
{
    embedded.sourceChroma = picture.chroma;
    if (mode.metadata != kMetadataStrip && kind.embeds) {
        embedded.metadata = picture.metadata;
        TakeExifResolution(embedded.metadata);
        embedded.turnedUpright = (mode.autoOrient && picture.orientation > 1) || picture.turnedByDecoder;
        embedded.withoutLocation = mode.metadata == kMetadataNoLocation;
    }
    if (mode.colourProfile == kProfileIgnore || picture.icc.empty())
        return;
    if (!IsSoundProfile(picture.icc)) {
        NoteWarning(kDamagedProfile);
        return;
    }
    // Kept, a profile goes with the pixels whatever it describes, sRGB's own too.
    if (mode.colourProfile == kProfileKeep && kind.embeds) {
        embedded.icc = picture.icc;
        return;
    }
    if (IsSrgbProfile(picture.icc))
        return;
    // A profile lcms2 cannot use leaves the pixels as they are, as before profiles were read.
    ConvertToSrgb(pixels, picture.icc);
}

// Writes the image as the request's kind, carrying what embedded holds and, for a kind that
// keeps it, the picture's alpha plane.
int Write(const CKindOfFormat& kind, const CDib& image, IWriteTarget& out, uint32_t formatCode,
          const CConvertMode& mode, const CEmbedded& embedded, const CDib* alpha = nullptr, CDib* spent = nullptr)
{
    const bool carries = !embedded.icc.empty() || !embedded.metadata.Empty();
    const CWriteRequest request{.formatCode = formatCode,
                                .highQuality = mode.highQuality,
                                .kept = carries ? &embedded : nullptr,
                                .values = &mode.formatValues,
                                .sourceChroma = embedded.sourceChroma,
                                .alpha = alpha,
                                .spent = spent,
                                .addsPage = mode.addsPage};
    return kind.format->write(image, out, request);
}

// Whether the output keeps a source's transparency: a kind that can carry it, for a picture in
// full colour, by the run's rule (its format's own habit, unless told to keep or flatten).
bool KeepsAlpha(const CKindOfFormat& kind, uint32_t formatCode, const CConvertMode& mode)
{
    const ColourTarget target = TargetOf(*kind.kind, formatCode);
    const bool fullColour =
        target == ColourTarget::FullColour || target == ColourTarget::AsIs || target == ColourTarget::AsIsStorable;
    if (!kind.kind->carriesAlpha || !fullColour || AppendsPage(kind, formatCode))
        return false;
    return mode.alpha == kAlphaKeep || (mode.alpha == kAlphaAuto && kind.format->alphaByDefault);
}

// Replaces the picture by its upright form; orientation 1 (or an unknown one) leaves it.
bool TurnUpright(std::unique_ptr<CDib>& picture, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return true;
    auto upright = std::make_unique<CDib>();
    if (!OrientDib(*upright, *picture, orientation)) {
        NoteFailure(FailureStage::Convert, FailureKind::Refused, "the picture cannot be turned upright");
        return false;
    }
    picture = std::move(upright);
    return true;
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

// A source as the conversion holds it: its picture with what travels with it, and the picture's
// size, upright. In the high-quality resize a JPEG file may be decoded shrunk, so the image can
// be smaller than the picture; its pixels then stand for shrink x shrink of the picture's.
struct CSource {
    CSourcePicture picture;
    std::unique_ptr<CDib>& dib = picture.pixels;
    int64_t width = 0, height = 0;
};

// The size the picture is drawn at for a request: the target size when stretched, the fitted
// size when the aspect ratio is kept.
std::pair<int64_t, int64_t> DrawnSize(uint32_t resizeWord, int width, int height, int64_t w0, int64_t h0)
{
    if ((resizeWord & RESIZE_MODE_MASK) == RESIZE_STRETCH)
        return {width, height};
    const CFitRect fit = FitRect(0, 0, width, height, w0, h0);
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

// The orientation a run turns a picture by.
int OrientationOf(const CSourcePicture& picture, const CConvertMode& mode)
{
    return mode.autoOrient ? picture.orientation : 1;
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

// Reads the source, a JPEG file shrunk while it is decoded when the high-quality resize asks for
// it (the header's size and the shrunk picture from one reading), and turns it upright.
bool LoadForResize(CSource& src, const CSourceProbe& probe, uint32_t resizeWord, int width, int height,
                   const CConvertMode& mode, bool keepsAlpha, ColourTarget target)
{
    int64_t w0 = 0, h0 = 0;  // the picture's size in the file, upright
    CReadRequest request = ReadRequestOf(mode);
    request.keepsAlpha = keepsAlpha;
    // Point sampling into full colour takes one stored row for each row it makes: a reader that
    // can keeps just those, so a large photo never has to be held whole. Not where the picture
    // is turned first, shown on a margin, or kept at its own size.
    const bool fullColour = target == ColourTarget::FullColour || target == ColourTarget::AsIs ||
                            target == ColourTarget::AsIsStorable;
    const bool stretched = (resizeWord & RESIZE_MODE_MASK) == RESIZE_STRETCH;
    if (!mode.highQuality && fullColour && !keepsAlpha && (stretched || resizeWord < RESIZE_MARGINS))
        request.pickRows = [&](int w, int h) {
            std::vector<int> rows;
            if (OrientationOf(src.picture, mode) != 1 || (mode.shrinkOnly && w <= width && h <= height))
                return rows;
            const int drawn = stretched ? height : FittedSize(w, h, width, height, false).h;
            for (int64_t y = 0; y < drawn; ++y)
                rows.push_back(static_cast<int>(((2 * y + 1) * h) / (2 * int64_t{drawn})));
            h0 = h;
            return rows;
        };
    if (mode.highQuality)
        request.shrinkFor = [&](int w, int h) {
            w0 = w;
            h0 = h;
            if (OrientationTurns(OrientationOf(src.picture, mode)))
                std::swap(w0, h0);
            return ShrinkOnLoad(w0, h0, DrawnSize(resizeWord, width, height, w0, h0));
        };
    if (!LoadSource(src.picture, probe, request) || !TurnUpright(src.dib, OrientationOf(src.picture, mode)) ||
        (src.picture.alpha && src.picture.alpha->GetBits() &&
         !TurnUpright(src.picture.alpha, OrientationOf(src.picture, mode))))
        return false;
    src.width = src.picture.shrink > 1 ? w0 : src.dib->GetWidth();
    src.height = src.picture.shrink > 1 || src.picture.rowsPicked ? h0 : src.dib->GetHeight();
    return true;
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
bool FillCanvas(CDib& canvas, uint32_t resizeWord, int width, int height)
{
    if (!canvas.Create(width, height, 24, 0, nullptr))
        return false;
    FillBackground(canvas, resizeWord & RESIZE_COLOR_MASK);
    return true;
}

// A canvas of the margin colour with the picture fitted and centred on it.
bool MakeMarginCanvas(CDib& canvas, const CSource& src, uint32_t resizeWord, int width, int height,
                      const Transfers& t)
{
    if (!FillCanvas(canvas, resizeWord, width, height))
        return false;
    if (!t.fine)
        return t.Fit(canvas, *src.dib);
    // Placed as the plain fit places it, its size rounded, from the picture's size in the file.
    CFitRect fit = FittedSize(src.width, src.height, width, height, true);
    fit.x = width / 2 - fit.w / 2;
    fit.y = height / 2 - fit.h / 2;
    return fit.w < 1 || fit.h < 1 || ResampleSource(canvas, fit.x, fit.y, fit.w, fit.h, src, t);
}

int RefuseRequest(const char* why)
{
    NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
    return 0;
}

// Where a shaped picture is: an image the shaping made, or the source's own when it already was
// what the target asks.
struct CShaped {
    CDib made, separate;
    CDib* image = nullptr;
};

// Brings s to the target as BringToTarget does, keeping track of which image is the result.
bool Bring(ColourTarget target, CDib& s, CShaped& out, const Transfers& t)
{
    const CDib* o = BringToTarget(target, s, out.separate, t);
    out.image = o == &out.separate ? &out.separate : o ? &s : nullptr;
    return out.image || Refused("the picture cannot be brought to the output's colours");
}

// A picture that already fits the target size, at its own: alone, or centred on a canvas of the
// target size in the margin colour when the aspect ratio is kept with margins.
bool ShapeAtOwnSize(CSource& src, ColourTarget target, uint32_t resizeWord, int width, int height,
                    const Transfers& t, CShaped& out)
{
    CDib* picture = src.dib.get();
    if ((resizeWord & RESIZE_MODE_MASK) != RESIZE_STRETCH && (resizeWord & RESIZE_MARGIN_MASK) == RESIZE_MARGINS) {
        const int w = src.dib->GetWidth(), h = src.dib->GetHeight();
        if (!FillCanvas(out.made, resizeWord, width, height) ||
            !out.made.CopyFrom((width - w) / 2, (height - h) / 2, w, h, *src.dib, 0, 0))
            return Refused("the picture cannot be made at that size");
        src.dib.reset();
        picture = &out.made;
    }
    return Bring(target, *picture, out, t);
}

// Whether the request leaves the picture at its own size.
bool KeepsOwnSize(const CSource& src, int width, int height, const CConvertMode& mode)
{
    return mode.shrinkOnly && src.width <= width && src.height <= height && src.picture.shrink == 1;
}

// The source drawn at the request's size in the form the target asks.
bool Shape(CSource& src, ColourTarget target, uint32_t resizeWord, int width, int height, const Transfers& t,
           const CConvertMode& mode, CShaped& out)
{
    if (KeepsOwnSize(src, width, height, mode))
        return ShapeAtOwnSize(src, target, resizeWord, width, height, t, out);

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
            return Refused("the picture cannot be made at that size");
        src.dib.reset();
        out.image = &out.made;
        return true;
    }
    if (!MakeMarginCanvas(out.made, src, resizeWord, width, height, t))
        return Refused("the picture cannot be made at that size");
    src.dib.reset();
    return Bring(target, out.made, out, t);
}

// The source's alpha plane as a source of its own, of the same size, to be shaped as its picture
// is; an empty source when the picture is opaque.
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

// An output written into memory, to be measured before one of them is kept.
class CMemoryTarget : public IWriteTarget {
public:
    CMemoryTarget() = default;
    CMemoryTarget(const CMemoryTarget&) = delete;
    CMemoryTarget& operator=(const CMemoryTarget&) = delete;
    ~CMemoryTarget() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int OpenNew() override
    {
        if (m_fd < 0)
            m_fd = ::memfd_create("orrisvanthel-trial", MFD_CLOEXEC);
        if (m_fd < 0)
            NoteSystemFailure(FailureStage::Write, errno);
        return m_fd;
    }
    const char* AppendPath() override { return nullptr; }
    int64_t Size() const { return m_fd >= 0 ? FileSize(m_fd) : -1; }
    // Copies the bytes into the target's new file; false with the reason noted.
    bool CopyTo(IWriteTarget& out) const
    {
        const int fd = out.OpenNew();
        if (fd < 0)
            return false;
        int64_t left = Size();
        off_t from = 0;
        while (left > 0) {
            const ssize_t n = ::sendfile(fd, m_fd, &from, static_cast<size_t>(std::min<int64_t>(left, 1 << 30)));
            if (n <= 0) {
                NoteSystemFailure(FailureStage::Write, n < 0 ? errno : EIO);
                return false;
            }
            left -= n;
        }
        return true;
    }

private:
    int m_fd = -1;
};

// "500 KB", "1.5 MB", as the size target was given.
std::string SizeText(int64_t bytes)
{
    char text[32];
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(bytes >> 20));
    else if (bytes >= (1 << 20))
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

// Writes the picture at the highest quality, from the format's own down to kLowestQuality, whose
// file takes at most mode.maxBytes: trials are encoded into memory, the next quality guessed
// from the bytes of the two nearest (a file's size runs roughly exponentially with the quality),
// and only the one chosen is written. When even the lowest does not fit, nothing is.
constexpr int kLowestQuality = 10;

int WriteWithin(const CKindOfFormat& kind, const CDib& image, IWriteTarget& out, uint32_t formatCode,
                const CConvertMode& mode, const CEmbedded& embedded, const CDib* alpha)
{
    const int highest = std::max(kLowestQuality, static_cast<int>(formatCode & 0xFFFF));
    // The best file that fits so far, and the latest trial.
    std::unique_ptr<CMemoryTarget> best, latest;
    const auto trial = [&](int quality) -> int64_t {
        latest = std::make_unique<CMemoryTarget>();
        const uint32_t code = (formatCode & ~0xFFFFu) | static_cast<uint32_t>(quality);
        return Write(kind, image, *latest, code, mode, embedded, alpha) ? latest->Size() : -1;
    };
    const auto keep = [&](int quality) {
        NoteChosenQuality(quality);
        return best->CopyTo(out) ? 1 : 0;
    };
    // Known: hi does not fit (hiBytes); lo fits, or is only a guess (loBytes an estimate) until
    // it has been tried.
    int hi = highest;
    int64_t hiBytes = trial(hi);
    if (hiBytes < 0)
        return 0;
    if (hiBytes <= mode.maxBytes) {
        best = std::move(latest);
        return keep(hi);
    }
    int lo = kLowestQuality;
    int64_t loBytes = std::max<int64_t>(1, hiBytes / 8);
    bool loTried = false;
    while (hi - lo > 1 || !loTried) {
        int q = lo;
        if (hi - lo > 1) {
            const double span = std::log(static_cast<double>(hiBytes)) - std::log(static_cast<double>(loBytes));
            const double want = std::log(static_cast<double>(mode.maxBytes)) - std::log(static_cast<double>(loBytes));
            q = lo + static_cast<int>(std::floor(span > 0 ? (hi - lo) * want / span : (hi - lo) / 2.0));
            q = std::clamp(q, lo + 1, hi - 1);
        }
        const int64_t bytes = trial(q);
        if (bytes < 0)
            return 0;
        if (bytes <= mode.maxBytes) {
            lo = q, loBytes = bytes, loTried = true;
            best = std::move(latest);
        } else if (q == kLowestQuality) {
            NoteFailure(FailureStage::Convert, FailureKind::Refused,
                        "cannot reach " + SizeText(mode.maxBytes) + ": the smallest is " + SizeText(bytes) +
                            " at quality " + std::to_string(kLowestQuality));
            return 0;
        } else {
            hi = q, hiBytes = bytes;
        }
    }
    return keep(lo);
}

// Writes the shaped picture with its shaped alpha (a grey picture; null: opaque), the colours
// divided by their alpha again when they were multiplied by it for the filter.
int WriteShaped(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, CDib& image, const CDib* shapedAlpha,
                bool premultiplied, const CConvertMode& mode, const CEmbedded& embedded)
{
    CDib plane;
    if (shapedAlpha && !AlphaPlaneOf(plane, *shapedAlpha))
        return RefuseRequest("not enough memory for the picture's transparency");
    if (premultiplied)
        Unpremultiply(image, plane);
    const bool carries = shapedAlpha && image.GetBitCount() == 24 && !IsOpaque(plane);
    // Lossless WebP's quality is its effort, which no size follows.
    if (mode.maxBytes > 0 && SizeFollowsQuality(*kind.format, mode.formatValues))
        return WriteWithin(kind, image, out, formatCode, mode, embedded, carries ? &plane : nullptr);
    // Written once, the image is not needed after: the writer may let it go.
    return Write(kind, image, out, formatCode, mode, embedded, carries ? &plane : nullptr, &image);
}

// The source's own bytes in the output, where its format writes them (a JPEG kept bit for bit in
// JPEG XL) and the run changes nothing they cannot keep; false: the pixels are to be written.
bool WriteSourceBytes(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CSourceProbe& probe,
                      const CReadRequest& request, const CConvertMode& mode)
{
    if (!kind.format->writeSourceBytes)
        return false;
    const CSourceBytesRequest asked{.module = probe.Module(),
                                    .formatCode = formatCode,
                                    .values = &mode.formatValues,
                                    .turnsUpright = mode.autoOrient,
                                    .keepsAllMetadata = mode.metadata == kMetadataKeep,
                                    .bringsToSrgb = mode.colourProfile == kProfileSrgb};
    return kind.format->writeSourceBytes(probe.Source(), request, asked, out) == SourceBytesVerdict::Written;
}

// --- Moving pictures: an animated source into an animated output, a frame at a time.

// Whether the run makes an animation of an animated source in this output: a format that writes
// them, asked to (all), or by its habit (auto) without a size target, which is met by one picture.
bool Animates(const CKindOfFormat& kind, const CSourceProbe& probe, const CConvertMode& mode)
{
    const COutputFormat& format = *kind.format;
    if (!format.openAnimation || !probe.Module() || !probe.Module()->openFrames || mode.frames == kFramesFirst)
        return false;
    return mode.frames == kFramesAll || (format.animatesByDefault && mode.maxBytes == 0);
}

// A frame's canvas as a source: its colours, with their transparency apart where the output keeps
// it, else on the background.
bool FrameSource(CSource& src, const uint8_t* rgba, const CAnimationInfo& info, const CReadRequest& request)
{
    src.picture = CSourcePicture{};
    if (!FillFromRgbRows(*src.picture.pixels, rgba, info.width, info.height, 4 * static_cast<size_t>(info.width), 4,
                         request.background, AlphaPlaneFor(request, src.picture)))
        return Refused("not enough memory for the picture");
    src.width = info.width;
    src.height = info.height;
    return true;
}

// The frames of an animation at their own size, as one canvas kept from frame to frame (its alpha
// plane beside it when the output keeps transparency), each refilled where it changed.
class CSameSizeFrames {
public:
    explicit CSameSizeFrames(bool keepsAlpha) : m_keepsAlpha(keepsAlpha) { }
    // Takes the next frame's canvas; changed: what it changed of the one before, null for all.
    bool Take(const uint8_t* rgba, const CAnimationInfo& info, uint32_t background, const CFrameRect* changed)
    {
        const size_t stride = 4 * static_cast<size_t>(info.width);
        const CFrameRect all{0, 0, info.width, info.height};
        if (!m_image.GetBits()) {
            if (!m_image.Create(info.width, info.height, 24, 0, nullptr) ||
                (m_keepsAlpha && !CreateAlphaPlane(m_alpha, info.width, info.height)))
                return false;
            m_clear = Clear(all);
            changed = nullptr;
        }
        const CFrameRect& r = changed ? *changed : all;
        // The clear pixels of the canvas are counted, so an opaque one is said to be opaque.
        m_clear -= Clear(r);
        if (!UpdateFromRgbaRows(m_image, rgba, stride, r.x, r.y, r.w, r.h, background, m_keepsAlpha ? &m_alpha : nullptr))
            return false;
        m_clear += Clear(r);
        return true;
    }
    CDib& Image() { return m_image; }
    const CDib* Alpha() const { return m_keepsAlpha && m_clear > 0 ? &m_alpha : nullptr; }

private:
    int64_t Clear(const CFrameRect& r) const
    {
        if (!m_keepsAlpha)
            return 0;
        int64_t n = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const uint8_t* a = m_alpha.GetRowPtr(y) + r.x;
            for (int x = 0; x < r.w; ++x)
                n += a[x] != 255;
        }
        return n;
    }

    bool m_keepsAlpha;
    CDib m_image, m_alpha;
    int64_t m_clear = 0;  // pixels of the canvas not wholly opaque
};

// One resized frame shaped as a still picture of the run would be: resized, on its margin, in
// full colour, its transparency shaped along; alpha answers the plane for the writer, null when
// opaque. (Frames at their own size are CSameSizeFrames'.)
bool ShapeFrame(CSource& src, uint32_t resizeWord, int width, int height, const Transfers& t, const CConvertMode& mode,
                CShaped& shaped, CDib& plane, const CDib*& alpha)
{
    alpha = nullptr;
    CSource alphaSource = AlphaSource(src);
    const bool hasAlpha = alphaSource.dib->GetBits() != nullptr;
    const bool premultiplied = hasAlpha && t.fine && !KeepsOwnSize(src, width, height, mode);
    if (premultiplied)
        Premultiply(*src.dib, *alphaSource.dib);
    CShaped shapedAlpha;
    if (!Shape(src, ColourTarget::FullColour, resizeWord, width, height, t, mode, shaped) ||
        (hasAlpha && !Shape(alphaSource, ColourTarget::FullColour, resizeWord | RESIZE_COLOR_MASK, width, height, t,
                            mode, shapedAlpha)))
        return false;
    if (!hasAlpha)
        return true;
    if (!AlphaPlaneOf(plane, *shapedAlpha.image))
        return Refused("not enough memory for the picture's transparency");
    if (premultiplied)
        Unpremultiply(*shaped.image, plane);
    alpha = IsOpaque(plane) ? nullptr : &plane;
    return true;
}

// Every frame of the source, shaped, into an animation of the output's format. A writer that
// looks at every frame first (a GIF's palettes) has them read twice; memory holds a frame at a time.
int ConvertFrames(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CSourceProbe& probe,
                  bool resized, uint32_t resizeWord, int width, int height, const CConvertMode& mode)
{
    const Transfers t{GetPlatformFamily() < 1, mode.highQuality};
    CReadRequest request = ReadRequestOf(mode);
    request.keepsAlpha = KeepsAlpha(kind, formatCode, mode);
    const CWriteRequest asked{.formatCode = formatCode, .highQuality = mode.highQuality, .values = &mode.formatValues};
    std::unique_ptr<IAnimationWriter> writer;
    CAnimationInfo made;
    const CFailure before = NotedFailure();
    // One pass over the frames: each shaped and given to see or to add. The writer is made on the
    // first frame, when the output's size is known; the first pass adds the frames unless it
    // looks at them first.
    const auto pass = [&](bool adding) -> bool {
        std::unique_ptr<IFrameReader> frames = probe.Module()->openFrames(probe.Source());
        if (!frames)
            return false;
        const CAnimationInfo info = frames->Info();
        const uint8_t* rgba = nullptr;
        int delay = 0, count = 0;
        // At their own size the frames are the canvas itself, kept from one frame to the next:
        // only what a frame changed is made again, so a frame costs what it changes.
        CSameSizeFrames same(request.keepsAlpha);
        while (frames->Next(rgba, delay)) {
            CSource src;
            CShaped shaped;
            CDib plane;
            const CDib* alpha = nullptr;
            CFrameRect changed;
            const bool known = frames->Changed(changed);
            if (!resized) {
                if (!same.Take(rgba, info, request.background, known ? &changed : nullptr))
                    return Refused("not enough memory for the picture");
                shaped.image = &same.Image();
                alpha = same.Alpha();
                if (writer && known)
                    writer->WillChange(changed);
            } else if (!FrameSource(src, rgba, info, request) ||
                       !ShapeFrame(src, resizeWord, width, height, t, mode, shaped, plane, alpha)) {
                return false;
            }
            if (!writer) {
                made = {shaped.image->GetWidth(), shaped.image->GetHeight(), info.frames, info.plays};
                out.Describe({made.width, made.height, nullptr});
                writer = kind.format->openAnimation(out, asked, made);
                if (!writer)
                    return false;
                if (!resized && frames->TellsChanges())
                    writer->WillBeTold();
                adding = !writer->Looks();
            }
            if (adding ? !writer->Add(*shaped.image, alpha, delay) : !writer->Look(*shaped.image))
                return false;
            ++count;
        }
        // A file cut short keeps the frames read, and says so.
        if (frames->Verdict() != ReadVerdict::Read) {
            if (count == 0)
                return false;
            RestoreFailure(before);
            NoteWarning("the animation ends early; only its first " + std::to_string(count) + " frames were kept");
        }
        return count > 0 || Refused("the animation has no frame");
    };
    if (!pass(false) || (writer->Looks() && !pass(true)))
        return 0;
    return writer->Finish() ? 1 : 0;
}

// A path's folder, with its '/'; empty for a bare name.
std::string FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string();
}

// The target of the path-based entries: a file made beside the path, which replaces the path
// once the conversion has written it whole.
class CReplacingTarget : public IWriteTarget {
public:
    explicit CReplacingTarget(const char* path) : m_path(path) {}
    int OpenNew() override
    {
        if (m_file.Fd() < 0 && !m_file.Create(FolderOf(m_path)))
            return -1;
        return m_file.Fd();
    }
    const char* AppendPath() override { return m_path; }
    int Finish(int written)
    {
        if (!written || m_file.Fd() < 0)
            return written;
        if (m_file.Replace(m_path))
            return 1;
        NoteSystemFailure(FailureStage::Write, errno);
        return 0;
    }

private:
    const char* m_path;
    COutputFile m_file;
};

}  // namespace

int GetPlatformFamily() { return 1; }

CConvertMode ConvertModeOf(const CSettings& o)
{
    return {.highQuality = o.highQuality,
            .autoOrient = o.autoOrient,
            .shrinkOnly = o.shrinkOnly,
            .background = o.background,
            .colourProfile = o.colourProfile,
            .metadata = o.metadata,
            .formatValues = o.formatValues,
            .alpha = o.alpha,
            .maxBytes = o.maxSize,
            .frames = o.frames,
            .hdr = o.hdr,
            .pages = o.pages};
}

namespace {

// A conversion whose memory ran out (a container, a vector, a thread's) fails as any other that
// finds too little memory, with its reason, instead of ending the program.
template <class Conversion>
int Guarded(Conversion&& conversion)
{
    try {
        return conversion();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {
    }
    NoteFailure(FailureStage::Convert, FailureKind::Refused, "not enough memory for the picture");
    return 0;
}

int ConvertUnguarded(IWriteTarget& out, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode);
int ConvertResizedUnguarded(IWriteTarget& out, uint32_t formatCode, uint32_t resizeWord, int32_t width,
                            int32_t height, const char* sourcePath, const CConvertMode& mode);

}  // namespace

int CountSourcePages(const char* sourcePath)
{
    CSourceProbe probe;
    if (!sourcePath || !probe.Open(sourcePath))
        return 1;
    const CFormatModule* module = probe.Module();
    return module && module->countPages ? std::max(1, module->countPages(probe.Source())) : 1;
}

namespace {

// A source of several pages: after its first page (converted by page(mode)), every further page
// is converted the same way and added to an output that holds pages; elsewhere the first stands
// alone, with a warning unless only the first was asked for. The pages written are noted.
template <class PageConversion>
int ConvertPages(uint32_t formatCode, const CConvertMode& mode, PageConversion&& page)
{
    t_sourcePages = 1;
    // Each page into a file of its own: this conversion is the one page asked for.
    if (mode.pages == kPagesAll)
        return page(mode);
    if (!page(mode))
        return 0;
    const CKindOfFormat kind = FindOutputKind(formatCode);
    const int pages = AppendsPage(kind, formatCode) ? 1 : t_sourcePages;
    NotePagesWritten(1);
    if (pages < 2 || mode.pages == kPagesFirst)
        return 1;
    if (!kind || !kind.format->writesPages) {
        NoteWarning("only the first of " + std::to_string(pages) + " pages was converted");
        return 1;
    }
    // Each page's conversion starts afresh: what each one warns of is gathered.
    std::string warnings = NotedWarning();
    const auto gather = [&warnings] {
        const std::string& noted = NotedWarning();
        if (!noted.empty() && warnings.find(noted) == std::string::npos)
            warnings += (warnings.empty() ? "" : "; ") + noted;
    };
    CConvertMode further = mode;
    further.addsPage = true;
    for (further.page = 2; further.page <= pages; ++further.page) {
        ClearFailure();
        if (!page(further)) {
            // A page the output could not take (a full disk) fails the file; one that could not
            // be read or made leaves what was made standing: the pages before, and why.
            if (NotedFailure().stage == FailureStage::Write)
                return 0;
            const std::string why = FailureText(NotedFailure());
            ClearFailure();
            RestoreWarning(warnings);
            NoteWarning("only the first " + std::to_string(further.page - 1) + " of " + std::to_string(pages) +
                        " pages were converted (page " + std::to_string(further.page) + ": " + why + ")");
            NotePagesWritten(further.page - 1);
            return 1;
        }
        gather();
    }
    RestoreWarning(warnings);
    NotePagesWritten(pages);
    return 1;
}

}  // namespace

int ConvertImageTo(IWriteTarget& out, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode)
{
    return ConvertPages(formatCode, mode, [&](const CConvertMode& m) {
        return Guarded([&] { return ConvertUnguarded(out, formatCode, sourcePath, m); });
    });
}

int ConvertImageResizedTo(IWriteTarget& out, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                          const char* sourcePath, const CConvertMode& mode)
{
    return ConvertPages(formatCode, mode, [&](const CConvertMode& m) {
        return Guarded(
            [&] { return ConvertResizedUnguarded(out, formatCode, resizeWord, width, height, sourcePath, m); });
    });
}

namespace {

int ConvertUnguarded(IWriteTarget& out, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode)
{
    // The request's output kind, looked up once.
    const CKindOfFormat kind = FindOutputKind(formatCode);
    if (!kind || !sourcePath)
        return RefuseRequest("the output kind is not one this program writes");
    const Transfers t{GetPlatformFamily() < 1, mode.highQuality};
    // Reading is the first stage of a conversion: what earlier ones noted on this thread is not
    // this file's.
    ClearFailure();
    CSourceProbe probe;
    CSourcePicture picture;
    CReadRequest request = ReadRequestOf(mode);
    request.keepsAlpha = KeepsAlpha(kind, formatCode, mode);
    if (!probe.Open(sourcePath))
        return 0;
    if (Animates(kind, probe, mode)) {
        const int animated = ConvertFrames(out, kind, formatCode, probe, false, 0, 0, 0, mode);
        // A source that is no animation (one frame) converts as a still picture.
        if (animated || NotedFailure().kind != FailureKind::None)
            return animated;
    }
    if (WriteSourceBytes(out, kind, formatCode, probe, request, mode))
        return 1;
    if (!LoadSource(picture, probe, request))
        return 0;
    NoteSourcePages(picture, mode);
    if (!TurnUpright(picture.pixels, OrientationOf(picture, mode)) ||
        (picture.alpha && picture.alpha->GetBits() && !TurnUpright(picture.alpha, OrientationOf(picture, mode))))
        return 0;
    CEmbedded embedded;
    PrepareEmbedded(*picture.pixels, picture, mode, *kind.kind, embedded);
    const ColourTarget target = TargetOf(*kind.kind, formatCode);
    if (target == ColourTarget::Refused)
        return RefuseRequest("the TIFF mode is not one this program writes");
    CShaped shaped;
    if (!Bring(target, *picture.pixels, shaped, t))
        return 0;
    const CDib* alpha = picture.alpha && picture.alpha->GetBits() ? picture.alpha.get() : nullptr;
    if (!mode.addsPage)
        out.Describe({shaped.image->GetWidth(), shaped.image->GetHeight(), &picture.metadata.exif});
    return WriteShaped(out, kind, formatCode, *shaped.image, alpha, false, mode, embedded);
}

int ConvertResizedUnguarded(IWriteTarget& out, uint32_t formatCode, uint32_t resizeWord, int32_t width,
                            int32_t height, const char* sourcePath, const CConvertMode& mode)
{
    const CKindOfFormat kind = FindOutputKind(formatCode);
    if (!kind || !IsValidResizeWord(resizeWord) || width < 1 || height < 1 || !sourcePath)
        return RefuseRequest("the request is not one this program takes");
    // Every size that a full-colour image of it could not take is refused before anything is
    // read or built, whatever the output's depth.
    if (!DibSizeFits(width, height))
        return RefuseRequest("the output size is too large");
    const Transfers t{GetPlatformFamily() < 1, mode.highQuality};
    ClearFailure();
    CSourceProbe probe;
    CSource src;
    const ColourTarget target = TargetOf(*kind.kind, formatCode);
    if (target == ColourTarget::Refused)
        return RefuseRequest("the TIFF mode is not one this program writes");
    if (!probe.Open(sourcePath))
        return 0;
    if (Animates(kind, probe, mode)) {
        const int animated = ConvertFrames(out, kind, formatCode, probe, true, resizeWord, width, height, mode);
        if (animated || NotedFailure().kind != FailureKind::None)
            return animated;
    }
    if (!LoadForResize(src, probe, resizeWord, width, height, mode, KeepsAlpha(kind, formatCode, mode), target))
        return 0;
    NoteSourcePages(src.picture, mode);
    CEmbedded embedded;
    PrepareEmbedded(*src.dib, src.picture, mode, *kind.kind, embedded);

    // Transparency is shaped as the picture is, opaque where a margin is; a filter weighs each
    // colour by its alpha, so that what was hidden does not bleed into what shows.
    CSource alpha = AlphaSource(src);
    const bool premultiplied = alpha.dib->GetBits() && t.fine && !KeepsOwnSize(src, width, height, mode);
    if (premultiplied)
        Premultiply(*src.dib, *alpha.dib);
    CShaped shaped, shapedAlpha;
    if (!Shape(src, target, resizeWord, width, height, t, mode, shaped))
        return 0;
    if (alpha.dib->GetBits() && !Shape(alpha, ColourTarget::FullColour, resizeWord | RESIZE_COLOR_MASK, width, height,
                                       t, mode, shapedAlpha))
        return 0;
    if (!mode.addsPage)
        out.Describe({shaped.image->GetWidth(), shaped.image->GetHeight(), &src.picture.metadata.exif});
    return WriteShaped(out, kind, formatCode, *shaped.image, shapedAlpha.image, premultiplied, mode, embedded);
}

}  // namespace

int ConvertImage(const char* outputPath, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode)
{
    if (!outputPath)
        return 0;
    CReplacingTarget target(outputPath);
    return target.Finish(ConvertImageTo(target, formatCode, sourcePath, mode));
}

int ConvertImageResized(const char* outputPath, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                        const char* sourcePath, const CConvertMode& mode)
{
    if (!outputPath)
        return 0;
    CReplacingTarget target(outputPath);
    return target.Finish(ConvertImageResizedTo(target, formatCode, resizeWord, width, height, sourcePath, mode));
}
