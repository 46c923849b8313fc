#include "engine/stages.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "codecs/colour_profile.h"
#include "engine/load.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "engine/shared_read.h"
#include "engine/text_stamp.h"
#include "engine/watermark.h"
#include "engine/writing.h"
#include "image/alpha.h"
#include "image/edit.h"
#include "image/orient.h"
#include "io/failure.h"

Transfers TransfersOf(const CConvertMode& mode) { return {GetPlatformFamily() < 1, mode.highQuality}; }

CReadRequest ReadRequestOf(const CConvertMode& mode)
{
    return {.background = mode.background,
            .readsProfiles = mode.colourProfile != kProfileIgnore,
            .hdr = mode.hdr,
            .page = mode.page};
}

bool KeepsAlpha(const CKindOfFormat& kind, uint32_t formatCode, const CConvertMode& mode)
{
    const ColourTarget target = TargetOf(*kind.kind, formatCode);
    const bool fullColour =
        target == ColourTarget::FullColour || target == ColourTarget::AsIs || target == ColourTarget::AsIsStorable;
    if (!kind.kind->carriesAlpha || !fullColour || AppendsPage(kind, formatCode))
        return false;
    return mode.alpha == kAlphaKeep || (mode.alpha == kAlphaAuto && kind.format->alphaByDefault);
}

CConversion::CConversion(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CResize* resize,
                         const CSourceProbe& probe, const CConvertMode& mode)
    : out(out), kind(kind), formatCode(formatCode), target(TargetOf(*kind.kind, formatCode)), resize(resize),
      probe(probe), mode(mode), t(TransfersOf(mode))
{
}

int OrientationOf(const CSourcePicture& picture, const CConvertMode& mode)
{
    return mode.autoOrient ? picture.orientation : 1;
}

bool PicksRows(ColourTarget target, const CResize& resize, const CConvertMode& mode, bool keepsAlpha)
{
    const bool fullColour =
        target == ColourTarget::FullColour || target == ColourTarget::AsIs || target == ColourTarget::AsIsStorable;
    const bool stretched = (resize.word & RESIZE_MODE_MASK) == RESIZE_STRETCH;
    return !mode.highQuality && fullColour && !keepsAlpha && (stretched || resize.word < RESIZE_MARGINS);
}

std::vector<int> RowsToPick(const CResize& resize, int w, int h, int orientation)
{
    std::vector<int> rows;
    if (orientation != 1 || (resize.shrinkOnly && w <= resize.width && h <= resize.height))
        return rows;
    const bool stretched = (resize.word & RESIZE_MODE_MASK) == RESIZE_STRETCH;
    const int drawn = stretched ? resize.height : FittedSize(w, h, resize.width, resize.height, false).h;
    for (int64_t y = 0; y < drawn; ++y)
        rows.push_back(static_cast<int>(((2 * y + 1) * h) / (2 * int64_t{drawn})));
    return rows;
}

