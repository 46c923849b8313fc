// Writes the files that list the formats and options, from the registry (engine/formats.h) and the
// option tables (engine/options.h, app/run_options.h), so that none of them goes stale: the bash
// completion, the formats' and options' pages of docs/, and the format lists inside the manual
// pages, the README and the AppStream description, whose prose stays in FILE.tmpl beside each
// (%%NAME%% marks what is filled in).
//   make_lists SOURCE_DIR            writes them
//   make_lists SOURCE_DIR --check    says which differ from what it would write, and fails then

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "app/strings.h"
#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/options.h"
#include "engine/settings.h"
#include "io/catalog.h"

namespace {

// Takes the bytes as they are, so that --check compares exactly what a run would write. A file
// that cannot be opened gives the empty string, the same as an empty file. The callers build on
// that: an empty template is refused, and an output that is not there yet counts as differing.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The formats' -f names as a manual page sets them: ".BR bmp ", " jpg " or " jxl .".
std::string RoffFormatNames()
{
    // .BR sets its arguments in bold and roman by turns, so each separator has to be one quoted
    // argument between two names. With bmp, jpg and jxl the line becomes .BR bmp ", " jpg " or "
    // jxl . and the names fall on the bold turns, the separators and the full stop on the roman
    // ones.
    std::string line = ".BR";
    const auto formats = OutputFormats();
    // The first place is tested before the last, so a list of one format gets neither a comma nor
    // an "or".
    for (size_t i = 0; i < formats.size(); ++i)
        line += std::string(i == 0 ? " " : i + 1 == formats.size() ? " \" or \" " : " \", \" ") + formats[i]->cliName;
    return line + " .";
}

// "0 BMP (default), 1 JPEG, ...": the settings file's numbers of the formats.
std::string FormatNumbers()
{
    // The number printed is the row's own index, not its place in the list, so reordering the
    // registry does not change what a number means here. Index 0 is the one marked as the default.
    std::string text;
    for (const COutputFormat* f : OutputFormats())
        text += (text.empty() ? "" : ", ") + std::to_string(f->index) + " " + f->name + (f->index == 0 ? " (default)" : "");
    return text + ".";
}

// Accepts every format, so that the full list is made by the same FormatsWhere as the narrowed
// ones.
bool Any(const COutputFormat&) { return true; }
// Turned round from the row's field: it picks the formats whose colourModes is not set.
bool WithoutColourModes(const COutputFormat& f) { return !f.colourModes; }

// What the templates' %%NAME%% stand for.
std::map<std::string, std::string> Fills()
{
    // The keys are written without their percent signs, just as Fill cuts them out of a template.
    // A template that uses a name with no entry here fails to fill, while an entry that no
    // template uses does no harm. To offer a new list to the templates, add it here first.
    return {
        {"OUTPUT_FORMATS", FormatsWhere(Any)},
        {"QUALITY_FORMATS", FormatsWhere(TakesQuality)},
        {"CARRYING_FORMATS", FormatsWhere(Carries)},
        {"PLAIN_FORMATS", FormatsWhere(CarriesNothing)},
        {"ALPHA_FORMATS", FormatsWhere(KeepsAlphaByHabit)},
        {"TRANSPARENT_FORMATS", FormatsWhere(CarriesAlpha)},
        {"ANIMATED_FORMATS", FormatsWhere(WritesAnimations)},
        {"PAGED_FORMATS", FormatsWhere(WritesPages)},
        {"NO_COLOUR_MODE_FORMATS", FormatsWhere(WithoutColourModes)},
        {"FORMAT_NAMES_ROFF", RoffFormatNames()},
        {"FORMAT_NUMBERS", FormatNumbers()},
        {"SHARPEN", kDefaultSharpen},
    };
}

// The template with its %%NAME%% filled; false, with the name said, for one it does not know.
bool Fill(const std::string& tmpl, const std::string& path, std::string& out)
{
    // One pass from left to right: at is where the part of the template not yet copied begins. The
    // filled-in text goes straight to out and is not searched again, so a value holding %% would
    // stay as it is.
    const std::map<std::string, std::string> fills = Fills();
    out.clear();
    for (size_t at = 0;;) {
        const size_t open = tmpl.find("%%", at);
        if (open == std::string::npos) {
            out += tmpl.substr(at);
            return true;
        }
        // In "a %%SHARPEN%% b" open is 2 and close is 11, so the name is the 7 characters from 4
        // on, and the search goes on at 13, behind the closing marks.
        const size_t close = tmpl.find("%%", open + 2);
        // A marker that is never closed is treated like an unknown name. Since each %% is read as
        // the start or the end of a marker, a template cannot hold a literal one.
        const auto found = close == std::string::npos ? fills.end() : fills.find(tmpl.substr(open + 2, close - open - 2));
        if (found == fills.end()) {
            // The doubled signs are printf's escape: the message shows %%...%%. By now out holds
            // the part filled so far, which main drops when it sees false.
            std::fprintf(stderr, "make_lists: %s: an unknown %%%%...%%%% at byte %zu\n", path.c_str(), open);
            return false;
        }
        out += tmpl.substr(at, open - at) + found->second;
        at = close + 2;
    }
}

// "-o --dest", each flag of a row and its short form.
std::vector<std::string> FlagsOf(const COptionRow& row)
{
    // Used for both the completion and the options page, so a new kind of flag added here shows up
    // in both. The row must have a longFlag, which the callers test before they call.
    std::vector<std::string> flags;
    if (row.shortFlag)
        flags.push_back(std::string("-") + row.shortFlag);
    flags.push_back(std::string("--") + row.longFlag);
    // These options can take their value after an equals sign, so that spelling is listed beside
    // the bare one. The completion puts no space after it, and OptionsPage leaves it out by its
    // last character.
    if (row.kind == OptionKind::Margin || row.impliedText)
        flags.push_back(std::string("--") + row.longFlag + "=");
    if (row.noFlag)
        flags.push_back(std::string("--") + row.noFlag);
    if (row.edgeFlag)
        flags.push_back(std::string("--") + row.edgeFlag);
    return flags;
}

// Puts between in front of each word once there is text before it: "-o" and "--dest" with " | "
// give "-o | --dest", which is a pattern of a bash case. No words give an empty string.
std::string Joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : between) + w;
    return text;
}

