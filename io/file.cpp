/*
 * Opens, reads and writes files through descriptors or standard streams, turning system errors
 * into noted failures. Opening by path for the codecs mostly goes through OpenRegular, which
 * rejects what is not a regular file; CSafeFile then adds a lock that does not wait. Each object
 * owns one descriptor or stream and closes it before taking another. The read and write loops
 * carry on after interruptions and partial transfers, so callers see a whole result or the end of
 * the data.
 */
#include "io/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/failure.h"

namespace {

// A descriptor taken over for reading starts at the file's start; one that cannot be brought
// there is closed.
bool Rewind(int fd)
{
    if (fd < 0)
        return false;
    if (::lseek(fd, 0, SEEK_SET) == 0)
        return true;
    // The error is noted before close, which may overwrite errno. A pipe ends up here, since it
    // cannot seek.
    NoteSystemFailure(FailureStage::Read, errno);
    ::close(fd);
    return false;
}

// Opens without waiting on a FIFO's other end, refuses everything but a regular file, then lets
// reads and writes block again as usual. -1 with the reason noted on failure.
int OpenRegular(const char* path, int flags, FailureStage stage)
{
    int fd;
    do {
        // The mode 0666 matters only with O_CREAT, and the umask narrows it.
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NoteSystemFailure(stage, errno);
        return -1;
    }
    struct stat st {};
    // The check is made on the open descriptor, not the path, so the file tested is the file used
    // even if the name changes meanwhile. If fstat fails, st is still zeroed and the text is "not
    // a regular file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        NoteFailure(stage, FailureKind::Unsupported, S_ISDIR(st.st_mode) ? CReason("it is a folder") : CReason("not a regular file"));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int OpenStreamForReading(const char* path) { return path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1; }

bool ReadToEnd(int fd, std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // What was read before the error stays appended to text.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

bool ReadWholeFile(int fd, std::string& bytes, int64_t maxBytes)
{
    const int64_t size = FileSize(fd);
    // Tested before the resize, so a file over the limit costs no memory. The size is taken once;
    // bytes added to the file later are not read.
    if (size > maxBytes)
        return false;
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);  // a file that shrank meanwhile is read as far as it goes
    return true;
}

std::vector<uint8_t> ReadBytesAt(int fd, uint64_t offset, size_t count)
{
    // The full count is allocated up front, so the caller must keep it reasonable. Asking for 16
    // bytes at offset 90 of a 100-byte file gets 10, then 0 at the end, and the result shrinks to
    // 10.
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

int64_t FileSize(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The copy shares its file position and any flock lock with the original: seeking in one moves the
// other, and the lock lasts until both are closed.
int DuplicateForReading(int fd) { return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; }

int OpenRegularForReading(const char* path) { return path ? OpenRegular(path, O_RDONLY, FailureStage::Read) : -1; }

CSafeFile::~CSafeFile() { Close(); }

int CSafeFile::Open(const char* path, int flags, int lockMode)
{
    // Closing first also drops this object's own lock, which would otherwise refuse a second
    // opening of the same file.
    Close();
    if (!path)
        return 0;
    // O_RDONLY is no bit of its own, so the access mode has to be masked out before comparing.
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const int fd = OpenRegular(path, flags, writing ? FailureStage::Write : FailureStage::Read);
    if (fd < 0)
        return 0;
    if (::flock(fd, lockMode | LOCK_NB) != 0) {
        NoteFailure(writing ? FailureStage::Write : FailureStage::Read, FailureKind::System,
                    "another program holds the file");
        ::close(fd);
        return 0;
    }
    m_fd = fd;
    m_writing = writing;
    return 1;
}

int CSafeFile::OpenReadWrite(const char* path) { return Open(path, O_RDWR, LOCK_EX); }
int CSafeFile::OpenRead(const char* path) { return Open(path, O_RDONLY, LOCK_SH); }

int CSafeFile::OpenCreate(const char* path)
{
    // Truncate only once the lock is held, so a file another opener holds is never emptied.
    if (!Open(path, O_RDWR | O_CREAT, LOCK_EX))
        return 0;
    if (::ftruncate(m_fd, 0) != 0) {
        // Noted before Close, which may change errno.
        NoteSystemFailure(FailureStage::Write, errno);
        Close();
        return 0;
    }
    return 1;
}

int CSafeFile::AdoptForWriting(int fd)
{
    // Passing this object's own Fd() would close it here and then adopt a dead descriptor. No lock
    // is taken, and writing starts at the descriptor's current position.
    Close();
    if (fd < 0)
        return 0;
    m_fd = fd;
    m_writing = true;
    return 1;
}

int CSafeFile::AdoptForReading(int fd)
{
    Close();
    if (!Rewind(fd))
        return 0;
    m_fd = fd;
    m_writing = false;
    return 1;
}

void CSafeFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);  // closing also releases the lock
        m_fd = -1;
    }
}

int CSafeFile::SeekTo(int64_t offset, int origin, int64_t* newPos)
{
    // Indexed by origin, so the order must stay start, current, end; the range test below guards
    // the index.
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (m_fd < 0 || origin < 0 || origin > 2)
        return 0;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence[origin]);
    if (pos < 0)
        return 0;
    if (newPos)
        *newPos = pos;
    return 1;
}

