// orrisvanthel-batch end to end, in temporary folders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/options.h"
#include "image/dib.h"
#include "io/file.h"
#include "cli_run.h"
#include "jpeg_fixture.h"
#include "test_util.h"

namespace {

// Runs the command-line converter as a child process, with each test working in its own temporary
// folder, and checks the exit status, both output streams and the files left on disk. A test draws
// its sources with MakeImage, may write a settings file, passes one argument string through RunCli
// or RunCliIn, then reads the result back. Statuses follow one scheme throughout: 0 for success, 1
// when a conversion failed, 2 when the arguments were refused. Runs within a test share the
// folder, so settings saved and files written by one run are seen by the next, and the order of
// the runs matters.
CliResult RunCli(const std::filesystem::path& folder, const std::string& args) { return RunCliIn(folder, args); }

// Writes a small patterned picture in the format named by the extension. The comparison is
// case-sensitive and falls back to BMP, so ".JPG" or a name without an extension gives BMP
// content. A test that needs JPEG or PNG data under such a name has to write it under the
// lower-case extension first and rename it afterwards.
void MakeImage(const std::filesystem::path& path, int bits = 24, int width = 8, int height = 6)
{
    CDib dib;
    dib.Create(width, height, bits, 0, nullptr);
    // The fill covers stride times height, so any padding at the row ends is set too. For the
    // default 8x6 picture at 24 bits that is 24 * 6 = 144 bytes. As 37 is odd, the byte pattern
    // takes all 256 values before it repeats.
    for (int i = 0; i < dib.GetStride() * height; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(i * 37);
    const std::string ext = path.extension().string();
    if (ext == ".png")
        dib.WritePng(path.c_str());
    else if (ext == ".jpg")
        dib.WriteJpeg(path.c_str(), 90, 0);
    else
        dib.WriteBmp(path.c_str());
}

bool Exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

}  // namespace

TEST(Cli, MixedRunLogAndStatus)
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    MakeImage(root / "a.bmp");
    MakeImage(root / "b.png");
    // A single byte cannot be a JPEG, so this source exists but fails to decode. It stands between
    // two good ones to show that a failure does not stop the run.
    WriteAllBytes((root / "broken.jpg").string(), {'x'});
    const CliResult r = RunCli(root, "-o out -f png -c full a.bmp broken.jpg b.png");
    // One failure among three sources is enough for status 1, although the other two are
    // converted.
    EXPECT_EQ(r.status, 1);
    const std::string folder = root.string() + "/";
    // The whole log is compared, so header order, blank lines and totals are all fixed here.
    // Sources appear with their full folder and in argument order, and the failed one counts in
    // the total of 3 but not in the 2 converted.
    EXPECT_EQ(r.out,
              "変換先フォルダ：out/\n"
              "出力フォーマット：PNG形式(ﾌﾙｶﾗｰ)\n"
              "出力サイズ：等倍\n"
              "\n" +
                  folder + "a.bmp -> a.png\n" + folder + "broken.jpg -> 変換できませんでした\n" + folder +
                  "b.png -> b.png\n"
                  "\n"
                  "終了しました： 変換2件 / 全3件\n");
    EXPECT_TRUE(Exists(root / "out" / "a.png"));
    EXPECT_TRUE(Exists(root / "out" / "b.png"));

    // Everything converted: status 0; never overwriting: the names move on.
    const CliResult again = RunCli(root, "-o out -f png a.bmp");
    EXPECT_EQ(again.status, 0);
    // The first run left out/a.png behind, so the same source now gets the suffix _1.
    EXPECT_NE(again.out.find("a.bmp -> a_1.png\n"), std::string::npos);
}

// The log and the reasons follow the user's language: the same run in the default locale, under
// Japanese and under English (LANGUAGE before the others), with a skipped file, a size target's
// quality and a TIFF's pages in its lines.
TEST(Cli, TheLogSpeaksTheUsersLanguage)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "a.bmp");
    WriteAllBytes((root / "broken.jpg").string(), {'x'});
    const std::string folder = root.string() + "/";
    const struct {
        const char* environment;
        std::string log;
        const char* reason;
    } cases[] = {
        {"LANG=C.UTF-8",
         "変換先フォルダ：out/\n出力フォーマット：TIF形式(CCITT Group4 2値)\n出力サイズ：幅8 高8 (ｽﾄﾚｯﾁ)\n\n" + folder +
             "a.bmp -> a.tif\n" + folder + "broken.jpg -> 変換できませんでした\n\n終了しました： 変換1件 / 全2件\n",
         "cannot read: not a JPEG file"},
        {"LANG=ja_JP.UTF-8",
         "変換先フォルダ：out/\n出力フォーマット：TIF形式(CCITT Group4 2値)\n出力サイズ：幅8 高8 (ｽﾄﾚｯﾁ)\n\n" + folder +
             "a.bmp -> a.tif\n" + folder + "broken.jpg -> 変換できませんでした\n\n終了しました： 変換1件 / 全2件\n",
         "ファイルを読めません：画像ファイルではないか、対応していない形式です"},
        {"LANGUAGE=en_GB:ja LANG=ja_JP.UTF-8",
         "Destination folder: out/\nOutput format: TIFF (CCITT Group 4, bilevel)\n"
         "Output size: 8 x 8, stretched\n\n" + folder + "a.bmp -> a.tif\n" + folder +
             "broken.jpg -> could not be converted\n\nFinished: 1 of 2 converted\n",
         "cannot read: not a JPEG file"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root / "out");
        const CliResult r = RunCliIn(root, "-o out -f tif -c bilevel -t g4 -s 8x8 -m stretch a.bmp broken.jpg",
                                     std::string("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE ") + c.environment);
        EXPECT_EQ(r.status, 1) << c.environment;
        EXPECT_EQ(r.out, c.log) << c.environment;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.environment << ": " << r.err;
    }
    // A size target's quality, and a skipped file, in English.
    const CliResult english = RunCliIn(root, "-o sized -f jpg --max-size 100K a.bmp", "env LANG=en_US.UTF-8");
    EXPECT_NE(english.out.find(" -> a.jpg (quality "), std::string::npos) << english.out;
    const CliResult skipped = RunCliIn(root, "-o sized -f jpg --max-size 100K --if-exists skip a.bmp", "env LANG=en_US.UTF-8");
    EXPECT_NE(skipped.out.find("a.bmp -> skipped: its output was there before the run\n"), std::string::npos) << skipped.out;
    EXPECT_NE(skipped.out.find("Finished: 0 of 1 converted, 1 skipped"), std::string::npos) << skipped.out;
}