// The bash completion of orrisvanthel-batch: the values of each choice, folders and files where
// an option names one, nothing after a number, and every flag.
std::string Completion()
{
    // The two option tables are sorted into these: cases collects the finished arms of the
    // script's case statement, takesNothing the flags whose value cannot be completed, and
    // allFlags what is offered once a word starts with a hyphen.
    std::string cases, numbers, flags;
    std::vector<std::string> takesNothing, allFlags;
    for (const COptionRow& row : OptionRows()) {
        // Several rows can share one flag, and the first of them speaks for it: bash takes the
        // first arm that matches, so a second one would never be reached. The test compares
        // addresses, so row must stay a reference; a copy would never be equal.
        if (!row.longFlag || FirstRowOfFlag(row) != &row)
            continue;
        for (const std::string& f : FlagsOf(row))
            allFlags.push_back(f);
        // The arm matches the flags that are followed by the row's value, so the row's noFlag and
        // edgeFlag are left out of the pattern.
        std::vector<std::string> own;
        if (row.shortFlag)
            own.push_back(std::string("-") + row.shortFlag);
        own.push_back(std::string("--") + row.longFlag);
        const std::string pattern = Joined(own, " | ");
        if (row.kind == OptionKind::Choice) {
            // Each value with its other names after it.
            std::vector<std::string> values;
            // An alias holds the position of the name it stands for, so names and aliases must be
            // kept in step when a value is added or moved.
            for (size_t i = 0; i < row.names.size(); ++i) {
                values.push_back(row.names[i]);
                for (const auto& [alias, index] : row.aliases)
                    if (index == static_cast<int>(i))
                        values.push_back(alias);
            }
            // The values stand inside single quotes as a list parted by spaces, so a name or an
            // alias may hold neither a quote nor a space.
            cases += "        " + pattern + ")\n            COMPREPLY=($(compgen -W '" + Joined(values, " ") +
                     "' -- \"$cur\"))\n            return\n            ;;\n";
        } else if (row.kind == OptionKind::Folder) {
            // The -d limits the offer to folders.
            cases += "        " + pattern + ")\n            _filedir -d\n            return\n            ;;\n";
        } else if (row.kind != OptionKind::Flag) {
            // What remains takes a value typed by hand. A plain switch gets no arm at all, so the
            // word after it is completed as if the switch were not there.
            for (const std::string& f : own)
                takesNothing.push_back(f);
            // The edge flag takes a number of its own, so it is a pattern here as well.
            if (row.edgeFlag)
                takesNothing.push_back(std::string("--") + row.edgeFlag);
        }
    }
    std::vector<std::string> files, presets;
    for (const CRunOption& run : RunOptions()) {
        if (run.shortFlag)
            allFlags.push_back(std::string("-") + run.shortFlag);
        allFlags.push_back(std::string("--") + run.longFlag);
        // Without an argument the option is a switch: it is offered among the flags but needs no
        // arm.
        if (!run.argument)
            continue;
        // A reference to the chosen list, so that the flags added below land in files, presets or
        // takesNothing itself. A kind of completion not named here falls to takesNothing.
        std::vector<std::string>& into = run.completes == Completes::File      ? files
                                         : run.completes == Completes::Presets ? presets
                                                                               : takesNothing;
        if (run.shortFlag)
            into.push_back(std::string("-") + run.shortFlag);
        into.push_back(std::string("--") + run.longFlag);
    }
    // Left out when no option asks for it, since an arm without a pattern is a syntax error in
    // bash. The script asks the program itself for its presets: bash passes the command being
    // completed as $1, so the names are those of the moment, and its error messages are thrown
    // away.
    if (!presets.empty())
        cases += "        " + Joined(presets, " | ") +
                 ")\n            COMPREPLY=($(compgen -W \"$(\"$1\" --list-presets 2>/dev/null)\" -- \"$cur\"))\n"
                 "            return\n            ;;\n";
    if (!files.empty())
        cases += "        " + Joined(files, " | ") + ")\n            _filedir\n            return\n            ;;\n";
    // Returning with nothing set keeps these options from reaching the _filedir at the end of the
    // script, which would offer file names where a number belongs.
    cases += "        " + Joined(takesNothing, " | ") + ")\n            return\n            ;;\n";
    // The order inside the script matters. _init_completion -s splits --flag=value into prev and
    // cur, so the arms serve both spellings. The $split test comes after them and ends the work
    // for a value that no arm knew, before it could be taken for a flag or a source. A lone match
    // ending in an equals sign gets no space after it, so the value can follow at once.
    return "# bash completion for orrisvanthel-batch                                -*- shell-script -*-\n"
           "# Written by scripts/make_lists from the option tables; not edited by hand.\n"
           "\n"
           "_orrisvanthel_batch()\n"
           "{\n"
           "    local cur prev words cword split\n"
           "    _init_completion -s || return\n"
           "\n"
           "    case $prev in\n" +
           cases +
           "    esac\n"
           "\n"
           "    $split && return\n"
           "\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           Joined(allFlags, " ") +
           "' -- \"$cur\"))\n"
           "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
           "        return\n"
           "    fi\n"
           "\n"
           "    _filedir\n"
           "} &&\n"
           "    complete -F _orrisvanthel_batch orrisvanthel-batch\n"
           "\n"
           "# ex: filetype=sh\n";
}

