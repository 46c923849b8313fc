#pragma once
// JPEG XL pictures through libjxl.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/format.h"

// Reads JPEG XL files of any name as 24 bits, turned as their orientation says, alpha composited
// onto the background (an animation gives its first frame), with the profile of the pixels it
// gives and the Exif and xml boxes.
extern const CFormatModule kJxlModule;

// Whether a file's first bytes are a JPEG XL code stream or container.
bool LooksLikeJxl(const uint8_t* head, size_t size);

// The output kind of JPEG XL files (the request word's high 16 bits; the low, the quality).
constexpr uint32_t FMT_JXL = 0x4A580000;
constexpr char kJxlQuality[] = "JXLQUALITY";
constexpr char kJxlEffort[] = "JXLEFFORT";

// A JPEG file's own bytes recompressed without loss (libjxl keeps what rebuilds the JPEG bit for
// bit), at the effort given, into the target; 1 written, 0 with the reason noted.
// Whether libjxl can keep the JPEG's bytes so that a decoder rebuilds them bit for bit, judged
// from its frame header and its end (libjxl says why not only on standard error).
bool JxlKeepsJpeg(const std::string& jpeg);
// Whether the JPEG's frame has four components (CMYK or YCCK).
bool IsCmykJpeg(const std::string& jpeg);
int WriteJxlFromJpeg(const std::string& jpeg, IWriteTarget& target, int effort);
