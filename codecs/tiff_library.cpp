#include "codecs/tiff_library.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "image/raster.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// libtiff reads the source's descriptor at its own offsets; the descriptor stays the caller's.
struct CTiffStream {
    int fd = -1;
    uint64_t at = 0;
    uint64_t size = 0;
    std::string error;  // libtiff's first error
};

tmsize_t StreamRead(thandle_t h, void* buffer, tmsize_t count)
{
    auto* s = static_cast<CTiffStream*>(h);
    const ssize_t n = ::pread(s->fd, buffer, static_cast<size_t>(count), static_cast<off_t>(s->at));
    if (n > 0)
        s->at += static_cast<uint64_t>(n);
    return n;
}

tmsize_t StreamWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t StreamSeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<CTiffStream*>(h);
    const uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    s->at = base + offset;
    return s->at;
}

int StreamClose(thandle_t) { return 0; }
toff_t StreamSize(thandle_t h) { return static_cast<CTiffStream*>(h)->size; }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) { }

int KeepError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* s = static_cast<CTiffStream*>(user);
    if (s->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = text;
    }
    return 1;  // said here, not on standard error
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CTiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

std::unique_ptr<TIFF, CTiffClose> OpenStream(CTiffStream& stream)
{
    // Nothing of libtiff's reaches standard error, also from calls made before a handle exists.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, &stream);
    // No single buffer of libtiff's beyond what the program's largest picture takes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDibBytes));
    return std::unique_ptr<TIFF, CTiffClose>(TIFFClientOpenExt("tiff", "rm", &stream, StreamRead, StreamWrite,
                                                               StreamSeek, StreamClose, StreamSize, NoMap,
                                                               NoUnmap, options.get()));
}

uint16_t Field16(TIFF* tif, uint32_t tag)
{
    uint16_t v = 0;
    TIFFGetFieldDefaulted(tif, tag, &v);
    return v;
}

// What a page is, as far as reading its samples goes.
struct CPageLayout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    int colours = 1;  // samples of colour a pixel has: 1 grey, 3 RGB, 4 CMYK
    int alpha = -1;  // the sample that is alpha, or -1
    bool associated = false;  // the alpha is premultiplied into the colours
};

bool IsLab(uint16_t photometric) { return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB; }

CPageLayout LayoutOf(TIFF* tif)
{
    CPageLayout p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    p.samples = Field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    p.bits = Field16(tif, TIFFTAG_BITSPERSAMPLE);
    p.format = Field16(tif, TIFFTAG_SAMPLEFORMAT);
    p.planar = Field16(tif, TIFFTAG_PLANARCONFIG);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
        p.photometric = p.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    p.colours = p.photometric == PHOTOMETRIC_RGB || IsLab(p.photometric) ? 3 : p.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) && p.samples > p.colours) {
        p.alpha = p.colours;
        p.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return p;
}

// Pages whose samples are read here one by one: grey, RGB and CMYK of whole-number samples of
// 1 to 32 bits, in one plane or planes apart. The rest (YCbCr, CIELab, palettes) is libtiff's
// own RGBA rendering's.
bool ReadsSamples(const CPageLayout& p)
{
    const bool kind = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE ||
                      p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_SEPARATED;
    if (IsLab(p.photometric))
        return (p.bits == 8 || p.bits == 16) && p.samples >= 3;
    return kind && p.format == SAMPLEFORMAT_UINT && p.bits >= 1 && p.bits <= 32 && p.samples >= p.colours;
}

// Why the page cannot be read: the kind of samples it holds.
CReason UnreadableKind(const CPageLayout& p)
{
    switch (p.photometric) {
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "a TIFF in CIELab colours, which this program cannot read";
    case PHOTOMETRIC_YCBCR: return "a TIFF in YCbCr colours, which this program cannot read";
    case PHOTOMETRIC_SEPARATED: return "a TIFF of inks other than CMYK, which this program cannot read";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "a TIFF of LogLuv light values, which this program cannot read";
    case PHOTOMETRIC_MASK: return "a TIFF that is a transparency mask, which this program cannot read";
    default: break;
    }
    if (p.format == SAMPLEFORMAT_IEEEFP)
        return "a TIFF of floating-point samples, which this program cannot read";
    if (p.format == SAMPLEFORMAT_INT)
        return "a TIFF of signed samples, which this program cannot read";
    return {"a TIFF of {1}-bit samples of kind {2}, which this program cannot read",
            {std::to_string(p.bits), std::to_string(p.photometric)}};
}