// A help text as one Markdown line.
std::string OneLine(const std::string& text)
{
    // A line break would end the table row and a bar would end its cell, so "a|b" and "c" on two
    // lines become "a/b c". RoffJapanese sends its text through here too, so bars become slashes
    // on the manual page as well.
    std::string line;
    for (const char c : text)
        line += c == '\n' ? ' ' : c == '|' ? '/' : c;
    return line;
}

std::string DefaultOf(const COptionRow& row)
{
    // The same defaultValue field is read by kind: as on or off, as a position in names, as a
    // packed colour, or as a plain number. A new kind with another meaning needs its own case, or
    // its raw number is printed.
    switch (row.kind) {
    case OptionKind::Flag: return row.defaultValue ? "on" : "off";
    // The value is used as an index without a range test, so the table must keep it within names.
    // A row with no names gives an empty cell.
    case OptionKind::Choice: return row.names.empty() ? std::string() : row.names[static_cast<size_t>(row.defaultValue)];
    case OptionKind::Folder: return "the working directory";
    case OptionKind::Text: return std::string("`") + row.defaultText + "`";
    case OptionKind::Rgb:
    case OptionKind::Colour: return RgbText(static_cast<uint32_t>(row.defaultValue));
    default: return std::to_string(row.defaultValue);
    }
}

