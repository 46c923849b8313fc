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
    // The same in the folder open as folderFd (folderPath names it, for the temporary name the
    // signal handler removes): nothing swapped in for the folder's path afterwards can move it.
    bool CreateIn(int folderFd, const std::string& folderPath, bool allowNameless = true);
    // The temporary name, empty while the file has none.
    const std::string& TemporaryPath() const { return m_tempPath; }
    // The descriptor to write the file through; the object keeps it open until it is named or
    // discarded.
    int Fd() const { return m_fd; }

    // Names the complete file path (in the folder it was made in) unless an entry of any kind,
    // a dangling symbolic link included, already has that name. False with errno EEXIST when
    // the name is taken (try another), with another errno when naming failed.
    bool LinkNoReplace(const std::string& path);
    // The same for name in the folder open as folderFd (on the file system the file was made on).
    bool LinkNoReplaceAt(int folderFd, const std::string& name);
    // Names the complete file path, replacing a file that has that name.
    bool Replace(const std::string& path);
    // Drops the file: its temporary name, if it has one, is removed.
    void Discard();

private:
    bool LinkNameless(int folderFd, const std::string& name) const;
    bool LinkTemporaryNoReplace(int folderFd, const std::string& name);
    void Unregister();
    int TempFolder() const;

    int m_fd = -1;
    int m_folderFd = -1;  // the folder the file was made in, while it has a temporary name there
    std::string m_tempName;  // that name in it (or a path, without the folder); empty for a nameless file
    std::string m_tempPath;  // the folder's path and that name
    int m_slot = -1;         // its place among the names the signal handler removes
};

// Removes every temporary name of this process's unfinished files. Safe in a signal handler.
void RemoveTemporaryFiles();
