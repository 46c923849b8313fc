#pragma once
// The options of a run as one table: a row for each key of the settings file, with the member of
// the options record it holds, its default, its range or choices, the command-line flags that set
// it and their help. The settings file, orrisvanthel-batch's parser and --help, and the window
// (through its own table of controls by key) are all driven by it, so a new option is one row
// here, its use in the conversion, and its control. A format's own options (WebP's lossless,
// AVIF's speed) are rows its module gives (codecs/format.h), kept by key in the record.

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/settings.h"

enum class OptionKind {
    Flag,  // on or off: --flag and --no-flag
    Number,  // an integer within [low, high]
    // The quality: a Number whose key holds JPEG's; the command line's flag sets the quality of
    // the format the run writes (WebP and AVIF keep their own), whatever order the flags come in.
    Quality,
    Choice,  // an index into names
    Folder,  // a path, kept ending in '/'
    Text,  // words kept as given (the name template)
    Size,  // --size WxH sets the width and height rows and turns this flag on
    Margin,  // --margin[=RRGGBB] turns margins on and may set the margin colour
    Colour,  // 0x00BBGGRR, set only along with another row
    Rgb,  // a colour of its own: --flag RRGGBB, kept as RRGGBB in the settings file, 0x00BBGGRR here
    Bytes,  // a file size: N, NK or NM on the command line (K = 1024 bytes), bytes here
};

// A format's own option, held in the record's formatValues by its key.
struct CFormatKey {
    const char* key;
};
using OptionMember =
    std::variant<bool CSettings::*, int CSettings::*, uint32_t CSettings::*, std::string CSettings::*, CFormatKey>;

struct COptionRow {
    const char* section = nullptr;
    const char* key = nullptr;
    OptionKind kind = OptionKind::Flag;
    OptionMember member{};
    int defaultValue = 0;  // a flag's 0 or 1, a number, a choice's index, a colour; a folder's is empty
    const char* defaultText = "";  // Text: its words
    int low = 0, high = 0;  // Number and Size: the range
    std::span<const char* const> names{};  // Choice: the values' names, in index order
    std::vector<std::pair<std::string, int>> aliases{};  // Choice: other names of values
    const char* what = nullptr;  // for messages: "quality", "colour mode"
    const char* longFlag = nullptr;  // null: no flag of its own
    char shortFlag = 0;
    const char* argument = nullptr;  // the flag's value as --help shows it ("N", "MODE")
    CReason help{};  // its text of --help, by identity (a '\n' starts a new line)
    bool statesDefault = false;  // --help adds its default to the text
    const char* noFlag = nullptr;  // the flag that turns it off, for Flag, Size and Margin
    CReason noHelp{};
    // Size: the flag of its single-number form, the longer side (the same as -s N).
    const char* edgeFlag = nullptr;
    CReason edgeHelp{};
    // A file without this key gives it the value of the key that held it before.
    const char* formerKey = nullptr;
    // Text: why words are refused (a usage error on the command line); null: any words. With an
    // impliedText, the flag's value may be left out and means that.
    CReason (*check)(const std::string& text) = nullptr;
    const char* impliedText = nullptr;
    // The settings file version from which the key is read: a file written before the default
    // changed holds the old default, not a choice, so the new default stands.
    int readSince = 1;
};

// Every option, in the order --help shows them and the settings file is written.
std::span<const COptionRow> OptionRows();
// The row of a settings key; null for none.
const COptionRow* FindOption(const std::string& key);

// The first row whose flag is the row's: formats' rows may share one (--lossless sets WebP's and
// JPEG XL's), which the command line and --help then take once, from the first.
const COptionRow* FirstRowOfFlag(const COptionRow& row);

// The value of a row that holds a number (a flag's 0 or 1, a choice's index, a colour) in a
// record, and setting it; a folder row holds none.
int OptionValue(const COptionRow& row, const CSettings& options);
void SetOptionValue(const COptionRow& row, CSettings& options, int value);
