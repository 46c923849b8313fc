// Runs that can be trusted: outputs appear whole or not at all and never replace anything, a
// failed file says why, and hostile inputs (FIFOs, names that are not UTF-8, closed pipes) cost
// one file at most.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "dib_pixels.h"
#include "gif_decode.h"
#include "image/dib.h"
#include "io/file.h"
#include "tiff/tiff_format.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

const char* const kFormats[] = {"bmp", "jpg", "png", "tif", "gif"};

void MakeFlat(const fs::path& path, int w, int h, Rgb8 c)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(w, h, 24, 0, nullptr));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetDibRgb(dib, x, y, c.r, c.g, c.b);
    ASSERT_EQ(path.extension() == ".png" ? dib.WritePng(path.c_str()) : dib.WriteBmp(path.c_str()), 1);
}

void MakeNoise(const fs::path& path, int w, int h)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(w, h, 24, 0, nullptr));
    std::mt19937 rng(7);
    for (int i = 0; i < dib.GetStride() * h; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(rng());
    ASSERT_EQ(dib.WriteBmp(path.c_str()), 1);
}

// The colour every pixel of an output has, or nullopt when the pixels differ (a mixture).
std::optional<Rgb8> UniformColour(const fs::path& path)
{
    if (path.extension() == ".gif") {
        const DecodedGif g = DecodeGif(ReadAllBytes(path.string()));
        if (!g.error.empty() || g.indices.empty())
            return std::nullopt;
        for (uint8_t i : g.indices)
            if (i != g.indices[0])
                return std::nullopt;
        const size_t i = 3 * size_t{g.indices[0]};
        return Rgb8{g.table[i], g.table[i + 1], g.table[i + 2]};
    }
    CDib dib;
    if (!dib.LoadFile(path.c_str()))
        return std::nullopt;
    const Rgb8 first = DibPixelRgb(dib, 0, 0);
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            const Rgb8 p = DibPixelRgb(dib, x, y);
            // JPEG may move a flat colour by a step or two.
            if (std::abs(p.r - first.r) > 3 || std::abs(p.g - first.g) > 3 || std::abs(p.b - first.b) > 3)
                return std::nullopt;
        }
    return first;
}

// The output names a log reports, in order.
std::vector<std::string> LoggedNames(const std::string& log)
{
    std::vector<std::string> names;
    for (size_t at = log.find(" -> "); at != std::string::npos; at = log.find(" -> ", at + 1)) {
        const size_t end = log.find('\n', at);
        names.push_back(log.substr(at + 4, end - at - 4));
    }
    return names;
}

}  // namespace

TEST(Runs, TwoRunsIntoOneFolderLoseAndMixNothing)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const Rgb8 red{250, 10, 10}, blue{10, 10, 250};
    for (const char* run : {"a", "b"}) {
        fs::create_directories(root / run);
        for (int i = 0; i < 8; ++i)
            MakeFlat(root / run / ("p" + std::to_string(i) + ".png"), 24, 16, run[0] == 'a' ? red : blue);
    }
    for (const char* format : kFormats) {
        const fs::path out = root / (std::string("out-") + format);
        fs::create_directories(out);
        std::vector<std::string> namesA, namesB;
        for (int round = 0; round < 3; ++round) {
            CliResult a, b;
            std::thread first([&] { a = RunCliIn(root, "-j 2 -o " + out.string() + " -f " + format + " a"); });
            std::thread second([&] { b = RunCliIn(root, "-j 2 -o " + out.string() + " -f " + format + " b"); });
            first.join();
            second.join();
            ASSERT_EQ(a.status, 0) << a.err;
            ASSERT_EQ(b.status, 0) << b.err;
            for (const auto& n : LoggedNames(a.out))
                namesA.push_back(n);
            for (const auto& n : LoggedNames(b.out))
                namesB.push_back(n);
        }
        // Every file of both runs is there under the name its log gives, with its own picture.
        const std::set<std::string> setA(namesA.begin(), namesA.end()), setB(namesB.begin(), namesB.end());
        EXPECT_EQ(setA.size(), 24u) << format;
        EXPECT_EQ(setB.size(), 24u) << format;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(out)) {
            ++files;
            const std::string name = e.path().filename().string();
            ASSERT_TRUE(setA.count(name) != setB.count(name)) << name;
            const auto colour = UniformColour(e.path());
            ASSERT_TRUE(colour.has_value()) << name;
            const Rgb8 expected = setA.count(name) ? red : blue;
            EXPECT_LE(std::abs(colour->r - expected.r) + std::abs(colour->b - expected.b), 12) << name;
        }
        EXPECT_EQ(files, 48u) << format;
    }
}

TEST(Runs, FilesLeftToQtUnderJobsLetTheProgramEndCleanly)
{
    // Qt's image plugins are loaded by the first read that needs them, on whatever thread; a
    // worker thread that ended before exit once left them to crash the program as it ended.
    TempDir dir;
    const fs::path root = dir.Path();
    MakeFlat(root / "a.bmp", 8, 6, {1, 2, 3});
    MakeFlat(root / "b.png", 8, 6, {4, 5, 6});
    for (const char* junk : {"c.jpg", "d.webp", "e.tga"})
        WriteAllBytes((root / junk).string(), {'x'});
    for (int round = 0; round < 8; ++round) {
        const fs::path out = root / ("out" + std::to_string(round));
        fs::create_directories(out);
        const CliResult r = RunCliIn(root, "-j 2 -o " + out.string() + " -f png a.bmp c.jpg d.webp b.png e.tga");
        ASSERT_EQ(r.status, 1) << "round " << round << ": " << r.err;
        EXPECT_NE(r.out.find("終了しました： 変換2件 / 全5件"), std::string::npos) << r.out;
    }
}

