/*
 * Bridges the pipes of a run to the named files the conversion works on. On the way in, a piped
 * picture is copied into an anonymous memory file that then replaces descriptor 0. On the way out,
 * standard output is set aside and its descriptor pointed at standard error, so Begin has to
 * succeed before Send copies the finished file to the descriptor kept.
 */
#include "cli/pipes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/run_budgets.h"

namespace {

// One write may take only part of the data: if 4096 of 10000 bytes go, the loop offers the
// remaining 5904. On failure errno is left for the caller's message.
bool WriteWhole(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool TakeStandardInput(std::string& why)
{
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) {
        why = "standard input is closed";
        return false;
    }
    // A file given with '<' is read where it is.
    if (S_ISREG(st.st_mode))
        return true;
    // Descriptor 0 is known to be open here, so this one cannot land on it, and closing it after
    // dup2 leaves standard input in place.
    const int memory = ::memfd_create("orrisvanthel-stdin", MFD_CLOEXEC);
    if (memory < 0) {
        why = std::strerror(errno);
        return false;
    }
    const uint64_t limit = MemoryBudget();
    uint64_t taken = 0;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(memory);
            return false;
        }
        if (n == 0)
            break;
        taken += static_cast<uint64_t>(n);
        // Checked before the chunk is stored, so the memory file never grows past the limit; a
        // picture of exactly that size still passes.
        if (taken > limit) {
            why = "not enough memory for the picture";
            ::close(memory);
            return false;
        }
        if (!WriteWhole(memory, buffer.data(), static_cast<size_t>(n))) {
            why = errno == ENOSPC || errno == ENOMEM ? "not enough memory for the picture" : std::strerror(errno);
            ::close(memory);
            return false;
        }
    }
    const bool moved = ::dup2(memory, STDIN_FILENO) == STDIN_FILENO;
    ::close(memory);
    if (!moved)
        why = std::strerror(errno);
    return moved;
}

CStandardOutput::~CStandardOutput()
{
    if (m_out >= 0)
        ::close(m_out);
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

bool CStandardOutput::Begin(std::string& why)
{
    // A picture's bytes would garble a terminal.
    if (::isatty(STDOUT_FILENO)) {
        why = "standard output is a terminal; send it to a file or a pipe";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/orrisvanthel-stdout-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = std::strerror(errno);
        return false;
    }
    // Set before the steps that can still fail, so the destructor removes the folder even when
    // Begin returns false.
    m_folder = pattern + "/";
    // Must precede the dup2 onto standard output, which would otherwise drop the only descriptor
    // leading to the reader.
    m_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) != STDOUT_FILENO) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool CStandardOutput::Send(const std::string& path, std::string& why) const
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 18);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteWhole(m_out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (!ok)
        why = std::strerror(errno);
    ::close(fd);
    return ok;
}
