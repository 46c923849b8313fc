// Parsing orrisvanthel-batch's arguments.

#include "cli/command_line.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/strings.h"
#include "engine/formats.h"

[[noreturn]] void Usage(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(), kProgram);
    std::exit(2);
}

namespace {

void PrintHelp()
{
    std::printf(
        "Usage: %s [OPTIONS] SOURCE...\n"
        "Converts every SOURCE file (a folder stands for the files directly inside it, or with -r\n"
        "for every file below it) into the destination folder under its own name with the new\n"
        "extension, never overwriting anything:\n"
        "a name that is taken becomes name_1, name_2, ... A file appears under its name only once it\n"
        "is written whole. Settings start from Orrisvanthel.ini in the working directory; options\n"
        "override them.\n"
        "\n"
        "  -o, --dest DIR          destination folder (default: the working directory)\n"
        "  -f, --format FORMAT     bmp, jpg, png, tif or gif\n"
        "  -c, --color MODE        asis, full, indexed or bilevel\n"
        "  -t, --tiff COMPRESSION  baseline, g4 or packbits\n"
        "  -q, --quality N         JPEG quality, 25 to 100\n"
        "  -s, --size WxH          resize to W x H (1 to 12000 each); turns resizing on\n"
        "      --no-resize         keep every picture's own size\n"
        "  -m, --mode MODE         stretch, or aspect (keep the aspect ratio)\n"
        "      --margin[=RRGGBB]   with aspect: fill the rest of W x H with a colour\n"
        "      --no-margin         with aspect: shrink the size to the picture's shape\n"
        "      --hq                high quality: resize by a Lanczos filter over every source\n"
        "                          pixel (a JPEG is shrunk while it is decoded), refine the 256\n"
        "                          colours of GIF and indexed output, and dither bilevel output;\n"
        "                          slower than the default, which samples one pixel per pixel\n"
        "      --no-hq             the default quality\n"
        "  -r, --recursive         a folder SOURCE stands for every file below it, and the outputs\n"
        "                          go into the same subfolders of the destination, as `cp -r\n"
        "                          SOURCE/. DIR` copies them (hidden files and folders and\n"
        "                          symbolic links to folders are left out)\n"
        "      --no-recursive      a folder SOURCE stands for the files directly inside it\n"
        "      --auto-orient       turn JPEG and TIFF pictures upright by their stored orientation\n"
        "                          (EXIF), before resizing\n"
        "      --no-auto-orient    keep the pixels as stored\n"
        "      --save              write the settings back to Orrisvanthel.ini\n"
        "  -j, --jobs N            convert N files at once (default: one per core), the largest\n"
        "                          of those coming next first; the log and the names are the\n"
        "                          same as one after another\n"
        "      --no-sync           do not wait for each output to reach the disk before naming\n"
        "                          it (faster; after a power cut a name may hold no data)\n"
        "      --files-from FILE   also convert the files listed in FILE, one a line ('-' reads\n"
        "                          standard input; a CR before a line's end is dropped)\n"
        "  -0, --null              the list ends each name with NUL (find -print0)\n"
        "      --shard K/N         convert only part K of N of the sorted sources, so N runs on\n"
        "                          as many machines share one list into one destination\n"
        "  -h, --help              show this help\n"
        "      --version           show the version\n"
        "\n"
        "One conversion with raw request words (a failure leaves PATH as it was):\n"
        "  %s --code FORMATCODE --out PATH [--resize-word WORD --width W --height H] SOURCE\n"
        "\n"
        "The log goes to standard output; why a file failed goes to standard error. Ctrl+C stops\n"
        "starting new files and lets the running ones finish (the files converted are always the\n"
        "first ones of the list); a second Ctrl+C stops at once.\n"
        "Exit status: 0 every file converted, 1 a file failed, a folder could not be listed whole\n"
        "(each is named on standard error) or the run was stopped, 2 usage error.\n",
        kProgram, kProgram);
}

// Decimal, or hexadecimal after 0x.
std::optional<int64_t> ParseNumber(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    const int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
    if (base == 16)
        p += 2;
    if (!*p)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, base);
    if (*end || errno || v > 0xFFFFFFFFull || *p == '-' || *p == '+')
        return std::nullopt;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

template <class Names> int Choice(const char* value, const char* what, const Names& names)
{
    int i = 0;
    for (const char* name : names) {
        if (strcasecmp(value, name) == 0)
            return i;
        ++i;
    }
    std::string list;
    for (const char* name : names)
        list += (list.empty() ? "" : ", ") + std::string(name);
    Usage(std::string("invalid ") + what + " '" + value + "' (choose " + list + ")");
}

int RangedNumber(const char* value, const char* what, int lo, int hi)
{
    const auto v = ParseNumber(value);
    if (!v || *v < lo || *v > hi)
        Usage(std::string("invalid ") + what + " '" + value + "' (" + std::to_string(lo) + " to " + std::to_string(hi) +
              ")");
    return static_cast<int>(*v);
}

template <class T>
void Set(CCommandLine& o, T CSettings::*member, T value)
{
    o.set.push_back([member, value](CSettings& s) { s.*member = value; });
}

}  // namespace