TEST(Runs, NothingIsWrittenThroughASymbolicLink)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    MakeFlat(root / "x.png", 4, 4, {1, 2, 3});
    MakeFlat(root / "y.png", 4, 4, {1, 2, 3});
    WriteAllBytes((root / "victim.bmp").string(), {'k', 'e', 'e', 'p'});
    fs::create_symlink(root / "victim.bmp", root / "out" / "x.bmp");
    fs::create_symlink(root / "nowhere.bmp", root / "out" / "y.bmp");
    const CliResult r = RunCliIn(root, "-o out x.png y.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(LoggedNames(r.out), (std::vector<std::string>{"x_1.bmp", "y_1.bmp"}));
    EXPECT_EQ(ReadAllBytes((root / "victim.bmp").string()), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(root / "nowhere.bmp"));
    EXPECT_TRUE(fs::is_symlink(root / "out" / "x.bmp"));
}

TEST(Runs, AKilledRunLeavesNoPartFileUnderARealName)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    MakeNoise(root / "big.bmp", 2000, 1500);
    for (int delayMs : {5, 30, 80, 150, 300, 600}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(99);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(ORRISVANTHEL_BATCH, ORRISVANTHEL_BATCH, "-o", "out", "-f", "png", "big.bmp", nullptr);
            _exit(98);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Whatever is there is whole: a killed write leaves nothing at all.
        for (const auto& e : fs::directory_iterator(root / "out")) {
            CDib dib;
            EXPECT_EQ(dib.ReadPng(e.path().c_str()), 1) << e.path() << " after " << delayMs << " ms";
            EXPECT_EQ(dib.GetWidth(), 2000);
        }
    }
}

TEST(Runs, AFailedWriteLeavesNothingAndTheNextFileConverts)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeNoise(root / "big.bmp", 700, 500);
    MakeFlat(root / "small.bmp", 4, 4, {9, 9, 9});
    for (const char* format : kFormats) {
        const fs::path out = root / (std::string("out-") + format);
        fs::create_directories(out);
        // Files may grow to 64 KiB; the big picture needs more in every format.
        const CliResult r = RunCliIn(root, std::string("-j 1 -o ") + out.string() + " -f " + format + " -q 100 big.bmp small.bmp",
                                     "trap '' XFSZ; ulimit -f 64;");
        EXPECT_EQ(r.status, 1) << format;
        EXPECT_NE(r.out.find("big.bmp -> 変換できませんでした\n"), std::string::npos) << format << r.out;
        EXPECT_NE(r.out.find(std::string("small.bmp -> small.") + format + "\n"), std::string::npos) << format;
        EXPECT_NE(r.err.find("big.bmp: cannot write " + (out / "big.").string() + format + ": File too large"),
                  std::string::npos)
            << format << ": " << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{std::string("small.") + format})) << format;
    }
}

TEST(Runs, EveryFailedFileSaysWhy)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    MakeFlat(root / "good.png", 8, 8, {100, 100, 100});
    auto bytes = ReadAllBytes((root / "good.png").string());
    bytes.resize(bytes.size() / 2);
    WriteAllBytes((root / "cut.png").string(), bytes);
    WriteAllBytes((root / "text.png").string(), {'h', 'e', 'l', 'l', 'o'});
    ASSERT_EQ(mkfifo((root / "pipe.bmp").c_str(), 0600), 0);
    const std::string longBase(251, 'n');  // + ".bmp" is the longest name: no room for "_1"
    MakeFlat(root / (longBase + ".png"), 4, 4, {1, 1, 1});
    WriteAllBytes((root / "out" / (longBase + ".bmp")).string(), {'x'});
    // A phone photo cut short: libheif's words, trimmed to what they tell, follow the program's.
    auto heic = ReadAllBytes(TEST_DATA_DIR "/modern/photo.heic");
    heic.resize(3000);
    WriteAllBytes((root / "cut.heic").string(), heic);
    const CliResult r = RunCliIn(
        root, "-j 1 -o out good.png cut.png text.png pipe.bmp missing.gif " + longBase + ".png cut.heic", "timeout 60");
    EXPECT_EQ(r.status, 1);
    const std::string folder = root.string() + "/";
    const std::string expected = "orrisvanthel-batch: " + folder + "cut.png: cannot read: the file ends early\n"
                                 "orrisvanthel-batch: " + folder + "text.png: cannot read: not a PNG file\n"
                                 "orrisvanthel-batch: " + folder + "pipe.bmp: cannot read: not a regular file\n"
                                 "orrisvanthel-batch: " + folder + "missing.gif: cannot read: No such file or directory\n"
                                 "orrisvanthel-batch: " + folder + longBase + ".png: cannot write: every free name is "
                                 "longer than the file system takes\n"
                                 "orrisvanthel-batch: " + folder + "cut.heic: cannot read: the file ends early (Extent "
                                 "in iloc box references data outside of file bounds (points to file position 464))\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_NE(r.out.find("good.png -> good.bmp\n"), std::string::npos);
    EXPECT_NE(r.out.find("終了しました： 変換1件 / 全7件"), std::string::npos);
}

TEST(Runs, AJpegThatEndsEarlyConvertsWithAWarning)
{
    TempDir dir;
    const fs::path root = dir.Path();
    CDib dib;
    ASSERT_TRUE(dib.Create(64, 64, 24, 0, nullptr));
    for (int i = 0; i < dib.GetStride() * 64; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(dib.WriteJpeg((root / "full.jpg").c_str(), 90, 0), 1);
    auto bytes = ReadAllBytes((root / "full.jpg").string());
    bytes.resize(bytes.size() * 2 / 3);
    WriteAllBytes((root / "short.jpg").string(), bytes);
    const CliResult r = RunCliIn(root, "short.jpg");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("short.jpg -> short.bmp\n"), std::string::npos);
    EXPECT_EQ(r.err, "orrisvanthel-batch: " + root.string() +
                         "/short.jpg: warning: the file ends early; the missing rows are grey\n");
}