// --help and the usage errors speak the user's language: English by default and under English,
// Japanese under ja,
// with every flag of the option table either way and the options' lines no wider than English's
// 88 columns, two more for closing punctuation that never starts a line (a full-width character
// takes two).
TEST(Cli, HelpInTheUsersLanguage)
{
    TempDir dir;
    const CliResult plain = RunCliIn(dir.Path(), "--help", "env -u LANGUAGE -u LC_ALL LANG=C.UTF-8");
    const CliResult english = RunCliIn(dir.Path(), "--help", "env -u LANGUAGE -u LC_ALL LANG=en_GB.UTF-8");
    const CliResult japanese = RunCliIn(dir.Path(), "--help", "env -u LANGUAGE -u LC_ALL LANG=ja_JP.UTF-8");
    EXPECT_EQ(plain.out.rfind("Usage: orrisvanthel-batch [OPTIONS] SOURCE...\n", 0), 0u);
    EXPECT_EQ(english.out, plain.out);
    EXPECT_EQ(japanese.out.rfind("使い方: orrisvanthel-batch [オプション] SOURCE...\n", 0), 0u) << japanese.out;
    EXPECT_NE(japanese.out.find("変換先のフォルダ（既定値：作業フォルダ）"), std::string::npos);
    EXPECT_NE(japanese.out.find("（既定値 80）"), std::string::npos);
    for (const COptionRow& row : OptionRows()) {
        if (row.longFlag) {
            EXPECT_NE(japanese.out.find(std::string("--") + row.longFlag), std::string::npos) << row.longFlag;
        }
    }
    // Usage errors too, the option's name with them.
    const CliResult wrong = RunCliIn(dir.Path(), "-c purple x.png", "env -u LANGUAGE -u LC_ALL LANG=ja_JP.UTF-8");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "orrisvanthel-batch: 色数に「purple」は使えません（asis, full, indexed, bilevel から選んでください）\n"
                         "詳しくは 'orrisvanthel-batch --help' を見てください。\n");
    const CliResult wrongPlain = RunCliIn(dir.Path(), "-c purple x.png", "env -u LANGUAGE -u LC_ALL LANG=C.UTF-8");
    EXPECT_EQ(wrongPlain.err, "orrisvanthel-batch: invalid colour mode 'purple' (choose asis, full, indexed, bilevel)\n"
                              "Try 'orrisvanthel-batch --help' for more information.\n");
    size_t at = japanese.out.find("\n  -o, --dest");
    ASSERT_NE(at, std::string::npos);
    const size_t end = japanese.out.find("\n\n", at + 1);
    for (size_t line = at + 1; line < end;) {
        const size_t next = japanese.out.find('\n', line);
        const std::string text = japanese.out.substr(line, next - line);
        size_t columns = 0;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                columns += static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
        EXPECT_LE(columns, 26u + 64u) << text;
        line = next + 1;
    }
}

TEST(Cli, SettingsFileOptionsAndSave)
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "dest");
    MakeImage(root / "p.bmp");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program is started and reads the file.
    std::ofstream(root / "Orrisvanthel.ini") << "[FILETAB]\nDESFOLDER=dest\n[FORMTAB]\nDESFORMAT=3\nDESNCOLOR=2\n"
                                                "DESTIFFORMAT=1\n[OPTITAB]\nCHANGESIZE=1\nDESWIDTH=4\nDESHEIGHT=3\n";
    // Indexed TIFF with Group 4 turns back to baseline; the size comes from the file.
    CliResult r = RunCli(root, "p.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("変換先フォルダ：dest/\n"), std::string::npos);
    EXPECT_NE(r.out.find("出力フォーマット：TIF形式(ﾍﾞｰｽﾗｲﾝ ｲﾝﾃﾞｯｸｽｶﾗｰ)\n"), std::string::npos);
    EXPECT_NE(r.out.find("出力サイズ：幅4 高3 (ｽﾄﾚｯﾁ)\n"), std::string::npos);
    EXPECT_TRUE(Exists(root / "dest" / "p.tif"));

    // Options override the file; --save writes them back.
    r = RunCli(root, "-f gif --no-resize -q 50 -m aspect --margin=FF8000 --hq --save p.bmp");
    EXPECT_EQ(r.status, 0);
    // The quality mode adds nothing to the log's lines.
    EXPECT_NE(r.out.find("出力フォーマット：GIF形式\n出力サイズ：等倍\n"), std::string::npos);
    EXPECT_TRUE(Exists(root / "dest" / "p.gif"));
    const auto ini = ReadAllBytes((root / "Orrisvanthel.ini").string());
    const std::string text(ini.begin(), ini.end());
    // The margin colour is stored with red in the low byte: FF8000 gives 255 + 128 * 256 + 0 =
    // 33023. Values the run did not use survive the save: DESTIFFORMAT stays 1 though the first
    // run fell back to baseline, and DESWIDTH stays 4 though resizing is off. The folder comes
    // back with a trailing slash.
    for (const char* line : {"DESFORMAT=4", "CHANGESIZE=0", "DESJPGQUALITY=50", "CHGSZMODE=1", "CHGSZEXT=1",
                             "EXTCOLOR=33023", "DESTIFFORMAT=1", "DESFOLDER=dest/", "DESWIDTH=4", "HIGHQUALITY=1"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // --save alone writes and converts nothing; --no-hq turns the mode off again.
    EXPECT_EQ(RunCli(root, "-f bmp --no-hq --save").status, 0);
    const auto again = ReadAllBytes((root / "Orrisvanthel.ini").string());
    EXPECT_NE(std::string(again.begin(), again.end()).find("HIGHQUALITY=0"), std::string::npos);
}

// A run follows its command and the folder it runs in: the built-in defaults, then the folder's
// own Orrisvanthel.ini (or the file --settings names), then the flags. The window's saved state
// (here a mail-like JPEG at quality 90, 1280 on the long edge) never reaches it.
TEST(Cli, ARunFollowsItsCommandAndFolder)
{
    TempDir dir;
    const auto root = dir.Path();
    for (const char* folder : {"config/orrisvanthel", "home", "photos", "script"})
        std::filesystem::create_directories(root / folder);
    const std::string window = "[FORMTAB]\nDESFORMAT=1\nDESJPGQUALITY=90\n[OPTITAB]\nCHANGESIZE=1\n"
                               "DESWIDTH=1280\nDESHEIGHT=1280\nLONGEDGE=1\nCHGSZMODE=1\n";
    std::ofstream(root / "config" / "orrisvanthel" / "Orrisvanthel.ini") << window;
    MakeImage(root / "photos" / "p.bmp");
    MakeImage(root / "script" / "p.bmp");
    std::ofstream(root / "script" / "Orrisvanthel.ini") << "[FORMTAB]\nDESFORMAT=2\n";
    const std::string user = "export XDG_CONFIG_HOME='" + (root / "config").string() + "';";

    const CliResult plain = RunCliIn(root / "photos", "-f jpg p.bmp", user);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("出力フォーマット：JPG形式(ｸｵﾘﾃｨ100)\n出力サイズ：等倍\n"), std::string::npos) << plain.out;
    EXPECT_FALSE(Exists(root / "photos" / "Orrisvanthel.ini"));

    // --save writes the working directory's file, never the window's.
    ASSERT_EQ(RunCliIn(root / "home", "-f webp --save", user).status, 0);
    const auto home = ReadAllBytes((root / "home" / "Orrisvanthel.ini").string());
    EXPECT_NE(std::string(home.begin(), home.end()).find("DESFORMAT=5"), std::string::npos);
    const auto kept = ReadAllBytes((root / "config" / "orrisvanthel" / "Orrisvanthel.ini").string());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), window);

    // A folder with its own file keeps to it.
    const CliResult script = RunCliIn(root / "script", "p.bmp", user);
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_TRUE(Exists(root / "script" / "p.png"));

    // --settings names the file: read, and written by --save; a missing one is refused unless saved.
    const std::string named = (root / "script" / "Orrisvanthel.ini").string();
    const CliResult fromNamed = RunCliIn(root / "photos", "--settings '" + named + "' p.bmp", user);
    EXPECT_EQ(fromNamed.status, 0) << fromNamed.err;
    EXPECT_TRUE(Exists(root / "photos" / "p.png"));
    const CliResult missing = RunCliIn(root / "photos", "--settings nowhere.ini p.bmp", user);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the settings file 'nowhere.ini'"), std::string::npos) << missing.err;
    ASSERT_EQ(RunCliIn(root / "photos", "--settings made.ini -f gif --save", user).status, 0);
    const auto made = ReadAllBytes((root / "photos" / "made.ini").string());
    EXPECT_NE(std::string(made.begin(), made.end()).find("DESFORMAT=4"), std::string::npos);
    EXPECT_FALSE(Exists(root / "photos" / "Orrisvanthel.ini"));
}

