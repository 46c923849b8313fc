// Choosing the system's own reader by the file's extension, and then by its first bytes.

#include "engine/load.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "codecs/bmp.h"
#include "codecs/colour_profile.h"
#include "codecs/heif.h"
#include "codecs/jpeg.h"
#include "codecs/jxl.h"
#include "codecs/png.h"
#include "codecs/webp.h"
#include "engine/probe.h"
#include "image/dib.h"
#include "io/failure.h"
#include "tiff/tiff_reader.h"

namespace {

// The extension of the file-name part, dot included; empty when it has no dot.
const char* Extension(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

enum class OwnFormat { None, Bmp, Jpeg, Png, Tiff, Heif, Webp, Jxl };

OwnFormat FormatOfExtension(const char* path)
{
    const char* ext = Extension(path);
    if (strcasecmp(ext, ".bmp") == 0)
        return OwnFormat::Bmp;
    if (strcasecmp(ext, ".jpg") == 0)
        return OwnFormat::Jpeg;
    if (strcasecmp(ext, ".png") == 0)
        return OwnFormat::Png;
    if (strcasecmp(ext, ".tif") == 0)
        return OwnFormat::Tiff;
    for (const char* heif : {".heic", ".heif", ".hif", ".avif"})
        if (strcasecmp(ext, heif) == 0)
            return OwnFormat::Heif;
    if (strcasecmp(ext, ".webp") == 0)
        return OwnFormat::Webp;
    if (strcasecmp(ext, ".jxl") == 0)
        return OwnFormat::Jxl;
    return OwnFormat::None;
}

// The formats whose own reader takes a file of any name: JPEG, so that its size guard holds for
// every JPEG file, BMP, whose variants are decoded here, and today's formats, which only their
// own libraries read. (PNG and TIFF files of other names stay with the picture service, which
// reads them as 24 bits, as it always has.)
OwnFormat FormatOfContent(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Bmp: return OwnFormat::Bmp;
    case SourceKind::Jpeg: return OwnFormat::Jpeg;
    case SourceKind::Heif: return OwnFormat::Heif;
    case SourceKind::Webp: return OwnFormat::Webp;
    case SourceKind::Jxl: return OwnFormat::Jxl;
    default: return OwnFormat::None;
    }
}

// A CMYK JPEG, which the JPEG reader leaves to the picture service, through the CMYK profile it
// embeds; one without a profile stays with the service.
int ReadCmykThroughProfile(CDib& dib, const CSourceProbe& probe)
{
    if (NotedFailure().kind != FailureKind::Unsupported)
        return 0;
    const std::string icc = JpegIccProfile(probe.Fd());
    if (!icc.empty() && !IsSoundProfile(icc)) {
        NoteWarning(kDamagedProfile);
        return 0;
    }
    return IsCmykProfile(icc) && ReadCmykJpegFd(dib, probe.Fd(), icc);
}

// The reader of a format over the probe's open file (TIFF's reader opens the file by its name).
int ReadAs(CDib& dib, OwnFormat format, const CSourceProbe& probe, const CReadRules& rules)
{
    switch (format) {
    case OwnFormat::Bmp: return ReadBmpFd(dib, probe.Fd());
    case OwnFormat::Jpeg:
        return ReadJpegFd(dib, probe.Fd()) || (rules.cmykProfiles && ReadCmykThroughProfile(dib, probe));
    case OwnFormat::Png: return ReadPngFd(dib, probe.Fd());
    case OwnFormat::Tiff: return ReadTiff(&dib, probe.Path(), 1) ? 1 : 0;
    case OwnFormat::Heif: return ReadHeifFd(dib, probe.Fd(), rules.background);
    case OwnFormat::Webp: return ReadWebpFd(dib, probe.Fd(), rules.background);
    case OwnFormat::Jxl: return ReadJxlFd(dib, probe.Fd(), rules.background);
    case OwnFormat::None: break;
    }
    return 0;
}

}  // namespace

bool ReaderRefused()
{
    const FailureKind kind = NotedFailure().kind;
    return kind == FailureKind::Damaged || kind == FailureKind::Refused || kind == FailureKind::System;
}

int LoadWithOwnReaders(CDib& dib, const CSourceProbe& probe, const CReadRules& rules)
{
    const OwnFormat byName = FormatOfExtension(probe.Path());
    if (byName != OwnFormat::None && ReadAs(dib, byName, probe, rules))
        return 1;
    if (ReaderRefused())
        return 0;
    const OwnFormat byContent = FormatOfContent(probe.Kind());
    if (byContent != byName && ReadAs(dib, byContent, probe, rules))
        return 1;
    if (ReaderRefused())
        return 0;
    // The BMP variants the row-for-row reader leaves alone.
    return byContent == OwnFormat::Bmp && ReadBmpVariantFd(dib, probe.Fd());
}

int LoadByExtension(CDib& dib, const char* path)
{
    switch (path ? FormatOfExtension(path) : OwnFormat::None) {
    case OwnFormat::Bmp: return dib.ReadBmp(path);
    case OwnFormat::Jpeg: return dib.ReadJpeg(path);
    case OwnFormat::Png: return dib.ReadPng(path);
    case OwnFormat::Tiff: return ReadTiff(&dib, path, 1) ? 1 : 0;
    default: break;  // today's formats are read only in conversions, through the probe
    }
    return 0;
}