// Damage inside the coded data that libjpeg decodes past (a file cut and closed with an end
// marker, codes that make no sense) gives grey where it cannot decode: the file converts, and
// says so, never silently.
TEST(Runs, AJpegWithDamagedDataConvertsWithAWarning)
{
    TempDir dir;
    const fs::path root = dir.Path();
    CDib dib;
    ASSERT_TRUE(dib.Create(96, 96, 24, 0, nullptr));
    for (int i = 0; i < dib.GetStride() * 96; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    ASSERT_EQ(dib.WriteJpeg((root / "full.jpg").c_str(), 90, 0), 1);
    const auto whole = ReadAllBytes((root / "full.jpg").string());
    const size_t scan = [&] {
        for (size_t i = 0; i + 1 < whole.size(); ++i)
            if (whole[i] == 0xFF && whole[i + 1] == 0xDA)
                return i;
        return size_t{0};
    }();
    ASSERT_GT(scan, 0u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto cut = whole;
    cut.resize(scan + (whole.size() - scan) / 3);
    cut.insert(cut.end(), {0xFF, 0xD9});
    cases.push_back({"cut-closed", cut});
    auto marker = whole;
    marker[scan + (whole.size() - scan) / 2] = 0xFF;
    marker[scan + (whole.size() - scan) / 2 + 1] = 0xD0;  // a restart marker where none belongs
    cases.push_back({"marker", marker});
    auto garbage = whole;
    for (size_t i = scan + 40; i < scan + 400 && i + 2 < garbage.size(); ++i)
        garbage[i] = 0xFE;
    cases.push_back({"garbage", garbage});
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ".jpg";
        WriteAllBytes((root / name).string(), c.bytes);
        const CliResult r = RunCliIn(root, "-j 1 " + name);
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_NE(r.err.find(name + ": warning: "), std::string::npos) << c.name << ": " << r.err;
    }
}

// A source is opened once and read through that one descriptor from its first bytes to its last
// (the halves of a JPEG decoded side by side, the high-quality mode's header and shrunk decoding,
// the stored orientation included), so a file replaced meanwhile cannot give half of one picture
// and half of another.
TEST(Runs, ASourceIsOpenedOnce)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib dib;
    ASSERT_TRUE(dib.Create(2000, 1100, 24, 0, nullptr));
    for (int i = 0; i < dib.GetStride() * 1100; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    ASSERT_EQ(dib.WriteJpeg((root / "photo.jpg").c_str(), 85, 0), 1);
    MakeFlat(root / "flat.png", 30, 20, {1, 2, 3});
    MakeFlat(root / "flat.bmp", 30, 20, {1, 2, 3});
    for (const char* source : {"photo.jpg", "flat.png", "flat.bmp"})
        for (const char* mode : {"", "--auto-orient", "--hq -s 200x200", "--auto-orient --hq -s 1500x900"}) {
            fs::remove_all(root / "out");
            fs::create_directories(root / "out");
            // (LeakSanitizer cannot work under a tracer, so a sanitizer build leaves it off here.)
            const CliResult r =
                RunCliIn(root, std::string("-j 1 -o out ") + mode + " " + source + " 2>&1",
                         "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o trace.txt");
            EXPECT_EQ(r.status, 0) << source << " " << mode;
            const auto trace = ReadAllBytes((root / "trace.txt").string());
            const std::string text(trace.begin(), trace.end());
            const std::string quoted = std::string("/") + source + "\"";
            int opens = 0;
            for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1))
                ++opens;
            EXPECT_EQ(opens, 1) << source << " " << mode;
        }
}

namespace {

// How often a run opens a source, and how many of its bytes it reads, from a trace (strace) of
// its opens, reads, copies of descriptors and closes.
struct CSourceReads {
    int opens = 0;
    uint64_t bytes = 0;
};

CSourceReads SourceReads(const std::string& trace, const std::string& name)
{
    CSourceReads r;
    std::set<int> fds;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // PID call(args) = result, the result after blanks that line calls up
        const size_t open = line.find('('), equals = line.rfind(" = ");
        const size_t close = equals == std::string::npos ? std::string::npos : line.rfind(')', equals);
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const size_t callStart = line.find_first_not_of("0123456789 ");
        const std::string call = line.substr(callStart, open - callStart);
        const std::string args = line.substr(open + 1, close - open - 1);
        const long ret = std::strtol(line.c_str() + equals + 3, nullptr, 10);
        const int first = std::atoi(args.c_str());
        if (call == "openat" && args.find("/" + name + "\"") != std::string::npos && ret >= 0) {
            ++r.opens;
            fds.insert(static_cast<int>(ret));
        } else if ((call == "dup" || call == "dup2" || call == "dup3" ||
                    (call == "fcntl" && args.find("F_DUPFD") != std::string::npos)) &&
                   fds.count(first) && ret >= 0) {
            fds.insert(static_cast<int>(ret));
        } else if (call == "close" && ret == 0) {
            fds.erase(first);
        } else if ((call == "read" || call == "pread64" || call == "readv" || call == "preadv") && fds.count(first) &&
                   ret > 0) {
            r.bytes += static_cast<uint64_t>(ret);
        }
    }
    return r;
}

}  // namespace

// Every kind of source is opened once and its bytes read once, pictures and what travels with
// them (profile, EXIF and XMP, resolution, orientation) in one pass: the bytes read are the
// file's and a few more (the first bytes, by which its format is told).
TEST(Runs, EverySourceKindIsReadOnce)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib dib;
    ASSERT_TRUE(dib.Create(120, 90, 24, 0, nullptr));
    for (int i = 0; i < dib.GetStride() * 90; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    ASSERT_EQ(dib.WriteJpeg((root / "photo.jpg").c_str(), 85, 0), 1);
    MakeFlat(root / "flat.png", 30, 20, {1, 2, 3});
    MakeFlat(root / "flat.bmp", 30, 20, {1, 2, 3});
    CDib indexed;
    ASSERT_TRUE(indexed.Create(40, 30, 8, 0, nullptr));
    ASSERT_EQ(indexed.WriteGif((root / "picture.gif").c_str()), 1);
    ASSERT_EQ(indexed.WriteTiff((root / "page.tif").c_str(), TIFF_COMP_PACKBITS), 1);
    const fs::path modern = fs::path(TEST_DATA_DIR) / "modern";
    for (const char* file : {"photo.heic", "photo-10bit.avif", "photo-lossy.webp", "photo.jxl"})
        fs::copy_file(modern / file, root / file);
    for (const char* source : {"photo.jpg", "flat.png", "flat.bmp", "page.tif", "picture.gif", "photo.heic",
                               "photo-10bit.avif", "photo-lossy.webp", "photo.jxl"}) {
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        const CliResult r = RunCliIn(
            root, std::string("-j 1 -o out -f png --profile srgb --metadata keep --auto-orient ") + source + " 2>&1",
            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,read,pread64,readv,preadv,dup,dup2,dup3,fcntl,close "
            "-o trace.txt");
        EXPECT_EQ(r.status, 0) << source << ": " << r.out;
        const auto trace = ReadAllBytes((root / "trace.txt").string());
        const CSourceReads reads = SourceReads(std::string(trace.begin(), trace.end()), source);
        EXPECT_EQ(reads.opens, 1) << source;
        const uint64_t size = fs::file_size(root / source);
        EXPECT_GE(reads.bytes, size) << source;
        EXPECT_LE(reads.bytes, size + 256) << source;
    }
}

