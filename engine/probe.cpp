#include "engine/probe.h"

#include <unistd.h>

#include <cstring>

#include "codecs/colour_profile.h"
#include "codecs/containers.h"
#include "codecs/exif.h"
#include "codecs/heif.h"
#include "codecs/jxl.h"
#include "codecs/webp.h"
#include "tiff/tiff_reader.h"

namespace {

SourceKind KindOf(const std::vector<uint8_t>& h)
{
    if (h.size() >= 2 && h[0] == 'B' && h[1] == 'M')
        return SourceKind::Bmp;
    if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return SourceKind::Jpeg;
    if (h.size() >= 8 && std::memcmp(h.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return SourceKind::Png;
    if (h.size() >= 4 &&
        ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
         (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)))
        return SourceKind::Tiff;
    if (LooksLikeHeif(h.data(), h.size()))
        return SourceKind::Heif;
    if (LooksLikeWebp(h.data(), h.size()))
        return SourceKind::Webp;
    if (LooksLikeJxl(h.data(), h.size()))
        return SourceKind::Jxl;
    return SourceKind::Other;
}

// The EXIF block sits among the markers before the picture data, in the first megabyte.
constexpr size_t kExifReach = size_t{1} << 20;

}  // namespace

bool CSourceProbe::Open(const char* path)
{
    m_path = path ? path : "";
    if (!path || !m_file.OpenRead(path))
        return false;
    m_kind = KindOf(ReadBytesAt(Fd(), 0, 16));
    return true;
}

std::string CSourceProbe::IccProfile() const
{
    switch (m_kind) {
    case SourceKind::Jpeg: return JpegIccProfile(Fd());
    case SourceKind::Png: return PngIccProfile(Fd());
    case SourceKind::Tiff: return TiffIccProfile(Fd());
    case SourceKind::Webp: return WebpIccProfile(Fd());
    case SourceKind::Heif: return HeifIccProfile(Fd());
    case SourceKind::Jxl: return JxlIccProfile(Fd());
    default: return {};
    }
}

CPictureMetadata CSourceProbe::Metadata() const
{
    switch (m_kind) {
    case SourceKind::Jpeg: return JpegMetadata(Fd());
    case SourceKind::Png: return PngMetadata(Fd());
    case SourceKind::Webp: return WebpMetadata(Fd());
    case SourceKind::Heif: return HeifMetadata(Fd());
    case SourceKind::Jxl: return JxlMetadata(Fd());
    case SourceKind::Tiff: return TiffMetadata(Fd());
    default: return {};
    }
}

int CSourceProbe::Orientation() const
{
    int orientation = 0;
    if (m_kind == SourceKind::Jpeg) {
        const std::vector<uint8_t> head = ReadBytesAt(Fd(), 0, kExifReach);
        orientation = ExifOrientation(head.data(), head.size());
    } else if (m_kind == SourceKind::Tiff) {
        orientation = TiffFileOrientation(Path());
    }
    return orientation ? orientation : 1;
}