// -q sets the quality of the format the run writes, before or after -f; the others keep theirs.
TEST(Cli, QualityOfTheChosenFormat)
{
    TempDir dir;
    const auto root = dir.Path();
    const struct {
        const char* args;
        const char* line;
        std::vector<const char*> saved;
    } cases[] = {
        {"-q 50 -f webp", "WEBP形式(ｸｵﾘﾃｨ50)", {"DESJPGQUALITY=100\n", "WEBPQUALITY=50\n", "AVIFQUALITY=65\n"}},
        {"-f avif -q 40", "AVIF形式(ｸｵﾘﾃｨ40)", {"DESJPGQUALITY=100\n", "WEBPQUALITY=50\n", "AVIFQUALITY=40\n"}},
        {"-f jpg -q 70", "JPG形式(ｸｵﾘﾃｨ70)", {"DESJPGQUALITY=70\n", "WEBPQUALITY=50\n", "AVIFQUALITY=40\n"}},
        {"-f webp", "WEBP形式(ｸｵﾘﾃｨ50)", {"DESJPGQUALITY=70\n", "WEBPQUALITY=50\n"}},
        {"-f webp --webp-quality 90 -q 30 -f avif", "AVIF形式(ｸｵﾘﾃｨ30)", {"WEBPQUALITY=90\n", "AVIFQUALITY=30\n"}},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(root, std::string(c.args) + " --save");
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        const auto ini = ReadAllBytes((root / "Orrisvanthel.ini").string());
        const std::string text(ini.begin(), ini.end());
        for (const char* key : c.saved)
            EXPECT_NE(text.find(key), std::string::npos) << c.args << ": " << key;
        MakeImage(root / "a.bmp");
        EXPECT_NE(RunCli(root, "-o out a.bmp").out.find(c.line), std::string::npos) << c.args;
    }
}

TEST(Cli, FolderSources)
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "in" / "sub");
    MakeImage(root / "in" / "b.bmp");
    MakeImage(root / "in" / "a.png");
    MakeImage(root / "in" / ".hidden.bmp");
    MakeImage(root / "in" / "sub" / "c.bmp");
    // Without -r the folder is read one level deep, so sub/c.bmp is not taken.
    const CliResult r = RunCli(root, "-f jpg -q 80 in");
    EXPECT_EQ(r.status, 0);
    const std::string in = (root / "in").string() + "/";
    // The pictures are listed by name, a.png first although b.bmp was created before it. The total
    // of 2 shows that the hidden file and the one in the subfolder are not counted at all, not
    // even as failures.
    EXPECT_NE(r.out.find("in/a.png -> a.jpg\nin/b.bmp -> b.jpg\n\n終了しました： 変換2件 / 全2件"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("JPG形式(ｸｵﾘﾃｨ80)"), std::string::npos);
    EXPECT_FALSE(Exists(root / "hidden.jpg"));
    EXPECT_FALSE(Exists(root / "c.jpg"));
}

// -f takes a format's other names: jpeg and tiff are jpg and tif.
TEST(Cli, FormatsOtherNames)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "a.bmp");
    for (const auto& [flag, written] : {std::pair{"jpeg", "a.jpg"}, {"JPEG", "a_1.jpg"}, {"tiff", "a.tif"}}) {
        const CliResult r = RunCli(root, std::string("-f ") + flag + " a.bmp");
        EXPECT_EQ(r.status, 0) << flag << r.err;
        EXPECT_TRUE(Exists(root / written)) << flag;
    }
    EXPECT_NE(RunCli(root, "-f jpeg --save").status, 2);
    const auto ini = ReadAllBytes((root / "Orrisvanthel.ini").string());
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("DESFORMAT=1\n"), std::string::npos);
}

// A phone's folder: its pictures are converted (by extension in any case, or by content without
// one), its sidecars, videos and notes are left out with one line of count, not as failures. A
// sidecar named on its own is still tried, and fails.
TEST(Cli, FoldersGiveTheirPicturesOnly)
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "DCIM" / "100APPLE");
    MakeImage(root / "DCIM" / "IMG_0001.jpg");
    // Written as .jpg and then renamed, because MakeImage would put BMP data under an upper-case
    // extension.
    std::filesystem::rename(root / "DCIM" / "IMG_0001.jpg", root / "DCIM" / "IMG_0001.JPG");
    std::filesystem::copy_file(TEST_DATA_DIR "/modern/photo.heic", root / "DCIM" / "100APPLE" / "IMG_0002.HEIC");
    MakeImage(root / "DCIM" / "scan.png");
    // This leaves PNG data without an extension, so only the content can tell that it is a
    // picture. README below is its counterpart: no extension either, but text inside.
    std::filesystem::rename(root / "DCIM" / "scan.png", root / "DCIM" / "scan");
    // Six files in all, two of them in the subfolder; the count in the message below has to follow
    // if this list changes.
    for (const char* sidecar : {"IMG_0001.AAE", "100APPLE/IMG_0003.MOV", "100APPLE/IMG_0004.MP4", "IMG_0001.xmp",
                                "metadata.json", "README"})
        std::ofstream(root / "DCIM" / sidecar) << "not a picture";
    const CliResult r = RunCli(root, "-r -o out -f png DCIM");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("終了しました： 変換3件 / 全3件"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("変換できませんでした"), std::string::npos) << r.out;
    // The count goes to standard error, so the log on standard output holds pictures only.
    EXPECT_NE(r.err.find("6 files in the folders given are not pictures and were left out\n"), std::string::npos)
        << r.err;
    // With -r the subfolder is rebuilt under the destination: 100APPLE/IMG_0002.HEIC becomes
    // out/100APPLE/IMG_0002.png.
    for (const char* made : {"out/IMG_0001.png", "out/100APPLE/IMG_0002.png", "out/scan.png"})
        EXPECT_TRUE(Exists(root / made)) << made;

    // The same file that the folder run left out is tried when named, so it turns up as a failed
    // conversion with status 1.
    const CliResult named = RunCli(root, "-o out -f png DCIM/IMG_0001.AAE");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.out.find("IMG_0001.AAE -> 変換できませんでした"), std::string::npos) << named.out;
}