ReadVerdict Unsupported(const CPageLayout& p, const std::string& detail = {})
{
    NoteFailure(FailureStage::Read, FailureKind::Unsupported, UnreadableKind(p), detail);
    return ReadVerdict::Damaged;
}

// A sample of `bits` at bit `at` of a decoded row: libtiff gives 16 and 32-bit samples in the
// machine's byte order, others packed from the most significant bit on.
uint32_t SampleAt(const uint8_t* row, uint64_t at, int bits)
{
    if (bits == 8)
        return row[at / 8];
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, row + at / 8, 2);
        return v;
    }
    if (bits == 32) {
        uint32_t v;
        std::memcpy(&v, row + at / 8, 4);
        return v;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i, ++at)
        v = v << 1 | ((row[at / 8] >> (7 - at % 8)) & 1);
    return v;
}

// A sample brought to 8 bits, rounded to the nearest.
uint8_t To8(uint32_t v, int bits)
{
    if (bits == 8)
        return static_cast<uint8_t>(v);
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((uint64_t{v} * 255 + top / 2) / top);
}

// CIELab (D50, as TIFF's writers and ICC profiles take it) to sRGB: L* 0 to 100, a* and b*
// around 0. Through XYZ, adapted to sRGB's D65 white by the Bradford transform.
class CLabToSrgb {
public:
    CLabToSrgb()
    {
        for (size_t i = 0; i < m_encode.size(); ++i) {
            const double v = static_cast<double>(i) / (m_encode.size() - 1);
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            m_encode[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
    }
    void Convert(double l, double a, double b, uint8_t* rgb) const
    {
        const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
        const auto inverse = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
        const double x = 0.96422 * inverse(fx), y = inverse(fy), z = 0.82521 * inverse(fz);
        const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                                  -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                                  0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
        for (int c = 0; c < 3; ++c)
            rgb[c] = m_encode[static_cast<size_t>(std::lround(std::clamp(linear[c], 0.0, 1.0) * (m_encode.size() - 1)))];
    }

private:
    std::array<uint8_t, 4096> m_encode{};
};

// A CIELab pixel's three samples as stored: L* over the sample's range, a* and b* signed (CIELab)
// or offset by half the range (ICCLab).
void LabPixel(const CLabToSrgb& lab, const CPageLayout& p, const uint32_t* v, uint8_t* rgb)
{
    const double top = p.bits == 8 ? 255.0 : 65535.0, half = p.bits == 8 ? 128.0 : 32768.0;
    const double scale = p.bits == 8 ? 1.0 : 1.0 / 256;
    const auto chroma = [&](uint32_t s) {
        if (p.photometric == PHOTOMETRIC_ICCLAB)
            return (static_cast<double>(s) - half) * scale;
        const double signedValue = p.bits == 8 ? static_cast<int8_t>(s) : static_cast<int16_t>(s);
        return signedValue * scale;
    };
    lab.Convert(v[0] * 100.0 / top, chroma(v[1]), chroma(v[2]), rgb);
}

// The decoded rows of one plane, a band at a time: a strip, or a row of tiles.
class CPlaneBands {
public:
    CPlaneBands(TIFF* tif, const CPageLayout& p) : m_tif(tif), m_tiled(TIFFIsTiled(tif) != 0)
    {
        const int perPlane = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.samples;
        m_rowBytes = (uint64_t{p.width} * perPlane * p.bits + 7) / 8;
        if (m_tiled) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &m_tileWidth);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &m_bandRows);
            m_tileRowBytes = (uint64_t{m_tileWidth} * perPlane * p.bits + 7) / 8;
        } else {
            m_bandRows = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &m_bandRows);
            m_bandRows = std::clamp<uint32_t>(m_bandRows, 1, p.height);
        }
        m_width = p.width;
        m_height = p.height;
        m_perPlane = perPlane;
        m_bits = p.bits;
    }
    uint32_t BandRows() const { return m_bandRows; }
    // Decodes the band that starts at row y of plane into band (rows of RowBytes()).
    bool Read(uint32_t y, uint16_t plane, std::vector<uint8_t>& band)
    {
        const uint32_t rows = std::min(m_bandRows, m_height - y);
        band.assign(static_cast<size_t>(m_rowBytes * m_bandRows), 0);
        if (!m_tiled) {
            const tmsize_t n = TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, y, plane), band.data(),
                                                    static_cast<tmsize_t>(m_rowBytes * rows));
            return n >= 0;
        }
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(m_tif)));
        for (uint32_t x = 0; x < m_width; x += m_tileWidth) {
            if (TIFFReadEncodedTile(m_tif, TIFFComputeTile(m_tif, x, y, 0, plane), tile.data(),
                                    static_cast<tmsize_t>(tile.size())) < 0)
                return false;
            const uint64_t from = uint64_t{x} * m_perPlane * m_bits / 8;
            const uint64_t bytes = std::min(m_tileRowBytes, m_rowBytes - from);
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(&band[static_cast<size_t>(r * m_rowBytes + from)],
                            &tile[static_cast<size_t>(r * m_tileRowBytes)], static_cast<size_t>(bytes));
        }
        return true;
    }
    uint64_t RowBytes() const { return m_rowBytes; }

