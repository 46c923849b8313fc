/*
 * Builds both sides of a preview: the source, shrunk on reading where possible, and the result of
 * a real conversion written to memory. MakePreview turns the options into a mode, reads the
 * source, runs ConvertPicture into a CPreviewTarget and reads that output back through the same
 * ReadToShow. The reason for a failure is kept as a note outside the return values, so it is
 * cleared before a step and copied into the preview as soon as the step fails.
 */
#include "engine/preview.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/load.h"
#include "engine/pipeline.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "engine/stages.h"
#include "engine/writing.h"
#include "image/orient.h"
#include "io/file.h"

namespace {

// The output in memory, with the size its writer was told.
class CPreviewTarget : public CMemoryTarget {
public:
    // The picture read back may be shrunk, so the output's real size is taken from here.
    void Describe(const COutputFacts& facts) override
    {
        width = facts.width;
        height = facts.height;
    }
    int width = 0, height = 0;
};

// Reads a picture to be looked at: shrunk on reading to no less than box where its reader can,
// turned upright when the options turn it; its stored size beside it.
bool ReadToShow(const char* path, const CConvertMode& mode, bool turns, int box, CPreviewSide& side)
{
    CSourceProbe probe;
    if (!probe.Open(path))
        return false;
    CReadRequest request = ReadRequestOf(mode);
    request.keepsAlpha = false;
    int storedW = 0, storedH = 0;
    // Called while ReadSource runs, with the stored size; it writes to locals by reference, so
    // they must outlive that call.
    request.shrinkFor = [&](int w, int h) {
        storedW = w;
        storedH = h;
        int shrink = 1;
        // The shorter side decides: 4000 x 3000 with a box of 400 gives 1500, then 750, and stops
        // at 4 because 375 would be too small. The factor is 1, 2, 4 or 8.
        while (shrink < 8 && std::min(w, h) / (2 * shrink) >= box)
            shrink *= 2;
        return shrink;
    };
    CSourcePicture picture;
    if (ReadSource(probe, request, picture) != ReadVerdict::Read || !picture.pixels || !picture.pixels->GetBits())
        return false;
    // A reader that never asked for a shrink leaves the stored size at 0; the decoded picture's
    // own size then stands in.
    side.width = storedW > 0 ? storedW : picture.pixels->GetWidth();
    side.height = storedH > 0 ? storedH : picture.pixels->GetHeight();
    // A picture the decoder has already turned must not be turned a second time.
    const int orientation = turns && !picture.turnedByDecoder ? picture.orientation : 1;
    if (orientation >= 2 && orientation <= 8) {
        auto upright = std::make_unique<CDib>();
        if (!OrientDib(*upright, *picture.pixels, orientation))
            return false;
        picture.pixels = std::move(upright);
        // The size is still the stored one: 4000 x 3000 with orientation 6 is shown as 3000 x
        // 4000.
        if (OrientationTurns(orientation))
            std::swap(side.width, side.height);
    }
    side.picture = std::move(picture.pixels);
    return true;
}

int64_t BytesOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

bool ReadPictureToShow(const std::string& path, int box, CPreviewSide& side)
{
    try {
        // The comma makes the expression true once the bytes are set, so a size of 0 does not
        // count as a failure.
        return ReadToShow(path.c_str(), CConvertMode{}, true, box, side) && ((side.bytes = BytesOf(path)), true);
    } catch (const std::exception&) {
        return false;
    }
}

CPreview MakePreview(const CSettings& options, const std::string& sourcePath, int box)
{
    CPreview preview;
    const CConvertMode mode = ConvertModeOf(options);
    ClearFailure();
    try {
        // The source is turned only if the conversion would turn it, so both sides show what the
        // option does.
        if (!ReadToShow(sourcePath.c_str(), mode, mode.autoOrient, box, preview.source)) {
            preview.failure = NotedFailure();
            return preview;
        }
        preview.source.bytes = BytesOf(sourcePath);
        ClearFailure();
        CPreviewTarget target;
        // Passed by pointer only when the size is to change; null keeps the picture's own size.
        const CResize resize{BuildResizeWord(options), options.width, options.height, options.shrinkOnly};
        const CConversionResult result = ConvertPicture(target, BuildFormatCode(options),
                                                        options.changeSize ? &resize : nullptr, sourcePath.c_str(), mode);
        if (!result.Written()) {
            preview.failure = NotedFailure();
            return preview;
        }
        preview.made = true;
        preview.warnings = result.warnings;
        preview.chosenQuality = result.chosenQuality;
        preview.output.bytes = target.Size();
        preview.output.width = target.width;
        preview.output.height = target.height;
        // Read back as any reader would, through the file's name in this process; its own
        // orientation is what a viewer shows.
        const std::string path = "/proc/self/fd/" + std::to_string(target.Fd());
        ClearFailure();
        CPreviewSide shown;
        // Failing to read the output back is no failure of the conversion: the preview stays made,
        // with its sizes and warnings but no output picture.
        if (ReadToShow(path.c_str(), mode, true, box, shown))
            preview.output.picture = std::move(shown.picture);
    } catch (const std::exception&) {
        // Drops whatever was filled in before the exception, so a half-made preview is never
        // returned.
        preview = CPreview{};
        preview.failure = FailureOf(FailureStage::Convert, FailureKind::Refused, "not enough memory for the picture");
    }
    return preview;
}
