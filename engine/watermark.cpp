/*
 * Blends a picture of the user's into an output picture, in linear light and with respect to both
 * pictures' alpha. MarkOf reads the file into a cache shared by the threads, Sized makes a copy at
 * the wanted size, and AddWatermark computes size and place and then mixes pixel by pixel through
 * the tables of CLight. WatermarkProblem goes through the same cache, so a check made beforehand
 * also loads the mark. A cached mark is const and shared, so whatever alters pixels must work on a
 * copy.
 */
#include "engine/watermark.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "engine/edits.h"
#include "engine/load.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "engine/shape.h"
#include "engine/stages.h"
#include "image/alpha.h"
#include "image/dib.h"
#include "io/failure.h"

namespace {

// The watermark as read: its colours in full colour, and its alpha plane (opaque where it has
// none).
struct CMark {
    // Use these only when problem is not known: a failed read can leave either of them unfilled.
    CDib colour, alpha;
    CReason problem;
};

// Each watermark file is read once, whatever thread asks first, and again only when it has
// changed (the window lives through many runs).
std::shared_ptr<const CMark> MarkOf(const std::string& path)
{
    // Held through the whole read as well, so a second thread asking for the same file waits for
    // the first one's result instead of decoding it again.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, int64_t, int64_t>, std::shared_ptr<const CMark>> read;
    struct stat st{};
    const bool there = ::stat(path.c_str(), &st) == 0;
    // Size and modification time in nanoseconds are part of the key, so an edited file misses the
    // cache. A file that cannot be found has -1 for both, and is looked up afresh once it appears.
    const auto key = std::make_tuple(path, there ? static_cast<int64_t>(st.st_size) : -1,
                                     there ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1);
    std::lock_guard lock(mutex);
    if (const auto found = read.find(key); found != read.end())
        return found->second;
    auto mark = std::make_shared<CMark>();
    const CFailureMark before;
    CSourceProbe probe;
    CSourcePicture picture;
    CReadRequest request;
    request.keepsAlpha = true;
    CShaped full;
    if (!probe.Open(path.c_str()) || ReadSource(probe, request, picture) != ReadVerdict::Read ||
        !Bring(ColourTarget::FullColour, *picture.pixels, full, Transfers{false, true}))
        mark->problem = {"cannot read the watermark {1}: {2}", {path, FailureText(NotedFailure())}};
    else {
        mark->colour.Swap(*full.image);
        const int w = mark->colour.GetWidth(), h = mark->colour.GetHeight();
        if (picture.alpha && picture.alpha->GetBits())
            mark->alpha.Swap(*picture.alpha);
        else if (!CreateAlphaPlane(mark->alpha, w, h))
            mark->problem = {"cannot read the watermark {1}: {2}", {path, "not enough memory for the picture"}};
    }
    // Must come after the failure's text has been taken into problem: the reason travels with the
    // mark, and AddWatermark raises it for each picture that needs it.
    before.Restore();
    // A mark with a problem is stored too, so an unreadable file is not tried again until its size
    // or time changes.
    read[key] = mark;
    return mark;
}

// sRGB's curve and back, in 4096 steps of light.
struct CLight {
    // 4097 entries, so that full light (1.0) has index 4096 of its own. Value 128 is about 0.2159
    // in light, goes to index 884 and comes back as 128.
    std::array<float, 256> linear{};
    std::array<uint8_t, 4097> encoded{};
    CLight()
    {
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            linear[static_cast<size_t>(i)] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i <= 4096; ++i) {
            const double l = i / 4096.0;
            const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            encoded[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
        }
    }
    uint8_t Encode(double l) const { return encoded[static_cast<size_t>(std::clamp(std::lround(l * 4096), 0L, 4096L))]; }
};
const CLight& Light()
{
    // Built on first use; the language makes that initialisation happen once even when several
    // threads arrive together.
    static const CLight light;
    return light;
}

// The watermark at w x h: colours and alpha filtered alike, the colours weighed by their alpha.
bool Sized(const CMark& mark, int w, int h, CDib& colour, CDib& alpha)
{
    CSource src;
    src.dib = std::make_unique<CDib>();
    if (!src.dib->Create(mark.colour.GetWidth(), mark.colour.GetHeight(), 24, 0, nullptr) ||
        !src.dib->CopyFrom(0, 0, mark.colour.GetWidth(), mark.colour.GetHeight(), mark.colour, 0, 0))
        return false;
    // Without this, the colours hidden under transparent pixels would bleed into the mark's edges
    // when filtered. Unpremultiply below undoes it with the resized alpha.
    Premultiply(*src.dib, mark.alpha);
    src.width = src.dib->GetWidth();
    src.height = src.dib->GetHeight();
    // The alpha goes through Shape as a 24-bit picture with the same size and settings as the
    // colours, so the two stay aligned pixel for pixel.
    CSource plane;
    plane.dib = std::make_unique<CDib>();
    if (!plane.dib->Create(mark.alpha.GetWidth(), mark.alpha.GetHeight(), 24, 0, nullptr) ||
        !plane.dib->CopyFrom(0, 0, mark.alpha.GetWidth(), mark.alpha.GetHeight(), mark.alpha, 0, 0))
        return false;
    plane.width = src.width;
    plane.height = src.height;
    const CResize size{RESIZE_STRETCH, w, h, false};
    const Transfers fine{false, true};
    CShaped shapedColour, shapedAlpha;
    if (!Shape(src, ColourTarget::FullColour, size, fine, shapedColour) ||
        !Shape(plane, ColourTarget::FullColour, size, fine, shapedAlpha) || !AlphaPlaneOf(alpha, *shapedAlpha.image))
        return false;
    colour.Swap(*shapedColour.image);
    Unpremultiply(colour, alpha);
    return true;
}

}  // namespace

