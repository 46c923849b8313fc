#pragma once
// Pictures through pipes: a SOURCE "-" is the picture on standard input, and --stdout sends the
// run's one output to standard output, its log going to standard error instead.

#include <string>

// The name a SOURCE "-" stands for once standard input is taken.
constexpr const char* kStandardInputPath = "/dev/stdin";

// Makes standard input a file the readers can open by name and read at any offset: a pipe's
// bytes are taken into memory first (at most what memory allows). False with the reason in
// English.
bool TakeStandardInput(std::string& why);

// Where the output made for standard output waits, and the standard output it goes to.
class CStandardOutput {
public:
    CStandardOutput() = default;
    CStandardOutput(const CStandardOutput&) = delete;
    CStandardOutput& operator=(const CStandardOutput&) = delete;
    ~CStandardOutput();
    // Keeps standard output for the picture and sends what would have gone there (the log) to
    // standard error; makes a private folder for the output. False with the reason in English.
    bool Begin(std::string& why);
    // The private folder, ending in '/'.
    const std::string& Folder() const { return m_folder; }
    // Sends the file at path to the kept standard output; false with the reason.
    bool Send(const std::string& path, std::string& why) const;

private:
    int m_out = -1;
    std::string m_folder;
};