namespace {

// Reading, as the resize asks for it: point sampling into full colour takes one stored row for
// each row it makes, so a reader that can keeps just those and a large photo never has to be
// held whole (not where the picture is turned first, shown on a margin, or kept at its own
// size); the high-quality resize lets a JPEG be decoded shrunk, its header's size and the shrunk
// picture from one reading.
void AskForResize(CConversion& c, CReadRequest& request)
{
    const CResize& resize = *c.resize;
    const CConvertMode& mode = c.mode;
    if (PicksRows(c.target, resize, mode, request.keepsAlpha))
        request.pickRows = [&c, &resize](int w, int h) {
            std::vector<int> rows = RowsToPick(resize, w, h, OrientationOf(c.src.picture, c.mode));
            if (!rows.empty())
                c.storedHeight = h;
            return rows;
        };
    if (mode.highQuality)
        request.shrinkFor = [&c, &resize](int w, int h) {
            c.storedWidth = w;
            c.storedHeight = h;
            if (OrientationTurns(OrientationOf(c.src.picture, c.mode)))
                std::swap(c.storedWidth, c.storedHeight);
            return ShrinkOnLoad(c.storedWidth, c.storedHeight, DrawnSize(resize, c.storedWidth, c.storedHeight));
        };
}

// The source's picture, with what travels with it, through the probe's one open file.
bool ReadPicture(CConversion& c)
{
    CReadRequest request = ReadRequestOf(c.mode);
    request.keepsAlpha = KeepsAlpha(c.kind, c.formatCode, c.mode) && !(c.probe.Module() && c.probe.Module()->opaque);
    // A picture the output cannot hold is refused from its header, before it is decoded (a crop
    // may still bring it within, so not where one is asked for).
    if (const int most = c.kind.format->maxSide; most > 0 && !c.mode.edits.Geometric())
        request.admits = [&c, most](int64_t w, int64_t h) {
            const auto [dw, dh] = c.resize ? DrawnSize(*c.resize, w, h) : std::pair<int64_t, int64_t>{w, h};
            if (std::max(dw, dh) <= most)
                return true;
            return RefuseConversion({"{1} pictures are at most {2} pixels on a side (this one would be {3} x {4})",
                                     {c.kind.format->name, std::to_string(most), std::to_string(dw), std::to_string(dh)}});
        };
    if (c.mode.shared && c.mode.shared->Give(c, request)) {
        if (!c.mode.addsPage && c.mode.pages == kPagesAuto)
            c.sourcePages = std::max(1, c.src.picture.pages);
        return true;
    }
    // A crop or turn first needs the whole picture: the resize's own reading does not apply.
    if (c.resize && !c.mode.edits.Geometric())
        AskForResize(c, request);
    if (ReadSource(c.probe, request, c.src.picture) != ReadVerdict::Read)
        return false;
    if (!c.mode.addsPage && c.mode.pages == kPagesAuto)
        c.sourcePages = std::max(1, c.src.picture.pages);
    return true;
}

// Replaces the picture (none, or an empty one, stays so) by what an orientation of 2 to 8 makes
// of it (image/orient.h); 1, or an unknown one, leaves it.
bool Turned(std::unique_ptr<CDib>& picture, int orientation)
{
    if (orientation < 2 || orientation > 8 || !picture || !picture->GetBits())
        return true;
    auto turned = std::make_unique<CDib>();
    if (!OrientDib(*turned, *picture, orientation))
        return RefuseConversion("the picture cannot be turned upright");
    picture = std::move(turned);
    return true;
}

// The picture and its transparency turned as the file says, where the run turns pictures; its
// size upright, in the file's pixels.
bool TurnPictureUpright(CConversion& c)
{
    CSourcePicture& picture = c.src.picture;
    const int orientation = OrientationOf(picture, c.mode);
    if (!Turned(picture.pixels, orientation) || !Turned(picture.alpha, orientation))
        return false;
    c.src.width = picture.shrink > 1 ? c.storedWidth : picture.pixels->GetWidth();
    c.src.height = picture.shrink > 1 || picture.rowsPicked ? c.storedHeight : picture.pixels->GetHeight();
    return true;
}

// The crop, then the turn, then the mirror, of the picture and its transparency alike.
bool EditPicture(CConversion& c) { return EditSource(c.src, c.mode.edits); }

// A picture described by a colour profile other than sRGB is brought to sRGB, unless the run
// ignores profiles or keeps them for an output that can carry one; the source's metadata goes
// along when the run keeps it. The output's embedded gathers what it is to carry.
bool MatchProfile(CConversion& c)
{
    const CSourcePicture& picture = c.src.picture;
    const CConvertMode& mode = c.mode;
    CEmbedded& embedded = c.embedded;
    embedded.sourceChroma = picture.chroma;
    if (mode.metadata != kMetadataStrip && c.kind.kind->embeds) {
        embedded.metadata = picture.metadata;
        TakeExifResolution(embedded.metadata);
        embedded.turnedUpright = (mode.autoOrient && picture.orientation > 1) || picture.turnedByDecoder;
        embedded.withoutLocation = mode.metadata == kMetadataNoLocation;
    }
    if (mode.colourProfile == kProfileIgnore || picture.icc.empty())
        return true;
    if (!IsSoundProfile(picture.icc)) {
        NoteWarning(kDamagedProfile);
        return true;
    }
    // Kept, a profile goes with the pixels whatever it describes, sRGB's own too.
    if (mode.colourProfile == kProfileKeep && c.kind.kind->embeds) {
        embedded.icc = picture.icc;
        return true;
    }
    // A profile lcms2 cannot use leaves the pixels as they are, as before profiles were read.
    if (!IsSrgbProfile(picture.icc))
        ConvertToSrgb(*picture.pixels, picture.icc);
    return true;
}

// The picture at the size asked, in the output's colours. Transparency is shaped as the picture
// is, opaque where a margin is; a filter weighs each colour by its alpha, so that what was hidden
// does not bleed into what shows.
bool ShapePicture(CConversion& c)
{
    // Sharpened and watermarked after resizing and before the output's colours, which may be
    // fewer.
    if (c.mode.edits.AfterResizing()) {
        CShaped full;
        CSource alpha = AlphaSource(c.src);
        c.premultiplied = c.resize && alpha.dib->GetBits() && c.t.fine && !KeepsOwnSize(c.src, *c.resize);
        if (c.premultiplied)
            Premultiply(*c.src.dib, *alpha.dib);
        if (!(c.resize ? Shape(c.src, ColourTarget::FullColour, *c.resize, c.t, full)
                       : Bring(ColourTarget::FullColour, *c.src.dib, full, c.t)))
            return false;
        auto edited = std::make_unique<CDib>();
        edited->Swap(*full.image);
        c.src.dib = std::move(edited);
        CDib* shownAlpha = nullptr;
        if (!c.resize) {
            // At its own size the plane is the picture's again, kept with it until it is written.
            c.src.picture.alpha = std::move(alpha.picture.pixels);
            if (c.src.picture.alpha && c.src.picture.alpha->GetBits())
                shownAlpha = c.src.picture.alpha.get();
        } else if (alpha.dib->GetBits()) {
            CResize opaqueMargins = *c.resize;
            opaqueMargins.word |= RESIZE_COLOR_MASK;
            if (!Shape(alpha, ColourTarget::FullColour, opaqueMargins, c.t, c.shapedAlpha))
                return false;
            shownAlpha = c.shapedAlpha.image;
        }
        c.alpha = shownAlpha;
        if ((c.mode.edits.sharpen.amount > 0 && !SharpenDib(*c.src.dib, c.mode.edits.sharpen)))
            return RefuseConversion("not enough memory for the picture");
        if (!AddWatermark(*c.src.dib, shownAlpha, c.premultiplied, c.mode.edits) ||
            !AddText(*c.src.dib, shownAlpha, c.premultiplied, c.mode.edits, c.src.picture.metadata.exif))
            return false;
        return Bring(c.target, *c.src.dib, c.shaped, c.t);
    }
    if (!c.resize) {
        CSourcePicture& picture = c.src.picture;
        c.alpha = picture.alpha && picture.alpha->GetBits() ? picture.alpha.get() : nullptr;
        return Bring(c.target, *picture.pixels, c.shaped, c.t);
    }
    CSource alpha = AlphaSource(c.src);
    c.premultiplied = alpha.dib->GetBits() && c.t.fine && !KeepsOwnSize(c.src, *c.resize);
    if (c.premultiplied)
        Premultiply(*c.src.dib, *alpha.dib);
    if (!Shape(c.src, c.target, *c.resize, c.t, c.shaped))
        return false;
    CResize opaqueMargins = *c.resize;
    opaqueMargins.word |= RESIZE_COLOR_MASK;
    if (alpha.dib->GetBits() && !Shape(alpha, ColourTarget::FullColour, opaqueMargins, c.t, c.shapedAlpha))
        return false;
    c.alpha = c.shapedAlpha.image;
    return true;
}

// The shaped picture into the target, its size and EXIF told first (a further page tells none).
bool WriteOutput(CConversion& c)
{
    if (!c.mode.addsPage)
        c.out.Describe({c.shaped.image->GetWidth(), c.shaped.image->GetHeight(), &c.src.picture.metadata.exif});
    return WriteShaped(c.out, c.kind, c.formatCode, *c.shaped.image, c.alpha, c.premultiplied, c.mode, c.embedded,
                       c.chosenQuality) != 0;
}

constexpr ConversionStage kStages[] = {ReadPicture, TurnPictureUpright, EditPicture, MatchProfile, ShapePicture,
                                       WriteOutput};

}  // namespace

