#pragma once
// The sixteen output kinds as one table: what each makes of the picture, and which writer
// stores it.

#include <cstdint>

class CDib;
class IWriteTarget;
struct CConvertMode;

// What an output kind brings the image to before it is written.
enum class Target {
    AsIs,          // the image as it is
    AsIsStorable,  // as it is, but 16 and 32 bits (which hold nothing 24 cannot) as 24
    Bilevel,  // 1 bit, white and black
    Indexed,  // 8 bits or fewer: fewer bits widened to 8, more quantized
    PackBitsAsIs,  // 8 bits or fewer as they are, more quantized
    FullColour,  // 24 bits
    Refused,  // nothing can be written
};

// Writes the image for the request word fc into the target, as the mode asks (the JPEG of the
// high-quality mode, lossless WebP); 1 written, 0 failed.
using KindWriter = int (*)(const CDib& image, IWriteTarget& target, uint32_t formatCode, const CConvertMode& mode);

struct COutputKind {
    uint32_t kind;  // FormatCode AND 0xFFFF0000
    Target target;  // for TIFF as is, the target of compression 0
    KindWriter write;
    bool embeds;  // its files carry a colour profile and metadata as they are written
};

// The row of the request's kind; null for a word that names none.
const COutputKind* FindOutputKind(uint32_t formatCode);
// The target of a request: TIFF as is takes its target from the compression byte.
Target TargetOf(uint32_t formatCode);
Target TargetOf(const COutputKind& kind, uint32_t formatCode);