// Several outputs of one source (--also) read it once, and each is byte for byte what a run of
// its own makes.
TEST(Runs, RenditionsReadTheSourceOnceAndEqualRunsOfTheirOwn)
{
    TempDir dir;
    const fs::path root = dir.Path();
    CDib dib;
    ASSERT_TRUE(dib.Create(240, 160, 24, 0, nullptr));
    for (int i = 0; i < dib.GetStride() * 160; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    ASSERT_EQ(dib.WriteJpeg((root / "photo.jpg").c_str(), 85, 0), 1);
    MakeFlat(root / "flat.png", 90, 60, {200, 100, 50});
    const std::string main = "-f jpg -s 120 -q 80";
    const std::vector<std::string> also = {"-f webp -s 200 --name {name}-200", "-f png -s 60 --name '{name} small'",
                                           "-f jpg -q 50 --name {name}-q50 --metadata keep"};
    std::string args = "-j 1 -o out " + main;
    for (const std::string& a : also)
        args += " --also \"" + a + "\"";
    const bool traced = std::system("command -v strace >/dev/null 2>&1") == 0;
    const CliResult r = RunCliIn(root, args + " photo.jpg flat.png",
                                 traced ? "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                                          "trace=openat,read,pread64,readv,preadv,dup,dup2,dup3,fcntl,close -o trace.txt"
                                        : "");
    ASSERT_EQ(r.status, 0) << r.err;
    if (traced) {
        const auto trace = ReadAllBytes((root / "trace.txt").string());
        for (const char* source : {"photo.jpg", "flat.png"}) {
            const CSourceReads reads = SourceReads(std::string(trace.begin(), trace.end()), source);
            EXPECT_EQ(reads.opens, 1) << source;
            EXPECT_LE(reads.bytes, fs::file_size(root / source) + 256) << source;
        }
    }
    // The same outputs, one run each: a rendition's options go over the run's.
    std::vector<std::string> runs = {main};
    for (const std::string& a : also)
        runs.push_back(main + " " + a);
    for (const std::string& one : runs)
        ASSERT_EQ(RunCliIn(root, "-j 1 -o apart " + one + " photo.jpg flat.png").status, 0) << one;
    int outputs = 0;
    for (const auto& f : fs::directory_iterator(root / "apart")) {
        ++outputs;
        EXPECT_EQ(ReadAllBytes((root / "out" / f.path().filename()).string()), ReadAllBytes(f.path().string()))
            << f.path().filename();
    }
    EXPECT_EQ(outputs, 8);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 8);
    // Only output options go into a rendition.
    for (const char* bad : {"--also '-j 4'", "--also 'x.jpg'", "--also \"-f 'png\"", "--stdout --also '-f png'",
                            "--also '--report r.jsonl'", "--also '-f nosuch'"})
        EXPECT_EQ(RunCliIn(root, std::string("-o out ") + bad + " photo.jpg").status, 2) << bad;
}

TEST(Runs, NamesThatAreNotUtf8)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    const std::string name = "\x82\xa0\x89\xe6.gif";  // Shift_JIS, as old archives unpack
    CDib dib;
    ASSERT_TRUE(dib.Create(6, 5, 8, 0, nullptr));
    ASSERT_EQ(dib.WriteGif((root / name).c_str()), 1);
    const CliResult r = RunCliIn(root, "-o out '" + name + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(root / "out" / "\x82\xa0\x89\xe6.bmp"));
}

TEST(Runs, AClosedLogStopsNoConversion)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    std::string args;
    for (int i = 0; i < 40; ++i) {
        MakeFlat(root / ("f" + std::to_string(i) + ".png"), 4, 4, {5, 5, 5});
        args += " f" + std::to_string(i) + ".png";
    }
    const std::string command = "cd '" + root.string() + "' && ( '" ORRISVANTHEL_BATCH "' -j 1 -o out" + args +
                                "; echo $? > status ) | head -c 1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "out"))
        ++files;
    EXPECT_EQ(files, 40u);
    EXPECT_EQ(ReadAllBytes((root / "status").string()), (std::vector<uint8_t>{'0', '\n'}));
}

