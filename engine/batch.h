#pragma once
// The run over the file list: output names, request words, log lines and the loop that calls
// the pipeline once per file. The dialog and orrisvanthel-batch share it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/output_names.h"
#include "engine/paths.h"
#include "engine/run_log.h"
#include "engine/run_report.h"
#include "engine/settings.h"
#include "engine/trash.h"

// What the run needs of its window (or terminal).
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
    // What became of a file, once it is logged (for a report a program reads).
    virtual void FileDone(const CFileOutcome& /*outcome*/) { }
    // Whether FileDone wants the outcome's bytes measured (a report keeps them): two more stats
    // a file, spared a run that keeps none.
    virtual bool MeasuresOutcomes() const { return false; }
};

struct CBatchResult {
    int converted = 0;
    int skipped = 0;  // already there from before the run (--if-exists skip); they count as done
    int total = 0;
    int done = 0;  // files logged, whatever became of them: all of them unless the run was stopped
    bool aborted = false;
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
    // Each output goes beside its source, which is then moved away so (engine/trash.h); none:
    // outputs go into the destination and sources stay.
    const CSourceDisposal* replace = nullptr;
    // The further outputs made of every source, each by its own options (renditions); the
    // source is read once for them all.
    std::vector<CSettings> also{};
    // The host logs a file whole once it is named (a terminal): one after another, the files
    // converted within a short while are then flushed together. Else each file's log line
    // begins as its conversion does (the window shows the file in hand).
    bool logsWhenNamed = false;
};

// Appends text and a line end.
void AppendLogLine(IBatchHost& host, const std::string& text);
// The header of a run: the folder (or where a run that replaces its sources puts them), format
// and size lines and an empty line.
void WriteRunHeader(IBatchHost& host, const CSettings& options, const CSourceDisposal* replace = nullptr);
// Converts the rows in order, one log line each, stopping before a file when abort is asked;
// then an empty line and the summary.
CBatchResult RunBatch(IBatchHost& host, const std::vector<SourceRow>& rows, const CBatchPlan& plan = {});
// The same over rows read one at a time: count is taken once, and rowAt(i) is asked just before
// file i, so rows that change during the run are read as they stand then. Every host call is
// made on the calling thread.
CBatchResult RunBatch(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                      const CBatchPlan& plan = {});
