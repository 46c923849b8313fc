#include "io/failure.h"

#include <cerrno>
#include <cstring>

namespace {

struct CFailureRecord {
    CFailure failure;
    std::string warning;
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

bool RefuseConversion(const std::string& why)
{
    NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
    return false;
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
}

CFailureMark::CFailureMark() : m_at(Record().failure) { }

void CFailureMark::Restore() const { Record().failure = m_at; }

CHarmlessStep::CHarmlessStep() : m_before(Record().failure) { }

CHarmlessStep::~CHarmlessStep() { Record().failure = m_before; }

ConversionEnd EndOfConversion(bool written)
{
    if (written)
        return ConversionEnd::Written;
    const CFailure& f = Record().failure;
    if (f.stage != FailureStage::Write)
        return ConversionEnd::NotMade;
    return f.kind == FailureKind::System && (f.error == ENOSPC || f.error == EDQUOT) ? ConversionEnd::NoSpace
                                                                                   : ConversionEnd::NotWritten;
}

void NoteWarning(const std::string& warning)
{
    std::string& noted = Record().warning;
    const std::string line = OneLine(warning);
    if (noted.find(line) != std::string::npos)
        return;
    noted += (noted.empty() ? "" : "; ") + line;
}

const std::string& NotedWarning() { return Record().warning; }

void RestoreWarning(const std::string& warning) { Record().warning = warning; }

