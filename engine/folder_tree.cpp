/*
 * Lists the pictures of a folder as rows. Paths relative to the folder are gathered first,
 * recursively for a tree, then sorted as one list, filtered, and split into the folder to read
 * from, the file name and the subfolder.
 */
#include "engine/folder_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/formats.h"

namespace {

// Relative paths of the files below folder + relative; every folder that could not be listed
// whole goes into problems.
void Walk(const std::string& folder, const std::string& relative, bool tree, std::vector<std::string>& found,
          std::vector<CFolderProblem>& problems)
{
    std::vector<std::string> files, folders;
    // errno is read at once, before another call can change it; names the failed listing did
    // gather are still used.
    if (!ListFolder(folder + relative, files, folders))
        problems.push_back({folder + relative, std::strerror(errno)});
    for (const std::string& name : files)
        found.push_back(relative + name);
    if (tree)
        for (const std::string& name : folders)
            Walk(folder, relative + name + "/", tree, found, problems);
}

}  // namespace

std::vector<SourceRow> FolderRows(const std::string& folder, bool tree, std::vector<CFolderProblem>* problems,
                                  std::vector<std::string>* leftOut)
{
    const std::string base = AddPathSeparator(folder);
    std::vector<std::string> found;
    std::vector<CFolderProblem> unlisted;
    Walk(base, "", tree, found, unlisted);
    if (problems)
        problems->insert(problems->end(), unlisted.begin(), unlisted.end());
    // The walk gives a folder's files before its subfolders, so b.png stands ahead of a/z.png
    // until this sort.
    std::sort(found.begin(), found.end());
    std::vector<SourceRow> rows;
    for (const std::string& relative : found) {
        if (!LooksLikePicture(base + relative)) {
            if (leftOut)
                leftOut->push_back(base + relative);
            continue;
        }
        // With base /in/, a/b/c.jpg gives /in/a/b/, c.jpg and a/b/; a file directly inside gets an
        // empty subfolder.
        const size_t slash = relative.rfind('/');
        const std::string sub = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
        rows.push_back({base + sub, relative.substr(sub.size()), sub});
    }
    return rows;
}