// docs/options.md: every option, its flags, its key in the settings file, its default and help.
std::string OptionsPage()
{
    std::string page =
        "# Options\n\n"
        "<!-- Written by scripts/make_lists from the option tables; not edited by hand. -->\n\n"
        "Every option of a conversion is one row of the option table: the same key in `Orrisvanthel.ini`, the same "
        "flag of `orrisvanthel-batch`, the same control of the window. A run starts from the built-in defaults, then "
        "the working directory's `Orrisvanthel.ini` (or `--settings FILE`), then `--preset NAME`, then the flags.\n\n"
        "| Flags | Settings key | Default | What it does |\n"
        "|---|---|---|---|\n";
    // No row is skipped here, unlike in the completion: rows that share a flag still have a
    // section and key of their own.
    for (const COptionRow& row : OptionRows()) {
        std::vector<std::string> flags;
        if (row.longFlag && FirstRowOfFlag(row) == &row) {
            // The argument is shown beside the long flag alone. One that starts with a bracket is
            // joined on without a space: "N" gives "--flag N", and "[=N]" gives "--flag[=N]".
            for (const std::string& f : FlagsOf(row))
                if (f.back() != '=')
                    flags.push_back("`" + f + (f == std::string("--") + row.longFlag && row.argument
                                                   ? (row.argument[0] == '[' ? "" : " ") + std::string(row.argument)
                                                   : "") +
                                    "`");
        } else if (row.longFlag) {
            // A later row of a flag already listed names it once, without its short form or its
            // argument.
            flags.push_back("`--" + std::string(row.longFlag) + "` (shared)");
        }
        std::string help = OneLine(row.help.English());
        if (row.statesDefault)
            help += " (default " + std::to_string(row.defaultValue) + ")";
        // The negative flag stands in the first column in either case; its own help is added where
        // the table has one.
        if (row.noFlag && row.noHelp.Known())
            help += "; `--" + std::string(row.noFlag) + "`: " + OneLine(row.noHelp.English());
        // The cells must keep the order of the header above. A row with no flags at all can be set
        // from the window or the settings file, hence the words in its first cell.
        page += "| " + (flags.empty() ? std::string("(the window only)") : Joined(flags, ", ")) + " | `" + row.section +
                " " + row.key + "` | " + DefaultOf(row) + " | " + help + " |\n";
    }
    page += "\n## Options of a run\n\n"
            "These belong to one run of `orrisvanthel-batch` and are never saved.\n\n"
            "| Flags | What it does |\n"
            "|---|---|\n";
    for (const CRunOption& run : RunOptions()) {
        const std::string flag = std::string(run.shortFlag ? std::string("`-") + run.shortFlag + "`, " : "") + "`--" +
                                 run.longFlag + (run.argument ? std::string(" ") + run.argument : "") + "`";
        // An id of -1 means that the table gives no help text, and these fixed words stand in for
        // it. The others become a CReason without arguments, because run.help holds just the
        // identity and not the text.
        page += "| " + flag + " | " +
                (run.help.id >= 0 ? OneLine(CReason(run.help, {}).English())
                                  : std::string("one conversion by raw request words (see the manual page)")) +
                " |\n";
    }
    return page;
}

std::string Yes(bool holds) { return holds ? "yes" : "no"; }

