#include "app/reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The program's own words, by a phrase each holds, first match first.
struct CReasonWords {
    const char* english;
    const char* japanese;
};

constexpr CReasonWords kReasons[] = {
    {"an image sequence without a still picture", "静止画のない画像シーケンスで、最初のフレームが見つかりません"},
    {"which this program cannot read", "このプログラムでは読めない種類の画像です"},
    {"the TIFF has no page", "TIFFにそのページがありません"},
    {"ends early", "ファイルが途中で終わっています"},
    {"cannot reach", "画質を10まで下げても指定のサイズに収まりません"},
    {"not enough memory", "メモリが足りません"},
    {"at most 16383 pixels", "WebPの画像は一辺16383ピクセルまでです"},
    {"too large", "画像が大きすぎます"},
    {"it is a folder", "フォルダです"},
    {"not a regular file", "通常のファイルではありません"},
    {"longer than the file system takes", "ファイル名が長すぎます"},
    {"its parent folder does not exist", "親フォルダがありません"},
    {"something other than a folder has that name", "同じ名前のファイルがあります"},
    {"a part of the path is not a folder", "パスの途中にフォルダではないものがあります"},
    {"symbolic link", "シンボリックリンクには書き込みません"},
    {"cannot be turned upright", "画像を回転できませんでした"},
    {"no AV1 encoder", "AVIFを書き出すエンコーダーがありません"},
    {"picture service is not installed", "画像読み込みモジュールがありません"},
    {"CMYK", "このCMYK画像は読めません"},
    {"outside its canvas", "画像の配置が壊れています"},
    {"could not be stored", "メタデータを書き込めませんでした"},
    {"could not be compressed", "画像を圧縮できませんでした"},
    {"TIFF mode", "このTIFFの形式では書き出せません"},
    {"not one this program", "この変換の指定には対応していません"},
    {"output's colours", "この画像はこの形式に変換できません"},
    {"at that size", "この画像はこの大きさにできません"},
    {"cannot decode", "この形式の画像には対応していません"},
    {"read by the picture service", "この形式の画像には対応していません"},
    {"name template is empty", "ファイル名が空です"},
    {"closes no placeholder", "「}」に対応する「{」がありません（括弧そのものは {{ と }}）"},
    {"placeholder of the name template is not closed", "「{」が閉じていません"},
    {"unknown placeholder", "使えない置き換え文字があります（{name} {ext} {folder} {n} {w} {h} {date}）"},
    {"takes no format", "この置き換え文字には書式を付けられません"},
    {"the width is a number", "{n:} の桁数は1から12です"},
    {"needs a format", "{date:} に書式がありません"},
    {"absolute path", "ファイル名は変換先フォルダの中に作ります（/ で始められません）"},
    {"leave the destination", "変換先フォルダの外を指しています（..）"},
    {"leaves the destination", "変換先フォルダの外を指しています（..）"},
    {"ends in a folder", "最後の / の後にファイル名がありません"},
    {"no file name after", "最後の / の後にファイル名がありません"},
    {"damaged", "ファイルが壊れています"},
    {"not a ", "画像ファイルではないか、対応していない形式です"},
};

// The system's reasons, by errno; a reason given only as text is matched by the system's own
// text for it.
struct CErrnoWords {
    int error;
    const char* japanese;
};

constexpr CErrnoWords kErrors[] = {
    {ENOENT, "ファイルがありません"},
    {EACCES, "アクセスが許可されていません"},
    {EPERM, "アクセスが許可されていません"},
    {ENOSPC, "ディスクの空きが足りません"},
    {EDQUOT, "ディスクの使用量の上限を超えました"},
    {EROFS, "書き込みのできない場所です"},
    {EISDIR, "フォルダです"},
    {ENOTDIR, "パスの途中にフォルダではないものがあります"},
    {ENAMETOOLONG, "名前が長すぎます"},
    {EFBIG, "ファイルが大きすぎます"},
    {EEXIST, "同じ名前のファイルがあります"},
    {ELOOP, "シンボリックリンクをたどれません"},
    {EMFILE, "開いているファイルが多すぎます"},
    {EIO, "ディスクの読み書きに失敗しました"},
};

