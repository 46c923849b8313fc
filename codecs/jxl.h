#pragma once
// JPEG XL pictures through libjxl.

#include <cstddef>
#include <cstdint>

#include "codecs/format.h"

// Reads JPEG XL files of any name as 24 bits, turned as their orientation says, alpha composited
// onto the background (an animation gives its first frame), with the profile of the pixels it
// gives and the Exif and xml boxes.
extern const CFormatModule kJxlModule;

// Whether a file's first bytes are a JPEG XL code stream or container.
bool LooksLikeJxl(const uint8_t* head, size_t size);