// docs/formats.md: what each output format is and does, from its registry row.
std::string FormatsPage()
{
    std::string page =
        "# Formats\n\n"
        "<!-- Written by scripts/make_lists from the format registry; not edited by hand. -->\n\n"
        "Every source is read by its content, whatever its name. The outputs:\n\n"
        "| Format | `-f` | Extension | Colour modes | Quality (default) | Profile and metadata | Transparency | "
        "Animations | Pages | Its own options |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const COutputFormat* f : OutputFormats()) {
        std::vector<std::string> names{std::string("`") + f->cliName + "`"};
        for (const char* alias : f->aliases)
            names.push_back(std::string("`") + alias + "`");
        // The default quality is that of the option whose key equals qualityKey: with a default of
        // 90 there, the cell reads "yes (90)". Without a key, or when no option matches it, the
        // value stays at 100.
        std::string quality = "no";
        if (f->quality) {
            int value = 100;
            for (const CFormatOption& o : f->options)
                if (f->qualityKey && std::strcmp(o.key, f->qualityKey) == 0)
                    value = o.defaultValue;
            quality = "yes (" + std::to_string(value) + ")";
        }
        // Three answers, tested in this order: the format cannot do it, it does so by itself, or
        // it does so when the flag asks for it. The animations below follow the same pattern.
        const std::string alpha = !CarriesAlpha(*f) ? "no" : f->alphaByDefault ? "kept" : "with `--alpha keep`";
        const std::string animations = !WritesAnimations(*f) ? "no" : f->animatesByDefault ? "kept" : "with `--frames all`";
        std::vector<std::string> own;
        // The quality option is left out because it has a column of its own, and so are the
        // options that have no flag.
        for (const CFormatOption& o : f->options)
            if (o.longFlag && (!f->qualityKey || std::strcmp(o.key, f->qualityKey) != 0))
                own.push_back(std::string("`--") + o.longFlag + "`");
        page += std::string("| ") + f->name + " | " + Joined(names, ", ") + " | `" + f->extension + "` | " +
                Yes(f->colourModes) + " | " + quality + " | " + Yes(Carries(*f)) + " | " + alpha + " | " + animations +
                " | " + Yes(f->writesPages) + " | " + (own.empty() ? std::string("none") : Joined(own, ", ")) + " |\n";
    }
    page += "\nA new format is one module in `codecs/` and its row in the registry (`engine/formats.cpp`); see "
            "[adding-a-format.md](adding-a-format.md).\n";
    return page;
}

// A text as a manual page's lines hold it: backslashes and hyphens escaped, a line that would
// start with a request made plain.
std::string Roff(const std::string& text)
{
    // For example, ".ini" at the start of a line becomes "\&.ini", where \& prints nothing but
    // keeps the dot from being read as a request, and "x-y" becomes "x\-y". Going byte by byte is
    // right for UTF-8, since the bytes of a Japanese character are never equal to an ASCII one.
    // Text must pass through once: a second call would escape the backslashes of the first.
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
        lineStart = c == '\n';
    }
    return out;
}

// The language is named outright here, so the Japanese page does not hang on a setting of whoever
// runs the program.
std::string Japanese(const CReason& text) { return TextIn(Language::Japanese, text); }

// An option's tag: its flags and its value.
std::string RoffFlag(char shortFlag, const char* longFlag, const char* argument)
{
    // A shortFlag of 0 means none, as the negative and edge flags pass it. 'o', "dest" and "DIR"
    // give the tag "-o, --dest DIR", set under .TP, so the next paragraph written becomes its
    // description. The caller must therefore add the help right after it.
    std::string tag = std::string(shortFlag ? "-" + std::string(1, shortFlag) + ", " : "") + "--" + longFlag;
    if (argument)
        tag += (argument[0] == '[' ? "" : " ") + std::string(argument);
    return ".TP\n.B " + Roff(tag) + "\n";
}

// Japanese set as the terminal shows it: flowed here, since the manual's formatter breaks lines
// only at spaces, and kept as flowed.
std::string RoffJapanese(const std::string& text, size_t width)
{
    // A line break of the text joins its lines: with a space between ASCII words, with nothing
    // between Japanese.
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            joined += text[i];
            continue;
        }
        // A byte of 0x80 or more belongs to a character outside ASCII, so looking at the byte on
        // each side of the break is enough, with no need to decode it.
        const bool wideBefore = !joined.empty() && static_cast<unsigned char>(joined.back()) >= 0x80;
        const bool wideAfter = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80;
        // One ASCII side is enough for a space: "JPEG" before a break and a Japanese word after it
        // stay apart. A break at the very start or end of the text turns into a space too.
        if (!(wideBefore && wideAfter))
            joined += ' ';
    }
    // Escaping comes after flowing, for two reasons: the added backslashes do not count towards
    // the width, and Roff sees the final lines, so it can guard one that now starts with a dot.
    // Between .nf and .fi the formatter leaves these line breaks alone.
    return ".nf\n" + Roff(FlowedJapanese(OneLine(joined), width)) + "\n.fi\n";
}

