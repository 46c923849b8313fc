#include "engine/folder_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Names in a folder, hidden ones left out, split into regular files (symbolic links to them
// included) and real folders. False, with errno, when the folder cannot be listed whole.
bool ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) {
            error = error ? error : errno;
            break;
        }
        if (e->d_name[0] == '.')
            continue;
        const std::string path = folder + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            error = error ? error : errno;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            folders.emplace_back(e->d_name);
        else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.emplace_back(e->d_name);
    }
    closedir(dir);
    errno = error;
    return error == 0;
}

// Relative paths of the files below folder + relative; every folder that could not be listed
// whole goes into problems.
void Walk(const std::string& folder, const std::string& relative, bool tree, std::vector<std::string>& found,
          std::vector<CFolderProblem>& problems)
{
    std::vector<std::string> files, folders;
    if (!ListFolder(folder + relative, files, folders))
        problems.push_back({folder + relative, std::strerror(errno)});
    for (const std::string& name : files)
        found.push_back(relative + name);
    if (tree)
        for (const std::string& name : folders)
            Walk(folder, relative + name + "/", tree, found, problems);
}

}  // namespace

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<SourceRow> FolderRows(const std::string& folder, bool tree, std::vector<CFolderProblem>* problems)
{
    const std::string base = AddPathSeparator(folder);
    std::vector<std::string> found;
    std::vector<CFolderProblem> unlisted;
    Walk(base, "", tree, found, unlisted);
    if (problems)
        problems->insert(problems->end(), unlisted.begin(), unlisted.end());
    std::sort(found.begin(), found.end());
    std::vector<SourceRow> rows;
    for (const std::string& relative : found) {
        const size_t slash = relative.rfind('/');
        const std::string sub = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
        rows.push_back({base + sub, relative.substr(sub.size()), sub});
    }
    return rows;
}

bool MakeSubfolders(const std::string& base, const std::string& relative)
{
    std::string path = base;
    for (size_t start = 0; start < relative.size();) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        path += relative.substr(start, slash - start) + "/";
        start = slash + 1;
        if (::mkdir(path.c_str(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        struct stat st {};
        if (::lstat(path.substr(0, path.size() - 1).c_str(), &st) != 0)
            return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return false;
        }
    }
    return true;
}
