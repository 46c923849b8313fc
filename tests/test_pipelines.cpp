// The run in a pipeline: outputs kept only when they are smaller than their sources.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_run.h"
#include "image/dib.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// A photograph's kind of picture: smooth shades with a little grain, which JPEG codes far smaller
// than BMP holds it.
void WriteShades(const std::string& path, int w, int h)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(w, h, 24, 0, nullptr));
    uint32_t grain = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            grain = grain * 1103515245u + 12345u;
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 3 + (grain >> 28));
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>(128 + (x - y));
        }
    ASSERT_TRUE(dib.WriteBmp(path.c_str()));
}

int64_t Bytes(const fs::path& path) { return static_cast<int64_t>(fs::file_size(path)); }

}  // namespace

TEST(IfLarger, SkipLeavesOutExactlyTheOutputsThatGrowAndCopyGivesTheSourceBack)
{
    TempDir dir;
    fs::create_directory(dir.File("src"));
    WriteShades(dir.File("src/shades.bmp"), 96, 64);
    // A JPEG of low quality grows when it is coded again at 100; the BMP shrinks.
    ASSERT_EQ(RunCliIn(dir.Path(), "-f jpg -q 30 -o src src/shades.bmp").status, 0);
    const std::string sources = "src/shades.bmp src/shades.jpg";
    const std::string common = "-f jpg -q 100 --name '{name}-{ext}' --report run.jsonl ";

    ASSERT_EQ(RunCliIn(dir.Path(), common + "-o written " + sources).status, 0);
    const fs::path fromBmp = "shades-bmp.jpg", fromJpg = "shades-jpg.jpg";
    ASSERT_LT(Bytes(dir.Path() / "written" / fromBmp), Bytes(dir.File("src/shades.bmp")));
    ASSERT_GT(Bytes(dir.Path() / "written" / fromJpg), Bytes(dir.File("src/shades.jpg")));

    const CliResult skip = RunCliIn(dir.Path(), common + "-o skipped --if-larger skip " + sources);
    EXPECT_EQ(skip.status, 0) << skip.err;
    EXPECT_EQ(ReadAllBytes(dir.File("skipped/shades-bmp.jpg")), ReadAllBytes(dir.File("written/shades-bmp.jpg")));
    EXPECT_FALSE(fs::exists(dir.Path() / "skipped" / fromJpg));
    EXPECT_NE(skip.out.find("元のファイルより大きくなるためスキップしました"), std::string::npos) << skip.out;
    EXPECT_EQ(PythonOutput("import sys, json\n"
                           "rows = [json.loads(l) for l in open(sys.argv[1])]\n"
                           "print([r['status'] for r in rows[:-1]], rows[-1]['summary']['skipped'])\n",
                           {dir.File("run_1.jsonl")}),
              "['converted', 'skipped'] 1\n");

    // Copied: the source's bytes themselves, but only where they are the picture asked for.
    const CliResult copy = RunCliIn(dir.Path(), common + "-o copied --if-larger copy " + sources);
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(ReadAllBytes(dir.File("copied/shades-jpg.jpg")), ReadAllBytes(dir.File("src/shades.jpg")));
    EXPECT_EQ(ReadAllBytes(dir.File("copied/shades-bmp.jpg")), ReadAllBytes(dir.File("written/shades-bmp.jpg")));
    EXPECT_NE(copy.err.find("with the metadata they hold"), std::string::npos) << copy.err;
    // Resized, or into another format, the source is not what was asked for: written as it came.
    for (const std::string& other : {std::string("-s 80"), std::string("-f png")}) {
        const fs::path out = dir.Path() / ("other" + std::to_string(other.size()));
        const CliResult r = RunCliIn(dir.Path(), common + other + " -o " + out.string() + " --if-larger copy src/shades.jpg");
        EXPECT_EQ(r.status, 0) << other << r.err;
        ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << other;
        EXPECT_NE(ReadAllBytes(fs::directory_iterator(out)->path().string()), ReadAllBytes(dir.File("src/shades.jpg")))
            << other;
    }
}