int CSafeFile::GetPos(int64_t* pos)
{
    if (m_fd < 0 || !pos)
        return 0;
    const off_t p = ::lseek(m_fd, 0, SEEK_CUR);
    if (p < 0)
        return 0;
    *pos = p;
    return 1;
}

int CSafeFile::ReadUpTo(void* buffer, size_t count, size_t* got)
{
    *got = 0;
    if (m_fd < 0)
        return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (*got < count) {
        const ssize_t n = ::read(m_fd, p + *got, count - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            NoteSystemFailure(FailureStage::Read, errno);
            return 0;
        }
        // The end of the file is a success with a smaller count; only a read error answers 0.
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return 1;
}

int CSafeFile::ReadExact(void* buffer, size_t count)
{
    size_t got = 0;
    // A file that ends early answers 0 without noting a reason, so the caller has to note its own.
    return ReadUpTo(buffer, count, &got) && got == count ? 1 : 0;
}

int CSafeFile::WriteAll(const void* buffer, size_t count)
{
    if (m_fd < 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is noted as a full disk, which
            // EndOfConversion can report as NoSpace.
            NoteSystemFailure(FailureStage::Write, n < 0 ? errno : ENOSPC);
            return 0;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 1;
}

int CSafeFile::WriteWord(uint16_t value)
{
    // Low byte first whatever the processor's order: 0x1234 is written as 34 12.
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return WriteAll(b, 2);
}

int CSafeFile::WriteDword(uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteAll(b, 4);
}

int CStdFile::OpenRead(const char* path)
{
    Close();
    const int fd = OpenRegularForReading(path);
    if (fd < 0)
        return 0;
    m_pFile = ::fdopen(fd, "rb");
    // The stream owns the descriptor only once fdopen succeeds; until then it must be closed here.
    if (!m_pFile)
        ::close(fd);
    return m_pFile ? 1 : 0;
}

int CStdFile::OpenWrite(const char* path)
{
    Close();
    m_pFile = path ? std::fopen(path, "w+b") : nullptr;
    if (!m_pFile && path)
        NoteSystemFailure(FailureStage::Write, errno);
    return m_pFile ? 1 : 0;
}

int CStdFile::AdoptForWriting(int fd)
{
    Close();
    if (fd < 0)
        return 0;
    // Unlike fopen, fdopen does not truncate for "w". The "+" requires a descriptor open for
    // reading as well as writing.
    m_pFile = ::fdopen(fd, "w+b");
    if (!m_pFile)
        ::close(fd);
    return m_pFile ? 1 : 0;
}

int CStdFile::AdoptForReading(int fd)
{
    Close();
    if (!Rewind(fd))
        return 0;
    m_pFile = ::fdopen(fd, "rb");
    if (!m_pFile)
        ::close(fd);
    return m_pFile ? 1 : 0;
}

int CStdFile::Close()
{
    if (!m_pFile)
        return 1;
    // A full disk often shows only when the last buffer is flushed.
    const int result = std::fclose(m_pFile);
    // Cleared even after a failed fclose, because the stream is gone either way and must not be
    // closed twice. The destructor drops the result, so a writer that needs to know calls Close
    // itself.
    m_pFile = nullptr;
    if (result != 0)
        NoteSystemFailure(FailureStage::Write, errno);
    return result == 0 ? 1 : 0;
}

int FileExists(const char* path)
{
    struct stat st {};
    return path && ::stat(path, &st) == 0 ? 1 : 0;
}

int EntryExists(const char* path)
{
    struct stat st {};
    return path && ::lstat(path, &st) == 0 ? 1 : 0;
}

void RemoveFile(const char* path)
{
    // For a symbolic link this removes the link, not its target.
    if (path)
        ::unlink(path);
}
