#pragma once
// The files of a folder given as a source: those directly inside it, or, as a tree, every regular
// file below it with the subfolder its output goes into, so the destination mirrors the folder's
// contents. Hidden files and folders are left out and symbolic links to folders are not
// followed, so no loop can form.

#include <string>
#include <vector>

#include "engine/paths.h"
#include "io/folders.h"

// A folder whose files could not all be listed (no permission, a path longer than the system
// takes), and why.
struct CFolderProblem {
    std::string folder;
    std::string why;
};

// The rows of the pictures (engine/formats.h: LooksLikePicture), sorted by path below the folder
// in byte order; leftOut, when given, gathers the paths of the other files (a phone's sidecars and
// videos).
// Folders that cannot be listed whole are added to problems, so that no file is left out without
// a word.
std::vector<SourceRow> FolderRows(const std::string& folder, bool tree, std::vector<CFolderProblem>* problems = nullptr,
                                  std::vector<std::string>* leftOut = nullptr);