TEST(Runs, RawModeLeavesThePathAloneOnFailure)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeFlat(root / "s.png", 5, 5, {1, 2, 3});
    WriteAllBytes((root / "o.bmp").string(), {'o', 'l', 'd'});
    CliResult r = RunCliIn(root, "--code 0 --out o.bmp missing.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAllBytes((root / "o.bmp").string()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_NE(r.err.find("missing.png: cannot read: No such file or directory"), std::string::npos) << r.err;
    r = RunCliIn(root, "--code 0 --out o.bmp s.png");
    EXPECT_EQ(r.status, 0);
    CDib dib;
    EXPECT_EQ(dib.ReadBmp((root / "o.bmp").c_str()), 1);
    // A size no image can have is refused at once.
    r = RunCliIn(root, "--code 0x00010000 --out w.bmp --resize-word 0x10000000 --width 2147483647 --height 1 s.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot convert: the output size is too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "w.bmp"));
}

TEST(Runs, SettingsNeverMislead)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeFlat(root / "s.png", 5, 5, {1, 2, 3});
    // Indices out of range take their defaults, and the header says what is done.
    struct Case {
        const char* ini;
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"[FORMTAB]\nDESFORMAT=3\nDESTIFFORMAT=7\n", "出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ)\n", "s.tif"},
        {"[FORMTAB]\nDESFORMAT=3\nDESTIFFORMAT=-1\n", "出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ)\n", "s_1.tif"},
        {"[FORMTAB]\nDESFORMAT=-1\nDESNCOLOR=9\n", "出力フォーマット：BMP形式\n", "s.bmp"},
    };
    for (const auto& c : cases) {
        std::ofstream(root / "Orrisvanthel.ini") << c.ini;
        const CliResult r = RunCliIn(root, "s.png");
        EXPECT_EQ(r.status, 0) << c.ini;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.ini << r.out;
        EXPECT_NE(r.out.find(std::string("-> ") + c.output + "\n"), std::string::npos) << c.ini << r.out;
    }

    // A settings file that cannot be read is said so, and the run goes on with the defaults.
    fs::remove(root / "Orrisvanthel.ini");
    fs::create_directory(root / "Orrisvanthel.ini");
    CliResult r = RunCliIn(root, "-f png s.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("/Orrisvanthel.ini (it is a folder); using the defaults"), std::string::npos) << r.err;
    fs::remove(root / "Orrisvanthel.ini");
    ASSERT_EQ(mkfifo((root / "Orrisvanthel.ini").c_str(), 0600), 0);
    r = RunCliIn(root, "-f png s.png", "timeout 60");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("/Orrisvanthel.ini (not a regular file); using the defaults"), std::string::npos) << r.err;
    fs::remove(root / "Orrisvanthel.ini");

    // --save on a full disk keeps the old file whole, the user's own lines included.
    std::string old = "; my notes\n[FORMTAB]\nDESFORMAT=2\n[MINE]\n";
    for (int i = 0; i < 300; ++i)
        old += "key" + std::to_string(i) + "=a value of my own that must survive\n";
    std::ofstream(root / "Orrisvanthel.ini") << old;
    r = RunCliIn(root, "-f gif --save", "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    const auto after = ReadAllBytes((root / "Orrisvanthel.ini").string());
    EXPECT_EQ(std::string(after.begin(), after.end()), old);
    r = RunCliIn(root, "-f gif --save");
    EXPECT_EQ(r.status, 0);
    const auto saved = ReadAllBytes((root / "Orrisvanthel.ini").string());
    const std::string text(saved.begin(), saved.end());
    EXPECT_EQ(text.find("; my notes\n[FORMTAB]\nDESFORMAT=4\n"), 0u) << text;
    EXPECT_NE(text.find("key299=a value of my own that must survive\n"), std::string::npos);
}

TEST(Runs, SideBySideGivesTheSameLogAndNames)
{
    TempDir dir;
    const fs::path root = dir.Path();
    // Name clashes across folders, and within the list itself.
    for (const char* folder : {"a", "b", "c"})
        fs::create_directories(root / folder);
    std::string args;
    int n = 0;
    for (const char* folder : {"a", "b", "c"})
        for (const char* name : {"x", "y", "x.y", "z"}) {
            const fs::path p = root / folder / (std::string(name) + (n % 2 ? ".png" : ".bmp"));
            MakeFlat(p, 10 + n, 7 + n, {static_cast<uint8_t>(n * 20), 40, 90});
            args += " " + fs::relative(p, root).string();
            ++n;
        }
    WriteAllBytes((root / "broken.png").string(), {'n', 'o'});
    args += " broken.png a/x.bmp";
    fs::create_directories(root / "one");
    fs::create_directories(root / "four");
    const CliResult one = RunCliIn(root, "-j 1 -o one -f gif" + args);
    const CliResult four = RunCliIn(root, "-j 4 -o four -f gif" + args);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    std::string expected = one.out;
    expected.replace(expected.find("one/"), 4, "four/");
    EXPECT_EQ(four.out, expected);
    EXPECT_EQ(four.err, one.err);
    for (const auto& e : fs::directory_iterator(root / "one"))
        EXPECT_EQ(ReadAllBytes(e.path().string()), ReadAllBytes((root / "four" / e.path().filename()).string()))
            << e.path().filename();
}

TEST(Runs, CtrlCUnderJobsLetsRunningFilesFinish)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    for (int i = 0; i < 60; ++i)
        MakeNoise(root / "in" / ("f" + std::to_string(100 + i) + ".bmp"), 300, 200);
    const std::string log = (root / "log").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(root.c_str()) != 0)
            _exit(99);
        const int out = open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        execl(ORRISVANTHEL_BATCH, ORRISVANTHEL_BATCH, "-j", "2", "-o", "out", "-f", "png", "in", nullptr);
        _exit(98);
    }
    // Wait for the first finished file, then press Ctrl+C once.
    for (int tries = 0; tries < 500 && fs::is_empty(root / "out"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto bytes = ReadAllBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    const auto names = LoggedNames(text);
    // It stopped early, every file it began is logged and whole, and nothing else is there.
    EXPECT_LT(names.size(), 60u);
    EXPECT_NE(text.find("終了しました： 変換" + std::to_string(names.size()) + "件 / 全60件"), std::string::npos) << text;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(root / "out")) {
        ++files;
        EXPECT_NE(std::find(names.begin(), names.end(), e.path().filename().string()), names.end());
        CDib back;
        EXPECT_EQ(back.ReadPng(e.path().c_str()), 1);
    }
    EXPECT_EQ(files, names.size());
}