CCommandLine ParseCommandLine(int argc, char** argv)
{
    enum {
        kNoResize = 256, kMargin, kNoMargin, kSave, kVersionOpt, kCode, kOut, kResizeWord, kWidth, kHeight,
        kFilesFrom, kShard, kHighQuality, kNoHighQuality, kNoRecursive, kAutoOrient, kNoAutoOrient, kNoSync,
    };
    static const option longOptions[] = {
        {"dest", required_argument, nullptr, 'o'},
        {"format", required_argument, nullptr, 'f'},
        {"color", required_argument, nullptr, 'c'},
        {"tiff", required_argument, nullptr, 't'},
        {"quality", required_argument, nullptr, 'q'},
        {"size", required_argument, nullptr, 's'},
        {"no-resize", no_argument, nullptr, kNoResize},
        {"mode", required_argument, nullptr, 'm'},
        {"margin", optional_argument, nullptr, kMargin},
        {"no-margin", no_argument, nullptr, kNoMargin},
        {"save", no_argument, nullptr, kSave},
        {"hq", no_argument, nullptr, kHighQuality},
        {"no-hq", no_argument, nullptr, kNoHighQuality},
        {"recursive", no_argument, nullptr, 'r'},
        {"no-recursive", no_argument, nullptr, kNoRecursive},
        {"auto-orient", no_argument, nullptr, kAutoOrient},
        {"no-auto-orient", no_argument, nullptr, kNoAutoOrient},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOpt},
        {"code", required_argument, nullptr, kCode},
        {"out", required_argument, nullptr, kOut},
        {"resize-word", required_argument, nullptr, kResizeWord},
        {"width", required_argument, nullptr, kWidth},
        {"height", required_argument, nullptr, kHeight},
        {"jobs", required_argument, nullptr, 'j'},
        {"files-from", required_argument, nullptr, kFilesFrom},
        {"null", no_argument, nullptr, '0'},
        {"shard", required_argument, nullptr, kShard},
        {"no-sync", no_argument, nullptr, kNoSync},
        {nullptr, 0, nullptr, 0},
    };
    CCommandLine o;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":o:f:c:t:q:s:m:hj:0r", longOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'o': {
            const std::string dest = optarg;
            o.set.push_back([dest](CSettings& s) { s.desFolder = dest.empty() ? dest : AddPathSeparator(dest); });
            break;
        }
        case 'f': {
            std::vector<const char*> names;
            for (const CFormatRow& format : FormatRows())
                names.push_back(format.cliName);
            Set(o, &CSettings::desFormat, FormatRows()[static_cast<size_t>(Choice(optarg, "format", names))].format);
            break;
        }
        case 'c':
            Set(o, &CSettings::desNColor, Choice(optarg, "colour mode", std::initializer_list<const char*>{"asis", "full", "indexed", "bilevel"}));
            break;
        case 't':
            Set(o, &CSettings::desTifFormat, Choice(optarg, "TIFF compression", std::initializer_list<const char*>{"baseline", "g4", "packbits"}));
            break;
        case 'q': Set(o, &CSettings::jpgQuality, RangedNumber(optarg, "quality", kMinQuality, kMaxQuality)); break;
        case 's': {
            const char* x = std::strchr(optarg, 'x');
            if (!x)
                x = std::strchr(optarg, 'X');
            if (!x)
                Usage(std::string("invalid size '") + optarg + "' (use WxH, for example 640x480)");
            const std::string w(optarg, static_cast<size_t>(x - optarg));
            Set(o, &CSettings::width, RangedNumber(w.c_str(), "width", kMinSize, kMaxSize));
            Set(o, &CSettings::height, RangedNumber(x + 1, "height", kMinSize, kMaxSize));
            Set(o, &CSettings::changeSize, true);
            break;
        }
        case kNoResize: Set(o, &CSettings::changeSize, false); break;
        case 'm': Set(o, &CSettings::chgSzMode, Choice(optarg, "resize mode", std::initializer_list<const char*>{"stretch", "aspect"})); break;
        case kMargin:
            Set(o, &CSettings::chgSzExt, 1);
            if (optarg) {
                char* end = nullptr;
                const unsigned long rgb = std::strtoul(optarg, &end, 16);
                if (std::strlen(optarg) != 6 || *end)
                    Usage(std::string("invalid margin colour '") + optarg + "' (use RRGGBB in hexadecimal)");
                // Red, green, blue into the colour reference layout 0x00BBGGRR.
                Set(o, &CSettings::extColor,
                    static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)));
            }
            break;
        case kNoMargin: Set(o, &CSettings::chgSzExt, 0); break;
        case kSave: o.save = true; break;
        case kHighQuality: Set(o, &CSettings::highQuality, true); break;
        case kNoHighQuality: Set(o, &CSettings::highQuality, false); break;
        case 'r': Set(o, &CSettings::recursive, true); break;
        case kNoRecursive: Set(o, &CSettings::recursive, false); break;
        case kAutoOrient: Set(o, &CSettings::autoOrient, true); break;
        case kNoAutoOrient: Set(o, &CSettings::autoOrient, false); break;
        case 'j': o.jobs = RangedNumber(optarg, "number of jobs", 1, 1024); break;
        case kFilesFrom: o.filesFrom = optarg; break;
        case kNoSync: o.durable = false; break;
        case '0': o.nulSeparated = true; break;
        case kShard: {
            const char* slash = std::strchr(optarg, '/');
            if (!slash)
                Usage(std::string("invalid shard '") + optarg + "' (use K/N, for example 2/8)");
            const std::string k(optarg, static_cast<size_t>(slash - optarg));
            o.shardCount = RangedNumber(slash + 1, "shard count", 1, 1000000);
            o.shardIndex = RangedNumber(k.c_str(), "shard", 1, o.shardCount);
            break;
        }
        case 'h': PrintHelp(); std::exit(0);
        case kVersionOpt: std::printf("%s %s\n", kProgram, ORRISVANTHEL_VERSION); std::exit(0);
        case kCode: {
            const auto v = ParseNumber(optarg);
            if (!v || *v < 0)
                Usage(std::string("invalid format code '") + optarg + "'");
            o.code = static_cast<uint32_t>(*v);
            break;
        }
        case kOut: o.out = optarg; break;
        case kResizeWord: {
            const auto v = ParseNumber(optarg);
            if (!v || *v < 0)
                Usage(std::string("invalid resize word '") + optarg + "'");
            o.resizeWord = static_cast<uint32_t>(*v);
            break;
        }
        case kWidth:
        case kHeight: {
            const auto v = ParseNumber(optarg);
            if (!v || *v < INT32_MIN || *v > INT32_MAX)
                Usage(std::string("invalid ") + (c == kWidth ? "width" : "height") + " '" + optarg + "'");
            (c == kWidth ? o.rawWidth : o.rawHeight) = static_cast<int32_t>(*v);
            break;
        }
        case ':': Usage(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: Usage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        o.sources.emplace_back(argv[i]);
    return o;
}
