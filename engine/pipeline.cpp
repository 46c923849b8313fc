#include "engine/pipeline.h"

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/picture_loader.h"
#include "engine/request.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "image/quantize.h"

namespace {

// What the output kind makes of the image.
enum class Target { AsIs, Bilevel, Indexed, PackBitsAsIs, FullColour, Refused };

uint32_t TiffCompression(uint32_t fc) { return fc & 0xFF; }

Target TargetOf(uint32_t fc)
{
    switch (fc & FMT_KIND_MASK) {
    case FMT_BMP_ASIS: case FMT_PNG_ASIS: return Target::AsIs;
    case FMT_BMP_BILEVEL: case FMT_PNG_BILEVEL: case FMT_TIFF_BILEVEL: return Target::Bilevel;
    case FMT_BMP_INDEXED: case FMT_PNG_INDEXED: case FMT_TIFF_INDEXED: case FMT_GIF: return Target::Indexed;
    case FMT_BMP_FULLCOLOR: case FMT_PNG_FULLCOLOR: case FMT_TIFF_FULLCOLOR: case FMT_JPEG: return Target::FullColour;
    case FMT_TIFF_ASIS:
        switch (TiffCompression(fc)) {
        case TIFF_COMP_NONE: return Target::AsIs;
        case TIFF_COMP_G4: return Target::Bilevel;
        case TIFF_COMP_PACKBITS: return Target::PackBitsAsIs;
        default: return Target::Refused;
        }
    default: return Target::Refused;
    }
}

// The transfers a call uses, chosen once from the platform family.
struct Transfers {
    bool banded;
    bool Stretch(CDib& to, const CDib& from) const
    {
        return banded ? to.StretchFromBanded(0, 0, to.GetWidth(), to.GetHeight(), from, 0, 0, from.GetWidth(), from.GetHeight())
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

// Reads the source with the system's own readers or, failing that, the picture service.
bool LoadSource(CDib& s, const char* path)
{
    if (s.LoadFile(path))
        return true;
    CPictureLoader loader;
    if (loader.Open(path) < 0)
        return false;
    if (!s.Create(loader.GetWidthPixels(), loader.GetHeightPixels(), 24, 0, nullptr))
        return false;
    loader.Render(s, 0, 0, s.GetWidth(), s.GetHeight());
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

bool Quantize(CDib& out, const CDib& src) { return QuantizeDib(&out, &src, 256, nullptr); }

// An 8-bit copy of a 1- or 4-bit image, keeping its colours: the new table starts with the
// source's whole table when its colours-used field is 0.
bool ExpandTo8Bits(CDib& out, const CDib& src, const Transfers& t)
{
    const int used = src.GetColorsUsed();
    const int count = used > 0 ? used : DibTableEntries(src.GetBitCount());
    return out.Create(src.GetWidth(), src.GetHeight(), 8, count, src.GetPalette()) && t.Copy(out, src);
}

int WriteOutput(const CDib& o, const char* path, uint32_t fc)
{
    const uint32_t kind = fc & FMT_KIND_MASK;
    switch (kind) {
    case FMT_BMP_ASIS: case FMT_BMP_BILEVEL: case FMT_BMP_INDEXED: case FMT_BMP_FULLCOLOR:
        return o.WriteBmp(path);
    case FMT_JPEG:
        return o.WriteJpeg(path, static_cast<int>(fc & 0xFFFF), 0);
    case FMT_PNG_ASIS: case FMT_PNG_BILEVEL: case FMT_PNG_INDEXED: case FMT_PNG_FULLCOLOR:
        return o.WritePng(path);
    case FMT_TIFF_ASIS: case FMT_TIFF_BILEVEL:
        return o.WriteTiff(path, fc);
    case FMT_TIFF_INDEXED:
        return o.WriteTiff(path, TiffCompression(fc) == TIFF_COMP_G4 ? (fc & 0xFF00) : fc);
    case FMT_TIFF_FULLCOLOR:
        return o.WriteTiff(path, fc & 0xFF00);
    case FMT_GIF:
        return o.WriteGif(path);
    default:
        return 0;
    }
}

}  // namespace

int GetPlatformFamily() { return 1; }

int ConvertImage(const char* outputPath, uint32_t formatCode, const char* sourcePath)
{
    if (!IsValidFormatKind(formatCode) || !outputPath || !sourcePath)
        return 0;
    const Transfers t{GetPlatformFamily() < 1};
    auto s = std::make_unique<CDib>();
    if (!LoadSource(*s, sourcePath))
        return 0;
    const int w = s->GetWidth(), h = s->GetHeight(), depth = s->GetBitCount();
    CDib separate;
    const CDib* o = s.get();
    switch (TargetOf(formatCode)) {
    case Target::AsIs:
        break;
    case Target::Bilevel:
        if (depth != 1) {
            if (!separate.Create(w, h, 1, 0, nullptr) || !t.Copy(separate, *s))
                return 0;
            o = &separate;
        }
        break;
    case Target::Indexed:
        if (depth < 8) {
            if (!ExpandTo8Bits(separate, *s, t))
                return 0;
            o = &separate;
        } else if (depth > 8) {
            if (!Quantize(separate, *s))
                return 0;
            o = &separate;
        }
        break;
    case Target::PackBitsAsIs:
        if (depth > 8) {
            if (!Quantize(separate, *s))
                return 0;
            o = &separate;
        }
        break;
    case Target::FullColour:
        if (depth != 24) {
            if (!separate.Create(w, h, 24, 0, nullptr) || !t.Copy(separate, *s))
                return 0;
            o = &separate;
        }
        break;
    case Target::Refused:
        return 0;
    }
    return WriteOutput(*o, outputPath, formatCode);
}

int ConvertImageResized(const char* outputPath, uint32_t formatCode, uint32_t resizeWord,
                        int32_t width, int32_t height, const char* sourcePath)
{
    if (!IsValidFormatKind(formatCode) || !IsValidResizeWord(resizeWord) || width < 1 ||
        height < 1 || !outputPath || !sourcePath)
        return 0;
    const Transfers t{GetPlatformFamily() < 1};
    auto s = std::make_unique<CDib>();
    if (!LoadSource(*s, sourcePath))
        return 0;
    const Target target = TargetOf(formatCode);
    if (target == Target::Refused)
        return 0;

    if (resizeWord < RESIZE_MARGINS) {
        // Keep the aspect ratio by fitting the target size, then stretch to it. The products
        // are 64-bit: a wide source would overflow 32 bits.
        const int64_t w0 = s->GetWidth(), h0 = s->GetHeight();
        if (w0 * height > h0 * width)
            height = static_cast<int32_t>((h0 * width) / w0);
        else
            width = static_cast<int32_t>((w0 * height) / h0);
        resizeWord = RESIZE_STRETCH;
    }

    CDib o;
    if ((resizeWord & RESIZE_MODE_MASK) == RESIZE_STRETCH) {
        switch (target) {
        case Target::AsIs:
            if (!CreateInFormatOf(o, *s, width, height) || !t.Stretch(o, *s))
                return 0;
            break;
        case Target::Bilevel:
            if (!o.Create(width, height, 1, 0, nullptr) || !t.Stretch(o, *s))
                return 0;
            break;
        case Target::Indexed:
        case Target::PackBitsAsIs:
            if (s->GetBitCount() <= 8) {
                if (!CreateInFormatOf(o, *s, width, height) || !t.Stretch(o, *s))
                    return 0;
            } else {
                CDib q;
                if (!Quantize(q, *s) || !CreateInFormatOf(o, q, width, height) || !t.Stretch(o, q))
                    return 0;
            }
            break;
        default:
            if (!o.Create(width, height, 24, 0, nullptr) || !t.Stretch(o, *s))
                return 0;
            break;
        }
    } else {
        // A canvas of the margin colour with the picture fitted and centred on it.
        CDib canvas;
        if (!canvas.Create(width, height, 24, 0, nullptr))
            return 0;
        const uint8_t bgr[3] = {static_cast<uint8_t>(resizeWord >> 16), static_cast<uint8_t>(resizeWord >> 8),
                                static_cast<uint8_t>(resizeWord)};
        for (int y = 0; y < height; ++y) {
            uint8_t* row = canvas.GetRowPtr(y);
            for (int x = 0; x < width; ++x)
                std::memcpy(row + 3 * x, bgr, 3);
        }
        if (!t.Fit(canvas, *s))
            return 0;
        s.reset();
        switch (target) {
        case Target::Bilevel:
            if (!o.Create(width, height, 1, 0, nullptr) || !t.Copy(o, canvas))
                return 0;
            break;
        case Target::Indexed:
        case Target::PackBitsAsIs:
            if (!Quantize(o, canvas))
                return 0;
            break;
        default:
            return WriteOutput(canvas, outputPath, formatCode);
        }
    }
    s.reset();
    return WriteOutput(o, outputPath, formatCode);
}
