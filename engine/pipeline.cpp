#include "engine/pipeline.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/jpeg.h"
#include "codecs/picture_loader.h"
#include "codecs/picture_threads.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "engine/load.h"
#include "engine/output_kind.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "engine/settings.h"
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
#include "tiff/tiff_reader.h"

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
CReadRules ReadRulesOf(const CConvertMode& mode)
{
    return {mode.background, mode.colourProfile != kProfileIgnore};
}

// Reads the source with the system's own readers or, when none of them knows its format, the
// picture service, all through the probe's one open file; what is transparent shows background
// (0x00BBGGRR).
bool LoadSource(CDib& s, const CSourceProbe& probe, const CReadRules& rules)
{
    // Reading is the first stage of a conversion: what earlier ones noted on this thread is not
    // this file's.
    ClearFailure();
    if (LoadWithOwnReaders(s, probe, rules))
        return true;
    if (ReaderRefused())
        return false;
    CPictureLoader loader;
    if (loader.Open(probe.Fd(), probe.Path()) < 0)
        return false;
    if (!DibSizeFits(loader.GetWidthPixels(), loader.GetHeightPixels()))
        return false;
    if (!s.Create(loader.GetWidthPixels(), loader.GetHeightPixels(), 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return false;
    }
    if (rules.background != 0)
        FillBackground(s, rules.background);
    loader.Render(s, 0, 0, s.GetWidth(), s.GetHeight());
    return true;
}

// A picture described by a colour profile other than sRGB is brought to sRGB, unless the run
// ignores profiles or keeps them for an output that can carry one; the source's metadata goes
// along when the run keeps it. embedded gathers what the output is to carry.
void PrepareEmbedded(CDib& picture, const CSourceProbe& probe, const CConvertMode& mode, const COutputKind& kind,
                     CEmbedded& embedded)
{
    if (mode.metadata != kMetadataStrip && kind.embeds) {
        embedded.metadata = probe.Metadata();
        // HEIF and JPEG XL pictures come out of their decoders upright.
        embedded.turnedUpright = (mode.autoOrient && probe.Orientation() > 1) || probe.Kind() == SourceKind::Heif ||
                                 probe.Kind() == SourceKind::Jxl;
        embedded.withoutLocation = mode.metadata == kMetadataNoLocation;
    }
    if (mode.colourProfile == kProfileIgnore)
        return;
    std::string icc = probe.IccProfile();
    if (icc.empty())
        return;
    if (!IsSoundProfile(icc)) {
        NoteWarning(kDamagedProfile);
        return;
    }
    if (IsSrgbProfile(icc))
        return;
    if (mode.colourProfile == kProfileKeep && kind.embeds) {
        embedded.icc = std::move(icc);
        return;
    }
    // A profile lcms2 cannot use leaves the pixels as they are, as before profiles were read.
    ConvertToSrgb(picture, icc);
}

// The mode for one file: the run's, with what its output carries.
CConvertMode FileMode(const CConvertMode& mode, const CEmbedded& embedded)
{
    CConvertMode file = mode;
    file.embedded = embedded.icc.empty() && embedded.metadata.Empty() ? nullptr : &embedded;
    return file;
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
const CDib* BringToTarget(Target target, const CDib& s, CDib& separate, const Transfers& t)
{
    const int depth = s.GetBitCount();
    bool made = true;
    switch (target) {
    case Target::AsIs: return &s;
    case Target::AsIsStorable:
        if (!HoldsMoreThan24(s))
            return &s;
        made = WidenTo24(separate, s, t);
        break;
    case Target::Bilevel:
        if (depth == 1)
            return &s;
        made = t.fine ? Diffuse(separate, s, t)
                      : separate.Create(s.GetWidth(), s.GetHeight(), 1, 0, nullptr) && t.Copy(separate, s);
        break;
    case Target::Indexed:
        if (depth == 8)
            return &s;
        made = depth < 8 ? ExpandTo8Bits(separate, s, t) : QuantizeDirect(separate, s, t);
        break;
    case Target::PackBitsAsIs:
        if (depth <= 8)
            return &s;
        made = QuantizeDirect(separate, s, t);
        break;
    case Target::FullColour:
        if (depth == 24)
            return &s;
        made = WidenTo24(separate, s, t);
        break;
    case Target::Refused: return nullptr;
    }
    return made ? &separate : nullptr;
}

// Draws the source at the target size in the form the target asks, by point sampling.
bool StretchToTarget(Target target, const CDib& s, CDib& o, int width, int height, const Transfers& t)
{
    switch (target) {
    case Target::AsIs: return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
    case Target::AsIsStorable:
        if (HoldsMoreThan24(s))
            return o.Create(width, height, 24, 0, nullptr) && t.Stretch(o, s);
        return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
    case Target::Bilevel: return o.Create(width, height, 1, 0, nullptr) && t.Stretch(o, s);
    case Target::Indexed:
    case Target::PackBitsAsIs: {
        if (s.GetBitCount() <= 8)
            return CreateInFormatOf(o, s, width, height) && t.Stretch(o, s);
        CDib q;
        return QuantizeDirect(q, s, t) && CreateInFormatOf(o, q, width, height) && t.Stretch(o, q);
    }
    case Target::FullColour: return o.Create(width, height, 24, 0, nullptr) && t.Stretch(o, s);
    case Target::Refused: break;
    }
    return false;
}

// A source as the high-quality resize reads it: a JPEG file may be decoded shrunk, so the image
// can be smaller than the picture; its pixels then stand for shrink x shrink of the picture's.
struct CSource {
    std::unique_ptr<CDib> dib = std::make_unique<CDib>();
    int64_t width = 0, height = 0;  // the picture's size in the file
    int shrink = 1;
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

// The largest shrink of libjpeg's scaled decoding that still leaves twice the drawn size. The
// scaled transform is a block average with little care for what lies across a block's edge; left
// to do the last factor of two or more, the filter makes up for it (measured on photographs: up
// to 10 dB better than decoding down to just the drawn size, at the cost of decoding more).
int ShrinkOnLoad(int64_t w0, int64_t h0, std::pair<int64_t, int64_t> drawn)
{
    constexpr int kFilterShare = 2;
    for (int shrink : {8, 4, 2})
        if (w0 >= drawn.first * shrink * kFilterShare && h0 >= drawn.second * shrink * kFilterShare)
            return shrink;
    return 1;
}

bool LoadForResize(CSource& src, const CSourceProbe& probe, uint32_t resizeWord, int width, int height,
                   int orientation, const CReadRules& rules)
{
    // The header's size and the shrunk picture come from one reading of the file.
    int64_t w0 = 0, h0 = 0;
    int shrink = 1;
    if (probe.Kind() == SourceKind::Jpeg && ReadJpegShrunk(*src.dib, probe.Fd(), [&](int w, int h) {
            w0 = w;
            h0 = h;
            if (OrientationTurns(orientation))
                std::swap(w0, h0);
            shrink = ShrinkOnLoad(w0, h0, DrawnSize(resizeWord, width, height, w0, h0));
            return shrink;
        })) {
        src.width = w0;
        src.height = h0;
        src.shrink = shrink;
        return TurnUpright(src.dib, orientation);
    }
    // Whatever the scaled reading noted, the ordinary reading says why the file is refused.
    ClearFailure();
    if (!LoadSource(*src.dib, probe, rules) || !TurnUpright(src.dib, orientation))
        return false;
    src.width = src.dib->GetWidth();
    src.height = src.dib->GetHeight();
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
    const CResampleSource from{pixels, static_cast<double>(src.width) / src.shrink,
                               static_cast<double>(src.height) / src.shrink};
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
bool ResampleToTarget(Target target, const CSource& src, CDib& o, int width, int height, const Transfers& t)
{
    const CDib& s = *src.dib;
    const int depth = s.GetBitCount();
    const bool full = target == Target::FullColour || (target == Target::AsIs && depth == 24) ||
                      (target == Target::AsIsStorable && depth > 8);
    if (full)
        return o.Create(width, height, 24, 0, nullptr) && ResampleSource(o, 0, 0, width, height, src, t);
    CDib filtered;
    if (!filtered.Create(width, height, 24, 0, nullptr) || !ResampleSource(filtered, 0, 0, width, height, src, t))
        return false;
    switch (target) {
    case Target::Bilevel: return DiffuseToBilevel(o, filtered);
    case Target::AsIs:
        if (depth == 16) {
            if (!CreateInFormatOf(o, s, width, height))
                return false;
            PackTo555(o, filtered);
            return true;
        }
        return CreateInFormatOf(o, s, width, height) && t.Copy(o, filtered);
    case Target::AsIsStorable:
    case Target::Indexed:
    case Target::PackBitsAsIs:
        if (depth <= 8)
            return CreateInFormatOf(o, s, width, height) && t.Copy(o, filtered);
        return Quantize(o, filtered, t);
    case Target::FullColour:
    case Target::Refused: break;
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
    // Placed where the plain fit puts it, from the picture's size in the file.
    const CFitRect fit = FitRect(0, 0, width, height, src.width, src.height);
    return fit.w < 1 || fit.h < 1 || ResampleSource(canvas, fit.x, fit.y, fit.w, fit.h, src, t);
}

int RefuseRequest(const char* why)
{
    NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
    return 0;
}

// A picture that already fits the target size, written at its own: alone, or centred on a
// canvas of the target size in the margin colour when the aspect ratio is kept with margins.
int WriteAtOwnSize(IWriteTarget& out, const COutputKind& kind, uint32_t formatCode, uint32_t resizeWord, int width,
                   int height, CSource& src, const Transfers& t, const CConvertMode& mode)
{
    const Target target = TargetOf(kind, formatCode);
    CDib canvas;
    const CDib* picture = src.dib.get();
    if ((resizeWord & RESIZE_MODE_MASK) != RESIZE_STRETCH && (resizeWord & RESIZE_MARGIN_MASK) == RESIZE_MARGINS) {
        if (!FillCanvas(canvas, resizeWord, width, height))
            return RefuseRequest("the picture cannot be made at that size");
        const int w = src.dib->GetWidth(), h = src.dib->GetHeight();
        if (!canvas.CopyFrom((width - w) / 2, (height - h) / 2, w, h, *src.dib, 0, 0))
            return RefuseRequest("the picture cannot be made at that size");
        src.dib.reset();
        picture = &canvas;
    }
    CDib separate;
    const CDib* o = BringToTarget(target, *picture, separate, t);
    return o ? kind.write(*o, out, formatCode, mode) : RefuseRequest("the picture cannot be brought to the output's colours");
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
            .webpLossless = o.webpLossless,
            .avifSpeed = o.avifSpeed,
            .background = o.background,
            .colourProfile = o.colourProfile,
            .metadata = o.metadata};
}

int ConvertImageTo(IWriteTarget& out, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode)
{
    // The request's row of the kinds table, looked up once.
    const COutputKind* kind = FindOutputKind(formatCode);
    if (!kind || !sourcePath)
        return RefuseRequest("the output kind is not one this program writes");
    const Transfers t{GetPlatformFamily() < 1, mode.highQuality};
    auto s = std::make_unique<CDib>();
    CSourceProbe probe;
    if (!probe.Open(sourcePath) || !LoadSource(*s, probe, ReadRulesOf(mode)) ||
        !TurnUpright(s, mode.autoOrient ? probe.Orientation() : 1))
        return 0;
    CEmbedded embedded;
    PrepareEmbedded(*s, probe, mode, *kind, embedded);
    CDib separate;
    const Target target = TargetOf(*kind, formatCode);
    if (target == Target::Refused)
        return RefuseRequest("the TIFF mode is not one this program writes");
    const CDib* o = BringToTarget(target, *s, separate, t);
    return o ? kind->write(*o, out, formatCode, FileMode(mode, embedded))
             : RefuseRequest("the picture cannot be brought to the output's colours");
}

int ConvertImageResizedTo(IWriteTarget& out, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                          const char* sourcePath, const CConvertMode& mode)
{
    const COutputKind* kind = FindOutputKind(formatCode);
    if (!kind || !IsValidResizeWord(resizeWord) || width < 1 || height < 1 || !sourcePath)
        return RefuseRequest("the request is not one this program takes");
    // Every size that a full-colour image of it could not take is refused before anything is
    // read or built, whatever the output's depth.
    if (!DibSizeFits(width, height))
        return RefuseRequest("the output size is too large");
    const Transfers t{GetPlatformFamily() < 1, mode.highQuality};
    CSourceProbe probe;
    if (!probe.Open(sourcePath))
        return 0;
    const int orientation = mode.autoOrient ? probe.Orientation() : 1;
    CSource src;
    if (!(t.fine ? LoadForResize(src, probe, resizeWord, width, height, orientation, ReadRulesOf(mode))
                 : LoadSource(*src.dib, probe, ReadRulesOf(mode)) && TurnUpright(src.dib, orientation)))
        return 0;
    if (!t.fine) {
        src.width = src.dib->GetWidth();
        src.height = src.dib->GetHeight();
    }
    const Target target = TargetOf(*kind, formatCode);
    if (target == Target::Refused)
        return RefuseRequest("the TIFF mode is not one this program writes");
    CEmbedded embedded;
    PrepareEmbedded(*src.dib, probe, mode, *kind, embedded);
    const CConvertMode& fileMode = FileMode(mode, embedded);

    if (mode.shrinkOnly && src.width <= width && src.height <= height && src.shrink == 1)
        return WriteAtOwnSize(out, *kind, formatCode, resizeWord, width, height, src, t, fileMode);

    if (resizeWord < RESIZE_MARGINS) {
        // Keep the aspect ratio by fitting the target size, then stretch to it. The products
        // are 64-bit: a wide source would overflow 32 bits.
        const int64_t w0 = src.width, h0 = src.height;
        if (w0 * height > h0 * width)
            height = static_cast<int32_t>((h0 * width) / w0);
        else
            width = static_cast<int32_t>((w0 * height) / h0);
        resizeWord = RESIZE_STRETCH;
    }

    if ((resizeWord & RESIZE_MODE_MASK) == RESIZE_STRETCH) {
        CDib o;
        const bool made = t.fine ? ResampleToTarget(target, src, o, width, height, t)
                                 : StretchToTarget(target, *src.dib, o, width, height, t);
        if (!made)
            return RefuseRequest("the picture cannot be made at that size");
        src.dib.reset();
        return kind->write(o, out, formatCode, fileMode);
    }
    CDib canvas;
    if (!MakeMarginCanvas(canvas, src, resizeWord, width, height, t))
        return RefuseRequest("the picture cannot be made at that size");
    src.dib.reset();
    CDib separate;
    const CDib* o = BringToTarget(target, canvas, separate, t);
    return o ? kind->write(*o, out, formatCode, fileMode) : 0;
}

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
