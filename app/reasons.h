#pragma once
// Why a file failed, or what is worth knowing about one, in the window's language: one table of
// the program's reasons in Japanese, found by the English words the program notes them in (and
// by errno for the system's), with a plain word for each kind of failure it does not know.

#include <string>

#include "engine/batch.h"
#include "io/failure.h"

// A reason ("the file ends early", "No space left on device"; error, when known, the errno).
std::string JapaneseReason(const std::string& english, int error = 0);
// A failure with its stage: "ファイルを読めません：ファイルが途中で終わっています".
std::string JapaneseFailure(const CFailure& failure, const std::string& output = {});
// A file's report as the window's log shows it under the file's line.
std::string JapaneseReport(const CFileReport& report);