// The warnings, by the words they start with.
constexpr CReasonWords kWarnings[] = {
    {"cannot be kept bit for bit in JPEG XL", "このJPEGは元のままJPEG XLに収められないため、画素を劣化なしで保存しました"},
    {"the file ends early", "ファイルが途中で終わっています。足りない部分は灰色です"},
    {"the picture's data is damaged; what could not", "画像のデータが壊れています。読めなかった部分は灰色です"},
    {"the picture's data is damaged; what it puts outside", "画像のデータが壊れています。画像の外に書かれた部分は除きました"},
    {"the colour profile is damaged", "カラープロファイルが壊れているため、sRGBとして扱いました"},
    {"the XMP packet is larger", "XMPが大きすぎるため、出力には入れませんでした"},
    {"the XMP packet is damaged", "XMPが壊れているため、出力には入れませんでした"},
    {"the file's extended XMP is incomplete", "拡張XMPが欠けているため、標準の部分だけを残しました"},
    {"the EXIF block", "EXIFが出力に入りきらないため、大きな項目を除きました"},
    {"maker notes cannot be kept in a TIFF", "カメラ固有の情報（メーカーノート）はTIFFに残せないため、除きました"},
    {"only its first frame was converted", "画像シーケンスのため、最初のフレームだけを変換しました"},
};

const char* ByKind(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Unsupported: return "対応していない形式のファイルです";
    case FailureKind::Damaged: return "ファイルが壊れています";
    case FailureKind::Refused: return "この画像は変換できません";
    case FailureKind::System: return "システムのエラーです";
    case FailureKind::None: break;
    }
    return "変換できませんでした";
}

const char* FromTable(const std::string& english, int error)
{
    for (const CErrnoWords& e : kErrors)
        if (e.error == error || english == std::strerror(e.error))
            return e.japanese;
    for (const CReasonWords& r : kReasons)
        if (english.find(r.english) != std::string::npos)
            return r.japanese;
    return nullptr;
}

}  // namespace

std::string JapaneseReason(const std::string& english, int error)
{
    const char* known = FromTable(english, error);
    return known ? known : "システムのエラーです（" + english + "）";
}

std::string JapaneseFailure(const CFailure& failure, const std::string& output)
{
    const char* known = FromTable(failure.why, failure.error);
    // An unknown reason of the system's keeps its own words: they are all there is to go on.
    std::string why = known                                   ? known
                      : failure.kind == FailureKind::System   ? "システムのエラーです（" + failure.why + "）"
                                                              : ByKind(failure.kind);
    switch (failure.stage) {
    case FailureStage::Read: return "ファイルを読めません：" + why;
    case FailureStage::Convert: return "変換できません：" + why;
    case FailureStage::Write: return "書き込めません：" + why + (output.empty() ? "" : "（" + output + "）");
    }
    return why;
}

namespace {

// Warnings that carry counts: the pages left out of a source of several ("only the first of 3
// pages was converted", "only the first 2 of 5 pages were converted (page 3: ...)") and the
// frames of an animation cut short.
void FindCountedWarnings(const std::string& warning, std::vector<std::pair<size_t, std::string>>& found)
{
    if (const size_t at = warning.find("the animation ends early; only its first "); at != std::string::npos) {
        int frames = 0;
        if (std::sscanf(warning.c_str() + at, "the animation ends early; only its first %d frames", &frames) == 1)
            found.emplace_back(at, "アニメーションが途中で終わっています。最初の" + std::to_string(frames) +
                                       "フレームだけを残しました");
    }
    for (size_t at = warning.find("only the first "); at != std::string::npos;
         at = warning.find("only the first ", at + 1)) {
        int made = 0, pages = 0;
        if (std::sscanf(warning.c_str() + at, "only the first of %d pages", &pages) == 1)
            found.emplace_back(at, std::to_string(pages) + "ページのうち最初のページだけを変換しました");
        else if (std::sscanf(warning.c_str() + at, "only the first %d of %d pages", &made, &pages) == 2)
            found.emplace_back(at, std::to_string(pages) + "ページのうち最初の" + std::to_string(made) +
                                       "ページだけを変換しました（" + std::to_string(made + 1) +
                                       "ページ目を読めませんでした）");
    }
}

}  // namespace

std::string JapaneseReport(const CFileReport& report)
{
    if (report.failure.kind != FailureKind::None)
        return JapaneseFailure(report.failure, report.output);
    // Several warnings come in one line; each the table knows is said in its order there.
    std::vector<std::pair<size_t, std::string>> found;
    for (const CReasonWords& w : kWarnings)
        if (const size_t at = report.warning.find(w.english); at != std::string::npos)
            found.emplace_back(at, w.japanese);
    FindCountedWarnings(report.warning, found);
    if (found.empty())
        return "注意：" + report.warning;
    std::sort(found.begin(), found.end());
    std::string said;
    for (const auto& [at, japanese] : found)
        said += (said.empty() ? "" : "／") + japanese;
    return "注意：" + said;
}
