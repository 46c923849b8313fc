#pragma once
// A new file that gets its name only once it is whole. It is written without a name (O_TMPFILE)
// where the file system allows, else under a hidden temporary name in its folder; then linked
// into place. A file that is never named leaves nothing behind: not on a failed write, not when
// the program is stopped (a nameless file vanishes with the process; a temporary name is removed
// by RemoveTemporaryFiles from the signal handler, and by the destructor).

#include <string>

class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile() { Discard(); }
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Makes an empty file in folder ("" is the working directory), open for reading and writing;
    // nameless unless that is not allowed (tests use this to reach the temporary names that
    // file systems without nameless files get).
    bool Create(const std::string& folder, bool allowNameless = true);
    // The temporary name, empty while the file has none.
    const std::string& TemporaryPath() const { return m_tempPath; }
    // The descriptor to write the file through; the object keeps it open until it is named or
    // discarded.
    int Fd() const { return m_fd; }

    // Names the complete file path (in the folder it was made in) unless an entry of any kind,
    // a dangling symbolic link included, already has that name. False with errno EEXIST when
    // the name is taken (try another), with another errno when naming failed.
    bool LinkNoReplace(const std::string& path);
    // Names the complete file path, replacing a file that has that name.
    bool Replace(const std::string& path);
    // Drops the file: its temporary name, if it has one, is removed.
    void Discard();

private:
    bool LinkNameless(const std::string& path) const;
    bool LinkTemporaryNoReplace(const std::string& path);
    void Unregister();

    int m_fd = -1;
    std::string m_tempPath;  // empty for a nameless file
    int m_slot = -1;         // its place among the names the signal handler removes
};

// Removes every temporary name of this process's unfinished files. Safe in a signal handler.
void RemoveTemporaryFiles();
