#pragma once
// Folders as the run meets them: listing one, telling one, making the subfolders a tree's
// outputs go into, and flushing one's new entries to the disk.

#include <cstdint>
#include <string>

#include "io/reason.h"
#include <vector>

// Names in a folder (which ends in '/'), hidden ones left out, split into regular files
// (symbolic links to them included) and real folders. False, with errno, when the folder
// cannot be listed whole.
bool ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders);
bool IsFolder(const std::string& path);
// Whether anything (a file, a folder, a dangling symbolic link) has the name.
bool PathExists(const std::string& path);
// Makes a folder and the folders above it that are missing, new ones private to the user (a
// settings folder); true when the folder is there at the end.
bool MakeFolders(const std::string& folder);
// Makes a destination the user named when it is missing: only its last component, as mkdir
// does. None when the folder is there at the end, else why not (its parent missing, a file in the
// way, no permission).
CReason MakeDestinationFolder(const std::string& folder);
// An open folder, closed when it goes: outputs are made and named relative to it, so a symbolic
// link swapped in for its path afterwards cannot move them.
class CFolderFd {
public:
    CFolderFd() = default;
    explicit CFolderFd(int fd) : m_fd(fd) { }
    ~CFolderFd();
    CFolderFd(CFolderFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFolderFd& operator=(CFolderFd&& other) noexcept;
    CFolderFd(const CFolderFd&) = delete;
    CFolderFd& operator=(const CFolderFd&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
// Opens base (as named: a link the user chose is followed) and then, one by one relative to the
// folder above, each subfolder of relative (ending in '/', or empty), making those missing when
// make is set; a symbolic link or anything else but a folder in the way fails it with errno ELOOP
// or ENOTDIR, and no path is ever looked up again after it was opened.
CFolderFd OpenSubfolders(const std::string& base, const std::string& relative, bool make);
// The same below a folder already open.
CFolderFd OpenSubfolders(const CFolderFd& base, const std::string& relative, bool make);
// The bytes a regular file holds; 0 for anything else or when it cannot be looked at.
uint64_t RegularFileBytes(const std::string& path);
// Flushes a folder's entries (the names made in it) to the disk; "" is the working directory.
void SyncFolder(const std::string& folder);
