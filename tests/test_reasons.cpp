// Reasons in the window's language: each identity's own words with its arguments, the system's by
// errno or by its text, a plain word for each kind where only a library's words are known, and
// warnings said together.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "app/reasons.h"
#include "io/catalog.h"
#include "io/language.h"

// Every identity of the catalog has its English and its Japanese text; each English one fills its
// arguments in as they are given, and the same words told over a boundary come back as the same
// identity with the same arguments.
TEST(Reasons, EveryIdentityHasItsTexts)
{
    for (int id = 1; id < static_cast<int>(std::size(kReasonTexts)); ++id) {
        EXPECT_STRNE(kReasonTexts[id], "") << id;
        EXPECT_TRUE(HasJapanese(id)) << kReasonTexts[id];
    }
    const CReason sized{"the picture is too large ({1} x {2})", {"70000", "9"}};
    EXPECT_EQ(sized.English(), "the picture is too large (70000 x 9)");
    EXPECT_EQ(CReason::FromWords(sized.English()), sized);
    const CReason pages{"only the first {1} of {2} pages were converted (page {3}: {4})", {"2", "5", "3", "x (y)"}};
    EXPECT_EQ(pages.English(), "only the first 2 of 5 pages were converted (page 3: x (y))");
    EXPECT_EQ(CReason::FromWords(pages.English()), pages);
    EXPECT_EQ(CReason::FromWords("the file ends early"), CReason("the file ends early"));
    // Braces of the text itself stay, around an argument too.
    EXPECT_EQ(CReason({"{{1}} takes no format", {"w"}}).English(), "{w} takes no format");
    const CReason words = CReason::FromWords("Huffman table 0x07 was not defined");
    EXPECT_EQ(words.English(), "Huffman table 0x07 was not defined");
    EXPECT_FALSE(HasJapanese(words.Id()));
}

