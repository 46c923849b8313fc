#include "io/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "io/failure.h"

namespace {

// The temporary names that a signal handler must remove: fixed slots, so the handler reads
// them without allocating or locking.
constexpr int kSlots = 256;
struct CTempSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
CTempSlot g_slots[kSlots];

int RegisterTemp(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].used.load(std::memory_order_relaxed) &&
            g_slots[i].used.compare_exchange_strong(expected, true)) {
            // The first byte goes in last: until then the handler sees an empty name, never a
            // half-written one.
            g_slots[i].path[0] = '\0';
            std::memcpy(g_slots[i].path + 1, path.c_str() + 1, path.size());
            std::atomic_signal_fence(std::memory_order_seq_cst);
            g_slots[i].path[0] = path[0];
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot)
{
    if (slot >= 0) {
        g_slots[slot].path[0] = '\0';
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_slots[slot].used.store(false, std::memory_order_release);
    }
}

std::string FolderPrefix(const std::string& folder)
{
    if (folder.empty())
        return "./";
    return folder.back() == '/' ? folder : folder + '/';
}

std::string RandomName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
    char name[64];
    std::snprintf(name, sizeof name, ".orrisvanthel-%08x%04x.tmp", static_cast<unsigned>(rng()),
                  counter.fetch_add(1) & 0xFFFF);
    return name;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True when path names the same file as fd: a link that NFS reports as failed may have been
// made by a retried request.
bool SameFile(int fd, const std::string& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void RemoveTemporaryFiles()
{
    for (CTempSlot& slot : g_slots)
        if (slot.used.load(std::memory_order_acquire) && slot.path[0] != '\0')
            ::unlink(slot.path);
}

void COutputFile::Unregister()
{
    ReleaseSlot(m_slot);
    m_slot = -1;
}

bool COutputFile::Create(const std::string& folder, bool allowNameless)
{
    Discard();
    const std::string prefix = FolderPrefix(folder);
    if (allowNameless) {
        m_fd = ::open(prefix.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            NoteSystemFailure(FailureStage::Write, errno);
            return false;
        }
    }
    // No nameless files here (NFS, FAT, older kernels): a hidden name that nobody else has.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + RandomName();
        // The slot is held before the file exists, so a signal between the two cannot miss it.
        const int slot = RegisterTemp(path);
        m_fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tempPath = path;
            m_slot = slot;
            return true;
        }
        const int error = errno;
        ReleaseSlot(slot);
        if (error != EEXIST) {
            NoteSystemFailure(FailureStage::Write, error);
            return false;
        }
    }
    NoteSystemFailure(FailureStage::Write, EEXIST);
    return false;
}

bool COutputFile::LinkNameless(const std::string& path) const
{
    // link() never replaces anything. /proc/self/fd lets an unprivileged process link a
    // nameless file; AT_EMPTY_PATH serves where /proc is missing but privilege is not.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           (errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0);
}

bool COutputFile::LinkNoReplace(const std::string& path)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!m_tempPath.empty())
        return LinkTemporaryNoReplace(path);
    if (!LinkNameless(path))
        return false;
    Discard();
    return true;
}

bool COutputFile::LinkTemporaryNoReplace(const std::string& path)
{
    // One step where the file system offers it: a rename that never replaces.
    if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        Unregister();
        m_tempPath.clear();
        Discard();
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Else a second name, made atomically by link() (NFS does this on the server), then the
    // temporary one goes.
    if (::link(m_tempPath.c_str(), path.c_str()) == 0 || (errno == EEXIST && SameFile(m_fd, path))) {
        Discard();
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // No hard links at all (FAT): hold the name with an exclusive create, then move the whole
    // file over that empty placeholder of our own.
    const int placeholder = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (placeholder < 0)
        return false;
    ::close(placeholder);
    if (::rename(m_tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        return false;
    }
    Unregister();
    m_tempPath.clear();
    Discard();
    return true;
}

bool COutputFile::Replace(const std::string& path)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // A nameless file first gets a temporary name beside the target, then moves over it.
    for (int attempt = 0; m_tempPath.empty() && attempt < 100; ++attempt) {
        const std::string temp = FolderPrefix(FolderOf(path)) + RandomName();
        const int slot = RegisterTemp(temp);
        if (LinkNameless(temp)) {
            m_tempPath = temp;
            m_slot = slot;
            break;
        }
        const int error = errno;
        ReleaseSlot(slot);
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    if (m_tempPath.empty() || ::rename(m_tempPath.c_str(), path.c_str()) != 0)
        return false;
    Unregister();
    m_tempPath.clear();
    Discard();
    return true;
}

void COutputFile::Discard()
{
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    Unregister();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
