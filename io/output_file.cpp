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
bool SameFile(int fd, int folderFd, const std::string& name)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::fstatat(folderFd, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    const std::string prefix = FolderPrefix(folder);
    const int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Discard();
        NoteSystemFailure(FailureStage::Write, errno);
        return false;
    }
    const bool made = CreateIn(fd, prefix, allowNameless);
    ::close(fd);
    return made;
}

bool COutputFile::CreateIn(int folderFd, const std::string& folderPath, bool allowNameless)
{
    Discard();
    const std::string prefix = FolderPrefix(folderPath);
    if (allowNameless) {
        m_fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            NoteSystemFailure(FailureStage::Write, errno);
            return false;
        }
    }
    // No nameless files here (NFS, FAT, older kernels): a hidden name that nobody else has.
    m_folderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 3);
    if (m_folderFd < 0) {
        NoteSystemFailure(FailureStage::Write, errno);
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomName();
        // The slot is held before the file exists, so a signal between the two cannot miss it.
        const int slot = RegisterTemp(prefix + name);
        m_fd = ::openat(m_folderFd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tempName = name;
            m_tempPath = prefix + name;
            m_slot = slot;
            return true;
        }
        const int error = errno;
        ReleaseSlot(slot);
        if (error != EEXIST) {
            Discard();
            NoteSystemFailure(FailureStage::Write, error);
            return false;
        }
    }
    Discard();
    NoteSystemFailure(FailureStage::Write, EEXIST);
    return false;
}

bool COutputFile::LinkNameless(int folderFd, const std::string& name) const
{
    // link() never replaces anything. /proc/self/fd lets an unprivileged process link a
    // nameless file; AT_EMPTY_PATH serves where /proc is missing but privilege is not.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    return ::linkat(AT_FDCWD, self, folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           (errno == ENOENT && ::linkat(m_fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0);
}

bool COutputFile::LinkNoReplace(const std::string& path) { return LinkNoReplaceAt(AT_FDCWD, path); }

bool COutputFile::LinkNoReplaceAt(int folderFd, const std::string& name)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!m_tempName.empty())
        return LinkTemporaryNoReplace(folderFd, name);
    if (!LinkNameless(folderFd, name))
        return false;
    Discard();
    return true;
}

bool COutputFile::LinkTemporaryNoReplace(int folderFd, const std::string& name)
{
    const char* temp = m_tempName.c_str();
    const char* to = name.c_str();
    // One step where the file system offers it: a rename that never replaces.
    if (::renameat2(TempFolder(), temp, folderFd, to, RENAME_NOREPLACE) == 0) {
        Unregister();
        m_tempName.clear();
        m_tempPath.clear();
        Discard();
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Else a second name, made atomically by link() (NFS does this on the server), then the
    // temporary one goes.
    if (::linkat(TempFolder(), temp, folderFd, to, 0) == 0 || (errno == EEXIST && SameFile(m_fd, folderFd, name))) {
        Discard();
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // No hard links at all (FAT): hold the name with an exclusive create, then move the whole
    // file over that empty placeholder of our own.
    const int placeholder = ::openat(folderFd, to, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (placeholder < 0)
        return false;
    ::close(placeholder);
    if (::renameat(TempFolder(), temp, folderFd, to) != 0) {
        const int error = errno;
        ::unlinkat(folderFd, to, 0);
        errno = error;
        return false;
    }
    Unregister();
    m_tempName.clear();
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
    for (int attempt = 0; m_tempName.empty() && attempt < 100; ++attempt) {
        const std::string temp = FolderPrefix(FolderOf(path)) + RandomName();
        const int slot = RegisterTemp(temp);
        if (LinkNameless(AT_FDCWD, temp)) {
            m_tempName = m_tempPath = temp;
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
    if (m_tempName.empty() || ::renameat(TempFolder(), m_tempName.c_str(), AT_FDCWD, path.c_str()) != 0)
        return false;
    Unregister();
    m_tempName.clear();
    m_tempPath.clear();
    Discard();
    return true;
}

int COutputFile::TempFolder() const { return m_folderFd >= 0 ? m_folderFd : AT_FDCWD; }

void COutputFile::Discard()
{
    if (!m_tempName.empty()) {
        ::unlinkat(TempFolder(), m_tempName.c_str(), 0);
        m_tempName.clear();
        m_tempPath.clear();
    }
    Unregister();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
}
