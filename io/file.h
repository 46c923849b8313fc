#pragma once
// File access for the codecs: every operation answers 1 or 0 and nothing throws.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A POSIX file descriptor with the three opening forms the codecs need. The sharing rules are
// advisory locks: readers share, writers are exclusive. Only regular files open: a folder, FIFO,
// device or socket fails at once (nothing waits for a writer at the other end of a FIFO). A
// failure notes its reason (io/failure.h).
class CSafeFile {
public:
    CSafeFile() = default;
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // An existing file, read and write, exclusive.
    int OpenReadWrite(const char* path);
    // An existing file, read only; others may read but not write.
    int OpenRead(const char* path);
    // Creates the file or truncates it to length 0 once the lock is held; read and write, exclusive.
    int OpenCreate(const char* path);
    // Takes over a descriptor already open for writing (a new file that has no name yet); it is
    // closed with the object.
    int AdoptForWriting(int fd);
    // Takes over a descriptor open for reading (a copy of one already opened), from the file's
    // start; it is closed with the object.
    int AdoptForReading(int fd);
    void Close();
    int Fd() const { return m_fd; }

    // origin: 0 start, 1 current position, 2 end. newPos, when given, receives the new position.
    int SeekTo(int64_t offset, int origin, int64_t* newPos = nullptr);
    int GetPos(int64_t* pos);
    int ReadExact(void* buffer, size_t count);
    // Reads what is there, up to count bytes; got receives how many (0 at the end of the file).
    int ReadUpTo(void* buffer, size_t count, size_t* got);
    int WriteAll(const void* buffer, size_t count);
    int ReadByte(uint8_t* buffer) { return ReadExact(buffer, 1); }
    int WriteWord(uint16_t value);
    int WriteDword(uint32_t value);

private:
    int Open(const char* path, int flags, int lockMode);
    int m_fd = -1;
    bool m_writing = false;
};

// Holds one standard I/O stream for the libraries that want a FILE*.
class CStdFile {
public:
    CStdFile() = default;
    ~CStdFile() { Close(); }
    CStdFile(const CStdFile&) = delete;
    CStdFile& operator=(const CStdFile&) = delete;

    // A regular file only, as CSafeFile::OpenRead.
    int OpenRead(const char* path);
    // Creates the file or truncates it ("w+b").
    int OpenWrite(const char* path);
    // A stream over a descriptor already open for writing; it is closed with the stream.
    int AdoptForWriting(int fd);
    // A stream over a descriptor open for reading, from the file's start; closed with the stream.
    int AdoptForReading(int fd);
    // Closes a held stream; 1 unless flushing or closing it failed.
    int Close();
    FILE* Get() const { return m_pFile; }

private:
    FILE* m_pFile = nullptr;
};

// 1 when stat succeeds on the path: a file or a folder.
int FileExists(const char* path);
// 1 when anything at all has that name, a dangling symbolic link included (lstat).
int EntryExists(const char* path);
// A regular file opened for reading without waiting (a FIFO never blocks it); -1 when it cannot
// be opened or is not a regular file, with the reason noted.
int OpenRegularForReading(const char* path);
// Any file for reading, a pipe or a FIFO included (a list of names may come from either); -1
// with errno when it cannot be opened.
int OpenStreamForReading(const char* path);
// Appends everything left to read from a descriptor (a file, a pipe) to text; false, with errno,
// when a read fails.
bool ReadToEnd(int fd, std::string& text);
// The whole of an open file from its first byte, read with pread (its position untouched, so a
// reader that looked at it before leaves nothing behind); false when it cannot be read or is
// larger than maxBytes.
bool ReadWholeFile(int fd, std::string& bytes, int64_t maxBytes);
// count bytes of an open file at offset (read with pread, its position untouched), or fewer when
// the file ends there or a read fails.
std::vector<uint8_t> ReadBytesAt(int fd, uint64_t offset, size_t count);
// The size of an open file; 0 when it cannot be told.
int64_t FileSize(int fd);
// Another descriptor of the same open file, for a reader that closes its own; -1 on failure.
int DuplicateForReading(int fd);
// Deletes a file; a failure is ignored and the file stays.
void RemoveFile(const char* path);
