#pragma once
// What orrisvanthel-batch shows on the terminal: the log on standard output (a closed one only
// drops the log, the conversions go on), its own messages and a progress line on standard
// error, and Ctrl+C, SIGTERM and SIGHUP handled so that no unfinished file stays behind.

#include <string>

#include "engine/batch.h"

// Keeps a copy of standard error for the program's own messages (the picture service borrows
// the real one for a moment at a time) and sets up the signals. Call once, first.
void SetUpTerminal();
// "orrisvanthel-batch: message" on standard error.
void Say(const std::string& message);
// True once Ctrl+C was pressed.
bool InterruptRequested();

class CTerminalHost : public IBatchHost {
public:
    CTerminalHost(CSettings options, int total);
    ~CTerminalHost() override;

    CSettings ReadOptions() override { return m_options; }
    void AppendLog(const std::string& text) override;
    void SetProgress(int position) override;
    void PumpMessages() override { }
    bool AbortRequested() override { return InterruptRequested(); }
    void FileStarting(int index, const std::string& source) override;
    void Report(const std::string& source, const CFileReport& report) override;

private:
    CSettings m_options;
    int m_total;
    bool m_progress;
    bool m_logOpen = true;
    std::string m_current;
};
