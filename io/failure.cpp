#include "io/failure.h"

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

}  // namespace

void NoteFailure(FailureStage stage, FailureKind kind, const std::string& why)
{
    CFailure& f = Record().failure;
    if (f.kind == FailureKind::None || stage > f.stage || (stage == f.stage && kind > f.kind))
        f = {stage, kind, why};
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

void RestoreFailure(const CFailure& earlier) { Record().failure = earlier; }

void NoteWarning(const std::string& warning)
{
    std::string& noted = Record().warning;
    if (noted.find(warning) != std::string::npos)
        return;
    noted += (noted.empty() ? "" : "; ") + warning;
}

const std::string& NotedWarning() { return Record().warning; }
