// Choosing the reader of a source by its extension, then by its first bytes.

#include "engine/load.h"

#include "codecs/picture_service.h"
#include "engine/formats.h"
#include "engine/probe.h"
#include "image/dib.h"
#include "image/orient.h"
#include "io/failure.h"

#include <utility>

ReadVerdict ReadSource(const CSourceProbe& probe, const CReadRequest& request, CSourcePicture& picture)
{
    const CSourceFile source = probe.Source();
    const CFormatModule* byName = ModuleByName(probe.Path());
    const CFormatModule* byContent = probe.Module();
    ReadVerdict verdict = ReadVerdict::NotThisFormat;
    if (byName && byName->read)
        verdict = byName->read(source, request, picture);
    if (verdict != ReadVerdict::NotThisFormat || !byContent || byContent == byName || !byContent->read) {
        // decided, or nothing more to ask by content
    } else if (byContent->readsAnyName) {
        verdict = byContent->read(source, request, picture);
    } else {
        // A file of this format named otherwise goes to the picture service, as it always has,
        // unless its format reads those too; what travels with its picture is still its format's
        // to read.
        CReadRequest travellers = request;
        travellers.pixels = false;
        byContent->read(source, travellers, picture);
        if (byContent->readOtherNames)
            verdict = byContent->readOtherNames(source, request, picture);
    }
    // Asked only for what travels with the picture, nothing decodes it through the picture service.
    return verdict == ReadVerdict::NotThisFormat && request.pixels ? ReadThroughPictureService(source, request, picture)
                                                                    : verdict;
}

bool HeaderPictureSize(const char* path, bool upright, int64_t& width, int64_t& height)
{
    CSourceProbe probe;
    if (!path || !probe.Open(path) || !probe.Module())
        return false;
    const CFailureMark before;
    CSourcePicture picture;
    bool told = false;
    CReadRequest request{.readsProfiles = false};
    request.admits = [&](int64_t w, int64_t h) {
        told = true;
        width = w;
        height = h;
        if (upright && OrientationTurns(picture.orientation))
            std::swap(width, height);
        return false;
    };
    ReadSource(probe, request, picture);
    before.Restore();
    return told;
}

int LoadByExtension(CDib& dib, const char* path)
{
    const CFormatModule* module = path ? ModuleByName(path) : nullptr;
    CSourceProbe probe;
    if (!module || !module->read || !probe.Open(path))
        return 0;
    CSourcePicture picture;
    if (module->read(probe.Source(), CReadRequest{.readsProfiles = false}, picture) != ReadVerdict::Read)
        return 0;
    dib.Swap(*picture.pixels);
    return 1;
}