TEST(Runs, ShardsShareAListWithoutOverlap)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "in" / "deep");
    fs::create_directories(root / "out");
    std::string list;
    for (int i = 0; i < 25; ++i) {
        // Two folders hold files of the same name, so names clash across shards too.
        const fs::path p = root / "in" / (i % 2 ? "deep" : "") / ("p" + std::to_string(i % 13) + ".bmp");
        if (!fs::exists(p))
            MakeFlat(p, 5, 5, {static_cast<uint8_t>(i), 1, 2});
    }
    for (const auto& e : fs::recursive_directory_iterator(root / "in"))
        if (e.is_regular_file())
            list += fs::relative(e.path(), root).string() + std::string(1, '\0');
    WriteAllBytes((root / "list").string(), std::vector<uint8_t>(list.begin(), list.end()));
    size_t sources = 0;
    for (char c : list)
        sources += c == '\0';

    std::vector<CliResult> shards(3);
    std::vector<std::thread> runs;
    for (int k = 0; k < 3; ++k)
        runs.emplace_back([&, k] {
            shards[static_cast<size_t>(k)] =
                RunCliIn(root, "-o out --files-from - -0 --shard " + std::to_string(k + 1) + "/3 < list");
        });
    for (auto& t : runs)
        t.join();
    std::vector<std::string> converted, names;
    for (const auto& r : shards) {
        EXPECT_EQ(r.status, 0) << r.err;
        for (size_t at = r.out.find(" -> "); at != std::string::npos; at = r.out.find(" -> ", at + 1)) {
            const size_t start = r.out.rfind('\n', at) + 1;
            converted.push_back(r.out.substr(start, at - start));
        }
        for (const auto& n : LoggedNames(r.out))
            names.push_back(n);
    }
    // Every source exactly once, every output under its own name.
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(converted.size(), sources);
    EXPECT_EQ(std::adjacent_find(converted.begin(), converted.end()), converted.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "out"))
        ++files;
    EXPECT_EQ(files, sources);
}

// {n} under --shard is a file's place in the whole sorted list: two shards with --if-exists skip
// into one destination make exactly the names one run makes, and neither skips the other's.
TEST(Runs, ShardsNumberByTheWholeList)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "in");
    for (int i = 0; i < 7; ++i)
        MakeFlat(root / "in" / ("p" + std::to_string(i) + ".bmp"), 4, 4, {static_cast<uint8_t>(i), 1, 2});
    for (const char* shard : {"1/2", "2/2"}) {
        const CliResult r = RunCliIn(root, std::string("--if-exists skip --name '{n:02}' -f png -o out --shard ") + shard + " in");
        EXPECT_EQ(r.status, 0) << shard << r.err;
        EXPECT_EQ(r.out.find("スキップ"), std::string::npos) << shard << r.out;
    }
    const CliResult whole = RunCliIn(root, "--name '{n:02}' -f png -o one in");
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::set<std::string> sharded, one;
    for (const auto& e : fs::directory_iterator(root / "out"))
        sharded.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(root / "one"))
        one.insert(e.path().filename().string());
    EXPECT_EQ(sharded, one);
    EXPECT_EQ(sharded.size(), 7u);
    // The same picture under the same number either way.
    for (const std::string& name : one)
        EXPECT_EQ(ReadAllBytes((root / "out" / name).string()), ReadAllBytes((root / "one" / name).string())) << name;
}

// A list written on another system ends its lines with CR LF: every name still names its file.
TEST(Runs, AListWithCrLfLinesNamesItsFiles)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    MakeFlat(root / "a.png", 4, 4, {1, 2, 3});
    MakeFlat(root / "b c.png", 4, 4, {4, 5, 6});
    const std::string list = "a.png\r\nb c.png\r\n";
    WriteAllBytes((root / "list").string(), std::vector<uint8_t>(list.begin(), list.end()));
    const CliResult r = RunCliIn(root, "-j 1 -o out -f bmp --files-from list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(root / "out" / "a.bmp")) << r.out;
    EXPECT_TRUE(fs::exists(root / "out" / "b c.bmp")) << r.out;
}

// Far more jobs than descriptors: every file still converts, none for want of a descriptor
// (nor called "not a picture"), under a low hard limit and under a low soft one that the
// program raises.
TEST(Runs, MoreJobsThanDescriptorsLoseNoFile)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "in");
    for (int i = 0; i < 300; ++i)
        MakeFlat(root / "in" / ("f" + std::to_string(i) + ".png"), 6, 5, {static_cast<uint8_t>(i), 7, 9});
    for (const char* limit : {"ulimit -n 200;", "ulimit -Sn 100;"}) {
        const fs::path out = root / (limit[8] == 'S' ? "soft" : "hard");
        fs::create_directories(out);
        const CliResult r = RunCliIn(root, "-j 600 -o '" + out.string() + "' -f bmp in", limit);
        EXPECT_EQ(r.status, 0) << limit << r.err.substr(0, 500);
        EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << limit;
        EXPECT_EQ(r.err.find("not a picture"), std::string::npos) << limit;
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out))
            ++files;
        EXPECT_EQ(files, 300u) << limit;
    }
}

