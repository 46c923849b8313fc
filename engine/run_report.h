#pragma once
// A report a program can read: JSON Lines, one object for each file as it is logged and one
// summary at the end. Each line is written whole by one write, so a reader that tails the file
// never sees half of one; the file is made new, never over another (name_1.jsonl, ...).

#include <cstdint>
#include <string>
#include <vector>

#include "io/failure.h"

struct CBatchResult;

// What became of one file of a run.
struct CFileOutcome {
    enum class Status { Converted, Skipped, Failed };
    std::string source;
    std::string output;  // the output's path; empty when none was made
    std::string sourceMovedTo;  // where a replaced source went (the trash, a backup); empty: it stayed
    Status status = Status::Converted;
    CFailure failure;
    std::vector<CReason> warnings;
    int64_t bytesIn = 0, bytesOut = 0;
    int width = 0, height = 0;
    double milliseconds = 0;
};

// Whether trying a failed file again can help: the disk was full, memory ran out, the file was
// busy or went away meanwhile; a damaged or unsupported file fails again.
bool Retryable(const CFailure& failure);

// One file's line, and the summary's (without their line ends).
std::string ReportLine(const CFileOutcome& outcome);
std::string SummaryReportLine(const CBatchResult& result, int leftOut);
// The line of a file in a folder source that is not a picture, so was left out of the run.
std::string LeftOutReportLine(const std::string& path);

class CRunReport {
public:
    CRunReport() = default;
    CRunReport(const CRunReport&) = delete;
    CRunReport& operator=(const CRunReport&) = delete;
    ~CRunReport();
    // Makes the file at path, or at the first free name of its sequence; false with errno's text.
    bool Open(const std::string& path, std::string& why);
    const std::string& Path() const { return m_path; }
    void Write(const std::string& line);

private:
    int m_fd = -1;
    std::string m_path;
};