TEST(Reasons, FailuresInJapanese)
{
    const struct {
        CFailure failure;
        const char* output;
        const char* japanese;
    } cases[] = {
        {FailureOf(FailureStage::Read, FailureKind::Damaged, "the file ends early"), "",
         "ファイルを読めません：ファイルが途中で終わっています"},
        {SystemFailureOf(FailureStage::Read, ENOENT), "", "ファイルを読めません：ファイルがありません"},
        {FailureOf(FailureStage::Write, FailureKind::System, CReason::FromWords(std::strerror(ENOSPC))), "out/a.png",
         "書き込めません：ディスクの空きが足りません（out/a.png）"},
        {FailureOf(FailureStage::Read, FailureKind::Unsupported, "not a picture this program reads"), "",
         "ファイルを読めません：画像ファイルではないか、対応していない形式です"},
        {FailureOf(FailureStage::Read, FailureKind::Refused, {"the picture is too large ({1} x {2})", {"70000", "70000"}}),
         "", "ファイルを読めません：画像が大きすぎます（70000×70000）"},
        {FailureOf(FailureStage::Read, FailureKind::Damaged, CReason::FromWords("Huffman table 0x07 was not defined")),
         "", "ファイルを読めません：ファイルが壊れています"},
        {FailureOf(FailureStage::Convert, FailureKind::Refused, "the picture cannot be turned upright"), "",
         "変換できません：画像を回転できませんでした"},
        {FailureOf(FailureStage::Write, FailureKind::System, CReason::FromWords("Stale file handle")), "",
         "書き込めません：システムのエラーです（Stale file handle）"},
        {FailureOf(FailureStage::Read, FailureKind::Damaged,
                   {"the header declares {1} x {2} pixels, far more than the file holds", {"9000", "8000"}}),
         "", "ファイルを読めません：ファイルが壊れています（9000×8000ピクセルと書かれていますが、データが足りません）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JapaneseFailure(c.failure, c.output), c.japanese) << c.failure.why;
    EXPECT_EQ(JapaneseText("its parent folder does not exist"), "親フォルダがありません");
    EXPECT_EQ(JapaneseSystemReason(std::strerror(EACCES)), "アクセスが許可されていません");
    EXPECT_EQ(JapaneseSystemReason("Stale file handle", 116), "システムのエラーです（Stale file handle）");
}

TEST(Reasons, WarningsSaidTogether)
{
    const CFileReport report{{}, {}, {"the file ends early; the missing rows are grey", "the colour profile is damaged; the picture is taken as sRGB"}};
    EXPECT_EQ(ReportText(report),
              "warning: the file ends early; the missing rows are grey; the colour profile is damaged; the picture is "
              "taken as sRGB");
    EXPECT_EQ(JapaneseReport(report),
              "注意：ファイルが途中で終わっています。足りない部分は灰色です／カラープロファイルが壊れているため、sRGBとして扱いました");
    const struct {
        std::vector<CReason> warnings;
        const char* japanese;
    } cases[] = {
        {{"this JPEG cannot be kept bit for bit in JPEG XL; its pixels were kept losslessly"},
         "注意：このJPEGは元のままJPEG XLに収められないため、画素を劣化なしで保存しました"},
        {{{"only the first of {1} pages was converted", {"3"}}}, "注意：3ページのうち最初のページだけを変換しました"},
        {{"the file ends early; the missing rows are grey",
          {"only the first {1} of {2} pages were converted (page {3}: {4})", {"2", "5", "3", "the file ends early"}}},
         "注意：ファイルが途中で終わっています。足りない部分は灰色です／5ページのうち最初の2ページだけを変換しました"
         "（3ページ目を読めませんでした：the file ends early）"},
        {{"the file is an image sequence; only its first frame was converted"},
         "注意：画像シーケンスのため、最初のフレームだけを変換しました"},
        {{{"the animation ends early; only its first {1} frames were kept", {"120"}}},
         "注意：アニメーションが途中で終わっています。最初の120フレームだけを残しました"},
        // Words from outside the program are said as they came.
        {{CReason::FromWords("Unknown warning")}, "注意：Unknown warning"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JapaneseReport({{}, {}, c.warnings}), c.japanese);
    EXPECT_EQ(JapaneseReport({FailureOf(FailureStage::Read, FailureKind::Unsupported,
                                        "a TIFF of floating-point samples, which this program cannot read"),
                              {},
                              {}}),
              "ファイルを読めません：このプログラムでは読めない種類の画像です");
    // A failure wins over a warning.
    EXPECT_EQ(JapaneseReport({FailureOf(FailureStage::Read, FailureKind::Damaged, "the picture is damaged"), {},
                              {"the file is an image sequence; only its first frame was converted"}}),
              "ファイルを読めません：ファイルが壊れています");
}

// The first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set and not empty
// chooses; C, POSIX and none give the default.
TEST(Reasons, OneRulePicksTheLanguage)
{
    const struct {
        const char *language, *lcAll, *lcMessages, *lang;
        Language expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Language::Default},
        {nullptr, nullptr, nullptr, "C.UTF-8", Language::Default},
        {"", "", "", "POSIX", Language::Default},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, "de_DE@euro", Language::English},
        {"ja:en", nullptr, nullptr, "en_US.UTF-8", Language::Japanese},
        {"fr:ja", "ja_JP.UTF-8", nullptr, nullptr, Language::English},
        {"", "ja_JP.UTF-8", "en_US.UTF-8", "C", Language::Japanese},
        {nullptr, nullptr, "ja", "en_US.UTF-8", Language::Japanese},
        {nullptr, "C", "ja_JP.UTF-8", nullptr, Language::Default},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageOf(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

namespace {

// The placeholders a text holds, {1} to {9}, each once however often it stands there.
std::string Placeholders(const std::string& text)
{
    std::string found;
    for (char n = '1'; n <= '9'; ++n)
        if (text.find(std::string("{") + n + "}") != std::string::npos)
            found += n;
    return found;
}

}  // namespace

// The Japanese catalog holds a text for every identity and none that no identity has, each with
// the placeholders of its identity.
TEST(Reasons, TheCatalogMatchesTheIdentities)
{
    EXPECT_EQ(CatalogStrays(), "");
    for (size_t k = 0; k < kJapaneseCatalogSize; ++k)
        EXPECT_EQ(Placeholders(kJapaneseCatalog[k].text), Placeholders(kJapaneseCatalog[k].id)) << kJapaneseCatalog[k].id;
    EXPECT_EQ(TextIn(Language::Japanese, {"Destination folder: {1}", {"/tmp/out/"}}), "変換先フォルダ：/tmp/out/");
    EXPECT_EQ(TextIn(Language::English, {"Destination folder: {1}", {"/tmp/out/"}}), "Destination folder: /tmp/out/");
    EXPECT_EQ(TextIn(Language::Default, "the file ends early"), "the file ends early");
}