TEST(Pipes, APictureThroughPipesIsTheSameAsThroughFiles)
{
    TempDir dir;
    fs::create_directory(dir.File("tmp"));
    WriteShades(dir.File("shades.bmp"), 40, 30);
    ASSERT_EQ(RunCliIn(dir.Path(), "-f webp -s 20 -o files shades.bmp").status, 0);
    const auto expected = ReadAllBytes(dir.File("files/shades.webp"));
    ASSERT_FALSE(expected.empty());
    // In by a pipe or by '<', out by a pipe; the log goes to standard error, the report names
    // standard output, and the folder the output waited in is gone.
    for (const std::string& in : {std::string("cat shades.bmp | "), std::string("< shades.bmp ")}) {
        const std::string prefix = "export TMPDIR='" + dir.File("tmp") + "'; " + (in[0] == 'c' ? in : "");
        const std::string redirect = in[0] == '<' ? in : "";
        const CliResult r = RunCliIn(
            dir.Path(),
            "-f webp -s 20 --stdout --report r.jsonl - " + redirect + "2> log.txt; echo $? > status) | cat > piped.webp",
            prefix + "(");
        EXPECT_EQ(r.status, 0) << in << r.err;
        EXPECT_EQ(ReadAllBytes(dir.File("status")), std::vector<uint8_t>({'0', '\n'})) << in;
        EXPECT_EQ(ReadAllBytes(dir.File("piped.webp")), expected) << in;
        const auto log = ReadAllBytes(dir.File("log.txt"));
        EXPECT_NE(std::string(log.begin(), log.end()).find("-> stdin.webp"), std::string::npos) << in;
        EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << in;
    }
    EXPECT_EQ(PythonOutput("import sys, json\nprint(json.loads(open(sys.argv[1]).readline())['outputs'])\n",
                           {dir.File("r.jsonl")}),
              "['-']\n");
    // Without --stdout, the picture on standard input is a file like any other.
    ASSERT_EQ(RunCliIn(dir.Path(), "-f webp -s 20 -o named - < shades.bmp").status, 0);
    EXPECT_EQ(ReadAllBytes(dir.File("named/stdin.webp")), expected);
}

TEST(Pipes, FailuresWriteNothingAndMisuseIsRefused)
{
    TempDir dir;
    WriteShades(dir.File("a.bmp"), 8, 8);
    const CliResult bad = RunCliIn(dir.Path(), "-f png --stdout - > out.png", "echo not a picture |");
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(ReadAllBytes(dir.File("out.png")).empty());
    struct Case {
        const char* args;
        const char* why;
    };
    for (const Case& c : {Case{"--stdout a.bmp a.bmp", "give one SOURCE"},
                          Case{"- - < a.bmp", "give '-' once"},
                          Case{"--files-from - - < a.bmp", "both the list and a picture"},
                          Case{"--stdout --watch . ", "a watch"},
                          Case{"--stdout --if-larger skip a.bmp", "leave it empty"}}) {
        const CliResult r = RunCliIn(dir.Path(), std::string("-f png -o o ") + c.args + " > o.png");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.args << r.err;
        EXPECT_TRUE(ReadAllBytes(dir.File("o.png")).empty()) << c.args;
    }
}

// A picture WebP cannot hold is refused from its header, saying the size it would have had; a
// resize or a crop that brings it within converts it.
TEST(EarlyRefusal, APictureTooWideForWebpIsRefusedFromItsHeader)
{
    TempDir dir;
    CDib wide;
    ASSERT_TRUE(wide.Create(17000, 8, 24, 0, nullptr));
    ASSERT_EQ(wide.WriteJpeg(dir.File("wide.jpg").c_str(), 80, 0), 1);
    struct Case {
        const char* args;
        int status;
    };
    for (const Case& c : {Case{"", 1}, Case{"--long-edge 12000", 0}, Case{"--crop 8000x8+0+0", 0}}) {
        fs::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f webp -o out ") + c.args + " wide.jpg", "LANG=en_US.UTF-8");
        EXPECT_EQ(r.status, c.status) << c.args << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("at most 16383 pixels on a side (this one would be 17000 x 8)"), std::string::npos)
                << r.err;
        }
    }
    // JPEG's own limit, told from a BMP's header.
    CDib longer;
    ASSERT_TRUE(longer.Create(65501, 1, 24, 0, nullptr));
    ASSERT_TRUE(longer.WriteBmp(dir.File("long.bmp").c_str()));
    const CliResult r = RunCliIn(dir.Path(), "-f jpg -o out long.bmp", "LANG=en_US.UTF-8");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("JPEG pictures are at most 65500 pixels on a side (this one would be 65501 x 1)"),
              std::string::npos)
        << r.err;
}
