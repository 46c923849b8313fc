#pragma once
// The TIFF module: the program's own TIFF reader and writer (tiff/) as one format.

#include <cstdint>

#include "codecs/format.h"
#include "tiff/tiff_format.h"  // TIFF_COMP_NONE, TIFF_COMP_G4, TIFF_COMP_PACKBITS, TIFF_APPEND_PAGE

// The output kinds of TIFF files (the request word's high 16 bits; the low 16 are the TIFF mode
// word: the compression and the page byte).
constexpr uint32_t FMT_TIFF_ASIS = 0x00090000;
constexpr uint32_t FMT_TIFF_BILEVEL = 0x000A0000;
constexpr uint32_t FMT_TIFF_INDEXED = 0x000B0000;
constexpr uint32_t FMT_TIFF_FULLCOLOR = 0x000C0000;

// Reads the first page of TIFF files named .tif (uncompressed, Group 4 and PackBits strips; the
// picture service reads the others), through the source's one open file, with its orientation,
// colour profile, descriptive fields, EXIF and GPS directories, XMP and resolution; writes TIFF
// files.
extern const CFormatModule kTiffModule;
