#pragma once
// Why a conversion failed, in plain words, for the one line the command line prints about a
// failed file. The functions of the system still answer only 1 or 0; whoever fails on the way
// notes the reason here, for the thread that ran it. Within a stage the most telling reason
// wins: a damaged file says more than "not a picture this program reads", and an error of the
// system (errno) says most.

#include <string>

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
    std::string why;  // "the file ends early", "No space left on device", ...
    int error = 0;    // errno, for a failure of kind System
    std::string detail;  // a library's own words, where they tell more than why
};

// Notes a reason unless a more telling one is already noted; its texts are kept to one line.
void NoteFailure(FailureStage stage, FailureKind kind, const std::string& why, const std::string& detail = {});
// The reason as one line of English: why, and the detail in parentheses.
std::string FailureText(const CFailure& failure);
// The text of errno, as a reason of kind System.
void NoteSystemFailure(FailureStage stage, int error);
// What was noted since the last clear; kind None when nothing was.
const CFailure& NotedFailure();
void ClearFailure();
// Puts back what was noted before a step whose failure does no harm (a damaged chunk after a
// picture read whole).
void RestoreFailure(const CFailure& earlier);

// Something worth saying about a file that still converted (a JPEG that ends early); several
// are said in one line, each once.
void NoteWarning(const std::string& warning);
// The quality a size target chose for the output, for its log line; 0 when none did.
void NoteChosenQuality(int quality);
int NotedChosenQuality();
// Puts back the warnings noted before a later step cleared them.
void RestoreWarning(const std::string& warning);
// The pages an output holds, when its source has several.
void NotePagesWritten(int pages);
int NotedPagesWritten();
const std::string& NotedWarning();
