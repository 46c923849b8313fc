#pragma once
// WebP files through libwebp.

#include <cstddef>
#include <cstdint>

#include "codecs/format.h"

class CDib;
class CSafeFile;

// The output kind of WebP files: "WE", clear of the older numbering (the low 16 bits are the
// quality).
constexpr uint32_t FMT_WEBP = 0x57450000;
// Its option: lossless output.
constexpr char kWebpLossless[] = "WEBPLOSSLESS";
constexpr char kWebpQuality[] = "WEBPQUALITY";

// Reads WebP files of any name, lossy or lossless, alpha composited onto the background (an
// animation gives its first frame on its canvas), with their colour profile, EXIF and XMP;
// writes them.
extern const CFormatModule kWebpModule;

// Whether a file's first bytes are a RIFF file of WebP.
bool LooksLikeWebp(const uint8_t* head, size_t size);

// Writes an 8- or 24-bit image as one WebP picture: lossy at quality (0-100, libwebp's scale,
// which runs like JPEG's), or lossless, where quality is the effort spent on a smaller file.
// The colour profile, EXIF and XMP of embedded, when given, go into ICCP, EXIF and XMP chunks; an
// alpha plane of a 24-bit image (image/alpha.h), when given, into its transparency.
// 1 written; 0 with the reason noted (a side over 16383 pixels, no memory, a failed write).
// spent: the image, emptied once it is imported (CWriteRequest::spent).
int WriteWebpTo(const CDib& image, CSafeFile& file, int quality, bool lossless, const CEmbedded* embedded = nullptr,
                const CDib* alpha = nullptr, CDib* spent = nullptr);
