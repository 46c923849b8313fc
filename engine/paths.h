#pragma once
// Paths as the run needs them: '/' separates folders, and there is no drive part.

#include <string>
#include <utility>

// Appends '/' unless the path already ends in one; an empty path becomes "/".
std::string AddPathSeparator(const std::string& path);

// A path split into folder (up to and including the last '/'), base name and extension (from
// the last dot of the file name, dot included). The drive part of other systems is always empty.
struct SplitPathParts {
    std::string drive, dir, fname, ext;
};
SplitPathParts SplitPath(const std::string& path);

// A row of the file list: a folder that ends in '/' and a file name, and the folder below the
// destination that its output goes into (empty, or relative and ending in '/'), for a file found
// in a subfolder of a folder converted as a tree.
struct SourceRow {
    SourceRow() = default;
    SourceRow(std::string folderPath, std::string fileName, std::string outputSubfolder = {})
        : folder(std::move(folderPath)), file(std::move(fileName)), subfolder(std::move(outputSubfolder))
    { }
    std::string folder;
    std::string file;
    std::string subfolder;
    // Its number for {n} when that is not its place in this run's list (a shard's part of a
    // larger list, a watch's later pictures); 0: its place, from 1.
    int number = 0;
    // The page of a source of several that this row converts alone (--pages all), from 1; 0:
    // the source as a whole.
    int page = 0;
    std::string Path() const { return folder + file; }
};