TEST(Cli, UsageErrors)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "a.bmp");
    const char* bad[] = {
        "--bogus a.bmp",
        "-f tga a.bmp",
        "-c sepia a.bmp",
        "-t lzw a.bmp",
        "-q 24 a.bmp",
        "-q 101 a.bmp",
        "-s 0x10 a.bmp",
        "-s 12001x5 a.bmp",
        "-s 0 a.bmp",
        "-s 12001 a.bmp",
        "-s 10y a.bmp",
        "--long-edge 10x10 a.bmp",
        "--preset ../../etc/x a.bmp",
        "--save-preset a/b a.bmp",
        "--preset nope a.bmp",
        "-m zoom a.bmp",
        "--margin=12345 a.bmp",
        "--margin=GG0000 a.bmp",
        "-o missing/sub a.bmp",
        "-o a.bmp a.bmp",
        "",
        "-q",
        "--code 0 a.bmp",
        "--code zz --out x.bmp a.bmp",
        "--code 0 --out x.bmp --resize-word 0x10000000 a.bmp",
    };
    for (const char* args : bad) {
        const CliResult r = RunCli(root, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_EQ(RunCli(root, "--help").status, 0);
    EXPECT_NE(RunCli(root, "--version").out.find("orrisvanthel-batch"), std::string::npos);
    // Nothing was converted by any of them.
    EXPECT_FALSE(Exists(root / "a_1.bmp"));
}

// A destination that is not there yet is made, as mkdir makes it: its last folder only.
TEST(Cli, MakesAMissingDestination)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "a.bmp");
    // The folder out is deliberately not created beforehand, unlike in the mixed run above.
    const CliResult made = RunCli(root, "-o out -f png a.bmp");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(Exists(root / "out" / "a.png"));
    const CliResult deeper = RunCli(root, "-o missing/sub -f png a.bmp");
    EXPECT_EQ(deeper.status, 2);
    EXPECT_NE(deeper.err.find("cannot make the destination folder 'missing/sub/': its parent folder does not exist"),
              std::string::npos)
        << deeper.err;
    // The refusal leaves nothing half made: the parent is not created either.
    EXPECT_FALSE(Exists(root / "missing"));
}

TEST(Cli, RawRequestWords)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "s.bmp");
    // A null out marks a request that has to fail, for which only the status and the silence are
    // checked in the loop.
    struct Case {
        const char* args;
        int status;
        const char* out;
    };
    // The words may be hexadecimal or decimal. 3454992384 is 0xCDEF0000, above the signed 32-bit
    // maximum of 2147483647, so the value has to be read as unsigned. The rows with status 1 are
    // well-formed command lines whose request fails, for instance a width of 0 or -5 or a missing
    // source; malformed ones get 2 and belong in UsageErrors.
    const Case cases[] = {
        {"--code 0x00000000 --out o0.bmp s.bmp", 0, "o0.bmp"},
        {"--code 0x00010000 --out o1.bmp s.bmp", 0, "o1.bmp"},
        {"--code 0x00020000 --out o2.bmp s.bmp", 0, "o2.bmp"},
        {"--code 0x00030000 --out o3.bmp s.bmp", 0, "o3.bmp"},
        {"--code 0x00040050 --out o4.jpg s.bmp", 0, "o4.jpg"},
        {"--code 0x00050000 --out o5.png s.bmp", 0, "o5.png"},
        {"--code 0x00060000 --out o6.png s.bmp", 0, "o6.png"},
        {"--code 0x00070000 --out o7.png s.bmp", 0, "o7.png"},
        {"--code 0x00080000 --out o8.png s.bmp", 0, "o8.png"},
        {"--code 0x00090001 --out o9.tif s.bmp", 0, "o9.tif"},
        {"--code 0x000A0001 --out o10.tif s.bmp", 0, "o10.tif"},
        {"--code 0x000B0002 --out o11.tif s.bmp", 0, "o11.tif"},
        {"--code 0x000C0000 --out o12.tif s.bmp", 0, "o12.tif"},
        {"--code 3454992384 --out o13.gif s.bmp", 0, "o13.gif"},
        {"--code 0x000D0000 --out o14.bmp s.bmp", 1, nullptr},
        {"--code 0x00090003 --out o15.tif s.bmp", 1, nullptr},
        {"--code 0 --out o16.bmp --resize-word 0x01FF0000 --width 30 --height 20 s.bmp", 0, "o16.bmp"},
        {"--code 0 --out o17.bmp --resize-word 0x10000000 --width 0 --height 20 s.bmp", 1, nullptr},
        {"--code 0 --out o18.bmp --resize-word 0x10000000 --width -5 --height 20 s.bmp", 1, nullptr},
        {"--code 0 --out o19.bmp missing.bmp", 1, nullptr},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(root, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Unlike a normal run, a raw request prints no log on standard output, whether it succeeds
        // or fails.
        EXPECT_EQ(r.out, "") << c.args;
        if (c.out) {
            EXPECT_TRUE(Exists(root / c.out)) << c.args;
        }
    }
    EXPECT_FALSE(Exists(root / "o14.bmp"));
    // The 8x6 source must come out at exactly the 30x20 asked for, which shows that the width and
    // height flags reach the resize.
    CDib resized;
    ASSERT_EQ(resized.ReadBmp((root / "o16.bmp").c_str()), 1);
    EXPECT_EQ(resized.GetWidth(), 30);
    EXPECT_EQ(resized.GetHeight(), 20);
}

// Tab completion and the manual page offer every flag of the option table.
TEST(Cli, CompletionAndManualPageListEveryOptionFlag)
{
    // Both files are read from the source tree, so the test needs no installation.
    const auto completion = ReadAllBytes(SOURCE_DIR "/resources/bash-completion/orrisvanthel-batch");
    const auto manual = ReadAllBytes(SOURCE_DIR "/resources/man/orrisvanthel-batch.1");
    const std::string words(completion.begin(), completion.end()), page(manual.begin(), manual.end());
    // Stops here if a file gave no bytes; otherwise the loop would report every flag as missing.
    ASSERT_FALSE(words.empty());
    ASSERT_FALSE(page.empty());
    // A row has up to three spellings, and those it lacks are null pointers. A new row in the
    // option table therefore fails this test until the completion script and the manual page name
    // its flags.
    for (const COptionRow& row : OptionRows())
        for (const char* flag : {row.longFlag, row.noFlag, row.edgeFlag}) {
            if (!flag)
                continue;
            const std::string name = std::string("--") + flag;
            // The characters around the name matter: a flag must be followed by a space or a line
            // end, so --resize-word cannot stand in for a shorter flag that begins the same way.
            // The third form covers the first word of a quoted list, where a quote stands in place
            // of the space.
            const bool completed = words.find(" " + name + " ") != std::string::npos ||
                                   words.find(" " + name + "\n") != std::string::npos ||
                                   words.find("'" + name + " ") != std::string::npos;
            EXPECT_TRUE(completed) << name << " is not completed";
            // The manual page source writes each hyphen as \-, so --no-hq is searched as
            // \-\-no\-hq.
            std::string escaped;
            for (const char c : name)
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(escaped), std::string::npos) << name << " is not in the manual page";
        }
}

