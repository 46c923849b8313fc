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
// Its lossless flag (quality 100 is lossless too); a JPEG source is then kept bit for bit where
// the run changes nothing of it.
constexpr char kJxlLossless[] = "JXLLOSSLESS";
