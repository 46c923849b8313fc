// Reasons in the window's language: the program's own words, the system's by errno or by its
// text, a plain word for each kind the table does not know, and warnings said together.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/reasons.h"

TEST(Reasons, FailuresInJapanese)
{
    const struct {
        CFailure failure;
        const char* output;
        const char* japanese;
    } cases[] = {
        {{FailureStage::Read, FailureKind::Damaged, "the file ends early", 0,
          "Extent in iloc box references data outside of file bounds"},
         "", "ファイルを読めません：ファイルが途中で終わっています"},
        {{FailureStage::Read, FailureKind::System, std::strerror(ENOENT), ENOENT, {}}, "",
         "ファイルを読めません：ファイルがありません"},
        {{FailureStage::Write, FailureKind::System, std::strerror(ENOSPC), 0, {}}, "out/a.png",
         "書き込めません：ディスクの空きが足りません（out/a.png）"},
        {{FailureStage::Read, FailureKind::Unsupported, "not a picture this program reads", 0, {}}, "",
         "ファイルを読めません：画像ファイルではないか、対応していない形式です"},
        {{FailureStage::Read, FailureKind::Refused, "the picture is too large (70000 x 70000)", 0, {}}, "",
         "ファイルを読めません：画像が大きすぎます"},
        {{FailureStage::Read, FailureKind::Damaged, "Huffman table 0x07 was not defined", 0, {}}, "",
         "ファイルを読めません：ファイルが壊れています"},
        {{FailureStage::Convert, FailureKind::Refused, "the picture cannot be turned upright", 0, {}}, "",
         "変換できません：画像を回転できませんでした"},
        {{FailureStage::Write, FailureKind::System, "Stale file handle", 116, {}}, "",
         "書き込めません：システムのエラーです（Stale file handle）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JapaneseFailure(c.failure, c.output), c.japanese) << c.failure.why;
    EXPECT_EQ(JapaneseReason("its parent folder does not exist"), "親フォルダがありません");
    EXPECT_EQ(JapaneseReason(std::strerror(EACCES)), "アクセスが許可されていません");
}

TEST(Reasons, WarningsSaidTogether)
{
    const CFileReport report{{}, {}, "the file ends early; the missing rows are grey; the colour profile is damaged; "
                                     "the picture is taken as sRGB"};
    EXPECT_EQ(JapaneseReport(report),
              "注意：ファイルが途中で終わっています。足りない部分は灰色です／カラープロファイルが壊れているため、sRGBとして扱いました");
    EXPECT_EQ(JapaneseReport({{}, {}, "this JPEG cannot be kept bit for bit in JPEG XL; its pixels were kept losslessly"}),
              "注意：このJPEGは元のままJPEG XLに収められないため、画素を劣化なしで保存しました");
    EXPECT_EQ(JapaneseReport({{}, {}, "only the first of 3 pages was converted"}),
              "注意：3ページのうち最初のページだけを変換しました");
    EXPECT_EQ(JapaneseReport({{}, {}, "the file ends early; the missing rows are grey; only the first 2 of 5 pages were "
                                      "converted (page 3: the file ends early)"}),
              "注意：ファイルが途中で終わっています。足りない部分は灰色です／5ページのうち最初の2ページだけを変換しました"
              "（3ページ目を読めませんでした）");
    EXPECT_EQ(JapaneseReport({{}, {}, "the file is an image sequence; only its first frame was converted"}),
              "注意：画像シーケンスのため、最初のフレームだけを変換しました");
    EXPECT_EQ(JapaneseReport({{FailureStage::Read, FailureKind::Unsupported,
                               "a TIFF of floating-point samples, which this program cannot read", 0, {}},
                              {}, {}}),
              "ファイルを読めません：このプログラムでは読めない種類の画像です");
    EXPECT_EQ(JapaneseReport({{}, {}, "the animation ends early; only its first 120 frames were kept"}),
              "注意：アニメーションが途中で終わっています。最初の120フレームだけを残しました");
    // One the table does not know is said as it came.
    EXPECT_EQ(JapaneseReport({{}, {}, "Unknown warning"}), "注意：Unknown warning");
    // A failure wins over a warning.
    EXPECT_EQ(JapaneseReport({{FailureStage::Read, FailureKind::Damaged, "the picture is damaged", 0, "bad"}, {}, {}}),
              "ファイルを読めません：ファイルが壊れています");
}
