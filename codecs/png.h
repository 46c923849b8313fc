#pragma once
// PNG files: read through libpng, written by the program's own writer (png_writer.h).

#include <cstdint>

#include "codecs/format.h"

class CDib;

// The output kinds of PNG files (the request word's high 16 bits).
constexpr uint32_t FMT_PNG_ASIS = 0x00050000;
constexpr uint32_t FMT_PNG_BILEVEL = 0x00060000;
constexpr uint32_t FMT_PNG_INDEXED = 0x00070000;
constexpr uint32_t FMT_PNG_FULLCOLOR = 0x00080000;

// Reads grey, palette and RGB files of 1, 4, 8 and 16 bits a sample, without alpha (the picture
// service reads the others), with their colour profile, EXIF, XMP and resolution; writes PNG
// files.
extern const CFormatModule kPngModule;

// The reader by a file's name: 1 read, 0 refused or failed with the reason noted.
int ReadPngFile(CDib& image, const char* path);
// 1-, 4-, 8- and 24-bit images; a file that could not be written whole is removed.
int WritePngFile(const CDib& image, const char* path);
