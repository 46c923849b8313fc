#pragma once
// Where a source replaced by its output goes: the desktop's trash on the source's own file
// system (the freedesktop.org trash: a file under files/ and, made first, its .trashinfo under
// info/ naming where it was, so a file manager can put it back), or a folder of the user's.
// Only ever by rename on one file system, so the file is under one real name at every instant.

#include <string>

#include "io/reason.h"

struct CSourceDisposal {
    std::string backup;  // the folder sources go into, ending in '/'; empty: the trash
    std::string dataHome;  // $XDG_DATA_HOME (or ~/.local/share), whose Trash is the home trash
};

// $XDG_DATA_HOME, or $HOME/.local/share when that is unset or not absolute; empty when neither
// is known.
std::string DataHome(const char* xdgDataHome, const char* home);

// Moves the file at path (a file of the run, absolute or relative) away as disposal says; its
// new path in movedTo. False with why, the file left where it is.
bool DisposeOfSource(const CSourceDisposal& disposal, const std::string& path, std::string& movedTo, CReason& why);

// The trash's Path= value of a path: bytes other than letters, digits, '/' and -_.~ written %XX.
std::string TrashInfoPath(const std::string& path);
