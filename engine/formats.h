#pragma once
// The output formats the user chooses from, one row each: what the window, the command line,
// the log, the file names and the request word make of the choice.

#include <cstdint>
#include <span>
#include <string>

// Compressions a TIFF page may take, as bits of a mask: 1 << the compression's index.
constexpr unsigned kAllowBaseline = 1u << 0;
constexpr unsigned kAllowGroup4 = 1u << 1;
constexpr unsigned kAllowPackBits = 1u << 2;

struct CFormatRow {
    int format;  // the window's index (DesFormat)
    const char* cliName;  // -f/--format
    const char* extension;  // of the output files
    const char* logName;  // in the log's format line
    const char* filter;  // the add-files dialog's entry; null for none
    bool colourModes;  // the colour mode applies
    bool quality;  // the quality setting applies
    uint32_t kinds[4];  // the output kind for each colour mode: as is, full, indexed, bilevel
    unsigned compressions[4];  // the TIFF compressions each colour mode allows; 0: none to choose
};

// Every format, in the window's order.
std::span<const CFormatRow> FormatRows();
// The row of a format index; the first (BMP) for an index that names none.
const CFormatRow& FormatRow(int desFormat);
// Whether the format and colour mode allow the compression.
bool AllowsCompression(const CFormatRow& row, int desNColor, int desTifFormat);
