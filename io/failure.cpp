/*
 * Keeps, for each thread, one failure and a list of warnings. A new failure replaces the noted one
 * only if it comes from a later stage, or from the same stage with a higher kind, so the order of
 * the enumerators decides which reason survives. Guards save and put back the failure alone, while
 * ClearFailure empties both. EndOfConversion reads the result, so it has to run before the next
 * clear.
 */
#include "io/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct CFailureRecord {
    CFailure failure;
    std::vector<CReason> warnings;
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
        // "a\r\n\tb\n" becomes "a b": the first break adds a space, the next two find one already
        // there, and the last is trimmed below.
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

void NoteFailure(FailureStage stage, FailureKind kind, const CReason& why, const std::string& detail)
{
    CFailure& f = Record().failure;
    // The stage outranks the kind: Unsupported at Write replaces System at Read. On a full tie the
    // first reason stays, since it is nearer the cause.
    if (f.kind == FailureKind::None || stage > f.stage || (stage == f.stage && kind > f.kind))
        f = {stage, kind, why, OneLine(why.English()), 0, OneLine(detail)};
}

CFailure FailureOf(FailureStage stage, FailureKind kind, const CReason& why)
{
    return {stage, kind, why, OneLine(why.English()), 0, {}};
}

CFailure SystemFailureOf(FailureStage stage, int error)
{
    return {stage, FailureKind::System, {}, std::strerror(error), error, {}};
}

void NoteFailureUnlessNoted(FailureStage stage, FailureKind kind, const CReason& why)
{
    if (Record().failure.kind == FailureKind::None)
        NoteFailure(stage, kind, why);
}

void NoteFailure(const CFailure& failure)
{
    CFailure& f = Record().failure;
    if (f.kind == FailureKind::None || failure.stage > f.stage || (failure.stage == f.stage && failure.kind > f.kind))
        f = failure;
}

bool RefuseConversion(const CReason& why)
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
    // Decided before NoteFailure changes the record that f refers to. System is the highest kind,
    // so this test matches the one in NoteFailure, and error is set only when the new text was
    // taken.
    const bool wins = f.kind == FailureKind::None || stage > f.stage || (stage == f.stage && f.kind != FailureKind::System);
    NoteFailure(stage, FailureKind::System, CReason::FromWords(std::strerror(error)));
    if (wins) {
        f.reason = {};
        f.error = error;
    }
}

const CFailure& NotedFailure() { return Record().failure; }

void ClearFailure()
{
    Record().failure = {};
    Record().warnings.clear();
}

CFailureMark::CFailureMark() : m_at(Record().failure) { }

void CFailureMark::Restore() const { Record().failure = m_at; }

CHarmlessStep::CHarmlessStep() : m_before(Record().failure) { }

// Warnings noted during the step stay; only the failure is put back.
CHarmlessStep::~CHarmlessStep() { Record().failure = m_before; }

ConversionEnd EndOfConversion(bool written)
{
    if (written)
        return ConversionEnd::Written;
    const CFailure& f = Record().failure;
    // An empty record has stage Read, so a conversion that failed without noting anything counts
    // as NotMade.
    if (f.stage != FailureStage::Write)
        return ConversionEnd::NotMade;
    return f.kind == FailureKind::System && (f.error == ENOSPC || f.error == EDQUOT) ? ConversionEnd::NoSpace
                                                                                   : ConversionEnd::NotWritten;
}

void NoteWarning(const CReason& warning)
{
    std::vector<CReason>& noted = Record().warnings;
    if (std::find(noted.begin(), noted.end(), warning) == noted.end())
        noted.push_back(warning);
}

// This refers to the thread's live list: a caller that wants to restore it after ClearFailure must
// copy it first.
const std::vector<CReason>& NotedWarnings() { return Record().warnings; }

std::string NotedWarning() { return WarningText(Record().warnings); }

std::string WarningText(const std::vector<CReason>& warnings)
{
    std::string text;
    for (const CReason& w : warnings)
        text += (text.empty() ? "" : "; ") + OneLine(w.English());
    return text;
}

void RestoreWarnings(const std::vector<CReason>& warnings) { Record().warnings = warnings; }