// One size limit for every reader: a JPEG of a few hundred bytes whose header claims 22000 x
// 22000 is refused from its header whatever its name (before, a .jpeg went to the picture
// service, which made a 1.45 GB picture of grey); and a picture that is allowed but finds no
// memory fails with the reason, and no library line reaches the terminal.
TEST(Runs, OneSizeLimitForEveryReader)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "out");
    CDib small;
    ASSERT_TRUE(small.Create(16, 16, 24, 0, nullptr));
    ASSERT_EQ(small.WriteJpeg((root / "small.jpg").c_str(), 90, 0), 1);
    auto bytes = ReadAllBytes((root / "small.jpg").string());
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // the frame header: height, then width
            for (const size_t at : {i + 5, i + 7}) {
                bytes[at] = 22000 >> 8;
                bytes[at + 1] = 22000 & 0xFF;
            }
            break;
        }
    for (const char* name : {"bomb.jpg", "bomb.jpeg", "bomb.png"}) {
        WriteAllBytes((root / name).string(), bytes);
        const CliResult r = RunCliIn(root, std::string("-j 1 -o out -f bmp ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("far more than the file holds"), std::string::npos) << name << ": " << r.err;
    }
    EXPECT_TRUE(fs::is_empty(root / "out"));

#if !defined(__SANITIZE_ADDRESS__)
    // A picture allowed in size, but more than the memory left.
    CDib big;
    ASSERT_TRUE(big.Create(9000, 9000, 8, 0, nullptr));
    for (int y = 0; y < 9000; ++y)
        std::memset(big.GetRowPtr(y), (y / 100) % 7, 9000);
    ASSERT_EQ(big.WriteGif((root / "big.gif").c_str()), 1);
    const CliResult r = RunCliIn(root, "-j 1 -o out -f bmp big.gif", "ulimit -v 400000;");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orrisvanthel-batch: " + (root / "big.gif").string() +
                         ": cannot read: not enough memory for the picture\n");

    // Memory running out anywhere in a conversion (its buffers, its threads) fails the file with
    // its reason, or leaves enough for a whole picture; it never ends the program.
    CDib large;
    ASSERT_TRUE(large.Create(4000, 4000, 24, 0, nullptr));
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 12000; ++x)
            large.GetRowPtr(y)[x] = static_cast<uint8_t>(x * 7 + y);
    ASSERT_EQ(large.WriteBmp((root / "large.bmp").c_str()), 1);
    for (const char* limit : {"ulimit -v 300000;", "ulimit -v 450000;", "ulimit -v 700000;"})
        for (const char* format : {"png", "jpg", "webp"}) {
            fs::remove_all(root / "tight");
            const CliResult t = RunCliIn(root, std::string("-j 1 -o tight -f ") + format + " large.bmp", limit);
            ASSERT_TRUE(t.status == 0 || t.status == 1) << limit << format << ": status " << t.status << t.err;
            if (t.status == 1) {
                EXPECT_NE(t.err.find("not enough memory"), std::string::npos) << limit << format << t.err;
                EXPECT_TRUE(!fs::exists(root / "tight") || fs::is_empty(root / "tight")) << limit << format;
            } else {
                EXPECT_TRUE(fs::exists(root / "tight" / (std::string("large.") + format))) << limit << format;
            }
        }
#endif
}

// Every output reaches the disk before it is named, and the destination folder once at the end,
// so a power cut never leaves a name without its data; --no-sync leaves both to the system.
TEST(Runs, OutputsAreFlushedBeforeTheyAreNamed)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    TempDir dir;
    const fs::path root = dir.Path();
    for (int i = 0; i < 3; ++i)
        MakeFlat(root / ("p" + std::to_string(i) + ".png"), 6, 4, {static_cast<uint8_t>(40 * i), 2, 3});
    for (const bool durable : {true, false}) {
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        const CliResult r = RunCliIn(root, std::string("-j 2 -o out -f bmp ") + (durable ? "" : "--no-sync ") +
                                               "p0.png p1.png p2.png",
                                     "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fdatasync,fsync,linkat,renameat2 -o trace.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        const auto bytes = ReadAllBytes((root / "trace.txt").string());
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        int flushed = 0, named = 0, namedBeforeFlush = 0, folderFlushes = 0;
        // A call that finished, in the order calls finished (strace splits a call that another
        // thread interrupts into its start and its "resumed" end).
        for (std::string line; std::getline(lines, line);) {
            if (line.find("= 0") == std::string::npos || line.find("unfinished") != std::string::npos)
                continue;
            if (line.find("fdatasync") != std::string::npos)
                ++flushed;
            else if (line.find("linkat") != std::string::npos || line.find("renameat2") != std::string::npos)
                namedBeforeFlush += ++named > flushed ? 1 : 0;
            else if (line.find("fsync") != std::string::npos)
                ++folderFlushes;
        }
        EXPECT_EQ(named, 3) << durable;
        if (durable) {
            EXPECT_EQ(flushed, 3);
            EXPECT_EQ(namedBeforeFlush, 0);
            EXPECT_EQ(folderFlushes, 1);
        } else {
            EXPECT_EQ(flushed, 0);
            EXPECT_EQ(folderFlushes, 0);
        }
    }
}