// A Japanese page's unfilled blocks (.nf to .fi) flowed anew, once their lists are filled in:
// 62 columns in an option's or a page's paragraph (after .TP), 70 elsewhere.
std::string ReflowedJapanese(const std::string& page)
{
    std::vector<std::string> lines;
    // The bound includes page.size() so that a page ending in a line break yields a last empty
    // line. Joining the lines again then gives that break back, and the text outside the blocks
    // stays byte for byte the same.
    for (size_t at = 0; at <= page.size();) {
        const size_t end = page.find('\n', at);
        lines.push_back(page.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != ".nf") {
            out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
            continue;
        }
        // Usually the tag's line stands between .TP and the block, which puts .TP two lines back;
        // the line directly before is tested as well.
        const bool tagged = (i >= 2 && lines[i - 2] == ".TP") || (i >= 1 && lines[i - 1] == ".TP");
        out += ".nf\n";
        std::string joined;
        size_t k = i + 1;
        for (; k < lines.size() && lines[k] != ".fi"; ++k) {
            // Requests must not be flowed into the text, so they are written out at once. The text
            // is written after the loop, so a request inside a block ends up ahead of all of that
            // block's text.
            if (!lines[k].empty() && lines[k][0] == '.') {
                out += lines[k] + "\n";
                continue;
            }
            // The same rule as in RoffJapanese: nothing between two Japanese lines, a space
            // otherwise. The result is not sent through Roff, which would escape the backslashes
            // of the template a second time.
            const bool wide = !joined.empty() && static_cast<unsigned char>(joined.back()) >= 0x80 &&
                              !lines[k].empty() && static_cast<unsigned char>(lines[k][0]) >= 0x80;
            joined += (joined.empty() || wide ? "" : " ") + lines[k];
        }
        out += FlowedJapanese(joined, tagged ? 62 : 70) + "\n.fi\n";
        // k stands on the closing .fi, already written above, and the loop's own step moves past
        // it. A block without a .fi runs to the end of the page and gets one.
        i = k;
    }
    return out;
}

// The Japanese manual page of orrisvanthel-batch (man/ja): what --help says under a Japanese
// locale, from the same tables and catalog; the English page holds more.
std::string JapaneseManualPage()
{
    // The date in the .TH line is fixed text. One taken from the clock would make --check report a
    // difference although no table had changed. The version's placeholder goes into the page as it
    // stands.
    std::string page = ".\\\" Written by scripts/make_lists from the option tables and po/ja.po; not edited by hand.\n"
                       ".TH ORRISVANTHEL-BATCH 1 \"2027-01-03\" \"Orrisvanthel @PROJECT_VERSION@\" \"ユーザーコマンド\"\n"
                       ".SH 名前\norrisvanthel-batch \\- " + Roff(Japanese("Convert many images at once")) + "\n"
                       ".SH 書式\n.B orrisvanthel-batch\n.RI [ OPTION ]...\\& \" SOURCE\" ...\n"
                       ".SH 説明\n";
    // The help's opening, its first line (the usage) left to the synopsis; its lines as written.
    std::string opening = Japanese({"Usage: {1} [OPTIONS] SOURCE...\n"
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
                                    {"orrisvanthel-batch"}});
    // If the text had no line break, find would give npos, and adding 1 would wrap to 0, which
    // keeps the whole text.
    opening = opening.substr(opening.find('\n') + 1);
    page += RoffJapanese(opening, 72) + ".SH オプション\n";
    for (const COptionRow& row : OptionRows()) {
        // The same choice of rows as in the completion, so that a shared flag is described once.
        if (!row.longFlag || FirstRowOfFlag(row) != &row)
            continue;
        std::string help = Japanese(row.help);
        // The addition is a text of the catalog with its own translation, not a number tacked on,
        // so Japanese can word it in its own way.
        if (row.statesDefault)
            help += Japanese({" (default {1})", {std::to_string(row.defaultValue)}});
        page += RoffFlag(row.shortFlag, row.longFlag, row.argument) + RoffJapanese(help, 64);
        if (row.noFlag)
            page += RoffFlag(0, row.noFlag, nullptr) + RoffJapanese(Japanese(row.noHelp), 64);
        // The "N" is the argument shown in the tag, since the table holds none for the edge flag.
        if (row.edgeFlag)
            page += RoffFlag(0, row.edgeFlag, "N") + RoffJapanese(Japanese(row.edgeHelp), 64);
    }
    // An option without help is passed over here; the closing text below describes the conversion
    // by raw request words.
    for (const CRunOption& run : RunOptions())
        if (run.help.id >= 0)
            page += RoffFlag(run.shortFlag, run.longFlag, run.argument) +
                    RoffJapanese(Japanese(CReason(run.help, {})), 64);
    // The English words must agree with the catalog to the letter, line breaks included, or the
    // program does not compile. Change the wording there and here together.
    std::string closing = Japanese({"\n"
                                    "One conversion with raw request words (a failure leaves PATH as it was):\n"
                                    "  {1} --code FORMATCODE --out PATH [--resize-word WORD --width W --height H] SOURCE\n"
                                    "\n"
                                    "The log goes to standard output; why a file failed goes to standard error. Ctrl+C stops\n"
                                    "starting new files and lets the running ones finish (the files converted are always the\n"
                                    "first ones of the list); a second Ctrl+C stops at once.\n"
                                    "Exit status: 0 every file converted, 1 a file failed, a folder could not be listed whole\n"
                                    "(each is named on standard error) or the run was stopped, 2 usage error.\n",
                                    {"orrisvanthel-batch"}});
    // The text begins with a break that parts it from the options in --help. In an unfilled block
    // it would print as an empty line under the heading.
    while (!closing.empty() && closing.front() == '\n')
        closing.erase(0, 1);
    // This text is not flowed, because it holds a command line whose breaks matter. It has to end
    // in a line break itself, so that .fi starts a line of its own and is read as a request.
    page += ".SH 注記\n.nf\n" + Roff(closing) + ".fi\n.SH 関連項目\n.BR orrisvanthel (1)\n";
    return page;
}

}  // namespace

