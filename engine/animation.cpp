#include "engine/animation.h"

#include <memory>
#include <string>

#include "codecs/frames.h"
#include "codecs/rgb_rows.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "engine/stages.h"
#include "engine/text_stamp.h"
#include "engine/watermark.h"
#include "image/alpha.h"
#include "image/dib.h"
#include "image/edit.h"
#include "io/failure.h"

// Whether the run makes an animation of an animated source in this output: a format that writes
// them, asked to (all), or by its habit (auto) without a size target, which is met by one picture.
bool Animates(const CKindOfFormat& kind, const CSourceProbe& probe, const CConvertMode& mode)
{
    const COutputFormat& format = *kind.format;
    if (!format.openAnimation || !probe.Module() || !probe.Module()->openFrames || mode.frames == kFramesFirst)
        return false;
    return mode.frames == kFramesAll || (format.animatesByDefault && mode.maxBytes == 0);
}

namespace {

// A frame's canvas as a source: its colours, with their transparency apart where the output keeps
// it, else on the background.
bool FrameSource(CSource& src, const uint8_t* rgba, const CAnimationInfo& info, const CReadRequest& request)
{
    src.picture = CSourcePicture{};
    if (!FillFromRgbRows(*src.picture.pixels, rgba, info.width, info.height, 4 * static_cast<size_t>(info.width), 4,
                         request.background, AlphaPlaneFor(request, src.picture)))
        return RefuseConversion("not enough memory for the picture");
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
bool ShapeFrame(CSource& src, const CResize& resize, const Transfers& t, const CEdits& edits, CShaped& shaped,
                CDib& plane, const CDib*& alpha)
{
    alpha = nullptr;
    CSource alphaSource = AlphaSource(src);
    const bool hasAlpha = alphaSource.dib->GetBits() != nullptr;
    const bool premultiplied = hasAlpha && t.fine && !KeepsOwnSize(src, resize);
    if (premultiplied)
        Premultiply(*src.dib, *alphaSource.dib);
    CShaped shapedAlpha;
    CResize opaqueMargins = resize;
    opaqueMargins.word |= RESIZE_COLOR_MASK;
    if (!Shape(src, ColourTarget::FullColour, resize, t, shaped) ||
        (hasAlpha && !Shape(alphaSource, ColourTarget::FullColour, opaqueMargins, t, shapedAlpha)))
        return false;
    if (edits.sharpen.amount > 0 && !SharpenDib(*shaped.image, edits.sharpen))
        return RefuseConversion("not enough memory for the picture");
    if (!hasAlpha)
        return AddWatermark(*shaped.image, nullptr, false, edits) && AddText(*shaped.image, nullptr, false, edits, {});
    if (!AlphaPlaneOf(plane, *shapedAlpha.image))
        return RefuseConversion("not enough memory for the picture's transparency");
    if (premultiplied)
        Unpremultiply(*shaped.image, plane);
    if (!AddWatermark(*shaped.image, &plane, false, edits) || !AddText(*shaped.image, &plane, false, edits, {}))
        return false;
    alpha = IsOpaque(plane) ? nullptr : &plane;
    return true;
}

}  // namespace

FramesEnd ConvertFrames(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CSourceProbe& probe,
                        const CResize* resize, const CConvertMode& mode)
{
    const bool resized = resize != nullptr;
    // Every frame is edited as a still picture would be; the frames are then shaped one by one.
    const CEdits& edits = mode.edits;
    const bool edited = edits.Any();
    const Transfers t = TransfersOf(mode);
    CReadRequest request = ReadRequestOf(mode);
    request.keepsAlpha = KeepsAlpha(kind, formatCode, mode);
    const CWriteRequest asked{.formatCode = formatCode, .highQuality = mode.highQuality, .values = &mode.formatValues};
    std::unique_ptr<IAnimationWriter> writer;
    CAnimationInfo made;
    const CFailureMark before;
    bool still = false;
    // One pass over the frames: each shaped and given to see or to add. The writer is made on the
    // first frame, when the output's size is known; the first pass adds the frames unless it
    // looks at them first.
    const auto pass = [&](bool adding) -> bool {
        std::unique_ptr<IFrameReader> frames;
        const ReadVerdict opened = probe.Module()->openFrames(probe.Source(), frames);
        if (opened != ReadVerdict::Read) {
            still = !writer && opened == ReadVerdict::NotThisFormat;
            return false;
        }
        const CAnimationInfo info = frames->Info();
        const uint8_t* rgba = nullptr;
        int delay = 0, count = 0;
        // At their own size the frames are the canvas itself, kept from one frame to the next:
        // only what a frame changed is made again, so a frame costs what it changes.
        CSameSizeFrames same(request.keepsAlpha);
        CRectangle trimmed{0, 0, 0, 0};  // what a trim keeps, found on the first frame
        while (frames->Next(rgba, delay)) {
            CSource src;
            CShaped shaped;
            CDib plane;
            const CDib* alpha = nullptr;
            CFrameRect changed;
            const bool known = frames->Changed(changed);
            if (!resized && !edited) {
                if (!same.Take(rgba, info, request.background, known ? &changed : nullptr))
                    return RefuseConversion("not enough memory for the picture");
                shaped.image = &same.Image();
                alpha = same.Alpha();
                if (writer && known)
                    writer->WillChange(changed);
            } else {
                if (!FrameSource(src, rgba, info, request) || !EditSource(src, edits, &trimmed))
                    return false;
                const CResize own{RESIZE_STRETCH, static_cast<int>(src.width), static_cast<int>(src.height), true};
                if (!ShapeFrame(src, resized ? *resize : own, t, edits, shaped, plane, alpha))
                    return false;
            }
            if (!writer) {
                made = {shaped.image->GetWidth(), shaped.image->GetHeight(), info.frames, info.plays};
                out.Describe({made.width, made.height, nullptr});
                writer = kind.format->openAnimation(out, asked, made);
                if (!writer)
                    return false;
                if (!resized && !edited && frames->TellsChanges())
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
            before.Restore();
            NoteWarning({"the animation ends early; only its first {1} frames were kept", {std::to_string(count)}});
        }
        return count > 0 || RefuseConversion("the animation has no frame");
    };
    if (!pass(false))
        return still ? FramesEnd::Still : FramesEnd::Failed;
    return (!writer->Looks() || pass(true)) && writer->Finish() ? FramesEnd::Written : FramesEnd::Failed;
}

