#pragma once
// How a run converts its files beyond the request words (engine/request.h).

#include <cstddef>
#include <cstdint>

#include "codecs/format.h"
#include "engine/edits.h"

class CSharedRead;

// How a run converts its files beyond the request words; the default is what the words alone
// say. What one file's output carries (its profile and metadata) is made per file, apart.
struct CConvertMode {
    // Resizing by filter (a JPEG file shrunk while it is decoded), refined palettes, bilevel
    // pictures by error diffusion.
    bool highQuality = false;
    // A JPEG's EXIF orientation or a TIFF's Orientation tag turns the picture upright first.
    bool autoOrient = false;
    // A picture that fits the target size keeps its own.
    bool shrinkOnly = false;
    // What shows through a source's transparent pixels, 0x00BBGGRR.
    uint32_t background = 0;
    // What a source's colour profile makes of its pixels (ColourProfileRule).
    int colourProfile = 0;
    // What a source's EXIF, XMP and resolution become (MetadataRule).
    int metadata = 0;
    // The formats' own options (WebP's lossless, AVIF's speed).
    CFormatValues formatValues{};
    // Whether a source's transparency is kept where the output can carry it (AlphaRule).
    int alpha = 0;
    // The most bytes the output may take, reached by lowering the quality (formats that take
    // one); 0: none.
    int64_t maxBytes = 0;
    // Whether an animated source makes an animation where the output can be one (FramesRule).
    int frames = 0;
    // What a PQ or HLG source becomes (HdrRule, image/hdr.h).
    int hdr = 0;
    // What a source of several pages becomes (PagesRule).
    int pages = 0;
    // The crop, turn, mirror and sharpening of every picture (engine/edits.h).
    CEdits edits{};
    // Set by the conversion itself for a source's further pages: the page read, and that it is
    // added to the output already made.
    int page = 1;
    bool addsPage = false;
    // Set by a run that makes several outputs of each source: the source opened and decoded once
    // for them all (engine/shared_read.h); null: each conversion reads it for itself.
    CSharedRead* shared = nullptr;
};

// How many members an aggregate has, as brace initialisation counts them: a copy of every member
// states the count, so a member added later fails to compile there until the copy takes it too.
struct CAnyMember {
    template <class T>
    operator T() const;
};
template <class T, class... Members>
constexpr size_t MemberCount()
{
    if constexpr (requires { T{Members{}..., CAnyMember{}}; })
        return MemberCount<T, Members..., CAnyMember>();
    else
        return sizeof...(Members);
}
