#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/settings.h"
#include "io/settings_file.h"
#include "test_util.h"

namespace {

// The raw bytes are returned unchanged, so a comparison also catches a stray carriage return or a
// lost final newline.
std::string Text(const std::string& path)
{
    const auto bytes = ReadAllBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Binary mode keeps \r\n and \n as given. The stream is a temporary that closes at the end of the
// statement, so the text is on disk before the next read.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(Profile, ReadsAndWritesLikeAnIniFile)
{
    TempDir dir;
    const std::string path = dir.File("p.ini");
    // Made while the file is still missing, yet later reads see what WriteText puts there: a
    // profile that is not held goes back to the file.
    CSettingsFile p(path);
    EXPECT_EQ(p.GetInt("A", "k", 7), 7);  // no file
    EXPECT_EQ(p.GetString("A", "k", "def"), "def");

    // The text mixes lower and upper case names, spaces round the equals sign, one \r\n line, a
    // comment and a blank line, so that both parsing and rewriting are exercised.
    WriteText(path,
              "; comment\n[formtab]\nDesFormat = 3\r\nother=x\n\n[OPTITAB]\nEXTCOLOR=16711680\nNEG=-12\n"
              "JUNK=12abc\nWORD=abc\nQUOTED=\"a b\"\n");
    EXPECT_EQ(p.GetInt("FORMTAB", "DESFORMAT", 0), 3);
    EXPECT_EQ(p.GetInt("optitab", "extcolor", 0), 16711680);
    EXPECT_EQ(p.GetInt("OPTITAB", "NEG", 0), -12);
    // Parsing stops at the first non-digit, so 12abc gives 12. With no leading digits at all, as
    // in abc, the caller's default comes back.
    EXPECT_EQ(p.GetInt("OPTITAB", "JUNK", 0), 12);
    EXPECT_EQ(p.GetInt("OPTITAB", "WORD", 5), 5);
    EXPECT_EQ(p.GetString("OPTITAB", "QUOTED", ""), "a b");
    EXPECT_EQ(p.GetInt("FORMTAB", "EXTCOLOR", -1), -1);  // wrong section

    // The three writes take different routes: replace a key that exists, add a key to a section
    // that exists, and add a new section.
    ASSERT_TRUE(p.WriteInt("FORMTAB", "DESFORMAT", 4));
    ASSERT_TRUE(p.WriteInt("FORMTAB", "NEW", 9));
    ASSERT_TRUE(p.WriteString("FILETAB", "DESFOLDER", "/home/写真/"));
    // The replaced line keeps the file's own spelling DesFormat but loses its spaces, and the \r\n
    // line comes back with \n. NEW goes after the last key of its section, before the blank line,
    // and the new section goes at the end.
    EXPECT_EQ(Text(path),
              "; comment\n[formtab]\nDesFormat=4\nother=x\nNEW=9\n\n[OPTITAB]\nEXTCOLOR=16711680\n"
              "NEG=-12\nJUNK=12abc\nWORD=abc\nQUOTED=\"a b\"\n[FILETAB]\nDESFOLDER=/home/写真/\n");
    EXPECT_EQ(p.GetString("FILETAB", "DESFOLDER", ""), "/home/写真/");

    // Nothing can be created under /proc, even by root, so the write has to report failure.
    CSettingsFile readOnly("/proc/no/such/folder/x.ini");
    EXPECT_FALSE(readOnly.WriteInt("A", "B", 1));
}

TEST(Settings, TakenAsTheDialogTakesThem)
{
    TempDir dir;
    const std::string path = dir.File("Orrisvanthel.ini");
    CSettings defaults;
    // Loading a missing file leaves the defaults in place.
    defaults.Load(path);
    EXPECT_EQ(defaults.jpgQuality, 100);
    EXPECT_EQ(defaults.width, 200);
    EXPECT_FALSE(defaults.changeSize);
    EXPECT_EQ(defaults.desFolder, "");

    struct Case {
        const char* text;
        int quality, width, height;
        bool changeSize;
    };
    // Quality is held to 25..100. Sizes are cut to 16 bits and then held to 1..12000: 65736 -
    // 65536 = 200, 0 becomes 1, and -1 becomes 65535 and then 12000. CHANGESIZE counts as on for 5
    // as well as 1.
    const Case cases[] = {
        {"[FORMTAB]\nDESJPGQUALITY=10\n", 25, 200, 200, false},
        {"[FORMTAB]\nDESJPGQUALITY=150\n", 100, 200, 200, false},
        {"[OPTITAB]\nDESWIDTH=65736\nDESHEIGHT=0\nCHANGESIZE=5\n", 100, 200, 1, true},
        {"[OPTITAB]\nDESWIDTH=20000\nDESHEIGHT=-1\n", 100, 12000, 12000, false},
    };
    for (const auto& c : cases) {
        WriteText(path, c.text);
        CSettings s;
        s.Load(path);
        EXPECT_EQ(s.jpgQuality, c.quality) << c.text;
        EXPECT_EQ(s.width, c.width) << c.text;
        EXPECT_EQ(s.height, c.height) << c.text;
        EXPECT_EQ(s.changeSize, c.changeSize) << c.text;
    }

    // Written back: all eleven, CHANGESIZE as 1, a UTF-8 folder unchanged.
    WriteText(path, "[OPTITAB]\nCHANGESIZE=5\n");
    CSettings s;
    s.Load(path);
    s.desFolder = "/home/ユーザー/出力/";
    // The colour is stored in decimal: 0x00FF8040 is 16711680 + 32768 + 64 = 16744512, the text
    // looked for below.
    s.extColor = 0x00FF8040;
    ASSERT_TRUE(s.Save(path));
    const std::string text = Text(path);
    EXPECT_NE(text.find("CHANGESIZE=1\n"), std::string::npos);
    for (const char* key : {"DESFOLDER=", "DESJPGQUALITY=100", "DESWIDTH=200", "DESHEIGHT=200", "DESFORMAT=0",
                            "DESNCOLOR=0", "DESTIFFORMAT=0", "CHGSZMODE=0", "CHGSZEXT=0", "EXTCOLOR=16744512"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // A fresh object, so the values compared can come only from the file and not from s.
    CSettings again;
    again.Load(path);
    EXPECT_EQ(again.desFolder, "/home/ユーザー/出力/");
    EXPECT_EQ(again.extColor, 0x00FF8040u);
    EXPECT_TRUE(again.changeSize);
}

// A file written before pictures were turned upright by default holds AUTOORIENT=0 as the old
// default, not as a choice: it is read as on. A file of this version keeps the choice.
TEST(Settings, AnOldFileTakesTheNewDefaults)
{
    TempDir dir;
    const std::string path = dir.File("Orrisvanthel.ini");
    CSettings fresh;
    EXPECT_TRUE(fresh.autoOrient);
    struct Case {
        const char* text;
        bool autoOrient;
    };
    // The first two texts have no VERSION, so AUTOORIENT reads as on whether it says 0 or 1. With
    // VERSION=2 the stored value decides.
    const Case cases[] = {
        {"[FORMTAB]\nDESFORMAT=1\n[OPTITAB]\nAUTOORIENT=0\n", true},
        {"[OPTITAB]\nAUTOORIENT=1\n", true},
        {"[OPTITAB]\nAUTOORIENT=0\n[ORRISVANTHEL]\nVERSION=2\n", false},
        {"[OPTITAB]\nAUTOORIENT=1\n[ORRISVANTHEL]\nVERSION=2\n", true},
    };
    for (const auto& c : cases) {
        WriteText(path, c.text);
        CSettings s;
        s.Load(path);
        EXPECT_EQ(s.autoOrient, c.autoOrient) << c.text;
    }
    // Saved, an old file states its version, so the choice made since holds.
    WriteText(path, "[OPTITAB]\nAUTOORIENT=0\n");
    CSettings s;
    s.Load(path);
    // Set after Load, because loading this unversioned file turns the option on.
    s.autoOrient = false;
    ASSERT_TRUE(s.Save(path));
    EXPECT_NE(Text(path).find("[ORRISVANTHEL]\nVERSION=2\n"), std::string::npos);
    CSettings again;
    again.Load(path);
    EXPECT_FALSE(again.autoOrient);
}

// JPEG XL's lossless flag once shared WebP's key: a file without JPEG XL's own takes WebP's, and
// once both are written each holds its own. --lossless sets both, --no-lossless clears both.
TEST(Settings, JxlLosslessHasItsOwnKey)
{
    TempDir dir;
    const std::string path = dir.File("Orrisvanthel.ini");
    struct Case {
        const char* text;
        int webp, jxl;
    };
    const Case cases[] = {
        {"[FORMTAB]\nDESFORMAT=7\nWEBPLOSSLESS=1\n", 1, 1},
        {"[FORMTAB]\nWEBPLOSSLESS=0\n", 0, 0},
        {"[FORMTAB]\nWEBPLOSSLESS=1\nJXLLOSSLESS=0\n", 1, 0},
        {"[FORMTAB]\nWEBPLOSSLESS=0\nJXLLOSSLESS=1\n", 0, 1},
    };
    for (const auto& c : cases) {
        WriteText(path, c.text);
        CSettings s;
        s.Load(path);
        EXPECT_EQ(s.formatValues.Get("WEBPLOSSLESS"), c.webp) << c.text;
        EXPECT_EQ(s.formatValues.Get("JXLLOSSLESS"), c.jxl) << c.text;
        ASSERT_TRUE(s.Save(path));
        CSettings again;
        again.Load(path);
        EXPECT_EQ(again.formatValues, s.formatValues) << c.text;
    }
}

// Held, a profile reads its file once: every key comes from that one reading, however the file
// changes after it (a large file read key by key took seconds).
TEST(Profile, HeldReadsTheFileOnce)
{
    TempDir dir;
    const std::string path = dir.File("p.ini");
    const std::string first = "[A]\nX=1\nY=2\n";
    WriteAllBytes(path, std::vector<uint8_t>(first.begin(), first.end()));
    const CSettingsFile held(path);
    // Hold comes before the first read and before the file changes, so the values kept are those
    // of the first text.
    held.Hold();
    EXPECT_EQ(held.GetInt("A", "X", 0), 1);
    const std::string second = "[A]\nX=5\nY=6\n";
    WriteAllBytes(path, std::vector<uint8_t>(second.begin(), second.end()));
    // Y was not asked for before the rewrite, so 2 shows that the whole file was kept and not just
    // the key already read.
    EXPECT_EQ(held.GetInt("A", "Y", 0), 2);
    // A new profile that is not held gives 6, which proves that the rewrite did reach the disk.
    EXPECT_EQ(CSettingsFile(path).GetInt("A", "Y", 0), 6);
}

// A settings file that is a symbolic link is written through only to a file of settings: the file
// it names is replaced, the link kept. A link to any other file (a shell's start-up file) is
// refused and that file is left byte for byte as it was.
TEST(Settings, ALinkIsWrittenThroughOnlyToSettings)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* target;  // the linked file's text; nullptr: the link dangles
        bool saved;
    } cases[] = {
        {"shell start-up file", "export PATH=$HOME/bin:$PATH\nalias ll='ls -l'\n", false},
        {"ini of another program", "[Desktop Entry]\nName=x\n", false},
        {"settings kept elsewhere", "; mine\n[FORMTAB]\nDESFORMAT=3\n", true},
        {"empty file", "", true},
        {"dangling link", nullptr, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string target = dir.File("target" + std::to_string(i));
        const std::string link = dir.File("Orrisvanthel" + std::to_string(i++) + ".ini");
        if (c.target)
            WriteText(target, c.target);
        std::filesystem::create_symlink(target, link);
        CSettings s;
        s.desFormat = 2;
        EXPECT_EQ(s.Save(link), c.saved) << c.name;
        if (!c.saved) {
            EXPECT_EQ(Text(target), c.target) << c.name;
            continue;
        }
        const std::string written = Text(c.target ? target : link);
        EXPECT_NE(written.find("DESFORMAT=2\n"), std::string::npos) << c.name << written;
        if (c.target) {
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.name;
            EXPECT_EQ(written.find("DESFORMAT=3"), std::string::npos) << c.name;
            EXPECT_EQ(written.rfind(std::string(c.target).substr(0, 6), 0), 0u) << c.name << ": its own lines stay";
        }
    }
}
