#include "engine/output_kind.h"

#include <iterator>

#include "engine/request.h"
#include "image/dib.h"

namespace {

int WriteBmpKind(const CDib& o, const char* path, uint32_t) { return o.WriteBmp(path); }
int WriteJpegKind(const CDib& o, const char* path, uint32_t fc)
{
    return o.WriteJpeg(path, static_cast<int>(fc & 0xFFFF), 0);
}
int WritePngKind(const CDib& o, const char* path, uint32_t) { return o.WritePng(path); }
int WriteGifKind(const CDib& o, const char* path, uint32_t) { return o.WriteGif(path); }
// The TIFF writer takes the low 16 bits as its mode word.
int WriteTiffKind(const CDib& o, const char* path, uint32_t fc) { return o.WriteTiff(path, fc); }
// Indexed pages have no Group 4: that compression byte writes an uncompressed page.
int WriteTiffIndexedKind(const CDib& o, const char* path, uint32_t fc)
{
    return o.WriteTiff(path, (fc & 0xFF) == TIFF_COMP_G4 ? (fc & 0xFF00) : fc);
}
// Full colour has only uncompressed pages: the compression byte is dropped.
int WriteTiffFullColourKind(const CDib& o, const char* path, uint32_t fc) { return o.WriteTiff(path, fc & 0xFF00); }

constexpr COutputKind kKinds[] = {
    {FMT_BMP_ASIS, Target::AsIs, WriteBmpKind},
    {FMT_BMP_BILEVEL, Target::Bilevel, WriteBmpKind},
    {FMT_BMP_INDEXED, Target::Indexed, WriteBmpKind},
    {FMT_BMP_FULLCOLOR, Target::FullColour, WriteBmpKind},
    {FMT_JPEG, Target::FullColour, WriteJpegKind},
    {FMT_PNG_ASIS, Target::AsIs, WritePngKind},
    {FMT_PNG_BILEVEL, Target::Bilevel, WritePngKind},
    {FMT_PNG_INDEXED, Target::Indexed, WritePngKind},
    {FMT_PNG_FULLCOLOR, Target::FullColour, WritePngKind},
    {FMT_TIFF_ASIS, Target::AsIs, WriteTiffKind},
    {FMT_TIFF_BILEVEL, Target::Bilevel, WriteTiffKind},
    {FMT_TIFF_INDEXED, Target::Indexed, WriteTiffIndexedKind},
    {FMT_TIFF_FULLCOLOR, Target::FullColour, WriteTiffFullColourKind},
    {FMT_GIF, Target::Indexed, WriteGifKind},
};

}  // namespace

const COutputKind* FindOutputKind(uint32_t formatCode)
{
    for (const COutputKind& k : kKinds)
        if (k.kind == (formatCode & FMT_KIND_MASK))
            return &k;
    return nullptr;
}

Target TargetOf(uint32_t formatCode)
{
    const COutputKind* k = FindOutputKind(formatCode);
    if (!k)
        return Target::Refused;
    if (k->kind != FMT_TIFF_ASIS)
        return k->target;
    switch (formatCode & 0xFF) {
    case TIFF_COMP_NONE: return k->target;
    case TIFF_COMP_G4: return Target::Bilevel;
    case TIFF_COMP_PACKBITS: return Target::PackBitsAsIs;
    default: return Target::Refused;
    }
}
