#include "io/failure.h"

#include <cstring>

namespace {

struct CFailureRecord {
    CFailure failure;
    std::string warning;
    int chosenQuality = 0;
    int pagesWritten = 0;
};

// One record per thread: conversions that run side by side note their own reasons.
CFailureRecord& Record()
{
    thread_local CFailureRecord record;
    return record;
}

// A library's text as one line: its line breaks and tabs become spaces, runs of them one, and
// none is left at either end.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!space)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

}  // namespace

void NoteFailure(FailureStage stage, FailureKind kind, const std::string& why, const std::string& detail)
{
    CFailure& f = Record().failure;
    if (f.kind == FailureKind::None || stage > f.stage || (stage == f.stage && kind > f.kind))
        f = {stage, kind, OneLine(why), 0, OneLine(detail)};
}

std::string FailureText(const CFailure& failure)
{
    return failure.detail.empty() ? failure.why : failure.why + " (" + failure.detail + ")";
}

void NoteSystemFailure(FailureStage stage, int error)
{
    CFailure& f = Record().failure;
    const bool wins = f.kind == FailureKind::None || stage > f.stage || (stage == f.stage && f.kind != FailureKind::System);
    NoteFailure(stage, FailureKind::System, std::strerror(error));
    if (wins)
        f.error = error;
}

const CFailure& NotedFailure() { return Record().failure; }

void ClearFailure()
{
    Record().failure = {};
    Record().warning.clear();
    Record().chosenQuality = 0;
    Record().pagesWritten = 0;
}

void RestoreFailure(const CFailure& earlier) { Record().failure = earlier; }

void NoteWarning(const std::string& warning)
{
    std::string& noted = Record().warning;
    const std::string line = OneLine(warning);
    if (noted.find(line) != std::string::npos)
        return;
    noted += (noted.empty() ? "" : "; ") + line;
}

const std::string& NotedWarning() { return Record().warning; }

void NoteChosenQuality(int quality) { Record().chosenQuality = quality; }

void RestoreWarning(const std::string& warning) { Record().warning = warning; }

void NotePagesWritten(int pages) { Record().pagesWritten = pages; }

int NotedPagesWritten() { return Record().pagesWritten; }

int NotedChosenQuality() { return Record().chosenQuality; }
