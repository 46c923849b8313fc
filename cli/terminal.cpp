#include "cli/terminal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "app/reasons.h"
#include "cli/command_line.h"
#include "io/catalog.h"
#include "io/language.h"
#include "io/output_file.h"

namespace {

int g_stderr = STDERR_FILENO;
volatile std::sig_atomic_t g_interrupted = 0;

void WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The first Ctrl+C ends the run once the running files are done; a second, or SIGTERM or
// SIGHUP, ends the process at once, removing the temporary names of unfinished files first.
volatile std::sig_atomic_t g_termIsGentle = 0;

void OnSignal(int signal)
{
    if ((signal == SIGINT || (signal == SIGTERM && g_termIsGentle)) && !g_interrupted) {
        g_interrupted = 1;
        return;
    }
    RemoveTemporaryFiles();
    ::_exit(128 + signal);
}

}  // namespace

void SetUpTerminal()
{
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0)
        g_stderr = copy;
    // A reader that goes away (| head) only costs the log.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Files waiting for their names each hold a descriptor: take every one the system allows.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

void Say(const std::string& message) { WriteAll(g_stderr, std::string(kProgram) + ": " + message + "\n"); }

void Say(const CReason& message)
{
    Say(TextIn(ReasonsInJapanese(ProgramLanguage()) ? Language::Japanese : Language::English, message));
}

std::string SystemWords(const std::string& english, int error)
{
    return ReasonsInJapanese(ProgramLanguage()) ? JapaneseSystemReason(english, error) : english;
}

bool InterruptRequested() { return g_interrupted != 0; }

void EndGentlyOnTerm() { g_termIsGentle = 1; }

bool ShowsProgress(std::optional<bool> asked) { return asked ? *asked : isatty(g_stderr) != 0; }

namespace {

// 0:07, 12:34, 1:02:03.
std::string Duration(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string ProgressText(int done, int total, int64_t bytesDone, int64_t bytesTotal, double seconds)
{
    const int percent = total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 100;
    std::string text = std::to_string(done) + "/" + std::to_string(total) + "  " + std::to_string(percent) +
        " %  " + Duration(seconds) + " gone";
    // The bytes read so far tell the pace better than the files: photos and icons share lists.
    if (done > 0 && done < total && bytesDone > 0 && bytesTotal >= bytesDone) {
        const double left = seconds * static_cast<double>(bytesTotal - bytesDone) / static_cast<double>(bytesDone);
        text += ", about " + Duration(left) + " left";
    }
    return text;
}

CTerminalHost::CTerminalHost(CSettings options, std::vector<int64_t> sizes, bool progress)
    : m_options(std::move(options)),
      m_sizes(std::move(sizes)),
      m_total(static_cast<int>(m_sizes.size())),
      m_progress(progress)
{
    for (const int64_t size : m_sizes)
        m_bytes += size;
}

CTerminalHost::~CTerminalHost() { ClearProgress(); }

void CTerminalHost::AppendLog(const std::string& text)
{
    if (!m_logOpen)
        return;
    // The log may share the terminal: the progress line steps aside for it and comes back below
    // once the log's line is whole.
    ClearProgress();
    if (!text.empty())
        m_midLine = text.back() != '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        (!text.empty() && text.back() == '\n' && std::fflush(stdout) != 0)) {
        // Nobody reads the log any more: drop it, and keep converting.
        m_logOpen = false;
        std::clearerr(stdout);
    }
    DrawProgress();
}

void CTerminalHost::ClearProgress()
{
    if (m_drawn)
        WriteAll(g_stderr, "\r\033[K");
    m_drawn = false;
}

void CTerminalHost::DrawProgress()
{
    if (m_progress && !m_line.empty() && !m_midLine) {
        WriteAll(g_stderr, "\r\033[K" + m_line);
        m_drawn = true;
    }
}


void CTerminalHost::SetProgress(int position)
{
    if (!m_progress)
        return;
    // The files are done in list order, so the bytes done are those of the first ones.
    for (; m_counted < position && m_counted < m_total; ++m_counted)
        m_bytesDone += m_sizes[static_cast<size_t>(m_counted)];
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_line = ProgressText(position, m_total, m_bytesDone, m_bytes, seconds);
    DrawProgress();
}

void CTerminalHost::Report(const std::string& source, const CFileReport& report)
{
    ClearProgress();
    // Under a Japanese locale in Japanese, as the window says it; else in English.
    Say(source + ": " + (ReasonsInJapanese(ProgramLanguage()) ? JapaneseReport(report) : ReportText(report)));
    DrawProgress();
}
