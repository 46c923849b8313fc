#include "engine/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "codecs/colour_profile.h"
#include "codecs/metadata.h"
#include "codecs/size_bounds.h"
#include "engine/animation.h"
#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/load.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "engine/shared_read.h"
#include "engine/stages.h"
#include "engine/text_stamp.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/output_file.h"

namespace {

// The source's own bytes in the output, where its format writes them (a JPEG kept bit for bit in
// JPEG XL) and the run changes nothing they cannot keep; false: the pixels are to be written.
bool WriteSourceBytes(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CSourceProbe& probe,
                      const CReadRequest& request, const CConvertMode& mode)
{
    // An edit changes the pixels, which the source's own bytes cannot follow.
    if (!kind.format->writeSourceBytes || mode.edits.Any())
        return false;
    const CSourceBytesRequest asked{.module = probe.Module(),
                                    .formatCode = formatCode,
                                    .values = &mode.formatValues,
                                    .turnsUpright = mode.autoOrient,
                                    .keepsAllMetadata = mode.metadata == kMetadataKeep,
                                    .bringsToSrgb = mode.colourProfile == kProfileSrgb};
    return kind.format->writeSourceBytes(probe.Source(), request, asked, out) == SourceBytesVerdict::Written;
}

// A turn (and the upright turn with it) in the order a format's turner makes them: first
// transposed, then mirrored across, then down, as a 2 x 2 matrix on (x, y).
struct CTurnMatrix {
    int a = 1, b = 0, c = 0, d = 1;
    CTurnMatrix Then(const CTurnMatrix& next) const
    {
        return {next.a * a + next.b * c, next.a * b + next.b * d, next.c * a + next.d * c, next.c * b + next.d * d};
    }
};
constexpr CTurnMatrix kTranspose{0, 1, 1, 0}, kAcross{-1, 0, 0, 1}, kDown{1, 0, 0, -1};

// What an orientation's turn upright is (image/orient.h numbers them).
CTurnMatrix UprightTurn(int orientation)
{
    switch (orientation) {
    case 2: return kAcross;
    case 3: return kAcross.Then(kDown);
    case 4: return kDown;
    case 5: return kTranspose;
    case 6: return kTranspose.Then(kAcross);
    case 7: return kTranspose.Then(kAcross).Then(kDown);
    case 8: return kTranspose.Then(kDown);
    default: return {};
    }
}

// A turn or mirror that the source's own format makes without decoding it (a JPEG into JPEG),
// the turn upright of a stored orientation among them, where the run changes nothing else of its
// pixels: no resizing (the caller's), no trim, sharpening, watermark or size target, and no
// colour profile applied; a crop whose top left corner falls on the blocks is made with it.
// False: the pixels' way.
bool TurnSourceLosslessly(IWriteTarget& out, const CKindOfFormat& kind, const CSourceProbe& probe,
                          const CConvertMode& mode, bool& cropOnly)
{
    const CEdits& e = mode.edits;
    const bool crops = e.crop.kind != CCropSpec::Kind::None;
    if (!kind.format->turnLosslessly || (e.rotate == 0 && e.flip == 0 && !mode.autoOrient && !crops) || e.trim >= 0 ||
        e.AfterResizing() || e.problem.Known() || mode.maxBytes > 0 || mode.addsPage)
        return false;
    const CFailureMark before;
    // What travels with the picture, and its size, without its pixels.
    CReadRequest request = ReadRequestOf(mode);
    request.pixels = false;
    int64_t width = 0, height = 0;
    request.shrinkFor = [&](int w, int h) {
        width = w;
        height = h;
        return 1;
    };
    CSourcePicture picture;
    ReadSource(probe, request, picture);
    const bool changesColours = mode.colourProfile == kProfileSrgb && !picture.icc.empty() &&
                                IsSoundProfile(picture.icc) && !IsSrgbProfile(picture.icc);
    if (width < 1 || height < 1 || changesColours) {
        before.Restore();
        return false;
    }
    constexpr int kTurns[] = {1, 6, 3, 8};
    CTurnMatrix turn = UprightTurn(mode.autoOrient ? picture.orientation : 1).Then(UprightTurn(kTurns[e.rotate & 3]));
    if (e.flip == 1)
        turn = turn.Then(kAcross);
    else if (e.flip == 2)
        turn = turn.Then(kDown);
    // A picture stored upright and asked for no turn nor crop is converted the pixels' way.
    cropOnly = turn.a == 1 && turn.b == 0 && turn.c == 0 && turn.d == 1;
    if (cropOnly && !crops) {
        before.Restore();
        return false;
    }
    CTurnRequest asked{.module = probe.Module()};
    int64_t keptWidth = width, keptHeight = height;
    if (crops) {
        // The crop is of the upright picture: its rectangle in the stored one, where the turner
        // takes it (a crop that does not fit goes the pixels' way, which says so).
        const CTurnMatrix upright = UprightTurn(mode.autoOrient ? picture.orientation : 1);
        const bool transposed = upright.a == 0;
        const bool across = (transposed ? upright.b : upright.a) < 0, down = (transposed ? upright.c : upright.d) < 0;
        const int64_t uw = transposed ? height : width, uh = transposed ? width : height;
        CRectangle kept;
        if (!CropRectangle(e.crop, e.gravity, uw, uh, kept)) {
            before.Restore();
            return false;
        }
        const int64_t x = across ? uw - kept.x - kept.w : kept.x, y = down ? uh - kept.y - kept.h : kept.y;
        asked.cropX = transposed ? y : x;
        asked.cropY = transposed ? x : y;
        asked.cropWidth = keptWidth = transposed ? kept.h : kept.w;
        asked.cropHeight = keptHeight = transposed ? kept.w : kept.h;
    }
    asked.transpose = turn.a == 0;
    asked.mirrorAcross = (asked.transpose ? turn.b : turn.a) < 0;
    asked.mirrorDown = (asked.transpose ? turn.c : turn.d) < 0;
    // What the output carries, as for any picture of the run; its orientation now says upright.
    CEmbedded embedded;
    if (mode.metadata != kMetadataStrip && kind.kind->embeds) {
        embedded.metadata = picture.metadata;
        TakeExifResolution(embedded.metadata);
        embedded.turnedUpright = true;
        embedded.withoutLocation = mode.metadata == kMetadataNoLocation;
    }
    if (mode.colourProfile == kProfileKeep && kind.kind->embeds && IsSoundProfile(picture.icc))
        embedded.icc = picture.icc;
    asked.embedded = &embedded;
    const int64_t w = asked.transpose ? keptHeight : keptWidth, h = asked.transpose ? keptWidth : keptHeight;
    out.Describe({static_cast<int>(w), static_cast<int>(h), &picture.metadata.exif});
    if (kind.format->turnLosslessly(probe.Source(), asked, out) == TurnVerdict::Written)
        return true;
    before.Restore();
    return false;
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


// What one page's conversion came to, for the pages after it.
struct CPageOutcome {
    bool written = false;
    int chosenQuality = 0;
    int sourcePages = 1;
    bool turnedLosslessly = false;
    bool croppedOnly = false;  // losslessly, a crop alone
};

// A conversion whose memory ran out (a container, a vector, a thread's) fails as any other that
// finds too little memory, with its reason, instead of ending the program.
template <class Conversion>
CPageOutcome Guarded(Conversion&& conversion)
{
    try {
        return conversion();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {
    }
    RefuseConversion("not enough memory for the picture");
    return {};
}

// One picture (a source's page) into the target: an animation where the run makes one, the
// source's own bytes where its format keeps them, else the row of stages.
CPageOutcome ConvertOnce(IWriteTarget& out, uint32_t formatCode, const CResize* resize, const char* sourcePath,
                         const CConvertMode& mode)
{
    // What earlier conversions noted on this thread is not this file's.
    ClearFailure();
    const CKindOfFormat kind = FindOutputKind(formatCode);
    if (!resize && (!kind || !sourcePath)) {
        RefuseConversion("the output kind is not one this program writes");
        return {};
    }
    if (resize && (!kind || !IsValidResizeWord(resize->word) || resize->width < 1 || resize->height < 1 || !sourcePath)) {
        RefuseConversion("the request is not one this program takes");
        return {};
    }
    // Every size that a full-colour image of it could not take is refused before anything is
    // read or built, whatever the output's depth.
    if (resize && !DibSizeFits(resize->width, resize->height)) {
        RefuseConversion("the output size is too large");
        return {};
    }
    if (TargetOf(*kind.kind, formatCode) == ColourTarget::Refused) {
        RefuseConversion("the TIFF mode is not one this program writes");
        return {};
    }
    // The outputs of one source share its one opening.
    CSourceProbe own;
    const CSourceProbe* shared = mode.shared ? mode.shared->Probe(sourcePath) : nullptr;
    if (mode.shared ? !shared : !own.Open(sourcePath))
        return {};
    const CSourceProbe& probe = shared ? *shared : own;
    if (Animates(kind, probe, mode)) {
        const FramesEnd animated = ConvertFrames(out, kind, formatCode, probe, resize, mode);
        if (animated != FramesEnd::Still)
            return {.written = animated == FramesEnd::Written};
    }
    CConversion conversion(out, kind, formatCode, resize, probe, mode);
    if (!resize && WriteSourceBytes(out, kind, formatCode, probe, ReadRequestOf(mode), mode))
        return {.written = true};
    if (bool cropOnly = false; !resize && TurnSourceLosslessly(out, kind, probe, mode, cropOnly))
        return {.written = true, .turnedLosslessly = true, .croppedOnly = cropOnly};
    for (const ConversionStage stage : ConversionStages())
        if (!stage(conversion))
            return {.chosenQuality = conversion.chosenQuality, .sourcePages = conversion.sourcePages};
    return {.written = true, .chosenQuality = conversion.chosenQuality, .sourcePages = conversion.sourcePages};
}

// The result of a conversion that ended, its output whole or not.
CConversionResult Ended(CConversionResult result, bool written)
{
    result.end = EndOfConversion(written);
    result.warnings = NotedWarnings();
    return result;
}

// A source of several pages: after its first page (converted by page(mode)), every further page
// is converted the same way and added to an output that holds pages; elsewhere the first stands
// alone, with a warning unless only the first was asked for.
template <class PageConversion>
CConversionResult ConvertPages(uint32_t formatCode, const CConvertMode& mode, PageConversion&& page)
{
    CConversionResult result;
    const CPageOutcome first = page(mode);
    result.chosenQuality = first.chosenQuality;
    result.turnedLosslessly = first.turnedLosslessly;
    result.croppedOnly = first.croppedOnly;
    // Each page into a file of its own: this conversion is the one page asked for.
    if (!first.written || mode.pages == kPagesAll)
        return Ended(result, first.written);
    const CKindOfFormat kind = FindOutputKind(formatCode);
    const int pages = AppendsPage(kind, formatCode) ? 1 : first.sourcePages;
    if (pages < 2 || mode.pages == kPagesFirst)
        return Ended(result, true);
    if (!kind || !kind.format->writesPages) {
        NoteWarning({"only the first of {1} pages was converted", {std::to_string(pages)}});
        return Ended(result, true);
    }
    // Each page's conversion starts afresh: what each one warns of is gathered.
    std::vector<CReason> warnings = NotedWarnings();
    const auto gather = [&warnings] {
        for (const CReason& noted : NotedWarnings())
            if (std::find(warnings.begin(), warnings.end(), noted) == warnings.end())
                warnings.push_back(noted);
    };
    CConvertMode further = mode;
    further.addsPage = true;
    for (further.page = 2; further.page <= pages; ++further.page) {
        if (!page(further).written) {
            // A page the output could not take (a full disk) fails the file; one that could not
            // be read or made leaves what was made standing: the pages before, and why.
            if (EndOfConversion(false) != ConversionEnd::NotMade)
                return Ended(result, false);
            const std::string why = FailureText(NotedFailure());
            ClearFailure();
            RestoreWarnings(warnings);
            NoteWarning({"only the first {1} of {2} pages were converted (page {3}: {4})",
                         {std::to_string(further.page - 1), std::to_string(pages), std::to_string(further.page), why}});
            result.pages = further.page - 1;
            return Ended(result, true);
        }
        gather();
    }
    RestoreWarnings(warnings);
    result.pages = pages;
    return Ended(result, true);
}

}  // namespace

int GetPlatformFamily() { return 1; }

CConvertMode ConvertModeOf(const CSettings& o)
{
    // Every member but the three the run and the conversion set for themselves (page, addsPage,
    // shared) comes from the options: a member added to the mode fails this count until it is
    // copied here.
    static_assert(MemberCount<CConvertMode>() == 16, "ConvertModeOf copies every member of CConvertMode");
    CEdits edits;
    edits.gravity = o.gravity;
    edits.rotate = o.rotate;
    edits.flip = o.flip;
    if (const CReason why = ParseTrim(o.trim, edits.trim); why.Known())
        edits.problem = why;
    if (const CReason why = ParseCrop(o.crop, edits.crop); why.Known())
        edits.problem = why;
    if (const CReason why = ParseSharpen(o.sharpen, edits.sharpen); why.Known())
        edits.problem = why;
    edits.watermark = o.watermark;
    edits.watermarkGravity = o.watermarkGravity;
    edits.watermarkOpacity = o.watermarkOpacity;
    edits.watermarkSize = o.watermarkSize;
    edits.text = o.text;
    edits.font = o.font;
    edits.textSize = o.textSize;
    edits.textColour = o.textColour;
    edits.textGravity = o.textGravity;
    if (const CReason why = TextTemplateProblem(o.text); why.Known())
        edits.problem = why;
    if (const CReason why = TextColourProblem(o.textColour); why.Known())
        edits.problem = why;
    if (const CReason why = ParseOffset(o.watermarkOffset, edits.watermarkOffsetX, edits.watermarkOffsetY); why.Known())
        edits.problem = why;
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
            .pages = o.pages,
            .edits = edits};
}

int CountSourcePages(const char* sourcePath)
{
    CSourceProbe probe;
    if (!sourcePath || !probe.Open(sourcePath))
        return 1;
    const CFormatModule* module = probe.Module();
    return module && module->countPages ? std::max(1, module->countPages(probe.Source())) : 1;
}

CConversionResult ConvertPicture(IWriteTarget& out, uint32_t formatCode, const CResize* resize, const char* sourcePath,
                                 const CConvertMode& mode)
{
    return ConvertPages(formatCode, mode, [&](const CConvertMode& m) {
        return Guarded([&] { return ConvertOnce(out, formatCode, resize, sourcePath, m); });
    });
}

int ConvertImageTo(IWriteTarget& out, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode)
{
    return ConvertPicture(out, formatCode, nullptr, sourcePath, mode).Written() ? 1 : 0;
}

int ConvertImageResizedTo(IWriteTarget& out, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                          const char* sourcePath, const CConvertMode& mode)
{
    const CResize resize{resizeWord, width, height, mode.shrinkOnly};
    return ConvertPicture(out, formatCode, &resize, sourcePath, mode).Written() ? 1 : 0;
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
