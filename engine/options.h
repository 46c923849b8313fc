#pragma once
// The options of a run as one table: a row for each key of the settings file, with the member of
// the options record it holds, its default, its range or choices, the command-line flags that set
// it and their help. The settings file, orrisvanthel-batch's parser and --help, and the window
// (through its own table of controls by key) are all driven by it, so a new option is one row
// here, its use in the conversion, and its control.

#include <span>
#include <string>
#include <variant>

#include "engine/settings.h"

enum class OptionKind {
    Flag,  // on or off: --flag and --no-flag
    Number,  // an integer within [low, high]
    Choice,  // an index into names
    Folder,  // a path, kept ending in '/'
    Size,  // --size WxH sets the width and height rows and turns this flag on
    Margin,  // --margin[=RRGGBB] turns margins on and may set the margin colour
    Colour,  // 0x00BBGGRR, set only along with another row
    Rgb,  // a colour of its own: --flag RRGGBB, kept as RRGGBB in the settings file, 0x00BBGGRR here
};

using OptionMember = std::variant<bool CSettings::*, int CSettings::*, uint32_t CSettings::*, std::string CSettings::*>;

struct COptionRow {
    const char* section;
    const char* key;
    OptionKind kind;
    OptionMember member;
    int low = 0, high = 0;  // Number: the range
    std::span<const char* const> names{};  // Choice: the values' names, in index order
    const char* what = nullptr;  // for messages: "quality", "colour mode"
    const char* longFlag = nullptr;  // null: no flag of its own
    char shortFlag = 0;
    const char* argument = nullptr;  // the flag's value as --help shows it ("N", "MODE")
    const char* help = nullptr;  // lines after the first start with '\n'
    const char* noFlag = nullptr;  // the flag that turns it off, for Flag, Size and Margin
    const char* noHelp = nullptr;
};

// Every option, in the order --help shows them and the settings file is written.
std::span<const COptionRow> OptionRows();
// The row of a settings key; null for none.
const COptionRow* FindOption(const std::string& key);
