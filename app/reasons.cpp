#include "app/reasons.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The program's own words for each reason and warning, by its identity.
struct CJapaneseText {
    CReasonText english;
    const char* japanese;
};

constexpr CJapaneseText kJapanese[] = {
    {"2-bit PNG files are read by the picture service",
     "この形式の画像には対応していません"},
    {"CMYK JPEG files are not read here",
     "このCMYK画像は読めません"},
    {"GIF pictures are at most 65535 pixels on a side",
     "GIFの画像は一辺65535ピクセルまでです"},
    {"PNG files with alpha are read by the picture service",
     "この形式の画像には対応していません"},
    {"WebP pictures are at most 16383 pixels on a side",
     "WebPの画像は一辺16383ピクセルまでです"},
    {"WebP pictures are at most 16383 pixels on a side (this one is {1} x {2})",
     "WebPの画像は一辺16383ピクセルまでです"},
    {"a BMP of 64-bit pixels, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a HEIF picture this program cannot decode",
     "この形式の画像には対応していません"},
    {"a TIFF in CIELab colours, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF in YCbCr colours, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF of inks other than CMYK, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF of LogLuv light values, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF that is a transparency mask, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF of floating-point samples, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF of signed samples, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a TIFF of {1}-bit samples of kind {2}, which this program cannot read",
     "このプログラムでは読めない種類の画像です"},
    {"a symbolic link stands where the folder would be",
     "シンボリックリンクには書き込みません"},
    {"an image sequence without a still picture whose first frame cannot be found",
     "静止画のない画像シーケンスで、最初のフレームが見つかりません"},
    {"another program holds the file",
     "ほかのプログラムがファイルを使っています"},
    {"cannot open the file",
     "ファイルを開けません"},
    {"cannot reach {1}: the smallest is {2} at quality {3}",
     "画質を10まで下げても指定のサイズに収まりません"},
    {"cannot read the file (larger than 1 GiB, or a read failed)",
     "ファイルを読めません（1GiBより大きいか、読み込みに失敗しました）"},
    {"it is a folder",
     "フォルダです"},
    {"no AV1 encoder is installed for libheif",
     "AVIFを書き出すエンコーダーがありません"},
    {"not a BMP file this reader takes",
     "画像ファイルではないか、対応していない形式です"},
    {"not a JPEG file",
     "画像ファイルではないか、対応していない形式です"},
    {"not a PNG file",
     "画像ファイルではないか、対応していない形式です"},
    {"not a regular file",
     "通常のファイルではありません"},
    {"not a picture this program reads",
     "画像ファイルではないか、対応していない形式です"},
    {"not enough memory for the picture",
     "メモリが足りません"},
    {"not enough memory for the picture's transparency",
     "メモリが足りません"},
    {"only the first of {1} pages was converted",
     "{1}ページのうち最初のページだけを変換しました"},
    {"only the first {1} of {2} pages were converted (page {3}: {4})",
     "{2}ページのうち最初の{1}ページだけを変換しました（{3}ページ目を読めませんでした）"},
    {"the APNG animation is damaged",
     "ファイルが壊れています"},
    {"the APNG animation's frame is damaged",
     "ファイルが壊れています"},
    {"the AV1 encoder failed: {1}",
     "AV1エンコーダーが失敗しました（{1}）"},
    {"the EXIF block ({1} KB) is larger than the output holds; {2} left out",
     "EXIFが出力に入りきらないため、大きな項目を除きました"},
    {"the GIF file ends early",
     "ファイルが途中で終わっています"},
    {"the GIF file holds no picture",
     "GIFファイルに画像がありません"},
    {"the GIF file's colour table is cut short",
     "ファイルが壊れています"},
    {"the GIF file's screen is damaged",
     "ファイルが壊れています"},
    {"the HEIF file is damaged",
     "ファイルが壊れています"},
    {"the JPEG XL encoder failed",
     "JPEG XLエンコーダーが失敗しました"},
    {"the JPEG XL file holds no picture",
     "JPEG XLファイルに画像がありません"},
    {"the JPEG XL file is damaged",
     "ファイルが壊れています"},
    {"the JPEG XL file's metadata is too large",
     "メタデータが大きすぎます"},
    {"the JPEG file cannot be recompressed as JPEG XL",
     "このJPEGはJPEG XLに再圧縮できません"},
    {"the TIFF has no page {1}",
     "TIFFにそのページがありません"},
    {"the TIFF mode is not one this program writes",
     "このTIFFの形式では書き出せません"},
    {"the WebP animation is damaged",
     "ファイルが壊れています"},
    {"the WebP animation's first frame is damaged",
     "ファイルが壊れています"},
    {"the WebP encoder failed",
     "WebPエンコーダーが失敗しました"},
    {"the WebP encoder failed: {1}",
     "WebPエンコーダーが失敗しました（{1}）"},
    {"the WebP file is damaged",
     "ファイルが壊れています"},
    {"the WebP frames could not be put together",
     "WebPのフレームをまとめられませんでした"},
    {"the WebP library does not match the one the program was built with",
     "WebPライブラリがプログラムの作成時のものと合いません"},
    {"the WebP picture's data is damaged",
     "ファイルが壊れています"},
    {"the XMP packet is damaged, so it was left out: its location could not be removed",
     "XMPが壊れているため、出力には入れませんでした"},
    {"the XMP packet is larger than a JPEG segment and cannot be split; it was left out",
     "XMPが大きすぎるため、出力には入れませんでした"},
    {"the animation ends early; only its first {1} frames were kept",
     "アニメーションが途中で終わっています。最初の{1}フレームだけを残しました"},
    {"the animation has no frame",
     "アニメーションにフレームがありません"},
    {"the animation is too large",
     "画像が大きすぎます"},
    {"the animation is too large ({1} frames of {2} x {3})",
     "画像が大きすぎます"},
    {"the animation's canvas is too large ({1} x {2})",
     "画像が大きすぎます"},
    {"the camera's maker notes could not be kept valid where they moved and were left out",
     "カメラ固有の情報（メーカーノート）を正しく移せないため、除きました"},
    {"the camera's maker notes cannot be kept in a TIFF page and were left out",
     "カメラ固有の情報（メーカーノート）はTIFFに残せないため、除きました"},
    {"the colour profile could not be stored",
     "メタデータを書き込めませんでした"},
    {"the colour profile is damaged; the picture is taken as sRGB",
     "カラープロファイルが壊れているため、sRGBとして扱いました"},
    {"the file could not be read whole (larger than 1 GiB, or a read failed)",
     "ファイルを最後まで読めません（1GiBより大きいか、読み込みに失敗しました）"},
    {"the file could not be written",
     "ファイルを書き込めませんでした"},
    {"the file ends early",
     "ファイルが途中で終わっています"},
    {"the file ends early or its strips are damaged",
     "ファイルが途中で終わっています"},
    {"the file ends early; the missing rows are grey",
     "ファイルが途中で終わっています。足りない部分は灰色です"},
    {"the file is an image sequence; only its first frame was converted",
     "画像シーケンスのため、最初のフレームだけを変換しました"},
    {"the file's CMYK profile cannot be used",
     "このCMYK画像は読めません"},
    {"the file's extended XMP is incomplete; only its standard part is kept",
     "拡張XMPが欠けているため、標準の部分だけを残しました"},
    {"the header declares {1} x {2} pixels, far more than the file holds",
     "ファイルが壊れています（{1}×{2}ピクセルと書かれていますが、データが足りません）"},
    {"the metadata could not be stored",
     "メタデータを書き込めませんでした"},
    {"the output kind is not one this program writes",
     "この変換の指定には対応していません"},
    {"the output name is longer than the file system takes",
     "ファイル名が長すぎます"},
    {"the output size is too large",
     "画像が大きすぎます"},
    {"the page declares {1} x {2} pixels, more than the file holds",
     "ファイルが壊れています（{1}×{2}ピクセルと書かれていますが、データが足りません）"},
    {"the picture cannot be brought to the output's colours",
     "この画像はこの形式に変換できません"},
    {"the picture cannot be made at that size",
     "この画像はこの大きさにできません"},
    {"the picture cannot be turned upright",
     "画像を回転できませんでした"},
    {"the picture cannot be written as AVIF",
     "この画像はAVIFで書き出せません"},
    {"the picture cannot be written as JPEG XL",
     "この画像はJPEG XLで書き出せません"},
    {"the picture cannot be written as WebP",
     "この画像はWebPで書き出せません"},
    {"the picture is damaged",
     "ファイルが壊れています"},
    {"the picture is damaged or ends early",
     "ファイルが途中で終わっています"},
    {"the picture is too large",
     "画像が大きすぎます"},
    {"the picture is too large ({1} x {2})",
     "画像が大きすぎます"},
    {"the picture is too large ({1})",
     "画像が大きすぎます"},
    {"the picture service is not installed",
     "画像読み込みモジュールがありません"},
    {"the picture's data is damaged; what could not be decoded is grey",
     "画像のデータが壊れています。読めなかった部分は灰色です"},
    {"the picture's data is damaged; what it puts outside the picture was left out",
     "画像のデータが壊れています。画像の外に書かれた部分は除きました"},
    {"the picture's frame lies outside its canvas",
     "画像の配置が壊れています"},
    {"the request is not one this program takes",
     "この変換の指定には対応していません"},
    {"this JPEG cannot be kept bit for bit in JPEG XL; its pixels were kept losslessly",
     "このJPEGは元のままJPEG XLに収められないため、画素を劣化なしで保存しました"},
    {"this TIFF layout is read by the picture service",
     "この形式の画像には対応していません"},
    {"the name template is empty",
     "ファイル名が空です"},
    {"a '}' in the name template closes no placeholder (write '}}' for a brace)",
     "「}」に対応する「{」がありません（括弧そのものは {{ と }}）"},
    {"a placeholder of the name template is not closed",
     "「{」が閉じていません"},
    {"{date:} needs a format, as in {date:%Y-%m-%d}",
     "{date:} に書式がありません"},
    {"the name template is an absolute path; names are made inside the destination",
     "ファイル名は変換先フォルダの中に作ります（/ で始められません）"},
    {"the name template leaves the destination ('..')",
     "変換先フォルダの外を指しています（..）"},
    {"the name template ends in a folder; it needs a file name after the last '/'",
     "最後の / の後にファイル名がありません"},
    {"the name template makes no file name after the last '/' for this file",
     "最後の / の後にファイル名がありません"},
    {"{{1}} takes no format",
     "この置き換え文字には書式を付けられません"},
    {"{{1}:{2}}: the width is a number from 1 to {3}, as in {{1}:04}",
     "{n:} の桁数は1から12です"},
    {"{date:{1}} makes a name longer than the {2} bytes a file system takes",
     "{date:} の書式で作る名前が長すぎます（{2}バイトまで）"},
    {"unknown placeholder {{1}} in the name template (use {name}, {ext}, {folder}, {n}, {page}, {w}, {h} or {date})",
     "使えない置き換え文字があります（{name} {ext} {folder} {n} {w} {h} {date}）"},
    {"the name template makes a folder '{1}', which would leave the destination",
     "変換先フォルダの外を指しています（..）"},
    {"its parent folder does not exist",
     "親フォルダがありません"},
    {"something other than a folder has that name",
     "同じ名前のファイルがあります"},
    {"a part of the path is not a folder",
     "パスの途中にフォルダではないものがあります"},
    {"every free name is longer than the file system takes",
     "ファイル名が長すぎます"},
    {"the source's dates could not be read, so the output is dated now",
     "元のファイルの日時を読めなかったため、出力の日時は今になります"},
    {"the source's dates could not be given to the output ({1})",
     "元のファイルの日時を出力に付けられませんでした（{1}）"},
};

