#pragma once
// The log's fixed lines, in the program's own words (Japanese, or the language of the user's
// locale where it is another, io/catalog.h): the run's header (the destination, the
// format, the size), a file that failed or was skipped, the summary; and a file's report for a
// host that says more of it.

#include <string>

#include "codecs/format.h"
#include "io/failure.h"

std::string FolderLine(const std::string& desFolder);
// The same for a run that puts its outputs beside their sources, which go to backup (empty: the
// trash).
std::string BesideSourcesLine(const std::string& backup);
std::string FormatLine(int desFormat, int desNColor, int desTifFormat, int jpgQuality,
                       const CFormatValues& values = {});
std::string SizeLine(bool resize, int width, int height, int chgSzMode, int chgSzExt);
// The last line; the skipped files are counted only when there are some.
std::string SummaryLine(int converted, int total, int skipped = 0);
// A run's last line: a stopped one says so and how far it got, except in the Japanese log,
// which has always ended with the summary above.
struct CBatchResult;
std::string SummaryLine(const CBatchResult& result);
// A file that failed ("変換できませんでした"), and one skipped: its output's own name was taken
// before the run began.
std::string FailedLine();
std::string SkippedLine();

// What a host is told of a file beyond its log line: why it failed (with the output it was being
// written to), or what is worth knowing about it though it converted.
struct CFileReport {
    CFailure failure;  // kind None: the file converted
    std::string output;
    std::vector<CReason> warnings;
};
// The report as one line of English: "cannot read: the file ends early", "warning: ...".
std::string ReportText(const CFileReport& report);

