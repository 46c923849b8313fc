#include "cli/terminal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/command_line.h"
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
void OnSignal(int signal)
{
    if (signal == SIGINT && !g_interrupted) {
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

bool InterruptRequested() { return g_interrupted != 0; }

CTerminalHost::CTerminalHost(CSettings options, int total)
    : m_options(std::move(options)), m_total(total), m_progress(isatty(g_stderr) != 0)
{
}

CTerminalHost::~CTerminalHost()
{
    if (m_progress)
        WriteAll(g_stderr, "\r\033[K");
}

void CTerminalHost::AppendLog(const std::string& text)
{
    if (!m_logOpen)
        return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        (!text.empty() && text.back() == '\n' && std::fflush(stdout) != 0)) {
        // Nobody reads the log any more: drop it, and keep converting.
        m_logOpen = false;
        std::clearerr(stdout);
    }
}

void CTerminalHost::FileStarting(int, const std::string& source) { m_current = source.substr(source.rfind('/') + 1); }

void CTerminalHost::SetProgress(int position)
{
    if (!m_progress)
        return;
    constexpr int kBar = 24;
    const int filled = m_total ? (position * kBar) / m_total : 0;
    WriteAll(g_stderr, "\r\033[K[" + std::string(static_cast<size_t>(filled), '#') +
                           std::string(static_cast<size_t>(kBar - filled), ' ') + "] " + std::to_string(position) +
                           "/" + std::to_string(m_total) + " " + m_current);
}

void CTerminalHost::Report(const std::string& source, const CFileReport& report)
{
    if (m_progress)
        WriteAll(g_stderr, "\r\033[K");
    Say(source + ": " + ReportText(report));
}
