#pragma once
// What orrisvanthel-batch shows on the terminal: the log on standard output (a closed one only
// drops the log, the conversions go on), its own messages and a progress line on standard
// error, and Ctrl+C, SIGTERM and SIGHUP handled so that no unfinished file stays behind.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "io/reason.h"
#include <vector>

#include "engine/batch.h"

// Keeps a copy of standard error for the program's own messages (the picture service borrows
// the real one for a moment at a time) and sets up the signals. Call once, first.
void SetUpTerminal();
// "orrisvanthel-batch: message" on standard error.
void Say(const std::string& message);
// The same of a text, in the user's language (Japanese under a Japanese locale, else English).
void Say(const CReason& message);
// A system's or library's words in the user's language (strerror's, in Japanese by errno).
std::string SystemWords(const std::string& english, int error = 0);
// True once Ctrl+C was pressed.
bool InterruptRequested();
// From now on SIGTERM ends the run as Ctrl+C does, after the files in hand (a service's stop).
void EndGentlyOnTerm();

// Whether the progress line is drawn: by default when standard error is a terminal, so logs and
// pipes stay as they are; --progress and --no-progress decide for themselves.
bool ShowsProgress(std::optional<bool> asked);

// "12/40  30 %  0:12 gone, about 0:28 left": the files done of all, and the time left estimated
// from the bytes of the sources done so far (none until one is done).
std::string ProgressText(int done, int total, int64_t bytesDone, int64_t bytesTotal, double seconds);

class CTerminalHost : public IBatchHost {
public:
    // sizes: each source's bytes, in list order; progress: whether to draw the progress line.
    CTerminalHost(CSettings options, std::vector<int64_t> sizes, bool progress);
    ~CTerminalHost() override;

    CSettings ReadOptions() override { return m_options; }
    void AppendLog(const std::string& text) override;
    void SetProgress(int position) override;
    void PumpMessages() override { }
    bool AbortRequested() override { return InterruptRequested(); }
    void Report(const std::string& source, const CFileReport& report) override;
    void FileDone(const CFileOutcome& outcome) override
    {
        m_lastOutput = outcome.output;
        if (!m_report)
            return;
        CFileOutcome shown = outcome;
        if (m_outputShownAs && !shown.output.empty())
            shown.output = m_outputShownAs;
        m_report->Write(ReportLine(shown));
    }
    bool MeasuresOutcomes() const override { return m_report != nullptr; }
    // The output of the file last done; empty when it made none.
    const std::string& LastOutput() const { return m_lastOutput; }
    // The report names every output so (standard output's "-").
    void ShowOutputsAs(const char* name) { m_outputShownAs = name; }
    // Where each file's line goes, when the run keeps a report.
    void KeepReport(CRunReport* report) { m_report = report; }

private:
    CSettings m_options;
    std::vector<int64_t> m_sizes;
    int64_t m_bytes = 0;  // of all the sources
    int64_t m_bytesDone = 0;  // of the first m_counted
    int m_counted = 0;
    int m_total;
    bool m_progress;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_logOpen = true;
    CRunReport* m_report = nullptr;
    std::string m_lastOutput;
    const char* m_outputShownAs = nullptr;
    std::string m_line;  // the progress line last drawn
    bool m_drawn = false;  // it is on the terminal now
    bool m_midLine = false;  // the log's last line is not whole yet

    void ClearProgress();
    void DrawProgress();
};
