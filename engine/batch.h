#pragma once
// The run over the file list: output names, request words, log lines and the loop that calls
// the pipeline once per file. The dialog and orrisvanthel-batch share it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/paths.h"
#include "engine/settings.h"

// What the run needs of its window (or terminal).
// What a host is told of a file beyond its log line: why it failed (with the output it was being
// written to), or what is worth knowing about it though it converted.
struct CFileReport {
    CFailure failure;  // kind None: the file converted
    std::string output;
    std::string warning;
};
// The report as one line of English: "cannot read: the file ends early", "warning: ...".
std::string ReportText(const CFileReport& report);

class IBatchHost {
public:
    virtual ~IBatchHost() = default;
    // The options, read anew for every file.
    virtual CSettings ReadOptions() = 0;
    // Appends text (no line end of its own) to the log and shows it.
    virtual void AppendLog(const std::string& text) = 0;
    virtual void SetProgress(int position) = 0;
    // Lets waiting events run (painting, the abort button).
    virtual void PumpMessages() = 0;
    virtual bool AbortRequested() = 0;
    // Tells which file is about to be converted (index from 0, its source path).
    virtual void FileStarting(int /*index*/, const std::string& /*source*/) { }
    // Says why a file failed, or what is worth knowing about one that converted; the log keeps
    // its fixed lines.
    virtual void Report(const std::string& /*source*/, const CFileReport& /*report*/) { }
};

struct CBatchResult {
    int converted = 0;
    int skipped = 0;  // already there from before the run (--if-exists skip); they count as done
    int total = 0;
    bool aborted = false;
};

// The names runs have given, and to which source: a name taken before the run began (which
// --if-exists skip passes over) is told from one that an earlier file took (x.png and x.jpg both
// making x.bmp: the second still gets x_1). A run keeps its own; runs that share one (a watch's)
// also take a name made for the same source as that source done.
class CRunNames {
public:
    explicit CRunNames(bool sameSourceIsDone = false) : m_sameSourceIsDone(sameSourceIsDone) { }
    void Add(const std::string& path, const std::string& source);
    // Whether the name was made by these runs for another file than source (or, unless the same
    // source counts as done, for any file).
    bool MadeForAnother(const std::string& path, const std::string& source);

private:
    bool m_sameSourceIsDone;
    std::mutex m_lock;
    std::map<std::string, std::string> m_names;  // name -> the source it was made for
};

// How a run goes about its files: jobs conversions at once (1: one after another, each file's
// host calls made in turn: pump, abort check, start, log, progress, options, result). With more,
// the log, the names and the result are the same as one after another; the progress counts the
// files done.
struct CBatchPlan {
    int jobs = 1;
    // Every output reaches the disk before it gets its name, and each folder that received one
    // once at the end, so a power cut never leaves a name without its data. Off: faster, as the
    // system writes back when it likes.
    bool durable = true;
    // Names shared with other runs; none: the run's own.
    CRunNames* names = nullptr;
};

// The extension of the format's output files: ".bmp", ".jpg", ...
const char* OutputExtension(int desFormat);
// The source's file name without folder and extension (from the last dot).
std::string SourceBaseName(const std::string& source);
// folder + base + extension, or base_1, base_2, ... until the name is free: nothing at all has
// it, a folder or a dangling symbolic link included.
std::string ChooseOutputPath(const std::string& desFolder, const std::string& base, int desFormat);
// Output name k of the sequence: base + extension for 0, base_k + extension after.
std::string OutputPathAt(const std::string& desFolder, const std::string& base, int desFormat, long k);

std::string FolderLine(const std::string& desFolder);
std::string FormatLine(int desFormat, int desNColor, int desTifFormat, int jpgQuality,
                       const CFormatValues& values = {});
std::string SizeLine(bool resize, int width, int height, int chgSzMode, int chgSzExt);
// The last line; the skipped files are counted only when there are some.
std::string SummaryLine(int converted, int total, int skipped = 0);
extern const char* const kFailedLine;  // "変換できませんでした"
extern const char* const kSkippedLine;  // the output's own name was taken before the run began

// Appends text and a line end.
void AppendLogLine(IBatchHost& host, const std::string& text);
// The header of a run: the folder, format and size lines and an empty line.
void WriteRunHeader(IBatchHost& host, const CSettings& options);
// Converts the rows in order, one log line each, stopping before a file when abort is asked;
// then an empty line and the summary.
CBatchResult RunBatch(IBatchHost& host, const std::vector<SourceRow>& rows, const CBatchPlan& plan = {});
// The same over rows read one at a time: count is taken once, and rowAt(i) is asked just before
// file i, so rows that change during the run are read as they stand then. Every host call is
// made on the calling thread.
CBatchResult RunBatch(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                      const CBatchPlan& plan = {});