// The system's reasons, by errno; a reason given only as text is known by the system's own text
// for it.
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

// The Japanese text of each identity, by its number; null for one without.
const std::vector<const char*>& JapaneseById()
{
    static const std::vector<const char*> texts = [] {
        std::vector<const char*> v(std::size(kReasonTexts), nullptr);
        for (const CJapaneseText& t : kJapanese)
            v[static_cast<size_t>(t.english.id)] = t.japanese;
        return v;
    }();
    return texts;
}

const char* ByError(const std::string& english, int error)
{
    for (const CErrnoWords& e : kErrors)
        if (e.error == error || english == std::strerror(e.error))
            return e.japanese;
    return nullptr;
}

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

}  // namespace

bool HasJapanese(int id)
{
    return id >= 0 && static_cast<size_t>(id) < JapaneseById().size() && JapaneseById()[static_cast<size_t>(id)];
}

std::string JapaneseText(const CReason& reason, FailureKind kind)
{
    if (HasJapanese(reason.Id()))
        return FillReason(JapaneseById()[static_cast<size_t>(reason.Id())], reason.Args());
    // Words from outside the program: the system's by their errno, else the kind of failure,
    // or, for a warning, the words themselves.
    const std::string words = reason.English();
    if (const char* known = ByError(words, 0))
        return known;
    if (kind == FailureKind::System)
        return "システムのエラーです（" + words + "）";
    return kind == FailureKind::None ? words : ByKind(kind);
}

