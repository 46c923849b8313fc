#pragma once
// Why a file failed, or what is worth knowing about one, in the window's language: the program's
// own Japanese text for each reason's identity (io/reason.h), its arguments filled in; the
// system's reasons by errno; a plain word for each kind of failure where only a library's words
// are known.

#include <string>

#include "engine/batch.h"
#include "io/failure.h"

// Whether the identity has its Japanese text.
bool HasJapanese(int id);
// A reason or warning in Japanese; kind: the failure it is the reason of (None for a warning).
std::string JapaneseText(const CReason& reason, FailureKind kind = FailureKind::None);
// A reason of the system's in its own words ("No space left on device"; error, when known, the
// errno).
std::string JapaneseSystemReason(const std::string& english, int error = 0);
// A failure with its stage: "ファイルを読めません：ファイルが途中で終わっています".
std::string JapaneseFailure(const CFailure& failure, const std::string& output = {});
// A file's report as the window's log shows it under the file's line.
std::string JapaneseReport(const CFileReport& report);
