#pragma once
// AVIF files through libheif and its AV1 encoder: the output side of the HEIF module.

#include <cstdint>

#include "codecs/format.h"

class CDib;
class CSafeFile;

// The output kind of AVIF files: "AV", clear of the older numbering (the low 16 bits are the
// quality).
constexpr uint32_t FMT_AVIF = 0x41560000;
// Its option: the AV1 encoder's speed.
constexpr char kAvifSpeed[] = "AVIFSPEED";
constexpr char kAvifQuality[] = "AVIFQUALITY";

extern const COutputFormat kAvifOutput;

// Writes an 8- or 24-bit image as an 8-bit AVIF picture at quality (0-100, libheif's scale) and
// the encoder's speed (0 slowest and smallest to 9), with full-resolution chroma from quality 90
// up; below, the source's chroma when it kept more than a quarter (a JPEG's 4:2:2 or 4:4:4), else
// quartered chroma (4:2:0). 1 written; 0 with the reason noted (no AV1 encoder, no memory, a
// failed write). The colour profile, EXIF and XMP of embedded, when given, go with the picture;
// an alpha plane of a 24-bit image (image/alpha.h), when given, as its transparency.
// spent: the image, emptied once it is copied (CWriteRequest::spent).
int WriteAvifTo(const CDib& image, CSafeFile& file, int quality, int speed, const CEmbedded* embedded = nullptr,
                ChromaDetail sourceChroma = ChromaDetail::Unknown, const CDib* alpha = nullptr, CDib* spent = nullptr);
