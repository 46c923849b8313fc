#pragma once
// Folders as the run meets them: listing one, telling one, making the subfolders a tree's
// outputs go into, and flushing one's new entries to the disk.

#include <cstdint>
#include <string>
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
// does. "" when the folder is there at the end, else why not (its parent missing, a file in the
// way, no permission).
std::string MakeDestinationFolder(const std::string& folder);
// Makes the subfolders of a relative path (ending in '/') below base, those missing; false with
// errno set when one cannot be made or something other than a folder (a symbolic link included)
// stands in the way.
bool MakeSubfolders(const std::string& base, const std::string& relative);
// The bytes a regular file holds; 0 for anything else or when it cannot be looked at.
uint64_t RegularFileBytes(const std::string& path);
// Flushes a folder's entries (the names made in it) to the disk; "" is the working directory.
void SyncFolder(const std::string& folder);
