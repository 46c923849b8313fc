/*
 * Runs the batch engine over small BMP files in temporary folders and checks its log, progress,
 * output names and order of work. Each run gets a RecordingHost, which supplies the options, notes
 * every callback and can ask for an abort when a chosen file starts. The tests then compare those
 * notes with the files left in the output folder. Later tests use two jobs, where files begin in
 * one order but are named and logged in another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/batch.h"
#include "engine/formats.h"
#include "engine/paths.h"
#include "image/dib.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// Stands in for the user interface during a run. Nothing here is locked, so the callbacks must
// come one at a time, also when the run has several jobs.
class RecordingHost : public IBatchHost {
public:
    CSettings options;
    std::string log;
    std::vector<int> progress;
    int abortAfterStarting = -1;  // sets abort once this file has started
    int pumps = 0;
    // List indices in the order the files began, which under several jobs differs from list order.
    std::vector<int> started;

    CSettings ReadOptions() override { return options; }
    void AppendLog(const std::string& text) override { log += text; }
    void SetProgress(int position) override { progress.push_back(position); }
    void PumpMessages() override { ++pumps; }
    bool AbortRequested() override { return m_abort; }
    void FileStarting(int index, const std::string&) override
    {
        started.push_back(index);
        // Stays set for the rest of the run, so a host that has aborted cannot be used for a
        // second run.
        if (index == abortAfterStarting)
            m_abort = true;
    }

private:
    bool m_abort = false;
};

// Writes a 24-bit BMP and returns its path. The results of the calls are not checked here; a
// failed write shows up later as a wrong count of converted files.
std::string MakeBmp(const std::filesystem::path& path, int width = 4, int height = 3)
{
    CDib dib;
    dib.Create(width, height, 24, 0, nullptr);
    dib.WriteBmp(path.c_str());
    return path.string();
}

}  // namespace

// The last argument of ChooseOutputPath picks the extension: 0 bmp, 1 jpg, 2 png, 3 tif, 4 gif. A
// taken name gets the first free number, starting at 1.
TEST(Batch, OutputNames)
{
    TempDir dir;
    const std::string out = AddPathSeparator(dir.Path().string());
    EXPECT_EQ(ChooseOutputPath(out, "x", 0), out + "x.bmp");
    // One byte is enough, since a name counts as taken by being there and not by holding a
    // picture.
    WriteAllBytes(out + "x.bmp", {1});
    EXPECT_EQ(ChooseOutputPath(out, "x", 0), out + "x_1.bmp");
    WriteAllBytes(out + "x_1.bmp", {1});
    EXPECT_EQ(ChooseOutputPath(out, "x", 0), out + "x_2.bmp");
    std::filesystem::create_directories(out + "y.png");  // a folder of that name is taken too
    EXPECT_EQ(ChooseOutputPath(out, "y", 2), out + "y_1.png");
    EXPECT_EQ(ChooseOutputPath(out, "z", 3), out + "z.tif");
    EXPECT_EQ(ChooseOutputPath(out, "z", 4), out + "z.gif");
    EXPECT_EQ(ChooseOutputPath(out, "z", 1), out + "z.jpg");
    EXPECT_EQ(SourceBaseName("/p/a.b.c.png"), "a.b.c");
    // Only a dot in the last part of the path starts an extension; the one in the folder "p.q" is
    // left alone.
    EXPECT_EQ(SourceBaseName("/p.q/noext"), "noext");
}

// Pins the exact text of the log lines, half-width kana included, so a change of wording must be
// made here too.
TEST(Batch, LogLines)
{
    struct Format {
        // Colour 0 adds no word, 1 is full colour, 2 indexed, 3 two-level. For TIF, tiff 0 is
        // baseline, 1 Group4 and 2 PackBits. A setting that a format does not use must leave no
        // trace: the JPG row sets colour 2 and tiff 1, yet its line shows only the quality.
        int format, colour, tiff, quality;
        const char* line;
    };
    const Format formats[] = {
        {0, 0, 2, 0, "出力フォーマット：BMP形式"},
        {0, 1, 0, 0, "出力フォーマット：BMP形式(ﾌﾙｶﾗｰ)"},
        {0, 2, 0, 0, "出力フォーマット：BMP形式(ｲﾝﾃﾞｯｸｽｶﾗｰ)"},
        {0, 3, 0, 0, "出力フォーマット：BMP形式(2値)"},
        {1, 2, 1, 85, "出力フォーマット：JPG形式(ｸｵﾘﾃｨ85)"},
        {2, 0, 0, 0, "出力フォーマット：PNG形式"},
        {2, 3, 0, 0, "出力フォーマット：PNG形式(2値)"},
        {3, 0, 0, 0, "出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ)"},
        {3, 0, 1, 0, "出力フォーマット：TIF形式(CCITT Group4)"},
        {3, 0, 2, 0, "出力フォーマット：TIF形式(PackBits)"},
        {3, 1, 1, 0, "出力フォーマット：TIF形式(ﾌﾙｶﾗｰ)"},
        {3, 2, 0, 0, "出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ ｲﾝﾃﾞｯｸｽｶﾗｰ)"},
        {3, 2, 2, 0, "出力フォーマット：TIF形式(PackBits ｲﾝﾃﾞｯｸｽｶﾗｰ)"},
        {3, 3, 0, 0, "出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ 2値)"},
        {3, 3, 1, 0, "出力フォーマット：TIF形式(CCITT Group4 2値)"},
        {3, 3, 2, 0, "出力フォーマット：TIF形式(PackBits 2値)"},
        {4, 1, 0, 0, "出力フォーマット：GIF形式"},
        {5, 2, 0, 80, "出力フォーマット：WEBP形式(ｸｵﾘﾃｨ80)"},
        {6, 0, 0, 60, "出力フォーマット：AVIF形式(ｸｵﾘﾃｨ60)"},
    };
    for (const auto& f : formats)
        EXPECT_EQ(FormatLine(f.format, f.colour, f.tiff, f.quality), f.line);
    // The lossless value replaces the quality for WEBP only; the same values passed with AVIF
    // still print quality 80.
    const CFormatValues lossless{{"WEBPLOSSLESS", 1}};
    EXPECT_EQ(FormatLine(OutputFormatIndex("webp"), 0, 0, 80, lossless), "出力フォーマット：WEBP形式(ﾛｽﾚｽ)");
    EXPECT_EQ(FormatLine(OutputFormatIndex("avif"), 0, 0, 80, lossless), "出力フォーマット：AVIF形式(ｸｵﾘﾃｨ80)");
    // When resizing is off the 10 and 20 are ignored. When stretching, the last argument is
    // ignored too, as margins matter only when the proportions are kept.
    EXPECT_EQ(SizeLine(false, 10, 20, 0, 0), "出力サイズ：等倍");
    EXPECT_EQ(SizeLine(true, 640, 480, 0, 1), "出力サイズ：幅640 高480 (ｽﾄﾚｯﾁ)");
    EXPECT_EQ(SizeLine(true, 640, 480, 1, 0), "出力サイズ：幅640 高480 (縦横比維持 余白なし)");
    EXPECT_EQ(SizeLine(true, 640, 480, 1, 1), "出力サイズ：幅640 高480 (縦横比維持 余白あり)");
    EXPECT_EQ(FolderLine("/tmp/out/"), "変換先フォルダ：/tmp/out/");
    EXPECT_EQ(SummaryLine(1, 2), "終了しました： 変換1件 / 全2件");
}

TEST(Batch, RunLogsOneLinePerFile)
{
    TempDir dir;
    const std::string out = AddPathSeparator((dir.Path() / "out").string());
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(dir.Path() / "a");
    std::filesystem::create_directories(dir.Path() / "b");
    MakeBmp(dir.Path() / "a" / "x.bmp");
    // Two bytes of text under a .png name, so this source is found but cannot be decoded.
    WriteAllBytes((dir.Path() / "b" / "x.png").string(), {'n', 'o'});
    RecordingHost host;
    host.options.desFolder = out;
    host.options.desNColor = 1;
    const std::vector<SourceRow> rows = {{AddPathSeparator((dir.Path() / "a").string()), "x.bmp"},
                                         {AddPathSeparator((dir.Path() / "b").string()), "x.png"}};
    // The header writes the folder, format and size lines and a blank one; RunBatch adds the rest.
    // Without this call the log would begin with the first file's line.
    WriteRunHeader(host, host.options);
    const CBatchResult result = RunBatch(host, rows);
    EXPECT_EQ(result.converted, 1);
    EXPECT_EQ(result.total, 2);
    const std::string expected = "変換先フォルダ：" + out +
        "\n"
        "出力フォーマット：BMP形式(ﾌﾙｶﾗｰ)\n"
        "出力サイズ：等倍\n"
        "\n" +
        rows[0].Path() + " -> x.bmp\n" + rows[1].Path() +
        " -> 変換できませんでした\n"
        "\n"
        "終了しました： 変換1件 / 全2件\n";
    EXPECT_EQ(host.log, expected);
    // Progress counts files dealt with, so the one that failed moves it on as well.
    EXPECT_EQ(host.progress, (std::vector<int>{1, 2}));
    EXPECT_TRUE(FileExists((out + "x.bmp").c_str()));

    // The same sources again: x.bmp is taken, so x_1.bmp.
    RecordingHost again;
    again.options = host.options;
    RunBatch(again, rows);
    EXPECT_NE(again.log.find(" -> x_1.bmp\n"), std::string::npos);

    // An empty list: the summary of nothing.
    RecordingHost none;
    // Only the blank line and the summary appear, because no header was written for this host.
    RunBatch(none, {});
    EXPECT_EQ(none.log, "\n終了しました： 変換0件 / 全0件\n");
}

// An abort lets the file in hand finish. The flag goes up as index 2 starts, so indices 0 to 2 are
// converted and index 3 never begins, while the total still counts all ten.
TEST(Batch, AbortStopsBeforeTheNextFile)
{
    TempDir dir;
    const std::string out = AddPathSeparator((dir.Path() / "out").string());
    std::filesystem::create_directories(out);
    std::vector<SourceRow> rows;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bmp";
        MakeBmp(dir.Path() / name);
        rows.push_back({AddPathSeparator(dir.Path().string()), name});
    }
    RecordingHost host;
    host.options.desFolder = out;
    host.options.desFormat = 2;
    host.abortAfterStarting = 2;  // abort pressed during file 3
    const CBatchResult result = RunBatch(host, rows);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.converted, 3);
    EXPECT_EQ(result.total, 10);
    EXPECT_NE(host.log.find("終了しました： 変換3件 / 全10件"), std::string::npos);
    EXPECT_EQ(host.progress, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(FileExists((out + "f2.png").c_str()));
    EXPECT_FALSE(FileExists((out + "f3.png").c_str()));
    // One more than the files converted. The count is exact, so adding or dropping a pump in the
    // run's loop fails here.
    EXPECT_EQ(host.pumps, 4);
}

namespace {

// Eight sources in two folders: b/x.bmp, the largest, comes after a/x.bmp of the same name.
std::vector<SourceRow> MixedSizes(const std::filesystem::path& root)
{
    // All are 50 high, so width alone ranks the file sizes: from the largest, indices 3, 5, 7, 1,
    // 4, 2, then 0 and 6 as equals.
    const int widths[] = {4, 40, 8, 300, 16, 200, 4, 120};
    std::vector<SourceRow> rows;
    for (int i = 0; i < 8; ++i) {
        const std::string folder = AddPathSeparator((root / (i == 3 ? "b" : "a")).string());
        std::filesystem::create_directories(folder);
        const std::string name = i == 0 || i == 3 ? "x.bmp" : "f" + std::to_string(i) + ".bmp";
        MakeBmp(folder + name, widths[i], 50);
        rows.push_back({folder, name});
    }
    return rows;
}

// Every entry of a folder, hidden ones included.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The same list is run with one job and with two, and both must give the same names and the same
// log although the files begin in different orders.
TEST(Batch, JobsBeginLargeFilesFirstAndLogInListOrder)
{
    TempDir dir;
    const std::vector<SourceRow> rows = MixedSizes(dir.Path());
    std::string logs[2];
    for (int jobs : {1, 2}) {
        // Each run gets its own folder, "out/1/" or "out/2/", or the second would find its names
        // taken and number them differently.
        const std::string out = AddPathSeparator((dir.Path() / "out").string()) + std::to_string(jobs) + "/";
        std::filesystem::create_directories(out);
        RecordingHost host;
        host.options.desFolder = out;
        host.options.desFormat = 2;
        const CBatchResult result = RunBatch(host, rows, {.jobs = jobs});
        EXPECT_EQ(result.converted, 8);
        // Reported one by one from 1 to 8 with either number of jobs, however the workers finish.
        EXPECT_EQ(host.progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        if (jobs == 1) {
            EXPECT_EQ(host.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        } else {
            // The largest first, then the next largest, each as a worker comes free.
            ASSERT_EQ(host.started.size(), 8u);
            EXPECT_EQ(host.started[0], 3);
            EXPECT_EQ(host.started[1], 5);
        }
        // a/x.bmp keeps x.png though b/x.bmp finished first.
        CDib first;
        ASSERT_EQ(first.ReadPng((out + "x.png").c_str()), 1);
        // The width tells the two sources apart: 4 is a/x.bmp, 300 would be b/x.bmp.
        EXPECT_EQ(first.GetWidth(), 4);
        logs[jobs - 1] = host.log;
    }
    // The logs can be equal because RunBatch's lines leave out the output folder, and no header
    // naming it was written.
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_NE(logs[1].find("b/x.bmp -> x_1.png\n"), std::string::npos) << logs[1];
}

TEST(Batch, AbortUnderJobsKeepsTheListsFirstFilesOnly)
{
    // Abort while the second file is being handed out: the third-largest never begins.
    struct Case {
        int abortAt;
        // The length of the unbroken run of begun files from index 0; whatever began beyond the
        // first gap is thrown away.
        int converted;
    };
    // Largest first, but never more than two ahead of the earliest file not begun: 3, 5, 0, 1,
    // 2, 7, 4, 6. Aborting as 5 begins leaves 0 never begun, so nothing may take a name;
    // aborting as 7 begins leaves 4 never begun; aborting as 0 begins leaves 1 never begun.
    for (const Case c : {Case{5, 0}, Case{7, 4}, Case{0, 1}}) {
        TempDir dir;
        const std::vector<SourceRow> rows = MixedSizes(dir.Path());
        const std::string out = AddPathSeparator((dir.Path() / "out").string());
        std::filesystem::create_directories(out);
        RecordingHost host;
        host.options.desFolder = out;
        host.options.desFormat = 2;
        host.abortAfterStarting = c.abortAt;
        const CBatchResult result = RunBatch(host, rows, {.jobs = 2});
        EXPECT_TRUE(result.aborted);
        EXPECT_EQ(result.converted, c.converted) << c.abortAt;
        EXPECT_NE(host.log.find(SummaryLine(c.converted, 8)), std::string::npos) << host.log;
        // Only the logged files are there, under the names the log gives; nothing half-made.
        std::vector<std::string> expected;
        for (int i = 0; i < c.converted; ++i) {
            EXPECT_NE(host.log.find(rows[static_cast<size_t>(i)].Path() + " -> "), std::string::npos);
            // Index 3 shares its base name with index 0, which comes earlier in the list and so
            // holds the plain name.
            expected.push_back(i == 0 ? "x.png" : i == 3 ? "x_1.png" : "f" + std::to_string(i) + ".png");
        }
        std::sort(expected.begin(), expected.end());
        // The listing includes hidden entries, so a leftover temporary file would fail this as
        // well.
        EXPECT_EQ(Entries(out), expected) << c.abortAt;
        EXPECT_EQ(host.progress.size(), static_cast<size_t>(c.converted));
    }
}

// A list that grows in size would, largest first, begin its first file last, and every file
// finished meanwhile would wait for its name (and be lost to Ctrl+C). No more than -j files go
// ahead of the earliest one not yet begun.
TEST(Batch, WaitingFilesGiveTheFirstFilePriority)
{
    TempDir dir;
    std::vector<SourceRow> rows;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i) + ".bmp";
        // Sides grow from 20 to 350 pixels, so the last file is the largest. Numbering from 10
        // gives every name two digits.
        MakeBmp(dir.Path() / name, 20 + 30 * i, 20 + 30 * i);
        rows.push_back({AddPathSeparator(dir.Path().string()), name});
    }
    const std::string out = AddPathSeparator((dir.Path() / "out").string());
    std::filesystem::create_directories(out);
    RecordingHost host;
    host.options.desFolder = out;
    host.options.desFormat = 2;
    const CBatchResult result = RunBatch(host, rows, {.jobs = 2});
    EXPECT_EQ(result.converted, 12);
    // Indices 11 and 10 lie ahead of every other file, so they fill the allowance of two until the
    // end, and each free worker has to take the earliest file left.
    ASSERT_EQ(host.started.size(), 12u);
    // The two largest begin, then the rest in list order (largest first alone would begin the
    // first file last).
    EXPECT_EQ(host.started, (std::vector<int>{11, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}