// -s N is the longer side: either way up, the aspect ratio kept, never enlarging unless the
// shrink-only rule is turned off; the mode and margin flags still say what they say.
TEST(Cli, LongEdge)
{
    // The short side is cut down, not rounded: 200 * 100 / 300 = 66.7 gives 66. A 50x40 source
    // stays as it is under -s 100, and with enlarging allowed becomes 100 by 40 * 100 / 50 = 80.
    // Stretch and margin both fill the full 100x100 square. In the last row the two output columns
    // hold the source's size and are replaced in the loop.
    const struct {
        int width, height;
        const char* args;
        int outWidth, outHeight;
    } cases[] = {
        {300, 200, "-s 100", 100, 66},  // the short side as -m aspect makes it
        {200, 300, "-s 100", 66, 100},
        {300, 300, "--long-edge 100", 100, 100},
        {50, 40, "-s 100", 50, 40},
        {50, 40, "-s 100 --no-shrink-only", 100, 80},
        {50, 40, "--no-shrink-only -s 100", 100, 80},
        {300, 200, "-m stretch -s 100", 100, 100},
        {300, 200, "-s 100 --margin=FFFFFF", 100, 100},
        {300, 200, "-s 120x50", 300, 200},  // WxH keeps its meaning: the settings' stretch, enlarging allowed
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so the output is always out/a.bmp; in a shared one the
        // second run would move on to a_1.bmp.
        TempDir dir;
        const auto root = dir.Path();
        MakeImage(root / "a.bmp", 24, c.width, c.height);
        const CliResult r = RunCli(root, std::string(c.args) + " -f bmp -o out a.bmp");
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        CDib out;
        ASSERT_TRUE(out.ReadBmp((root / "out" / "a.bmp").c_str())) << c.args;
        // The WxH case is expected at exactly 120x50, not at the figures in its row.
        const int expectWidth = std::string(c.args) == "-s 120x50" ? 120 : c.outWidth;
        const int expectHeight = std::string(c.args) == "-s 120x50" ? 50 : c.outHeight;
        EXPECT_EQ(out.GetWidth(), expectWidth) << c.args;
        EXPECT_EQ(out.GetHeight(), expectHeight) << c.args;
    }
}