CReason WatermarkProblem(const std::string& path)
{
    return path.empty() ? CReason{} : MarkOf(path)->problem;
}

bool AddWatermark(CDib& picture, CDib* alpha, bool premultiplied, const CEdits& edits)
{
    if (edits.watermark.empty())
        return true;
    const std::shared_ptr<const CMark> mark = MarkOf(edits.watermark);
    if (mark->problem.Known())
        return RefuseConversion(mark->problem);
    const int pw = picture.GetWidth(), ph = picture.GetHeight();
    const int mw = mark->colour.GetWidth(), mh = mark->colour.GetHeight();
    // As wide as its share of the output, its own shape kept, and never larger than the output.
    int w = std::max(1, static_cast<int>(std::lround(pw * edits.watermarkSize / 100.0)));
    // At least 1, so a very flat mark does not vanish. A 400 x 200 mark at 50 % of a 1000 x 200
    // output starts as 500 x 250, is too tall, and becomes 400 x 200.
    int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * mh / mw)));
    if (h > ph) {
        h = ph;
        w = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * mw / mh)));
    }
    CDib colour, markAlpha;
    if (!Sized(*mark, w, h, colour, markAlpha))
        return RefuseConversion("not enough memory for the watermark");
    // Offsets point inward from the edges the gravity names: 2 % of the output's width unless
    // given.
    const int gap = std::lround(pw * 0.02);
    // Zero counts as given and puts the mark flush with the edge; only a negative offset takes the
    // gap, 20 pixels for a width of 1000.
    const int dx = edits.watermarkOffsetX >= 0 ? edits.watermarkOffsetX : gap;
    const int dy = edits.watermarkOffsetY >= 0 ? edits.watermarkOffsetY : gap;
    const CRectangle at = Placed(edits.watermarkGravity, pw, ph, w, h, dx, dy);
    const int x0 = static_cast<int>(at.x), y0 = static_cast<int>(at.y);
    const CLight& light = Light();
    const double opacity = std::clamp(edits.watermarkOpacity, 0, 100) / 100.0;
    // Bytes per pixel of the alpha picture: 1 at 8 bits, 3 at 24.
    const int alphaStep = alpha ? alpha->GetBitCount() / 8 : 0;
    // Rows and columns outside the picture are skipped: with y0 at -5 the mark's row 5 lands on
    // the picture's row 0.
    for (int y = std::max(0, -y0); y < h && y0 + y < ph; ++y) {
        uint8_t* row = picture.GetRowPtr(y0 + y);
        uint8_t* alphaRow = alpha ? alpha->GetRowPtr(y0 + y) : nullptr;
        const uint8_t* markRow = colour.GetRowPtr(y);
        const uint8_t* markAlphaRow = markAlpha.GetRowPtr(y);
        for (int x = std::max(0, -x0); x < w && x0 + x < pw; ++x) {
            const double wa = markAlphaRow[x] / 255.0 * opacity;
            // Besides saving work, this keeps outA above zero for the division below, since outA
            // is never less than wa.
            if (wa <= 0)
                continue;
            uint8_t* p = row + 3 * (x0 + x);
            const double a = alphaRow ? alphaRow[alphaStep * (x0 + x)] / 255.0 : 1.0;
            // The "over" rule: a half-opaque mark on a half-opaque pixel gives 0.5 + 0.5 * 0.5 =
            // 0.75, and the light is then weighed 0.5 to 0.25 and divided by 0.75.
            const double outA = wa + a * (1 - wa);
            for (int c = 0; c < 3; ++c) {
                // The picture's own colour, divided by its alpha where it was multiplied by it.
                const double own = premultiplied && a > 0 ? std::min(1.0, p[c] / 255.0 / a) : p[c] / 255.0;
                // The cap at 1.0 keeps this index within 255 when a channel exceeds its alpha,
                // such as 130 over 128.
                const double ownLight = light.linear[static_cast<size_t>(std::lround(own * 255))];
                const double mixed = (light.linear[markRow[3 * x + c]] * wa + ownLight * a * (1 - wa)) / outA;
                const uint8_t encoded = light.Encode(mixed);
                // Multiplied by the new alpha after encoding, because the division above was made
                // on encoded values too.
                p[c] = premultiplied ? static_cast<uint8_t>(std::lround(encoded * outA)) : encoded;
            }
            if (alphaRow)
                std::fill_n(alphaRow + alphaStep * (x0 + x), alphaStep, static_cast<uint8_t>(std::lround(outA * 255)));
        }
    }
    return true;
}