// On a disk that fills up under -j 2, the files converted, their names and the log are those of
// one after another: files finished ahead of the first one give their space back to it instead
// of costing it its place. A small file system of its own, mounted for the test (root only).
TEST(Runs, AFullDiskUnderJobsGivesWhatOneAfterAnotherGives)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib big;
    ASSERT_TRUE(big.Create(3000, 2000, 24, 0, nullptr));
    std::mt19937 rng(5);
    for (int y = 0; y < 2000; ++y)
        for (int i = 0; i < 9000; ++i)
            big.GetRowPtr(y)[i] = static_cast<uint8_t>(rng());
    ASSERT_EQ(big.WriteJpeg((root / "big.jpg").c_str(), 90, 0), 1);
    std::string sources = "big.jpg";
    for (int i = 1; i <= 6; ++i) {
        MakeFlat(root / ("s" + std::to_string(i) + ".png"), 700, 500, {static_cast<uint8_t>(i * 30), 9, 9});
        sources += " s" + std::to_string(i) + ".png";
    }
    // 20 MiB: the big picture (17.2 MiB as a BMP) and two of the small ones (1 MiB each).
    std::map<int, std::pair<std::string, std::set<std::string>>> runs;
    for (const int jobs : {1, 2}) {
        const fs::path mount = root / "disk";
        fs::create_directories(mount);
        if (std::system(("mount -t tmpfs -o size=20m tmpfs '" + mount.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const CliResult r = RunCliIn(root, "-j " + std::to_string(jobs) + " -o disk -f bmp " + sources);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(mount))
            names.insert(e.path().filename().string());
        std::system(("umount '" + mount.string() + "'").c_str());
        EXPECT_EQ(r.status, 1) << jobs;
        runs[jobs] = {r.out + r.err, names};
    }
    EXPECT_EQ(runs[2].second, runs[1].second);
    EXPECT_EQ(runs[2].first, runs[1].first);
    EXPECT_TRUE(runs[1].second.count("big.bmp")) << runs[1].first;
    EXPECT_EQ(runs[1].second.size(), 3u) << runs[1].first;
}

// On a full disk -j 2 costs about what -j 1 costs: a file that gave its place back is written
// again from the bytes it kept, not converted again, and a file that found the disk full is
// converted again only when the space now free could take more than it had written. Counted as
// the times each source is opened (strace), outputs and log as one after another.
TEST(Runs, AFullDiskCostsNoConversionsTwice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    TempDir dir;
    const fs::path root = dir.Path();
    std::string sources;
    for (int i = 0; i < 12; ++i) {
        MakeNoise(root / ("s" + std::to_string(10 + i) + ".bmp"), 300 + 40 * (i % 3), 200);
        sources += " s" + std::to_string(10 + i) + ".bmp";
    }
    // Per run: its log, and how often each source was opened.
    std::map<int, std::pair<std::string, std::map<std::string, int>>> runs;
    for (const int jobs : {1, 2}) {
        const fs::path mount = root / "disk";
        fs::create_directories(mount);
        if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + mount.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const CliResult r = RunCliIn(root, "-j " + std::to_string(jobs) + " -o disk -f bmp" + sources,
                                     "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o trace.txt");
        std::system(("umount '" + mount.string() + "'").c_str());
        EXPECT_EQ(r.status, 1) << jobs;
        const auto trace = ReadAllBytes((root / "trace.txt").string());
        const std::string text(trace.begin(), trace.end());
        std::map<std::string, int> opens;
        for (size_t at = text.find(".bmp\""); at != std::string::npos; at = text.find(".bmp\"", at + 1))
            ++opens[text.substr(text.rfind('/', at) + 1, at - text.rfind('/', at) - 1)];
        runs[jobs] = {r.out + r.err, opens};
    }
    EXPECT_EQ(runs[2].first, runs[1].first);
    EXPECT_NE(runs[1].first.find("No space left on device"), std::string::npos) << runs[1].first;
    EXPECT_EQ(runs[1].second.size(), 12u);
    for (const auto& [source, count] : runs[1].second)
        EXPECT_EQ(count, 1) << source;
    // Side by side, a file in hand when the disk filled is converted once more at most (when the
    // space it lacked came back); which ones depends on the timing.
    EXPECT_EQ(runs[2].second.size(), 12u);
    for (const auto& [source, count] : runs[2].second)
        EXPECT_LE(count, 2) << source << "\n" << runs[2].first;
}

// --if-exists skip: a file whose own output name was taken before the run began is not converted
// again (its log line says so, it counts as done, the summary counts it), across -j 4 and a
// tree; names taken inside the run (a.png and a.jpg both making a.bmp) still give a_1.
TEST(Runs, SkipConvertsOnlyWhatIsMissing)
{
    TempDir dir;
    const fs::path root = dir.Path();
    for (const char* sub : {"in/2019", "in/2020", "out"})
        fs::create_directories(root / sub);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        const std::string name = std::string(i % 2 ? "in/2019/" : "in/2020/") + "p" + std::to_string(i) + ".png";
        MakeFlat(root / name, 7, 5, {static_cast<uint8_t>(i * 9), 3, 4});
        files.push_back(name);
    }
    MakeFlat(root / "in" / "a.png", 4, 4, {1, 1, 1});
    MakeFlat(root / "in" / "a.bmp", 4, 4, {2, 2, 2});
    // A first run converts some of the files: the rest are missing.
    CliResult r = RunCliIn(root, "-j 4 -r -o out -f gif in/2019");
    ASSERT_EQ(r.status, 0) << r.err;
    fs::rename(root / "out", root / "out-2019");
    fs::create_directories(root / "out");
    fs::rename(root / "out-2019", root / "out" / "2019");
    r = RunCliIn(root, "-j 4 -r -o out -f gif --if-exists skip in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("終了しました： 変換8件 / 全14件 / ｽｷｯﾌﾟ6件"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2019/p1.png -> 既存のファイルがあるためスキップしました\n"), std::string::npos) << r.out;
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root / "out"))
        if (e.is_regular_file())
            names.insert(fs::relative(e.path(), root / "out").string());
    EXPECT_EQ(names.size(), 14u);
    EXPECT_TRUE(names.count("a.gif") && names.count("a_1.gif")) << r.out;
    for (const std::string& name : names)  // no second copy of a file converted before
        EXPECT_TRUE(name.find("_1") == std::string::npos || name == "a_1.gif") << name;
    // Taken up again, everything is there: nothing is converted, and nothing gets a second name.
    r = RunCliIn(root, "-j 4 -r -o out -f gif --if-exists skip in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("終了しました： 変換0件 / 全14件 / ｽｷｯﾌﾟ14件"), std::string::npos) << r.out;
    // The default renames as it always has.
    r = RunCliIn(root, "-j 4 -o out -f gif in/a.png");
    EXPECT_NE(r.out.find("a.png -> a_2.gif\n"), std::string::npos) << r.out;
}

// A run killed at a random point and taken up with --if-exists skip, twenty times over, ends with
// exactly the list converted once each: every name the list's own, every picture whole.
TEST(Runs, KilledRunsTakenUpWithSkipConvertEachFileOnce)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    for (int i = 0; i < 30; ++i)
        MakeNoise(root / "in" / ("f" + std::to_string(100 + i) + ".bmp"), 160, 120);
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(99);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(ORRISVANTHEL_BATCH, ORRISVANTHEL_BATCH, "-j", "2", "-o", "out", "-f", "png", "--if-exists", "skip",
                  "in", nullptr);
            _exit(98);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    const CliResult r = RunCliIn(root, "-j 2 -o out -f png --if-exists skip in");
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "out")) {
        names.insert(e.path().filename().string());
        CDib back;
        EXPECT_EQ(back.ReadPng(e.path().c_str()), 1) << e.path();
    }
    std::set<std::string> expected;
    for (int i = 0; i < 30; ++i)
        expected.insert("f" + std::to_string(100 + i) + ".png");
    EXPECT_EQ(names, expected);
}
