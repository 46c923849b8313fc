/*
 * Builds the JSON lines of a run's report and appends them to a file of their own. ReportLine,
 * LeftOutReportLine and SummaryReportLine only return text, and CRunReport::Write adds the line
 * end and puts it in the file. Paths and messages go through Quoted, which keeps a line valid JSON
 * whatever bytes a file name holds. CRunReport owns its descriptor from a successful Open until it
 * is destroyed; without one, Write does nothing.
 */
#include "engine/run_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/batch.h"
#include "io/folders.h"

namespace {

// A JSON string of bytes: UTF-8 kept, anything else (a Shift_JIS name) as the characters its
// bytes stand for in Latin-1, so that every line is valid JSON.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence: 0xE3 starts three bytes, while 0x83
        // cannot start one and gives 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut short by the end of the text or by a byte that does not continue it
        // counts as 0 too, which also ends this loop. Only its first byte is then escaped, so in
        // 0xC3 followed by a quote mark the quote is still seen and escaped on the next pass.
        for (int k = 1; k < n; ++k)
            if (i + static_cast<size_t>(k) >= text.size() || (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) >> 6) != 2)
                n = 0;
        if (n > 1) {
            out.append(text, i, static_cast<size_t>(n));
            i += static_cast<size_t>(n);
            continue;
        }
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || n == 0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

const char* StatusName(CFileOutcome::Status s)
{
    switch (s) {
    case CFileOutcome::Status::Converted: return "converted";
    case CFileOutcome::Status::Skipped: return "skipped";
    case CFileOutcome::Status::Failed: return "failed";
    }
    return "failed";
}

const char* StageName(FailureStage s)
{
    switch (s) {
    case FailureStage::Read: return "read";
    case FailureStage::Convert: return "convert";
    case FailureStage::Write: return "write";
    }
    return "read";
}

}  // namespace

bool Retryable(const CFailure& failure)
{
    switch (failure.kind) {
    case FailureKind::System:
        // These errors come from the state of the machine or the folder rather than from the
        // picture, so they can pass.
        return failure.error == ENOSPC || failure.error == EDQUOT || failure.error == ENOMEM ||
               failure.error == ENOENT || failure.error == EBUSY || failure.error == EAGAIN ||
               failure.error == EINTR || failure.error == EIO || failure.error == EMFILE || failure.error == ENFILE;
    // A refusal carries no error number, so its wording decides: rewording a memory message
    // without the word "memory" would make it final.
    case FailureKind::Refused: return failure.why.find("memory") != std::string::npos;
    default: return false;
    }
}

std::string ReportLine(const CFileOutcome& o)
{
    std::string line = "{\"source\":" + Quoted(o.source) + ",\"outputs\":[";
    if (!o.output.empty())
        line += Quoted(o.output);
    line += std::string("],\"status\":\"") + StatusName(o.status) + "\"";
    // The retryable, stage, reason and text keys exist only for a failed file, so a reader of the
    // report must look at the status first.
    if (o.status == CFileOutcome::Status::Failed) {
        line += ",\"retryable\":";
        line += Retryable(o.failure) ? "true" : "false";
        line += std::string(",\"stage\":\"") + StageName(o.failure.stage) + "\"";
        // The reason's identity is its English text before its values are filled in.
        line += ",\"reason\":" + Quoted(o.failure.reason.Known() ? std::string(kReasonTexts[o.failure.reason.Id()])
                                                                  : o.failure.why);
        line += ",\"text\":" + Quoted(FailureText(o.failure));
    }
    if (!o.sourceMovedTo.empty())
        line += ",\"source_moved_to\":" + Quoted(o.sourceMovedTo);
    if (!o.warnings.empty()) {
        line += ",\"warnings\":[";
        for (size_t i = 0; i < o.warnings.size(); ++i)
            line += (i ? "," : "") + Quoted(o.warnings[i].English());
        line += "]";
    }
    // This tail closes the object, so it must fit whole. The names and the four integers take at
    // most 113 characters, which leaves 47 bytes for the milliseconds and the terminator.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, ",\"bytes_in\":%lld,\"bytes_out\":%lld,\"width\":%d,\"height\":%d,\"ms\":%.1f}",
                  static_cast<long long>(o.bytesIn), static_cast<long long>(o.bytesOut), o.width, o.height,
                  o.milliseconds);
    return line + numbers;
}

std::string LeftOutReportLine(const std::string& path)
{
    const std::string why = "not a picture this program reads";
    return "{\"source\":" + Quoted(path) + ",\"outputs\":[],\"status\":\"left_out\",\"retryable\":false,"
           "\"reason\":" + Quoted(why) + ",\"text\":" + Quoted(why) + ",\"bytes_in\":" +
           std::to_string(RegularFileBytes(path)) + "}";
}

std::string SummaryReportLine(const CBatchResult& r, int leftOut)
{
    char line[256];
    // Failures are what is left of the files done: 9 done with 6 converted and 1 skipped makes 2
    // failed. Files a stopped run never reached show only as total minus done.
    std::snprintf(line, sizeof line,
                  "{\"summary\":{\"total\":%d,\"done\":%d,\"converted\":%d,\"skipped\":%d,\"failed\":%d,"
                  "\"left_out\":%d,\"stopped\":%s}}",
                  r.total, r.done, r.converted, r.skipped, r.done - r.converted - r.skipped, leftOut,
                  r.aborted ? "true" : "false");
    return line;
}

CRunReport::~CRunReport()
{
    if (m_fd < 0)
        return;
    // The report outlasts a power cut as the outputs it names do.
    ::fdatasync(m_fd);
    ::close(m_fd);
}

bool CRunReport::Open(const std::string& path, std::string& why)
{
    // The name's own, then name_1, name_2, ... as outputs are named; never through a link.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a folder's name or at the start of a name after a slash begins no extension:
    // "/a.b/run" goes on to "/a.b/run_1", and "/a/.run" to "/a/.run_1".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExt ? path.substr(0, dot) : path, ext = hasExt ? path.substr(dot) : "";
    for (int n = 0; n < 100000; ++n) {
        const std::string name = n == 0 ? path : stem + "_" + std::to_string(n) + ext;
        // O_EXCL makes the test for a free name and the creation one step, so two runs cannot get
        // the same file. A link at the name counts as taken.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_fd = fd;
            m_path = name;
            return true;
        }
        // Only a taken name is worth another number; a missing folder or a denied permission would
        // fail for each of them.
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = std::strerror(EEXIST);
    return false;
}

void CRunReport::Write(const std::string& line)
{
    if (m_fd < 0)
        return;
    const std::string whole = line + "\n";
    // One write: a reader never sees half a line (O_APPEND keeps lines whole between writers too).
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    size_t done = 0;
    // The system may take only part of the line or be interrupted by a signal, so the rest is
    // offered again from where it stopped.
    while (done < whole.size()) {
        const ssize_t n = ::write(m_fd, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A disk that filled midway leaves no half line behind.
            if (done > 0 && before >= 0) {
                const int cut = ::ftruncate(m_fd, before);
                static_cast<void>(cut);
            }
            // The line is given up but the file stays open, so later lines are still tried.
            return;
        }
        done += static_cast<size_t>(n);
    }
}