// Each output is a path below SOURCE_DIR with a function that makes its text. One loop runs them
// all, and the mode decides at the end whether the text is compared or written, so --check goes
// through the same steps as a real run.
int main(int argc, char** argv)
{
    // A third argument other than --check is refused, so a mistyped one cannot start a run that
    // writes.
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--check") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: make_lists SOURCE_DIR [--check]\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/";
    const bool check = argc == 3;
    // The files made whole, and those filled from their templates.
    std::vector<std::pair<std::string, std::function<bool(std::string&)>>> outputs = {
        {"resources/bash-completion/orrisvanthel-batch", [](std::string& t) { return t = Completion(), true; }},
        {"docs/options.md", [](std::string& t) { return t = OptionsPage(), true; }},
        {"docs/formats.md", [](std::string& t) { return t = FormatsPage(), true; }},
        {"resources/man/ja/orrisvanthel-batch.1", [](std::string& t) { return t = JapaneseManualPage(), true; }},
    };
    for (const char* filled : {"resources/man/orrisvanthel-batch.1", "resources/man/orrisvanthel.1",
                               "resources/man/ja/orrisvanthel.1", "README.md",
                               "resources/io.github.orrisvanthel.Orrisvanthel.metainfo.xml.in"})
        outputs.emplace_back(filled, [&root, filled](std::string& t) {
            // filled is captured by value because the loop variable moves on before this runs;
            // root is captured by reference and lives until main returns.
            const std::string tmpl = root + filled + ".tmpl";
            const std::string text = ReadText(tmpl);
            if (text.empty()) {
                std::fprintf(stderr, "make_lists: %s is missing\n", tmpl.c_str());
                return false;
            }
            // A Japanese page is flowed once its lists are in it.
            return Fill(text, tmpl, t) && (std::string(filled).find("/ja/") == std::string::npos || (t = ReflowedJapanese(t), true));
        });
    // A failure is remembered, not returned at once, so one run reports every output that has a
    // problem.
    int status = 0;
    for (const auto& [path, make] : outputs) {
        std::string text;
        // A template that is missing or cannot be filled fails in both modes, and the function
        // that made the text has already said why.
        if (!make(text)) {
            status = 1;
            continue;
        }
        if (check) {
            // Byte for byte, so a change of line endings alone counts as a difference. Nothing is
            // written in this mode.
            if (ReadText(root + path) != text) {
                std::fprintf(stderr, "make_lists: %s differs from what the tables make: run the lists target "
                                     "(cmake --build build --target lists)\n",
                             path.c_str());
                status = 1;
            }
            continue;
        }
        // The file is emptied only now that its whole text is made, so a template that failed
        // above leaves the old output as it was. The folder must exist already: ofstream does not
        // create it, and the failed opening is caught below.
        std::ofstream out(root + path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::fprintf(stderr, "make_lists: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    // 0 when every output was written or agrees, 1 when one failed or differs; wrong usage has
    // already returned 2.
    return status;
}
