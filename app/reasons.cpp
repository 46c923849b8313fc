#include "app/reasons.h"

#include "io/catalog.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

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

const char* ByError(const std::string& english, int error)
{
    for (const CErrnoWords& e : kErrors)
        if (e.error == error || english == std::strerror(e.error))
            return e.japanese;
    return nullptr;
}

// Covers a reason no table knows. With no default label, a compiler's switch warning can point out
// a kind added later; None and such a kind get the general sentence at the end.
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

bool HasJapanese(int id) { return JapaneseOf(id) != nullptr; }

std::string JapaneseText(const CReason& reason, FailureKind kind)
{
    if (const char* japanese = JapaneseOf(reason.Id()))
        return FillReason(japanese, reason.Args());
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
