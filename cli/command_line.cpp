// Parsing orrisvanthel-batch's arguments.

#include "cli/command_line.h"

#include <getopt.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/run_options.h"
#include "app/strings.h"
#include "engine/formats.h"
#include "engine/options.h"
#include "engine/presets.h"
#include "engine/request.h"
#include "io/catalog.h"
#include "io/language.h"

// Turns the arguments into a CCommandLine. ParseCommandLine builds getopt's tables from the option
// rows and the run options, then passes a table flag to ApplyOption, which mostly queues changes
// to a CSettings for the caller to run in order, and a run option to ApplyRunOption, which fills
// the fields at once. ParseRendition splits a string into words, parses them the same way and
// keeps only the queue and the quality. A bad value ends in Usage, which exits, so the helpers
// return only accepted values. getopt keeps its place in globals, so one parse must end before the
// next begins.
[[noreturn]] void Usage(const CReason& message)
{
    const Language language = ReasonsInJapanese(ProgramLanguage()) ? Language::Japanese : Language::English;
    // The text goes through "%s" because it can quote the user's own words, and a percent sign in
    // them must not be taken as a format.
    std::fprintf(stderr, "%s",
                 TextIn(language, {"{1}: {2}\nTry '{1} --help' for more information.\n",
                                   {kProgram, TextIn(language, message)}})
                     .c_str());
    std::exit(2);
}