// --keep-dates gives the source's times to the nanosecond, whatever the number of jobs; without
// it the output is dated when it was written.
TEST(Cli, KeepDates)
{
    TempDir dir;
    const auto root = dir.Path();
    // The order is the one utimensat takes: access time first, then modification time. The two
    // differ only in their nanoseconds, so swapping them or cutting them to whole seconds would
    // show. The access time is also the earlier one, in which case even a relatime mount updates
    // it when the file is read.
    const timespec taken[2] = {{981173045, 111111111}, {981173045, 123456789}};  // 2001-02-03
    for (const char* name : {"a.bmp", "b.png", "c.jpg"})
        MakeImage(root / name);
    for (const char* jobs : {"-j 1", "-j 2"}) {
        // Reading a source moves its access time: each run starts from the dates taken.
        for (const char* name : {"a.bmp", "b.png", "c.jpg"})
            ASSERT_EQ(::utimensat(AT_FDCWD, (root / name).c_str(), taken, 0), 0);
        // The fourth character of the flag is the digit, giving out1 and out2, so the second run
        // does not meet the names of the first.
        const std::string out = std::string("out") + jobs[3];
        const CliResult r = RunCli(root, std::string(jobs) + " --keep-dates -f png -o " + out + " a.bmp b.png c.jpg");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            struct stat st {};
            ASSERT_EQ(::stat((root / out / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mtim.tv_sec, taken[1].tv_sec) << jobs << name;
            EXPECT_EQ(st.st_mtim.tv_nsec, taken[1].tv_nsec) << jobs << name;
            // The output carries the access time the source had before the run read it, so the
            // program has to take the times before it opens the picture. The test uses stat alone
            // here, since reading the output first could move this time.
            EXPECT_EQ(st.st_atim.tv_sec, taken[0].tv_sec) << jobs << name;
        }
    }
    ASSERT_EQ(RunCli(root, "-f png -o plain a.bmp").status, 0);
    struct stat st {};
    ASSERT_EQ(::stat((root / "plain" / "a.png").c_str(), &st), 0);
    // The margin of a day separates a file dated now from one that was given the 2001 date.
    EXPECT_GT(st.st_mtim.tv_sec, taken[1].tv_sec + 86400);
}

// The progress line is drawn on a terminal and never into a pipe, unless asked for or against.
TEST(Cli, ProgressOnATerminalOnly)
{
    TempDir dir;
    const auto root = dir.Path();
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        MakeImage(root / name);
    // script(1) gives the program a pseudo-terminal for standard error (and output).
    const auto onTerminal = [&](const std::string& args) {
        return CommandOutput("cd '" + root.string() + "' && XDG_CONFIG_HOME='" + root.string() +
                             "/.config' script -qec \"'" ORRISVANTHEL_BATCH "' " + args + "\" /dev/null 2>&1");
    };
    // One job finishes the pictures one after another, so the count passes through 1/3, which is
    // shown as 33 %.
    const std::string drawn = onTerminal("-j 1 -o t1 a.bmp b.bmp c.bmp");
    EXPECT_NE(drawn.find("1/3  33 %"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("3/3  100 %  0:0"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("left"), std::string::npos) << drawn;
    // Carriage return and erase to the end of the line: each drawing replaces the one before, and
    // no remains of a longer line stay behind.
    EXPECT_NE(drawn.find("\r\033[K"), std::string::npos) << drawn;
    const std::string quiet = onTerminal("--no-progress -o t2 a.bmp b.bmp c.bmp");
    // The percent sign with two spaces after it occurs in the progress line, as the checks above
    // show, so its absence means that no line was drawn. The log itself must still be there.
    EXPECT_EQ(quiet.find(" %  "), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("終了しました"), std::string::npos) << quiet;

    const CliResult piped = RunCli(root, "-o p1 a.bmp b.bmp c.bmp");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    // Asked for explicitly, the line goes to standard error even though that is a pipe.
    const CliResult asked = RunCli(root, "--progress -o p2 a.bmp b.bmp c.bmp");
    EXPECT_NE(asked.err.find("3/3  100 %"), std::string::npos) << asked.err;
}

// Presets: the given ones, one saved and read back, the flags over them, the folders left out,
// and a saved preset of a given one's name in its place.
TEST(Cli, Presets)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "a.bmp");
    const auto header = [&](const std::string& args) {
        const CliResult r = RunCli(root, args + " -o out a.bmp");
        EXPECT_EQ(r.status, 0) << args << r.err;
        return r.out.substr(0, r.out.find("\n\n"));
    };
    EXPECT_EQ(RunCli(root, "--list-presets").out, "archive\nmail\nweb\n");
    const struct {
        const char* args;
        const char* format;
        const char* size;
    } cases[] = {
        {"--preset web", "WEBP形式(ｸｵﾘﾃｨ80)", "幅2048 高2048 (縦横比維持 余白なし)"},
        {"--preset mail", "JPG形式(ｸｵﾘﾃｨ90)", "幅1280 高1280 (縦横比維持 余白なし)"},
        {"--preset archive", "PNG形式", "等倍"},
        {"-f bmp --preset web", "BMP形式", "幅2048"},  // a flag overrides it wherever it stands
        {"--preset web -f png -s 640", "PNG形式", "幅640 高640"},
    };
    for (const auto& c : cases) {
        const std::string text = header(c.args);
        EXPECT_NE(text.find(c.format), std::string::npos) << c.args << "\n" << text;
        EXPECT_NE(text.find(c.size), std::string::npos) << c.args << "\n" << text;
    }

    // Saved without the folders: the settings file's destination still holds.
    ASSERT_EQ(RunCli(root, "-o kept --save").status, 0);
    ASSERT_EQ(RunCli(root, "--preset mail -q 70 -o elsewhere --save-preset my-mail").status, 0);
    const auto saved = ReadAllBytes((root / ".config" / "orrisvanthel" / "presets" / "my-mail.ini").string());
    const std::string preset(saved.begin(), saved.end());
    EXPECT_NE(preset.find("DESJPGQUALITY=70"), std::string::npos) << preset;
    EXPECT_NE(preset.find("SHARPEN=0.75,0.75,0.008"), std::string::npos) << preset;  // the mild sharpening
    EXPECT_EQ(preset.find("DESFOLDER"), std::string::npos) << preset;
    EXPECT_EQ(RunCli(root, "--list-presets").out, "archive\nmail\nmy-mail\nweb\n");
    const CliResult r = RunCli(root, "--preset my-mail a.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("JPG形式(ｸｵﾘﾃｨ70)"), std::string::npos) << r.out;
    EXPECT_TRUE(Exists(root / "kept" / "a.jpg"));

    // A saved preset of a given one's name takes its place.
    ASSERT_EQ(RunCli(root, "-f gif --no-resize --save-preset web").status, 0);
    EXPECT_NE(header("--preset web").find("GIF形式"), std::string::npos);
}

// --max-size finds the highest quality whose file fits, for each format that has a quality (one
// step higher does not fit); a target nothing reaches writes nothing and fails; formats without
// a quality and lossless WebP are refused before the run.
TEST(Cli, MaxSize)
{
    TempDir dir;
    const auto root = dir.Path();
    CDib photo;
    photo.Create(160, 120, 24, 0, nullptr);
    uint32_t seed = 12345;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160 * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            photo.GetBits()[y * photo.GetStride() + x] = static_cast<uint8_t>(x / 3 + y + ((seed >> 16) % 48));
        }
    ASSERT_TRUE(photo.WriteBmp((root / "p.bmp").c_str()));
    const auto sizeOf = [&](const std::filesystem::path& p) { return static_cast<int64_t>(std::filesystem::file_size(p)); };
    for (const char* format : {"jpg", "webp", "avif"}) {
        const std::string ext = std::string(".") + format;
        ASSERT_EQ(RunCli(root, std::string("-f ") + format + " -o full p.bmp").status, 0) << format;
        const int64_t target = sizeOf(root / "full" / ("p" + ext)) * 6 / 10;
        const std::string out = std::string("fit-") + format;
        const CliResult r = RunCli(root, std::string("-f ") + format + " --max-size " + std::to_string(target) + " -o " + out + " p.bmp");
        ASSERT_EQ(r.status, 0) << format << r.err;
        EXPECT_LE(sizeOf(root / out / ("p" + ext)), target) << format;
        const size_t at = r.out.find(" (ｸｵﾘﾃｨ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const int quality = std::stoi(r.out.substr(at + std::strlen(" (ｸｵﾘﾃｨ")));
        ASSERT_GE(quality + 1, 25) << format;
        const std::string above = std::string("above-") + format;
        ASSERT_EQ(RunCli(root, std::string("-f ") + format + " -q " + std::to_string(quality + 1) + " -o " + above + " p.bmp").status, 0);
        EXPECT_GT(sizeOf(root / above / ("p" + ext)), target) << format << " at " << quality + 1;
    }
    const CliResult tiny = RunCli(root, "-f jpg --max-size 100 -o tiny p.bmp");
    EXPECT_EQ(tiny.status, 1);
    EXPECT_NE(tiny.err.find("cannot reach 100 bytes: the smallest is "), std::string::npos) << tiny.err;
    EXPECT_NE(tiny.err.find(" at quality 10"), std::string::npos) << tiny.err;
    EXPECT_FALSE(Exists(root / "tiny" / "p.jpg"));
    for (const char* refused : {"-f png --max-size 50K p.bmp", "-f webp --lossless --max-size 50K p.bmp",
                                "-f jxl --lossless --max-size 50K p.bmp", "-f jpg --max-size 5Q p.bmp",
                                "-f jpg --max-size 0 p.bmp"}) {
        const CliResult r = RunCli(root, refused);
        EXPECT_EQ(r.status, 2) << refused;
        EXPECT_EQ(r.out, "") << refused;
    }
    EXPECT_NE(RunCli(root, "-f jxl --lossless --max-size 50K p.bmp").err.find("needs lossy JPEG XL"), std::string::npos);
    // Each format's lossless flag is its own: WebP's does not stop a JPEG XL size target.
    const CliResult jxl = RunCli(root, "-f jxl --max-size 50K -o jxl p.bmp");
    EXPECT_EQ(jxl.status, 0) << jxl.err;
}

namespace {

// A little-endian EXIF block that states only when the picture was taken.
std::string ExifTaken(const char* when)
{
    std::string b("II*\0\x08\0\0\0", 8);
    const auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
    const auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);  // the first directory points to the EXIF one
    u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // DateTimeOriginal, its 20 bytes at 44
    b += std::string(when) + '\0';
    return b;
}

// Every file below a folder, as paths relative to it.
std::set<std::string> FilesBelow(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    if (std::filesystem::exists(folder))
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files.insert(std::filesystem::relative(e.path(), folder).string());
    return files;
}

}  // namespace

// --name: the placeholders, the subfolders made, and the rename rule on the names made.
TEST(Cli, NameTemplates)
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directories(root / "tree" / "sub");
    MakeImage(root / "a" / "x.png", 24, 8, 6);
    // Noon on 2001-02-03 in UTC: the same day wherever the test runs but at the date line.
    const timespec noon[2] = {{981201600, 0}, {981201600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "a" / "x.png").c_str(), noon, 0), 0);
    CDib picture;
    picture.Create(12, 9, 24, 0, nullptr);
    ASSERT_TRUE(WriteJpegFixture((root / "b" / "x.jpg").string(), picture, {.exif = ExifTaken("2019:07:04 08:09:10")}));
    MakeImage(root / "tree" / "sub" / "y.bmp", 24, 4, 4);
    const struct {
        const char* args;
        std::set<std::string> files;
    } cases[] = {
        {"--name '{name}' a/x.png b/x.jpg", {"x.png", "x_1.png"}},
        {"a/x.png b/x.jpg", {"x.png", "x_1.png"}},
        {"--name '{folder}_{name}_{ext}' a/x.png b/x.jpg", {"a_x_png.png", "b_x_jpg.png"}},
        {"--name '{date:%Y}/{date:%m}/{name}' a/x.png b/x.jpg", {"2001/02/x.png", "2019/07/x.png"}},
        {"--name '{date}_{date:%a}' b/x.jpg", {"20190704_Thu.png"}},
        {"-s 4 --no-shrink-only --name '{n:04}_{w}x{h}' a/x.png b/x.jpg", {"0001_4x3.png", "0002_4x3.png"}},
        {"--name 'same' a/x.png b/x.jpg tree/sub/y.bmp", {"same.png", "same_1.png", "same_2.png"}},
        {"--name '{{{name}}}/{n}' a/x.png", {"{x}/1.png"}},
        {"-r --name '{folder}/{name}' tree", {"sub/sub/y.png"}},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string out = "out" + std::to_string(k++);
        const CliResult r = RunCli(root, std::string("-f png -o ") + out + " " + c.args);
        EXPECT_EQ(r.status, 0) << c.args << r.err;
        EXPECT_EQ(FilesBelow(root / out), c.files) << c.args << r.out;
        // The log names each output below the destination.
        for (const std::string& file : c.files)
            EXPECT_NE(r.out.find(" -> " + file + "\n"), std::string::npos) << c.args << r.out;
    }
}