private:
    TIFF* m_tif;
    bool m_tiled;
    uint32_t m_tileWidth = 0, m_bandRows = 0, m_width = 0, m_height = 0;
    uint64_t m_rowBytes = 0, m_tileRowBytes = 0;
    int m_perPlane = 1, m_bits = 8;
};

// The page's samples into straight RGBA rows.
bool ReadSamples(TIFF* tif, const CPageLayout& p, std::vector<uint8_t>& rgba)
{
    CPlaneBands bands(tif, p);
    const bool apart = p.planar == PLANARCONFIG_SEPARATE;
    const uint16_t planes = apart ? p.samples : 1;
    std::vector<std::vector<uint8_t>> band(planes);
    const int used = p.alpha >= 0 ? p.alpha + 1 : p.colours;
    std::vector<uint8_t> sample(static_cast<size_t>(used));
    std::vector<uint32_t> raw(static_cast<size_t>(used));
    const bool lab = IsLab(p.photometric);
    static const CLabToSrgb labToSrgb;
    for (uint32_t y0 = 0; y0 < p.height; y0 += bands.BandRows()) {
        for (uint16_t plane = 0; plane < planes; ++plane)
            if ((!apart || plane < used) && !bands.Read(y0, plane, band[plane]))
                return false;
        const uint32_t rows = std::min(bands.BandRows(), p.height - y0);
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* out = &rgba[(size_t{y0} + r) * p.width * 4];
            for (uint32_t x = 0; x < p.width; ++x, out += 4) {
                for (int s = 0; s < used; ++s) {
                    const uint8_t* row = &band[apart ? s : 0][static_cast<size_t>(r * bands.RowBytes())];
                    const uint64_t at = (uint64_t{x} * (apart ? 1 : p.samples) + (apart ? 0 : s)) * p.bits;
                    raw[static_cast<size_t>(s)] = SampleAt(row, at, p.bits);
                    sample[static_cast<size_t>(s)] = To8(raw[static_cast<size_t>(s)], p.bits);
                }
                const uint8_t a = p.alpha >= 0 ? sample[static_cast<size_t>(p.alpha)] : 255;
                if (lab) {
                    LabPixel(labToSrgb, p, raw.data(), out);
                } else if (p.colours == 1) {
                    const uint8_t g = p.photometric == PHOTOMETRIC_MINISWHITE ? 255 - sample[0] : sample[0];
                    out[0] = out[1] = out[2] = g;
                } else if (p.colours == 3) {
                    out[0] = sample[0], out[1] = sample[1], out[2] = sample[2];
                } else {
                    const int k = 255 - sample[3];
                    for (int c = 0; c < 3; ++c)
                        out[c] = static_cast<uint8_t>(((255 - sample[static_cast<size_t>(c)]) * k + 127) / 255);
                }
                out[3] = a;
                if (p.associated && a < 255)
                    for (int c = 0; c < 3; ++c)
                        out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (out[c] * 255 + a / 2) / a));
            }
        }
    }
    return true;
}