namespace {

// An option's name in a usage error, in the user's language.
std::string NounOf(const char* what)
{
    return ReasonsInJapanese(ProgramLanguage()) ? TextIn(Language::Japanese, CReason::FromWords(what)) : what;
}

// The text of a help line, flowed and broken at spaces so that no line passes width characters.
std::string Wrapped(const std::string& text, size_t width)
{
    if (ReasonsInJapanese(ProgramLanguage()))
        return FlowedJapanese(text, width);
    std::string out;
    size_t lineStart = 0, lastSpace = std::string::npos;
    for (char c : text) {
        // A newline in the text counts as a space, so the source's own line breaks are flowed
        // anew.
        out += c == '\n' ? ' ' : c;
        if (c == ' ' || c == '\n') {
            lastSpace = out.size() - 1;
        }
        // Once a line is too long, its last space becomes the break and the word after it starts
        // the next line. At width 10, "hello brave world" breaks after "hello" and again after
        // "brave". A word longer than the width has no space to break at and stays whole.
        if (out.size() - lineStart > width && lastSpace != std::string::npos) {
            out[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return out;
}

// One option as --help shows it: the flags, then the text from the 27th column, its further lines
// below it.
// The help in the user's language: Japanese under a Japanese locale, else English.
std::string HelpText(const CReason& text)
{
    return TextIn(ReasonsInJapanese(ProgramLanguage()) ? Language::Japanese : Language::English, text);
}

void PrintOption(char shortFlag, const char* longFlag, const char* argument, const std::string& text)
{
    // Four spaces take the place of "-x, ", which keeps the long flags in one column.
    std::string flags = shortFlag ? std::string("-") + shortFlag + ", " : "    ";
    flags += std::string("--") + longFlag;
    // An argument in brackets is optional and is printed right against the flag, because getopt
    // takes an optional value only when it is attached.
    if (argument)
        flags += (argument[0] == '[' ? "" : " ") + std::string(argument);
    std::string line = "  " + flags;
    // A flag too long for its column has its text begin on the next line.
    if (line.size() + 2 > 26)
        line += "\n";
    // Both cases end at the same column: a short line is filled up to 26, and one that ends in a
    // newline gets 26 spaces after it. A line of 24 characters still fits, with two spaces before
    // the text.
    line.resize(line.back() == '\n' ? line.size() + 26 : 26, ' ');
    for (const char c : Wrapped(text, 62))
        line += c == '\n' ? std::string("\n") + std::string(26, ' ') : std::string(1, c);
    std::printf("%s\n", line.c_str());
}

void PrintHelp()
{
    std::printf("%s", HelpText({"Usage: {1} [OPTIONS] SOURCE...\n"
                                "Converts every SOURCE file (a folder stands for the pictures directly inside it, or with\n"
                                "-r for every picture below it; other files, such as a phone's sidecars and videos, are\n"
                                "left out and counted) into the destination folder under its own name with the new\n"
                                "extension, never overwriting anything:\n"
                                "a name that is taken becomes name_1, name_2, ... A file appears under its name only once it\n"
                                "is written whole. A run follows its command and the folder it runs in, never the\n"
                                "window's saved state: it starts from the built-in defaults, then Orrisvanthel.ini in\n"
                                "the working directory when there is one (or the file --settings names), then --preset,\n"
                                "then the options.\n"
                                "\n",
                                {kProgram}})
                          .c_str());
    for (const COptionRow& row : OptionRows()) {
        // Rows that share a long flag are shown once, by the row FirstRowOfFlag returns;
        // ParseCommandLine registers flags by the same test.
        if (!row.longFlag || FirstRowOfFlag(row) != &row)
            continue;
        std::string help = HelpText(row.help);
        if (row.statesDefault)
            help += HelpText({" (default {1})", {std::to_string(row.defaultValue)}});
        PrintOption(row.shortFlag, row.longFlag, row.argument, help);
        if (row.noFlag)
            PrintOption(0, row.noFlag, nullptr, HelpText(row.noHelp));
        if (row.edgeFlag)
            PrintOption(0, row.edgeFlag, "N", HelpText(row.edgeHelp));
    }
    // A negative help id keeps a run option out of the list, though it is still parsed.
    for (const CRunOption& run : RunOptions())
        if (run.help.id >= 0)
            PrintOption(run.shortFlag, run.longFlag, run.argument, HelpText(CReason(run.help, {})));
    // A format whose encoder plugin is not installed is named, with why.
    for (const COutputFormat* f : OutputFormats())
        if (const CReason why = UnavailableReason(*f); why.Known())
            std::printf("\n%s\n", HelpText({"{1} cannot be written here: {2}", {f->name, HelpText(why)}}).c_str());
    std::printf("%s", HelpText({"\n"
                                "One conversion with raw request words (a failure leaves PATH as it was):\n"
                                "  {1} --code FORMATCODE --out PATH [--resize-word WORD --width W --height H] SOURCE\n"
                                "\n"
                                "The log goes to standard output; why a file failed goes to standard error. Ctrl+C stops\n"
                                "starting new files and lets the running ones finish (the files converted are always the\n"
                                "first ones of the list); a second Ctrl+C stops at once.\n"
                                "Exit status: 0 every file converted, 1 a file failed, a folder could not be listed whole\n"
                                "(each is named on standard error) or the run was stopped, 2 usage error.\n",
                                {kProgram}})
                          .c_str());
}

// Decimal, or hexadecimal after 0x.
std::optional<int64_t> ParseNumber(const char* text)
{
    // An accepted result lies between -0xFFFFFFFF and 0xFFFFFFFF, which is wider than an int, so
    // callers check their own range before they narrow it.
    if (!text || !*text)
        return std::nullopt;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // The base is never left for strtoull to guess, so a leading zero does not mean octal: 010 is
    // 10, and 0x10 is 16.
    const int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
    if (base == 16)
        p += 2;
    // Catches a sign or a 0x with nothing after it.
    if (!*p)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, base);
    // Refuses leftover characters (12a), overflow, and values beyond 32 bits. strtoull accepts a
    // sign itself, so a second one, as in --5, has to be looked for here.
    if (*end || errno || v > 0xFFFFFFFFull || *p == '-' || *p == '+')
        return std::nullopt;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// The index a choice's name or other name stands for.
int Choice(const char* value, const COptionRow& row)
{
    // The index is the name's position in the row, so the order of the names is part of their
    // meaning. Names are tried before aliases, and case does not matter in either.
    int i = 0;
    for (const char* name : row.names) {
        if (strcasecmp(value, name) == 0)
            return i;
        ++i;
    }
    for (const auto& [alias, index] : row.aliases)
        if (strcasecmp(value, alias.c_str()) == 0)
            return index;
    std::string list;
    for (const char* name : row.names)
        list += (list.empty() ? "" : ", ") + std::string(name);
    Usage({"invalid {1} '{2}' (choose {3})", {NounOf(row.what), value, list}});
}

// Both ends are allowed. As lo and hi are ints, a value that passes the test fits the cast.
int RangedNumber(const char* value, const char* what, int lo, int hi)
{
    const auto v = ParseNumber(value);
    if (!v || *v < lo || *v > hi)
        Usage({"invalid {1} '{2}' ({3} to {4})", {NounOf(what), value, std::to_string(lo), std::to_string(hi)}});
    return static_cast<int>(*v);
}

// A file size: bytes, or with K or M (KB, MB; 1024 and 1024 x 1024 bytes), in the row's range.
int ByteCount(const char* value, const COptionRow& row)
{
    const std::string text = value;
    // The position of the first character that is not a digit, which is where the unit starts;
    // npos means that the text has no unit. For 500K it is 3.
    const size_t digits = text.find_first_not_of("0123456789");
    std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    for (char& c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A scale of 0 marks an unknown unit and is refused below.
    const int64_t scale = unit.empty() || unit == "B" ? 1 : unit == "K" || unit == "KB" ? 1024
                          : unit == "M" || unit == "MB"                                ? 1024 * 1024
                                                                                       : 0;
    const auto number = digits == 0 ? std::nullopt : ParseNumber(text.substr(0, digits).c_str());
    // The scale is tested first, so the division never meets 0. Comparing with row.high / scale,
    // instead of multiplying first, keeps the product within the range: 2M is 2 * 1048576 =
    // 2097152.
    if (!scale || !number || *number < 1 || *number > row.high / scale)
        Usage({"invalid {1} '{2}' (use bytes, or K or M: 500K, 2M)", {NounOf(row.what), value}});
    return static_cast<int>(*number * scale);
}

// RRGGBB in hexadecimal, into the colour reference layout 0x00BBGGRR.
uint32_t RgbValue(const char* value, const char* what)
{
    const auto colour = ParseRgb(value);
    if (!colour)
        Usage({"invalid {1} '{2}' (use RRGGBB in hexadecimal)", {NounOf(what), value}});
    return *colour;
}

// Queues an assignment instead of making it, since the settings to change are not at hand while
// parsing. The lambda holds copies of member and value; when two flags set the same member, the
// later one wins.
template <class T>
void Set(CCommandLine& o, T CSettings::*member, T value)
{
    o.set.push_back([member, value](CSettings& s) { s.*member = value; });
}

// A value of a row that holds a number, whatever holds it.
void SetValue(CCommandLine& o, const COptionRow& row, int value)
{
    // The row is held by reference, so the option table must outlive the queue; the value is
    // copied.
    o.set.push_back([&row, value](CSettings& s) { SetOptionValue(row, s, value); });
}

// The longer side N: the picture fitted into N x N with its aspect ratio, never enlarged. The
// mode, margin and shrink-only rule it implies come before every flag, so that those flags, given
// anywhere, still say what they say.
void ApplyLongEdge(CCommandLine& o, const COptionRow& row, const char* value)
{
    const int edge = RangedNumber(value, "long edge", row.low, row.high);
    Set(o, &CSettings::width, edge);
    Set(o, &CSettings::height, edge);
    Set(o, &CSettings::longEdge, true);
    // The row's member must be the bool that turns resizing on; std::get throws for a row that
    // holds another type.
    Set(o, std::get<bool CSettings::*>(row.member), true);
    o.set.insert(o.set.begin(), SetLongEdgeRules);
}

// What a flag of the option table does to the options, in the order given.
void ApplyOption(CCommandLine& o, const COptionRow& row, bool turnOff, const char* value)
{
    // Size, Margin, Text and Bytes look at turnOff before they read value, because getopt leaves
    // it null for a flag given without one.
    switch (row.kind) {
    case OptionKind::Flag: SetValue(o, row, turnOff ? 0 : 1); return;
    case OptionKind::Number: SetValue(o, row, RangedNumber(value, row.what, row.low, row.high)); return;
    // Kept out of the queue, because a later flag may still change the format this quality is for.
    case OptionKind::Quality: o.quality = RangedNumber(value, row.what, row.low, row.high); return;
    case OptionKind::Choice: SetValue(o, row, Choice(value, row)); return;
    case OptionKind::Folder: {
        const std::string folder = value;
        const auto member = std::get<std::string CSettings::*>(row.member);
        // An empty folder is queued too, so it overrides one given earlier.
        o.set.push_back([folder, member](CSettings& s) { s.*member = folder.empty() ? folder : AddPathSeparator(folder); });
        return;
    }
    case OptionKind::Size: {
        const auto on = std::get<bool CSettings::*>(row.member);
        if (turnOff) {
            Set(o, on, false);
            return;
        }
        // For 640x480, x points at index 3, w becomes "640" and x + 1 is "480". Without an x, a
        // plain number is taken as the longer side, and anything else is a usage error.
        const char* x = std::strchr(value, 'x');
        if (!x)
            x = std::strchr(value, 'X');
        if (!x && ParseNumber(value)) {
            ApplyLongEdge(o, row, value);
            return;
        }
        if (!x)
            Usage({"invalid size '{1}' (use WxH, for example 640x480, or N for the longer side)", {value}});
        // The width needs a copy of its own to end at the x; the height already ends with the
        // argument.
        const std::string w(value, static_cast<size_t>(x - value));
        Set(o, &CSettings::width, RangedNumber(w.c_str(), "width", row.low, row.high));
        Set(o, &CSettings::height, RangedNumber(x + 1, "height", row.low, row.high));
        // Undoes an N given earlier, so that WxH is not treated as a longer side.
        Set(o, &CSettings::longEdge, false);
        Set(o, on, true);
        return;
    }
    case OptionKind::Margin:
        Set(o, std::get<int CSettings::*>(row.member), turnOff ? 0 : 1);
        // Without a colour the margin is only turned on, and extColor keeps what it had.
        if (!turnOff && value)
            Set(o, &CSettings::extColor, RgbValue(value, row.what));
        return;
    case OptionKind::Text: {
        // In order: turned off gives an empty text, then the value given, then the row's implied
        // text. A value given as empty (--flag=) is not null, so it stays empty and does not fall
        // back to the implied text.
        const std::string text = turnOff ? "" : value ? value : row.impliedText ? row.impliedText : "";
        // The check runs while parsing, before any change is applied, and it sees an empty text as
        // well.
        if (row.check)
            if (const CReason problem = row.check(text); problem.Known())
                Usage(problem);
        const auto member = std::get<std::string CSettings::*>(row.member);
        o.set.push_back([text, member](CSettings& s) { s.*member = text; });
        return;
    }
    case OptionKind::Rgb: Set(o, std::get<uint32_t CSettings::*>(row.member), RgbValue(value, row.what)); return;
    case OptionKind::Bytes: SetValue(o, row, turnOff ? 0 : ByteCount(value, row)); return;
    case OptionKind::Colour: return;
    }
}

// What an option of the run itself does.
void ApplyRunOption(CCommandLine& o, RunOptionCode code, const char* optarg)
{
    // These fields are set at once, so a repeated option keeps its last value; --also is the
    // exception and gathers each one.
    switch (code) {
    case RunOptionCode::Save: o.save = true; break;
    case RunOptionCode::Settings:
        // getopt accepts --settings= and gives an empty string for it, so the missing name is
        // caught here.
        if (!*optarg)
            Usage("--settings needs a file name");
        o.settingsFile = optarg;
        break;
    case RunOptionCode::Jobs: o.jobs = RangedNumber(optarg, "number of jobs", 1, 1024); break;
    case RunOptionCode::FilesFrom: o.filesFrom = optarg; break;
    case RunOptionCode::NoSync: o.durable = false; break;
    case RunOptionCode::Progress: o.progress = true; break;
    case RunOptionCode::Preset:
    case RunOptionCode::SavePreset:
        // Both preset options follow the same name rule; the code then picks which field takes the
        // name.
        if (!IsPresetName(optarg))
            Usage({"invalid preset name '{1}' (letters, digits, '-', '_' and '.')", {optarg}});
        (code == RunOptionCode::Preset ? o.preset : o.savePreset) = optarg;
        break;
    case RunOptionCode::ListPresets: o.listPresets = true; break;
    case RunOptionCode::Watch: o.watch = true; break;
    case RunOptionCode::Report:
        if (!*optarg)
            Usage("--report needs a file name");
        o.report = optarg;
        break;
    case RunOptionCode::Stdout: o.toStdout = true; break;
    case RunOptionCode::Also: o.also.emplace_back(optarg); break;
    case RunOptionCode::Replace: o.replace = true; break;
    case RunOptionCode::Backup:
        if (!*optarg)
            Usage("--backup needs a folder");
        o.backup = optarg;
        break;
    case RunOptionCode::NoProgress: o.progress = false; break;
    case RunOptionCode::Null: o.nulSeparated = true; break;
    case RunOptionCode::Shard: {
        const char* slash = std::strchr(optarg, '/');
        if (!slash)
            Usage({"invalid shard '{1}' (use K/N, for example 2/8)", {optarg}});
        const std::string k(optarg, static_cast<size_t>(slash - optarg));
        // The count is read first because it is the upper limit for the index: 2/8 gives a count
        // of 8 and an index of 2, while 9/8 is refused.
        o.shardCount = RangedNumber(slash + 1, "shard count", 1, 1000000);
        o.shardIndex = RangedNumber(k.c_str(), "shard", 1, o.shardCount);
        break;
    }
    // Help and version act as soon as they are met, so later arguments are not looked at, while a
    // bad one before them has already ended the program.
    case RunOptionCode::Help: PrintHelp(); std::exit(0);
    case RunOptionCode::Version: std::printf("%s %s\n", kProgram, ORRISVANTHEL_VERSION); std::exit(0);
    case RunOptionCode::Code: {
        const auto v = ParseNumber(optarg);
        // ParseNumber never passes 0xFFFFFFFF, so with negatives refused the cast to 32 bits loses
        // nothing.
        if (!v || *v < 0)
            Usage({"invalid format code '{1}'", {optarg}});
        o.code = static_cast<uint32_t>(*v);
        break;
    }
    case RunOptionCode::Out: o.out = optarg; break;
    case RunOptionCode::ResizeWord: {
        const auto v = ParseNumber(optarg);
        if (!v || *v < 0)
            Usage({"invalid resize word '{1}'", {optarg}});
        o.resizeWord = static_cast<uint32_t>(*v);
        break;
    }
    case RunOptionCode::Width:
    case RunOptionCode::Height: {
        const auto v = ParseNumber(optarg);
        // Raw sizes may be negative or zero here; only what does not fit an int32_t is refused.
        if (!v || *v < INT32_MIN || *v > INT32_MAX)
            Usage(code == RunOptionCode::Width ? CReason{"invalid width '{1}'", {optarg}}
                                               : CReason{"invalid height '{1}'", {optarg}});
        (code == RunOptionCode::Width ? o.rawWidth : o.rawHeight) = static_cast<int32_t>(*v);
        break;
    }
    }
}

// getopt's codes for the option table's flags: three for each row (its flag, the one that turns
// it off, and a size's single-number form), above every character and the run's own options.
constexpr int kTableFlags = 1000;
// And for the run's own options, below them.
constexpr int kRunFlags = 500;
// Row i owns the codes 1000 + 3 * i to 1000 + 3 * i + 2. Registering the flags and reading them
// back both rely on this number.
constexpr int kCodesPerRow = 3;

}  // namespace

CCommandLine ParseCommandLine(int argc, char** argv)
{
    std::vector<option> longOptions;
    // The leading colon makes getopt return ':' for a missing value instead of '?', so the two
    // errors can have their own messages.
    std::string shortOptions = ":";
    const auto rows = OptionRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const COptionRow& row = rows[i];
        if (!row.longFlag || FirstRowOfFlag(row) != &row)
            continue;
        // A margin, or a text with an implied value, may stand alone; its value then has to be
        // attached with an equals sign.
        const int takes = row.kind == OptionKind::Flag                         ? no_argument
                          : row.kind == OptionKind::Margin || row.impliedText ? optional_argument
                                                                               : required_argument;
        const int code = kTableFlags + kCodesPerRow * static_cast<int>(i);
        longOptions.push_back({row.longFlag, takes, nullptr, code});
        if (row.noFlag)
            longOptions.push_back({row.noFlag, no_argument, nullptr, code + 1});
        if (row.edgeFlag)
            longOptions.push_back({row.edgeFlag, required_argument, nullptr, code + 2});
        // A flag whose value is optional gets no colon, so its short form never takes a value and
        // acts as the long form without one.
        if (row.shortFlag)
            shortOptions += std::string(1, row.shortFlag) + (takes == required_argument ? ":" : "");
    }
    for (const CRunOption& run : RunOptions()) {
        const int code = kRunFlags + static_cast<int>(run.code);
        longOptions.push_back({run.longFlag, run.argument ? required_argument : no_argument, nullptr, code});
        if (run.shortFlag)
            shortOptions += std::string(1, run.shortFlag) + (run.argument ? ":" : "");
    }
    // getopt_long finds the end of the table by this entry of zeros.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    CCommandLine o;
    // Silences getopt's own messages; Usage reports the error instead, in the user's language.
    opterr = 0;
    for (;;) {
        int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1)
            break;
        // A short flag stands for its row's long one.
        for (size_t i = 0; i < rows.size() && c < 256; ++i)
            if (rows[i].shortFlag && rows[i].shortFlag == c)
                c = kTableFlags + kCodesPerRow * static_cast<int>(i);
        // A table row that matched above has already lifted c past 255, so a run option with the
        // same letter cannot take it over.
        for (const CRunOption& run : RunOptions())
            if (c < 256 && run.shortFlag && run.shortFlag == c)
                c = kRunFlags + static_cast<int>(run.code);
        if (c >= kTableFlags) {
            // Undoes the numbering: code 1013 is 13 past the base, which gives row 13 / 3 = 4 and
            // form 13 % 3 = 1, the flag that turns it off.
            const COptionRow& row = rows[static_cast<size_t>(c - kTableFlags) / kCodesPerRow];
            const int which = (c - kTableFlags) % kCodesPerRow;
            // The single-number form belongs to this one row and is not passed on to rows that
            // share its long flag.
            if (which == 2) {
                ApplyLongEdge(o, row, optarg);
                continue;
            }
            // A flag that several formats' rows share (--lossless) sets each of them.
            for (const COptionRow& same : rows)
                if (&same == &row || (same.longFlag && std::strcmp(same.longFlag, row.longFlag) == 0))
                    ApplyOption(o, same, which == 1, optarg);
            continue;
        }
        // A value can only be missing at the end of the arguments, so the word just before optind
        // is the flag that lacks it.
        if (c == ':')
            Usage({"option '{1}' needs a value", {argv[optind - 1]}});
        // getopt's '?' ends up here, both for a flag it does not know and for a shortened name
        // that fits several.
        if (c < kRunFlags || c >= kTableFlags)
            Usage({"unknown option '{1}'", {argv[optind - 1]}});
        ApplyRunOption(o, static_cast<RunOptionCode>(c - kRunFlags), optarg);
    }
    // GNU getopt moves the words that are not options behind the others, so sources may stand
    // between flags and are still found from optind on.
    for (int i = optind; i < argc; ++i)
        o.sources.emplace_back(argv[i]);
    return o;
}

namespace {

// The words of a string as a shell splits them, without expanding anything: blanks part them,
// quotes ('...', "...") and a backslash keep blanks and quotes within one.
std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that a pair of quotes with nothing between them still
    // makes an empty word.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // Within quotes blanks are ordinary. A backslash is ordinary too, except in double quotes
        // before a double quote or another backslash.
        if (quote) {
            if (ch == quote)
                quote = 0;
            else if (ch == '\\' && quote == '"' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                word += text[++i];
            else
                word += ch;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
            inWord = true;
        } else if (ch == '\\' && i + 1 < text.size()) {
            // Takes the next character as it is, blank or quote. A backslash at the very end has
            // nothing to protect and is kept as a character.
            word += text[++i];
            inWord = true;
        } else if (ch == ' ' || ch == '\t' || ch == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (quote)
        Usage({"--also '{1}': a quote is not closed", {text}});
    // The last word has no blank after it to push it.
    if (inWord)
        words.push_back(word);
    return words;
}

}  // namespace

// Parses the words as a command line of their own, so each further output has the same flags and
// checks as the main one. quality is overwritten even without -q, and is then empty. Call it only
// once the main arguments are parsed, because it restarts getopt.
std::vector<std::function<void(CSettings&)>> ParseRendition(const std::string& words, std::optional<int>& quality)
{
    std::vector<std::string> args = SplitWords(words);
    for (const std::string& arg : args) {
        // A run's own options (where it reads, how it runs, what it writes besides) are the run's.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2, arg.find('=') - 2) : std::string();
        // Done before parsing, since some run options act at once: --help would print the help and
        // exit with status 0 instead of being refused.
        for (const CRunOption& run : RunOptions())
            if ((!name.empty() && name == run.longFlag) ||
                (run.shortFlag && arg.size() >= 2 && arg[0] == '-' && arg[1] == run.shortFlag))
                Usage({"--also takes output options only, not '{1}'", {arg}});
    }
    // getopt takes the first word for the program's name and skips it, so one has to stand there.
    args.insert(args.begin(), kProgram);
    // The pointers lead into the strings of args, which must not grow or change after this; hence
    // the name is put in first.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // getopt starts over.
    optind = 0;
    CCommandLine line = ParseCommandLine(static_cast<int>(args.size()), argv.data());
    if (!line.sources.empty())
        Usage({"--also takes output options only, not '{1}'", {line.sources.front()}});
    // A run option hidden among short flags (-rj4) is found by what it set.
    const CCommandLine plain;
    // The optionals are tested for holding a value, so --no-progress is caught as well as
    // --progress. jobs and durable always hold one and are compared with a fresh CCommandLine. A
    // new run option needs its field added to this test.
    if (line.save || line.settingsFile || line.preset || line.savePreset || line.listPresets || line.watch ||
        line.report || line.toStdout || line.replace || line.backup || !line.also.empty() || line.filesFrom ||
        line.nulSeparated || line.jobs != plain.jobs || line.durable != plain.durable || line.progress ||
        line.shardCount || line.code || line.resizeWord || line.out || line.rawWidth || line.rawHeight)
        Usage({"--also takes output options only, not '{1}'", {words}});
    quality = line.quality;
    // The queued changes hold their own copies of the values, so they stay valid after args is
    // gone.
    return std::move(line.set);
}
