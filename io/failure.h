#pragma once
// Why a conversion failed, in plain words, for the one line the command line prints about a
// failed file. The functions of the system still answer only 1 or 0; whoever fails on the way
// notes the reason here, for the thread that ran it. Within a stage the most telling reason
// wins: a damaged file says more than "not a picture this program reads", and an error of the
// system (errno) says most.

#include <string>
#include <vector>

#include "io/reason.h"

enum class FailureStage { Read, Convert, Write };

// A reader's verdict on a source: its return value, what the program decides by. (The reason it
// notes is for the log.)
enum class ReadVerdict {
    Read,  // the picture was read
    NotThisFormat,  // not a file, or a variant of one, that this reader takes: another may
    Damaged,  // the file is not whole or not sound, or could not be read
    TooLarge,  // its picture is larger than the program makes
    OutOfMemory,
};

enum class FailureKind {
    None = 0,
    Unsupported,  // no reader takes the file
    Refused,      // a picture or request this program will not make (too large, a name too long)
    Damaged,      // the file is not whole or not sound
    System,       // the system refused a read or a write
};

struct CFailure {
    FailureStage stage = FailureStage::Read;
    FailureKind kind = FailureKind::None;
    CReason reason;  // its identity, with its arguments; none for the system's (error)
    std::string why;  // in English: "the file ends early", "No space left on device", ...
    int error = 0;    // errno, for a failure of kind System
    std::string detail;  // a library's own words, where they tell more than why
};

// A failure as a record of its own, for a step that keeps it itself.
CFailure FailureOf(FailureStage stage, FailureKind kind, const CReason& why);
CFailure SystemFailureOf(FailureStage stage, int error);

// Notes a reason unless a more telling one is already noted; its texts are kept to one line.
void NoteFailure(FailureStage stage, FailureKind kind, const CReason& why, const std::string& detail = {});
// Notes a reason only when nothing is noted yet: what a step says of a failure whose own cause
// noted none (a compressor that found no memory).
void NoteFailureUnlessNoted(FailureStage stage, FailureKind kind, const CReason& why);
// Notes a failure noted on another thread, as it was.
void NoteFailure(const CFailure& failure);
// Notes that the conversion refuses what it was asked (a picture it will not make) and answers
// false.
bool RefuseConversion(const CReason& why);
// The reason as one line of English: why, and the detail in parentheses.
std::string FailureText(const CFailure& failure);
// The text of errno, as a reason of kind System.
void NoteSystemFailure(FailureStage stage, int error);
// What was noted since the last clear; kind None when nothing was.
const CFailure& NotedFailure();
void ClearFailure();

// Something worth saying about a file that still converted (a JPEG that ends early); several
// are said in one line, each once.
void NoteWarning(const CReason& warning);
// What was noted, in order, and as one line of English ("a; b").
const std::vector<CReason>& NotedWarnings();
std::string NotedWarning();
// Warnings as one line of English.
std::string WarningText(const std::vector<CReason>& warnings);
// Puts back the warnings noted before a later step cleared them.
void RestoreWarnings(const std::vector<CReason>& warnings);

// How a conversion ended, for its caller to decide by (what it noted is for the messages): its
// output whole, or why not, by the stage and the error of the reason noted.
enum class ConversionEnd {
    Written,
    NotMade,  // the source could not be read, or not made into what was asked
    NotWritten,  // the output could not be written
    NoSpace,  // the disk or the quota was full while it was written: later, it may be
};
// How the conversion on this thread ended, given whether its output was written whole.
ConversionEnd EndOfConversion(bool written);

// What was noted at a point of a conversion, to go back to when what is noted after it turns out
// to do no harm (an animation cut short whose frames read are kept).
class CFailureMark {
public:
    CFailureMark();
    void Restore() const;

private:
    CFailure m_at;
};

// A step whose failure does no harm (reading a JPEG's markers to see whether its bytes can be
// kept; a damaged chunk after a picture read whole): what it notes is dropped when the guard
// ends, the reason noted before it kept.
class CHarmlessStep {
public:
    CHarmlessStep();
    ~CHarmlessStep();
    CHarmlessStep(const CHarmlessStep&) = delete;
    CHarmlessStep& operator=(const CHarmlessStep&) = delete;

private:
    CFailure m_before;
};