// The page through libtiff's own RGBA rendering (YCbCr, CIELab, palettes), in the order the rows
// are stored, its alpha made straight again.
bool ReadRendered(TIFF* tif, const CPageLayout& p, std::vector<uint8_t>& rgba)
{
    TIFFRGBAImage image{};
    char message[1024] = {};
    if (!TIFFRGBAImageBegin(&image, tif, 0, message))
        return false;
    // Asked for the orientation it is stored in, libtiff turns nothing: the run does that.
    image.req_orientation = image.orientation;
    std::vector<uint32_t> raster(size_t{p.width} * p.height);
    const int got = TIFFRGBAImageGet(&image, raster.data(), p.width, p.height);
    const bool alpha = image.alpha != 0;
    TIFFRGBAImageEnd(&image);
    if (!got)
        return false;
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t v = raster[i];
        uint8_t* out = &rgba[4 * i];
        out[0] = static_cast<uint8_t>(TIFFGetR(v));
        out[1] = static_cast<uint8_t>(TIFFGetG(v));
        out[2] = static_cast<uint8_t>(TIFFGetB(v));
        const uint8_t a = alpha ? static_cast<uint8_t>(TIFFGetA(v)) : 255;
        out[3] = a;
        // The rendering premultiplies every alpha.
        if (a < 255)
            for (int c = 0; c < 3; ++c)
                out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (out[c] * 255 + a / 2) / a));
    }
    return true;
}

// Whether the current directory is a page of its own, not a reduced copy of another.
bool IsPage(TIFF* tif)
{
    uint32_t kind = 0;
    return !TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) || (kind & FILETYPE_REDUCEDIMAGE) == 0;
}

// Makes page n (from 1) the current directory; false when there is no such page.
bool SetPage(TIFF* tif, int n)
{
    int seen = 0;
    for (tdir_t d = 0; d < 65535; ++d) {
        if (!TIFFSetDirectory(tif, d))
            return false;
        if ((d == 0 || IsPage(tif)) && ++seen == n)
            return true;
    }
    return false;
}

}  // namespace

int CountTiffPagesThroughLibrary(const CSourceFile& source)
{
    CTiffStream stream{source.fd, 0, static_cast<uint64_t>(std::max<int64_t>(0, FileSize(source.fd))), {}};
    const auto tif = OpenStream(stream);
    if (!tif)
        return 1;
    int pages = 0;
    // Bounded by what the file could hold, as a directory chain may loop.
    for (int d = 0; d < 65535; ++d) {
        if (d == 0 || IsPage(tif.get()))
            ++pages;
        if (!TIFFReadDirectory(tif.get()))
            break;
    }
    return std::max(1, pages);
}

ReadVerdict ReadTiffThroughLibrary(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    CTiffStream stream{source.fd, 0, static_cast<uint64_t>(std::max<int64_t>(0, FileSize(source.fd))), {}};
    const auto tif = OpenStream(stream);
    if (!tif) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture is damaged or ends early",
                    stream.error);
        return ReadVerdict::Damaged;
    }
    if (request.page > 1 && !SetPage(tif.get(), request.page)) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, {"the TIFF has no page {1}", {std::to_string(request.page)}});
        return ReadVerdict::Damaged;
    }
    const CPageLayout p = LayoutOf(tif.get());
    if (p.width < 1 || p.height < 1 || p.width > 0x7FFFFFFF || p.height > 0x7FFFFFFF) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture is damaged or ends early");
        return ReadVerdict::Damaged;
    }
    // Held to the program's one limit, and to what the file's compressed data could hold (no
    // coding here packs more than 4096 bytes of samples into one).
    const uint64_t sampleBytes = (uint64_t{p.width} * p.samples * p.bits + 7) / 8 * p.height;
    if (!DibSizeFits(p.width, p.height, 32))
        return ReadVerdict::TooLarge;
    if (int64_t{p.width} * p.height > kFreeCanvasPixels && sampleBytes / 4096 > stream.size) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged,
                    {"the page declares {1} x {2} pixels, more than the file holds",
                     {std::to_string(p.width), std::to_string(p.height)}});
        return ReadVerdict::Damaged;
    }
    const bool samples = ReadsSamples(p);
    char message[1024] = {};
    if (!samples && !TIFFRGBAImageOK(tif.get(), message))
        return Unsupported(p, message);
    std::vector<uint8_t> rgba;
    try {
        rgba.resize(size_t{p.width} * p.height * 4);
    } catch (const std::bad_alloc&) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    if (!(samples ? ReadSamples(tif.get(), p, rgba) : ReadRendered(tif.get(), p, rgba))) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture is damaged or ends early", stream.error);
        return ReadVerdict::Damaged;
    }
    if (!FillFromRgbRows(*picture.pixels, rgba.data(), static_cast<int>(p.width), static_cast<int>(p.height),
                         size_t{p.width} * 4, 4, request.background, AlphaPlaneFor(request, picture)))
        return ReadVerdict::OutOfMemory;
    return ReadVerdict::Read;
}
