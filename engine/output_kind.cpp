/*
 * Maps the kind bits of a request word to a row that names the form the picture must have and the
 * function that stores it. The row is found first, its target worked out with TargetOf, and its
 * writer called last. Nothing here changes pixels, so the caller must already have brought the
 * image to that target. The writers share one pattern: ask the target for a descriptor, hand a
 * duplicate to a file object, encode, and return 1 or 0.
 */
#include "engine/output_kind.h"

#include <unistd.h>

#include <iterator>

#include "codecs/avif.h"
#include "codecs/jpeg.h"
#include "codecs/metadata.h"
#include "codecs/png_writer.h"
#include "codecs/webp.h"
#include "codecs/xmp.h"
#include "engine/request.h"
#include "engine/pipeline.h"
#include "image/dib.h"
#include "io/file.h"
#include "tiff/tiff_writer.h"

namespace {

// The writers take a copy of the target's descriptor, so closing theirs leaves the target's open.
int WriteBmpKind(const CDib& o, IWriteTarget& target, uint32_t, const CConvertMode&)
{
    // The && chain stops at the first failure, so nothing is duplicated or encoded when the target
    // gives no descriptor.
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) && o.WriteBmp(file);
}

int WriteGifKind(const CDib& o, IWriteTarget& target, uint32_t, const CConvertMode&)
{
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) && o.WriteGif(file);
}

// The high-quality mode writes optimised Huffman tables, and whole chroma from quality 90 up.
int WriteJpegKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    CStdFile file;
    const int fd = target.OpenNew();
    // The low 16 bits of the word are the quality, so a low half of 0x005A asks for 90. Close
    // counts towards the result because buffered bytes may reach the file only then, and a late
    // write error must give 0.
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) &&
           WriteJpegTo(o, file.Get(), static_cast<int>(fc & 0xFFFF), mode.highQuality ? kJpegFinest : 0,
                       mode.embedded) && file.Close();
}

int WriteWebpKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) &&
           WriteWebpTo(o, file, static_cast<int>(fc & 0xFFFF), mode.webpLossless, mode.embedded);
}

int WriteAvifKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) &&
           WriteAvifTo(o, file, static_cast<int>(fc & 0xFFFF), mode.avifSpeed, mode.embedded);
}

int WritePngKind(const CDib& o, IWriteTarget& target, uint32_t, const CConvertMode& mode)
{
    CStdFile file;
    const int fd = target.OpenNew();
    // As with JPEG, the stream must also close without error before the picture counts as written.
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) && WritePngStream(o, file.Get(), mode.embedded) &&
           file.Close();
}

// What a new page carries of what the output keeps: the profile only on colour pages, as a
// bilevel page's values are not RGB.
CTiffExtras TiffExtrasOf(const CDib& o, const CEmbedded& kept)
{
    CTiffExtras extras;
    if (o.GetBitCount() > 1)
        extras.icc = kept.icc;
    // The size passed is that of the image being written, which after a resize is not the
    // source's.
    extras.xmp = XmpForOutput(kept.metadata.xmp, {o.GetWidth(), o.GetHeight(), kept.turnedUpright, kept.withoutLocation});
    extras.dpiX = kept.metadata.dpiX;
    extras.dpiY = kept.metadata.dpiY;
    extras.exif = ExifFieldsForOutput(kept.metadata.exif, {o.GetWidth(), o.GetHeight(), kept.turnedUpright,
                                                           kept.withoutLocation});
    return extras;
}

// The TIFF writer takes the low 16 bits as its mode word; a page added to an existing file is
// written in place, without what the output keeps.
int WriteTiffMode(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    // This returns before OpenNew, so appending creates no new file; a target with no path to
    // append to gives 0.
    if (fc & TIFF_APPEND_PAGE) {
        const char* path = target.AppendPath();
        return path ? o.WriteTiff(path, fc) : 0;
    }
    CSafeFile file;
    const int fd = target.OpenNew();
    // The extras are a named local because the writer is given their address, which must stay
    // valid through the call.
    const CTiffExtras extras = mode.embedded ? TiffExtrasOf(o, *mode.embedded) : CTiffExtras{};
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) &&
           WriteTiffTo(o, file, fc, mode.embedded ? &extras : nullptr);
}

int WriteTiffKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    return WriteTiffMode(o, target, fc, mode);
}
// Indexed pages have no Group 4: that compression byte writes an uncompressed page.
int WriteTiffIndexedKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    // Masking with 0xFF00 clears the compression byte and also the kind bits, which the TIFF
    // writer does not read; a low half of 0x01xx becomes 0x0100. Other compression bytes pass
    // through unchanged.
    return WriteTiffMode(o, target, (fc & 0xFF) == TIFF_COMP_G4 ? (fc & 0xFF00) : fc, mode);
}
// Full colour has only uncompressed pages: the compression byte is dropped.
int WriteTiffFullColourKind(const CDib& o, IWriteTarget& target, uint32_t fc, const CConvertMode& mode)
{
    return WriteTiffMode(o, target, fc & 0xFF00, mode);
}

constexpr COutputKind kKinds[] = {
    {FMT_BMP_ASIS, Target::AsIs, WriteBmpKind, false},
    {FMT_BMP_BILEVEL, Target::Bilevel, WriteBmpKind, false},
    {FMT_BMP_INDEXED, Target::Indexed, WriteBmpKind, false},
    {FMT_BMP_FULLCOLOR, Target::FullColour, WriteBmpKind, false},
    {FMT_JPEG, Target::FullColour, WriteJpegKind, true},
    {FMT_PNG_ASIS, Target::AsIsStorable, WritePngKind, true},
    {FMT_PNG_BILEVEL, Target::Bilevel, WritePngKind, false},
    {FMT_PNG_INDEXED, Target::Indexed, WritePngKind, true},
    {FMT_PNG_FULLCOLOR, Target::FullColour, WritePngKind, true},
    {FMT_TIFF_ASIS, Target::AsIsStorable, WriteTiffKind, true},
    {FMT_TIFF_BILEVEL, Target::Bilevel, WriteTiffKind, false},
    {FMT_TIFF_INDEXED, Target::Indexed, WriteTiffIndexedKind, true},
    {FMT_TIFF_FULLCOLOR, Target::FullColour, WriteTiffFullColourKind, true},
    {FMT_GIF, Target::Indexed, WriteGifKind, false},
    {FMT_WEBP, Target::FullColour, WriteWebpKind, true},
    {FMT_AVIF, Target::FullColour, WriteAvifKind, true},
};

}  // namespace

// Low bits such as a quality or a compression byte are masked off before the comparison. The
// pointer returned leads into a constant table, so it stays valid and must not be freed.
const COutputKind* FindOutputKind(uint32_t formatCode)
{
    for (const COutputKind& k : kKinds)
        if (k.kind == (formatCode & FMT_KIND_MASK))
            return &k;
    return nullptr;
}

// An unknown kind and an unsupported TIFF compression both come back as Refused, so a caller that
// must tell them apart looks up the row first.
Target TargetOf(uint32_t formatCode)
{
    const COutputKind* k = FindOutputKind(formatCode);
    return k ? TargetOf(*k, formatCode) : Target::Refused;
}

Target TargetOf(const COutputKind& k, uint32_t formatCode)
{
    // For other kinds the low byte may be part of a quality, so it must not affect the target.
    if (k.kind != FMT_TIFF_ASIS)
        return k.target;
    switch (formatCode & 0xFF) {
    case TIFF_COMP_NONE: return k.target;
    case TIFF_COMP_G4: return Target::Bilevel;
    case TIFF_COMP_PACKBITS: return Target::PackBitsAsIs;
    // A compression byte not listed above is refused here, before a writer is reached.
    default: return Target::Refused;
    }
}
