#pragma once
// The files a run converts: the SOURCE arguments (a folder stands for the files directly inside
// it, or for every file below it when converted as a tree), the names listed in a file or on standard input, and this run's part of them when the
// list is shared out over several runs.

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "engine/folder_tree.h"
#include "engine/paths.h"

// What folder sources left out: folders that could not be listed whole, and how many files in
// them are not pictures.
struct CFolderNotes {
    std::vector<CFolderProblem> unlisted;
    std::vector<std::string> leftOut;  // the paths of the files that are not pictures
};

// The rows in the order given; with a shard, this part of the list sorted by path. False with a
// message when the list cannot be read. A file named on its own is taken whatever it is; a folder
// stands for the pictures in it.
bool GatherSources(const CCommandLine& line, const std::string& cwd, bool tree, std::vector<SourceRow>& rows,
                   std::string& problem, CFolderNotes& notes);