std::string JapaneseSystemReason(const std::string& english, int error)
{
    const char* known = ByError(english, error);
    return known ? known : "システムのエラーです（" + english + "）";
}

std::string JapaneseFailure(const CFailure& failure, const std::string& output)
{
    const char* byError = failure.kind == FailureKind::System ? ByError(failure.why, failure.error) : nullptr;
    // An unknown reason of the system's keeps its own words: they are all there is to go on.
    const std::string why = byError                                ? std::string(byError)
                            : failure.reason.Known()              ? JapaneseText(failure.reason, failure.kind)
                            : failure.kind == FailureKind::System ? "システムのエラーです（" + failure.why + "）"
                                                                  : ByKind(failure.kind);
    switch (failure.stage) {
    case FailureStage::Read: return "ファイルを読めません：" + why;
    case FailureStage::Convert: return "変換できません：" + why;
    case FailureStage::Write: return "書き込めません：" + why + (output.empty() ? "" : "（" + output + "）");
    }
    return why;
}

std::string JapaneseReport(const CFileReport& report)
{
    if (report.failure.kind != FailureKind::None)
        return JapaneseFailure(report.failure, report.output);
    // Several warnings come in one line, each in its order.
    std::string said;
    for (const CReason& warning : report.warnings)
        said += (said.empty() ? "" : "／") + JapaneseText(warning, FailureKind::None);
    return "注意：" + said;
}
