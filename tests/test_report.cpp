// The run's report for programs: JSON Lines, one object a file and a summary, each line whole,
// never written over another file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_run.h"
#include "image/dib.h"
#include "test_util.h"

TEST(Report, JsonLinesOfEveryFileAndTheRun)
{
    TempDir dir;
    CDib dib;
    ASSERT_TRUE(dib.Create(8, 6, 24, 0, nullptr));
    ASSERT_TRUE(dib.WriteBmp(dir.File("good.bmp").c_str()));
    // A name that is not UTF-8 (Shift_JIS) still makes valid JSON.
    ASSERT_TRUE(dib.WriteBmp(dir.File("\x8e\xca\x90\x5e.bmp").c_str()));
    // The eight signature bytes are intact, so the file passes as a PNG and fails on what follows.
    // Its row is expected to say retryable False, while the missing gone.gif gets True.
    std::ofstream(dir.File("broken.png")) << "\x89PNG\r\n\x1a\nnot really";
    // The shell's printf rebuilds the Shift_JIS name from octal: \216 \312 \220 are 8e ca 90, and
    // ^ is 5e.
    const CliResult r =
        RunCliIn(dir.Path(), "-f png -o out --report run.jsonl good.bmp \"$(printf '\\216\\312\\220^.bmp')\" broken.png gone.gif");
    EXPECT_EQ(r.status, 1) << r.err;
    // Decoding as UTF-8 raises on a stray byte. A report that ends in a newline splits into a last
    // empty string, which the assert demands and lines[:-1] drops. The final row is then taken as
    // the summary, and get() prints None where a row has no retryable key.
    const std::string checked = PythonOutput(
        "import sys, json, os\n"
        "lines = open(sys.argv[1], 'rb').read().decode('utf-8').split('\\n')\n"
        "assert lines[-1] == '', 'the last line ends'\n"
        "rows = [json.loads(l) for l in lines[:-1]]\n"
        "files, summary = rows[:-1], rows[-1]['summary']\n"
        "print([f['status'] for f in files])\n"
        "print([f.get('retryable') for f in files])\n"
        "good = files[0]\n"
        "print(good['width'], good['height'], good['bytes_out'] == os.path.getsize(sys.argv[2] + '/' + good['outputs'][0]),\n"
        "      good['bytes_in'] == os.path.getsize(sys.argv[2] + '/good.bmp'), good['ms'] >= 0)\n"
        "print(files[2]['stage'], files[2]['reason'], files[3]['reason'])\n"
        "print(summary)\n",
        {dir.File("run.jsonl"), dir.Path().string()});
    // Rows are expected in command-line order even though files fail. In the summary, done counts
    // failures too: 2 converted + 2 failed = 4.
    EXPECT_EQ(checked,
              "['converted', 'converted', 'failed', 'failed']\n"
              "[None, None, False, True]\n"
              "8 6 True True True\n"
              "read the file ends early No such file or directory\n"
              "{'total': 4, 'done': 4, 'converted': 2, 'skipped': 0, 'failed': 2, 'left_out': 0, 'stopped': False}\n")
        << checked;
    // Another run never writes over it: the next free name, said on standard error; the skip rule's
    // files are reported as skipped.
    const auto first = ReadAllBytes(dir.File("run.jsonl"));
    // The first run left out/good.png behind, so the skip rule applies to good.bmp here, and
    // run.jsonl is already taken.
    const CliResult again = RunCliIn(dir.Path(), "-f png -o out --if-exists skip --report run.jsonl good.bmp");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(ReadAllBytes(dir.File("run.jsonl")), first);
    EXPECT_NE(again.err.find("run_1.jsonl"), std::string::npos) << again.err;
    EXPECT_EQ(PythonOutput("import sys, json\nprint(json.loads(open(sys.argv[1]).readline())['status'])\n",
                           {dir.File("run_1.jsonl")}),
              "skipped\n");
    // Not through a link planted at its name, nor into a folder that is not there.
    std::filesystem::create_symlink(dir.File("target.txt"), dir.File("planted.jsonl"));
    // The link dangles, so a writer that followed it would create target.txt. The link's name must
    // count as taken instead, which moves the report to planted_1.jsonl.
    ASSERT_EQ(RunCliIn(dir.Path(), "-f png -o out --report planted.jsonl good.bmp").status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("target.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("planted_1.jsonl")));
    // A report that cannot be opened gives status 2, distinct from the 1 of a run with failed
    // files.
    EXPECT_EQ(RunCliIn(dir.Path(), "-f png -o out --report no/such/run.jsonl good.bmp").status, 2);
}

TEST(Report, AFolderSourceReportsWhatItLeftOut)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("phone"));
    CDib dib;
    ASSERT_TRUE(dib.Create(4, 4, 24, 0, nullptr));
    ASSERT_TRUE(dib.WriteBmp(dir.File("phone/a.bmp").c_str()));
    std::ofstream(dir.File("phone/a.aae")) << "<plist/>";
    const CliResult r = RunCliIn(dir.Path(), "-f png -o out --report run.jsonl phone");
    EXPECT_EQ(r.status, 0) << r.err;
    // The sizes follow from the fixtures: "<plist/>" is 8 bytes, and the bitmap is 54 bytes of
    // headers plus 4 rows of 12, so 102. The left-out file has a row of its own but stays outside
    // total, hence "1 1".
    EXPECT_EQ(PythonOutput("import sys, json\n"
                           "rows = [json.loads(l) for l in open(sys.argv[1])]\n"
                           "for f in rows[:-1]: print(f['source'].rsplit('/', 1)[1], f['status'], f['bytes_in'])\n"
                           "print(rows[-1]['summary']['left_out'], rows[-1]['summary']['total'])\n",
                           {dir.File("run.jsonl")}),
              "a.aae left_out 8\n"
              "a.bmp converted 102\n"
              "1 1\n");
}

// Ignoring XFSZ makes a write past the limit fail with an error instead of killing the program, so
// the report's own handling of a failed write is what gets tested.
TEST(Report, AFileThatCannotGrowKeepsOnlyWholeLines)
{
    TempDir dir;
    CDib dib;
    ASSERT_TRUE(dib.Create(4, 4, 24, 0, nullptr));
    std::string sources;
    for (int i = 0; i < 12; ++i) {
        // The long names make the report overflow: each has 44 or 45 characters, 530 for all
        // twelve, and a row holds both source and output name, so the names alone need 1060 bytes.
        const std::string name = "a-rather-long-name-for-a-small-picture-" + std::to_string(i) + ".bmp";
        ASSERT_TRUE(dib.WriteBmp(dir.File(name).c_str()));
        sources += " " + name;
    }
    // Files may grow to 1 KiB: the outputs fit, the report does not.
    RunCliIn(dir.Path(), "-f png -o out --report run.jsonl" + sources, "trap '' XFSZ; ulimit -f 1;");
    const auto bytes = ReadAllBytes(dir.File("run.jsonl"));
    const std::string text(bytes.begin(), bytes.end());
    // Without this check an empty report would pass, since Python's all() of no lines is True.
    ASSERT_GT(text.size(), 100u);
    EXPECT_LE(text.size(), 1024u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(PythonOutput("import sys, json\n"
                           "lines = open(sys.argv[1]).read().split('\\n')[:-1]\n"
                           "print(all(json.loads(l)['status'] == 'converted' for l in lines))\n",
                           {dir.File("run.jsonl")}),
              "True\n");
}