// With the skip rule, a name made by the template is the one looked for, also when it is known
// only once the picture is converted; a name the run made itself is still passed on to _1.
TEST(Cli, NameTemplatesKeepTheSkipRule)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "x.bmp", 24, 8, 6);
    MakeImage(root / "y.bmp", 24, 8, 6);
    for (const char* name : {"'{name}_{w}'", "'sub/{name}'", "'one'"}) {
        const std::string args = std::string("--if-exists skip -f png -o out --name ") + name + " x.bmp y.bmp";
        const CliResult first = RunCli(root, args);
        ASSERT_EQ(first.status, 0) << name << first.err;
        const auto made = FilesBelow(root / "out");
        const CliResult again = RunCli(root, args);
        EXPECT_EQ(again.status, 0) << name << again.err;
        EXPECT_EQ(FilesBelow(root / "out"), made) << name;
        EXPECT_NE(again.out.find("既存のファイルがあるためスキップしました"), std::string::npos) << name << again.out;
        if (std::string(name) == "'one'") {
            EXPECT_EQ(made, (std::set<std::string>{"one.png", "one_1.png"}));
        }
        std::filesystem::remove_all(root / "out");
    }
}

// Templates that would write outside the destination, or cannot be read, are refused before
// anything is made; a symbolic link where a template's folder would be is not followed.
TEST(Cli, NameTemplatesStayInTheDestination)
{
    TempDir dir;
    const auto root = dir.Path();
    MakeImage(root / "x.bmp");
    for (const std::string& name : std::initializer_list<std::string>{"'../{name}'", "'/tmp/{name}'", "'a/../../{name}'", "'{date:..}/{name}'", "'{nope}'",
                             "'{name'", "'x}'", "'{name}/'", "'{n:0}'", "'{w:3}'",
                             // a date longer than a name may be, in a file's name or in a folder's
                             "'{date:%Y" + std::string(260, 'x') + "}'", "'{date:%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B%A%B}/{name}'"}) {
        const CliResult r = RunCli(root, "-f png -o out --name " + name + " x.bmp");
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find("Try '"), std::string::npos) << name << r.err;
        EXPECT_FALSE(Exists(root / "out")) << name;
    }
    std::filesystem::create_directories(root / "out");
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "out" / "link");
    const CliResult r = RunCli(root, "-f png -o out --name 'link/{name}' x.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(FilesBelow(root / "elsewhere").empty());
}

namespace {

// A --watch run in the background of a test: started in folder with the arguments, ended by
// SIGTERM; its log, its messages and its exit status.
class CWatchRun {
public:
    CWatchRun(const std::filesystem::path& folder, const std::string& args, bool waitForWatch = true)
        : m_folder(folder)
    {
        const std::string start = "cd '" + folder.string() + "' && export XDG_CONFIG_HOME='" + folder.string() +
                                  "/.config' && { timeout 60 '" ORRISVANTHEL_BATCH "' --watch " + args +
                                  " > log.txt 2> err.txt & echo \\$! > pid.txt; wait \\$!; echo \\$? > status.txt; } &";
        std::system(("bash -c \"" + start + "\"").c_str());
        if (waitForWatch)
            Said("for new pictures");
    }
    ~CWatchRun() { Stop(); }
    CWatchRun(const CWatchRun&) = delete;
    CWatchRun& operator=(const CWatchRun&) = delete;

