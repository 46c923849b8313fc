#pragma once
// The two words of a conversion request: FormatCode (output kind in the high 16 bits, a
// kind-specific option in the low 16) and ResizeWord (mode, margin flag, margin colour).

#include <cstdint>
#include <string>

#include "codecs/format.h"
#include "io/reason.h"

struct CSettings;

constexpr uint32_t FMT_KIND_MASK = 0xFFFF0000;

constexpr uint32_t RESIZE_MARGINS = 0x01000000;
constexpr uint32_t RESIZE_STRETCH = 0x10000000;
constexpr uint32_t RESIZE_MODE_MASK = 0xF0000000;
constexpr uint32_t RESIZE_MARGIN_MASK = 0x0F000000;
constexpr uint32_t RESIZE_COLOR_MASK = 0x00FFFFFF;

// True for a word that names an output kind.
bool IsValidFormatKind(uint32_t formatCode);
// True for a ResizeWord whose mode and margin nibbles are valid.
bool IsValidResizeWord(uint32_t resizeWord);

uint32_t BuildFormatCode(int desFormat, int desNColor, int desTifFormat, int jpgQuality);
// The quality a format's files are written at: its own (WebP's, AVIF's), else the JPEG quality
// the other formats share; and setting it.
int QualityOf(const CSettings& options, const COutputFormat& format);
void SetQuality(CSettings& options, const COutputFormat& format, int quality);
uint32_t BuildResizeWord(int chgSzMode, int chgSzExt, uint32_t extColor);
// The words for a run's options.
uint32_t BuildFormatCode(const CSettings& options);
uint32_t BuildResizeWord(const CSettings& options);

// The rules every set of options obeys, wherever it came from: every index names a choice (one
// out of range takes its default), the quality and the sizes stay within their controls' ranges,
// and indexed TIFF has no Group 4 (the compression returns to baseline).
void NormaliseOptions(CSettings& options);
// The longer side N: the picture fitted into N x N (SetLongEdge), with the rules that make it the
// longer side, kept apart so that flags given beside it can still override them: the aspect
// ratio kept, no margin, never enlarged.
void SetLongEdgeRules(CSettings& options);
void SetLongEdge(CSettings& options, int edge);
// Why the options' size target cannot be met by the quality (a format without one, lossless
// WebP); empty when it can, or there is none.
CReason SizeTargetProblem(const CSettings& options);
