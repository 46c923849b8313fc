// orrisvanthel-batch: the conversion run without a window, for scripts and terminals.

#include <dirent.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/strings.h"
#include "engine/batch.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "engine/settings.h"

namespace {

constexpr const char* kProgram = "orrisvanthel-batch";
constexpr const char* kVersion = "0.1.0";

volatile std::sig_atomic_t g_abort = 0;

void OnInterrupt(int)
{
    // The first Ctrl+C ends the run before the next file; a second ends the process at once.
    if (g_abort)
        _exit(130);
    g_abort = 1;
}

[[noreturn]] void Usage(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(), kProgram);
    std::exit(2);
}

void PrintHelp()
{
    std::printf("Usage: %s [OPTIONS] SOURCE...\n"
                "Converts every SOURCE file (a folder stands for the files directly inside it) into the\n"
                "destination folder under its own name with the new extension, never overwriting a file.\n"
                "Settings start from Orrisvanthel.ini in the working directory; options override them.\n"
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
                "      --save              write the settings back to Orrisvanthel.ini\n"
                "  -h, --help              show this help\n"
                "      --version           show the version\n"
                "\n"
                "One conversion with raw request words:\n"
                "  %s --code FORMATCODE --out PATH [--resize-word WORD --width W --height H] SOURCE\n"
                "\n"
                "Exit status: 0 every file converted, 1 a file failed or the run was stopped, 2 usage error.\n",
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

int Choice(const char* value, const char* what, std::initializer_list<const char*> names)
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

struct Options {
    // What the flags change in the options from the settings file, in the order given.
    std::vector<std::function<void(CSettings&)>> set;
    bool save = false;
    // --code mode
    std::optional<uint32_t> code, resizeWord;
    std::optional<std::string> out;
    std::optional<int32_t> rawWidth, rawHeight;
    std::vector<std::string> sources;
};

template <class T> void Set(Options& o, T CSettings::*member, T value)
{
    o.set.push_back([member, value](CSettings& s) { s.*member = value; });
}

Options Parse(int argc, char** argv)
{
    enum { kNoResize = 256, kMargin, kNoMargin, kSave, kVersionOpt, kCode, kOut, kResizeWord, kWidth, kHeight };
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
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOpt},
        {"code", required_argument, nullptr, kCode},
        {"out", required_argument, nullptr, kOut},
        {"resize-word", required_argument, nullptr, kResizeWord},
        {"width", required_argument, nullptr, kWidth},
        {"height", required_argument, nullptr, kHeight},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":o:f:c:t:q:s:m:h", longOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'o': {
            const std::string dest = optarg;
            o.set.push_back([dest](CSettings& s) { s.desFolder = dest.empty() ? dest : AddPathSeparator(dest); });
            break;
        }
        case 'f': Set(o, &CSettings::desFormat, Choice(optarg, "format", {"bmp", "jpg", "png", "tif", "gif"})); break;
        case 'c':
            Set(o, &CSettings::desNColor, Choice(optarg, "colour mode", {"asis", "full", "indexed", "bilevel"}));
            break;
        case 't':
            Set(o, &CSettings::desTifFormat, Choice(optarg, "TIFF compression", {"baseline", "g4", "packbits"}));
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
        case 'm': Set(o, &CSettings::chgSzMode, Choice(optarg, "resize mode", {"stretch", "aspect"})); break;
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
        case 'h': PrintHelp(); std::exit(0);
        case kVersionOpt: std::printf("%s %s\n", kProgram, kVersion); std::exit(0);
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

int RunCode(const Options& o)
{
    if (!o.out)
        Usage("--code needs --out PATH");
    if (o.sources.size() != 1)
        Usage("--code converts exactly one SOURCE");
    if (o.resizeWord && (!o.rawWidth || !o.rawHeight))
        Usage("--resize-word needs --width and --height");
    const char* source = o.sources[0].c_str();
    const int ok = o.resizeWord
        ? ConvertImageResized(o.out->c_str(), *o.code, *o.resizeWord, *o.rawWidth, *o.rawHeight, source)
        : ConvertImage(o.out->c_str(), *o.code, source);
    return ok ? 0 : 1;
}

bool IsDirectory(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular files directly inside a folder, by name in byte order, hidden ones left out.
std::vector<SourceRow> FolderRows(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            struct stat st { };
            if (::stat((AddPathSeparator(folder) + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<SourceRow> rows;
    for (const auto& name : names)
        rows.push_back({AddPathSeparator(folder), name});
    return rows;
}

// The log goes to standard output; a one-line progress bar to a terminal's standard error.
class CTerminalHost : public IBatchHost {
public:
    CTerminalHost(CSettings options, int total)
        : m_options(std::move(options)), m_total(total), m_progress(isatty(STDERR_FILENO) != 0)
    { }
    ~CTerminalHost() override
    {
        if (m_progress)
            std::fputs("\r\033[K", stderr);
    }

    CSettings ReadOptions() override { return m_options; }
    void AppendLog(const std::string& text) override
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty() && text.back() == '\n')
            std::fflush(stdout);
    }
    void SetProgress(int) override { }
    void PumpMessages() override { }
    bool AbortRequested() override { return g_abort != 0; }
    void FileStarting(int index, const std::string& source) override
    {
        if (!m_progress)
            return;
        constexpr int kBar = 24;
        const int filled = m_total ? (index * kBar) / m_total : 0;
        const std::string name = source.substr(source.rfind('/') + 1);
        std::fprintf(stderr, "\r\033[K[%s%s] %d/%d %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kBar - filled), ' ').c_str(), index + 1, m_total, name.c_str());
        std::fflush(stderr);
    }

private:
    CSettings m_options;
    int m_total;
    bool m_progress;
};

}  // namespace

int main(int argc, char** argv)
{
    const Options o = Parse(argc, argv);
    if (o.code)
        return RunCode(o);

    const std::string cwd = CurrentDirectory();
    CSettings settings;
    settings.Load(kSettingsFileName);
    if (!settings.desFolder.empty())
        settings.desFolder = AddPathSeparator(settings.desFolder);
    for (const auto& set : o.set)
        set(settings);
    NormaliseOptions(settings);

    if (o.save && !settings.Save(kSettingsFileName)) {
        std::fprintf(stderr, "%s: cannot write %s\n", kProgram, kSettingsFileName);
        return 1;
    }
    if (o.sources.empty()) {
        if (o.save)
            return 0;
        Usage("no SOURCE given");
    }

    CSettings options = settings;
    if (options.desFolder.empty())
        options.desFolder = cwd;
    if (!IsDirectory(options.desFolder))
        Usage("destination '" + options.desFolder + "' is not a folder");

    std::vector<SourceRow> rows;
    for (const std::string& source : o.sources) {
        if (IsDirectory(source)) {
            const auto inside = FolderRows(source);
            rows.insert(rows.end(), inside.begin(), inside.end());
        } else {
            rows.push_back(MakeSourceRow(source, cwd));
        }
    }

    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    CTerminalHost host(options, static_cast<int>(rows.size()));
    WriteRunHeader(host, options);
    const CBatchResult result = RunBatch(host, rows);
    std::fflush(stdout);
    return result.converted == result.total && !result.aborted ? 0 : 1;
}
