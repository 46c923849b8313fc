#pragma once
// The two words of a conversion request: FormatCode (output kind in the high 16 bits, a
// kind-specific option in the low 16) and ResizeWord (mode, margin flag, margin colour).

#include <cstdint>

#include "tiff/tiff_format.h"  // TIFF_COMP_NONE, TIFF_COMP_G4, TIFF_COMP_PACKBITS, TIFF_APPEND_PAGE

struct CSettings;

constexpr uint32_t FMT_BMP_ASIS = 0x00000000;
constexpr uint32_t FMT_BMP_BILEVEL = 0x00010000;
constexpr uint32_t FMT_BMP_INDEXED = 0x00020000;
constexpr uint32_t FMT_BMP_FULLCOLOR = 0x00030000;
constexpr uint32_t FMT_JPEG = 0x00040000;
constexpr uint32_t FMT_PNG_ASIS = 0x00050000;
constexpr uint32_t FMT_PNG_BILEVEL = 0x00060000;
constexpr uint32_t FMT_PNG_INDEXED = 0x00070000;
constexpr uint32_t FMT_PNG_FULLCOLOR = 0x00080000;
constexpr uint32_t FMT_TIFF_ASIS = 0x00090000;
constexpr uint32_t FMT_TIFF_BILEVEL = 0x000A0000;
constexpr uint32_t FMT_TIFF_INDEXED = 0x000B0000;
constexpr uint32_t FMT_TIFF_FULLCOLOR = 0x000C0000;
// The web's formats came later: their kinds spell "WE" and "AV", clear of the older numbering,
// whose gaps stay refused.
constexpr uint32_t FMT_WEBP = 0x57450000;
constexpr uint32_t FMT_AVIF = 0x41560000;
constexpr uint32_t FMT_GIF = 0xCDEF0000;
constexpr uint32_t FMT_KIND_MASK = 0xFFFF0000;

constexpr uint32_t RESIZE_MARGINS = 0x01000000;
constexpr uint32_t RESIZE_STRETCH = 0x10000000;
constexpr uint32_t RESIZE_MODE_MASK = 0xF0000000;
constexpr uint32_t RESIZE_MARGIN_MASK = 0x0F000000;
constexpr uint32_t RESIZE_COLOR_MASK = 0x00FFFFFF;

// True for the sixteen output kinds.
bool IsValidFormatKind(uint32_t formatCode);
// True for a ResizeWord whose mode and margin nibbles are valid.
bool IsValidResizeWord(uint32_t resizeWord);

uint32_t BuildFormatCode(int desFormat, int desNColor, int desTifFormat, int jpgQuality);
uint32_t BuildResizeWord(int chgSzMode, int chgSzExt, uint32_t extColor);
// The words for a run's options.
uint32_t BuildFormatCode(const CSettings& options);
uint32_t BuildResizeWord(const CSettings& options);

// The rules every set of options obeys, wherever it came from: every index names a choice (one
// out of range takes its default), the quality and the sizes stay within their controls' ranges,
// and indexed TIFF has no Group 4 (the compression returns to baseline).
void NormaliseOptions(CSettings& options);