std::span<const ConversionStage> ConversionStages() { return kStages; }

namespace {

bool Cropped(std::unique_ptr<CDib>& picture, const CRectangle& kept)
{
    if (!picture || !picture->GetBits())
        return true;
    auto cropped = std::make_unique<CDib>();
    if (!CropDib(*picture, kept.x, kept.y, kept.w, kept.h, *cropped))
        return RefuseConversion("not enough memory for the picture");
    picture = std::move(cropped);
    return true;
}

}  // namespace

bool EditSource(CSource& src, const CEdits& edits, CRectangle* trimmed)
{
    if (edits.problem.Known())
        return RefuseConversion(edits.problem);
    CSourcePicture& picture = src.picture;
    if (edits.trim >= 0) {
        // An animation's frames are trimmed as its first one was, so that they stay one size.
        CRectangle kept;
        if (trimmed && trimmed->w > 0)
            kept = *trimmed;
        else
            TrimmedRectangle(*picture.pixels, edits.trim, kept.x, kept.y, kept.w, kept.h);
        if (trimmed)
            *trimmed = kept;
        if ((kept.w != picture.pixels->GetWidth() || kept.h != picture.pixels->GetHeight()) &&
            (!Cropped(picture.pixels, kept) || !Cropped(picture.alpha, kept)))
            return false;
    }
    if (edits.crop.kind != CCropSpec::Kind::None) {
        const int64_t w = picture.pixels->GetWidth(), h = picture.pixels->GetHeight();
        CRectangle kept;
        if (!CropRectangle(edits.crop, edits.gravity, w, h, kept))
            NoteWarning("the crop does not fit inside the picture, which was left uncropped");
        else if (kept.w != w || kept.h != h) {
            if (!Cropped(picture.pixels, kept) || !Cropped(picture.alpha, kept))
                return false;
        }
    }
    // Quarter turns clockwise and the mirrors, as the orientations that make them.
    constexpr int kTurns[] = {1, 6, 3, 8};
    constexpr int kMirrors[] = {1, 2, 4};
    for (const int orientation : {kTurns[edits.rotate & 3], kMirrors[std::clamp(edits.flip, 0, 2)]})
        if (!Turned(picture.pixels, orientation) || !Turned(picture.alpha, orientation))
            return false;
    if (edits.Geometric()) {
        src.width = picture.pixels->GetWidth();
        src.height = picture.pixels->GetHeight();
    }
    return true;
}