    bool WaitFor(const std::filesystem::path& p, int tenths = 100) const
    {
        for (int i = 0; i < tenths && !Exists(p); ++i)
            ::usleep(100000);
        return Exists(p);
    }
    bool Said(const std::string& text) const
    {
        for (int i = 0; i < 200; ++i) {
            if (Read("err.txt").find(text) != std::string::npos)
                return true;
            ::usleep(50000);
        }
        return false;
    }
    // Sends a signal to the program alone (timeout's child), not the shell or timeout around it.
    void Signal(const char* name) const
    {
        WaitFor(m_folder / "pid.txt");
        std::system(("pkill -" + std::string(name) + " -P \"$(cat '" + (m_folder / "pid.txt").string() + "')\" ; true").c_str());
    }
    // Ends the watch; its exit status.
    std::string Stop()
    {
        if (m_stopped)
            return m_status;
        m_stopped = true;
        Signal("TERM");
        WaitFor(m_folder / "status.txt");
        ::usleep(100000);
        m_status = Read("status.txt");
        return m_status;
    }
    std::string Read(const char* file) const
    {
        const auto bytes = ReadAllBytes((m_folder / file).string());
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::filesystem::path m_folder;
    bool m_stopped = false;
    std::string m_status;
};

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

// A watch numbers its pictures on from the first pass's ({n} counts over the whole watch), and a
// name another picture of the watch made is no reason to skip this one: IMG_0001.bmp and then
// IMG_0001.png both get outputs, as in a plain run. A picture written again is still converted
// once.
TEST(Cli, WatchNumbersAndNamesOverTheWholeWatch)
{
    if (std::system("command -v timeout >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no timeout";
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "in");
    std::filesystem::create_directories(root / "plain");
    MakeImage(root / "in" / "first.bmp");
    {
        CWatchRun watch(root, "-f png --name '{n}' -o out in");
        ASSERT_TRUE(watch.WaitFor(root / "out" / "1.png"));
        for (const char* name : {"a.bmp", "b.bmp"}) {
            MakeImage(root / "in" / name);
            ASSERT_TRUE(watch.WaitFor(root / "out" / (std::string(name) == "a.bmp" ? "2.png" : "3.png"))) << name << watch.Read("log.txt") << watch.Read("err.txt");
        }
        EXPECT_EQ(watch.Stop(), "0\n");
        EXPECT_EQ(NamesIn(root / "out"), (std::set<std::string>{"1.png", "2.png", "3.png"}));
    }
    CWatchRun watch(root, "-f png -o named plain");
    MakeImage(root / "plain" / "IMG_0001.bmp");
    ASSERT_TRUE(watch.WaitFor(root / "named" / "IMG_0001.png"));
    MakeImage(root / "plain" / "IMG_0001.png");
    ASSERT_TRUE(watch.WaitFor(root / "named" / "IMG_0001_1.png"));
    MakeImage(root / "plain" / "IMG_0001.bmp");  // written again: done already
    ::usleep(800000);
    EXPECT_EQ(watch.Stop(), "0\n");
    EXPECT_EQ(NamesIn(root / "named"), (std::set<std::string>{"IMG_0001.png", "IMG_0001_1.png"}));
    const std::string log = watch.Read("log.txt");
    EXPECT_NE(log.find("plain/IMG_0001.bmp -> 既存のファイルがあるためスキップしました"), std::string::npos) << log;
}

// Nothing that arrives is lost: a picture written while the sources are still being listed (the
// list comes from a pipe that is slow to close), pictures beyond what the system's event queue
// holds (17,000 files written while the watch was stopped), a file of a folder moved in while it
// is still open for writing (converted whole once closed). A folder moved out of a tree is no
// longer watched, so its later files are no failure.
TEST(Cli, WatchLosesNothing)
{
    if (std::system("command -v timeout >/dev/null 2>&1 && command -v mkfifo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no timeout or mkfifo";
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "in" / "sub");
    std::filesystem::create_directories(root / "outside");
    ASSERT_EQ(::mkfifo((root / "list").c_str(), 0600), 0);
    CWatchRun watch(root, "-r -f png -o out in --files-from list", false);
    // The program is listing: it waits for its list. A picture arrives meanwhile.
    ::usleep(700000);
    MakeImage(root / "in" / "early.bmp");
    {
        std::ofstream list(root / "list");
    }
    ASSERT_TRUE(watch.Said("for new pictures"));
    ASSERT_TRUE(watch.WaitFor(root / "out" / "early.png"));

    // Events beyond the queue's length, and a picture among the last of them.
    watch.Signal("STOP");
    for (int i = 0; i < 17000; ++i)
        std::ofstream(root / "in" / ("n" + std::to_string(i) + ".txt"));
    MakeImage(root / "in" / "late.bmp");
    watch.Signal("CONT");
    EXPECT_TRUE(watch.WaitFor(root / "out" / "late.png", 200));

    // A folder moved in with a file still being written: converted only once whole.
    const auto bytes = ReadAllBytes((root / "in" / "late.bmp").string());
    std::filesystem::create_directories(root / "outside" / "copy");
    {
        std::ofstream half(root / "outside" / "copy" / "big.bmp", std::ios::binary);
        half.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
        half.flush();
        std::filesystem::rename(root / "outside" / "copy", root / "in" / "copy");
        ::usleep(1000000);
        EXPECT_FALSE(Exists(root / "out" / "copy" / "big.png"));
        half.write(reinterpret_cast<const char*>(bytes.data() + bytes.size() / 2),
                   static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    }
    ASSERT_TRUE(watch.WaitFor(root / "out" / "copy" / "big.png"));
    CDib big;
    ASSERT_TRUE(big.LoadFile((root / "out" / "copy" / "big.png").c_str()));
    EXPECT_EQ(big.GetWidth(), 8);

    // A folder moved out, then written to: not the watch's any more.
    std::filesystem::rename(root / "in" / "sub", root / "outside" / "sub");
    ::usleep(300000);
    MakeImage(root / "outside" / "sub" / "gone.bmp");
    MakeImage(root / "in" / "last.bmp");
    ASSERT_TRUE(watch.WaitFor(root / "out" / "last.png"));
    EXPECT_EQ(watch.Stop(), "0\n") << watch.Read("err.txt");
    EXPECT_FALSE(Exists(root / "out" / "sub" / "gone.png"));
    const std::string log = watch.Read("log.txt");
    EXPECT_EQ(log.find("gone.bmp"), std::string::npos) << log;
    EXPECT_EQ(log.find("copy/big.bmp", log.find("copy/big.bmp") + 1), std::string::npos) << log;
}

// --watch: what the folder holds is converted, then each picture written into it, slowly or by
// a rename, exactly once and only when whole; SIGTERM ends the watch after the files in hand,
// with status 0.
TEST(Cli, WatchedFolder)
{
    if (std::system("command -v timeout >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no timeout";
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "in");
    MakeImage(root / "in" / "first.bmp", 24, 40, 30);
    MakeImage(root / "whole.bmp", 24, 64, 48);
    const std::string start = "cd '" + root.string() + "' && export XDG_CONFIG_HOME='" + root.string() +
                              "/.config' && { timeout 60 '" ORRISVANTHEL_BATCH
                              "' --watch -f png -o out in > log.txt 2> err.txt; echo \\$? > status.txt; } &";
    ASSERT_EQ(std::system(("bash -c \"" + start + "\"").c_str()), 0);
    const auto waitFor = [&](const std::filesystem::path& p) {
        for (int i = 0; i < 100 && !Exists(p); ++i)
            ::usleep(50000);
        return Exists(p);
    };
    ASSERT_TRUE(waitFor(root / "out" / "first.png"));
    // The watch is set up once the program says so.
    for (int i = 0; i < 200; ++i) {
        const auto said = ReadAllBytes((root / "err.txt").string());
        if (std::string(said.begin(), said.end()).find("watching 1 folder") != std::string::npos)
            break;
        ::usleep(50000);
    }
    // Written in two halves a second apart: never read half-way.
    const auto bytes = ReadAllBytes((root / "whole.bmp").string());
    {
        std::ofstream slow(root / "in" / "slow.bmp", std::ios::binary);
        slow.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
        slow.flush();
        ::usleep(1000000);
        slow.write(reinterpret_cast<const char*>(bytes.data() + bytes.size() / 2),
                   static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    }
    // Written under another name outside, then moved in.
    WriteAllBytes((root / "staging.bmp").string(), bytes);
    std::filesystem::rename(root / "staging.bmp", root / "in" / "moved.bmp");
    ASSERT_TRUE(waitFor(root / "out" / "slow.png"));
    ASSERT_TRUE(waitFor(root / "out" / "moved.png"));
    // The program alone, not the shell or timeout around it.
    ASSERT_EQ(std::system("pkill -TERM -f '^" ORRISVANTHEL_BATCH " --watch -f png -o out in' ; true"), 0);
    ASSERT_TRUE(waitFor(root / "status.txt"));
    ::usleep(100000);
    const auto status = ReadAllBytes((root / "status.txt").string());
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
    std::set<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(root / "out"))
        made.insert(e.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"first.png", "slow.png", "moved.png"}));
    CDib slow;
    ASSERT_TRUE(slow.LoadFile((root / "out" / "slow.png").c_str()));
    EXPECT_EQ(slow.GetWidth(), 64);
    EXPECT_EQ(slow.GetHeight(), 48);
    const auto log = ReadAllBytes((root / "log.txt").string());
    const std::string text(log.begin(), log.end());
    for (const char* line : {"in/slow.bmp -> slow.png\n", "in/moved.bmp -> moved.png\n"}) {
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    }
}
