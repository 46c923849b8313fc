#include "io/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Names in a folder, hidden ones left out, split into regular files (symbolic links to them
// included) and real folders. False, with errno, when the folder cannot be listed whole.
bool ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) {
            error = error ? error : errno;
            break;
        }
        if (e->d_name[0] == '.')
            continue;
        const std::string path = folder + e->d_name;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            // The first error is kept and the listing goes on, so the vectors may hold entries
            // even when the result is false.
            error = error ? error : errno;
            continue;
        }
        // The lstat result decides here, so a link to a folder lands in neither list and a
        // recursive walk cannot loop through it.
        if (S_ISDIR(st.st_mode))
            folders.emplace_back(e->d_name);
        else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.emplace_back(e->d_name);
    }
    closedir(dir);
    // Set after closedir, which may change errno itself.
    errno = error;
    return error == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty() || IsFolder(folder))
        return !folder.empty();
    // Trailing slashes are skipped so that the parent is really shorter: "/a/b/" gives end 3,
    // slash 2 and parent "/a".
    const size_t end = folder.find_last_not_of('/');
    if (end == std::string::npos)
        return true;  // the root
    const size_t slash = folder.rfind('/', end);
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    // A failed mkdir still counts as success if another process made the folder in the meantime.
    return ::mkdir(folder.c_str(), 0700) == 0 || IsFolder(folder);
}

CReason MakeDestinationFolder(const std::string& folder)
{
    if (IsFolder(folder))
        return {};
    if (::mkdir(folder.c_str(), 0777) == 0)
        return {};
    const int error = errno;
    // Another run or shard sharing the destination may make it between the look and the mkdir:
    // a folder there at the end is what was asked for.
    if (error == EEXIST && IsFolder(folder))
        return {};
    switch (error) {
    case ENOENT: return "its parent folder does not exist";
    case EEXIST: return "something other than a folder has that name";
    case ENOTDIR: return "a part of the path is not a folder";
    default: return CReason::FromWords(std::strerror(error));
    }
}

CFolderFd::~CFolderFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

CFolderFd& CFolderFd::operator=(CFolderFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

CFolderFd OpenSubfolders(const std::string& base, const std::string& relative, bool make)
{
    const CFolderFd folder(::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return CFolderFd();
    return OpenSubfolders(folder, relative, make);
}

CFolderFd OpenSubfolders(const CFolderFd& base, const std::string& relative, bool make)
{
    CFolderFd folder(base.IsOpen() ? ::fcntl(base.Get(), F_DUPFD_CLOEXEC, 3) : -1);
    if (!folder.IsOpen())
        return folder;
    for (size_t start = 0; start < relative.size();) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(start, slash - start);
        start = slash + 1;
        if (part.empty())
            continue;
        if (make && ::mkdirat(folder.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return CFolderFd();
        CFolderFd next(::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen()) {
            // A link is refused as a link, whatever it points at.
            const int error = errno;
            struct stat st { };
            errno = ::fstatat(folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP
                                                                                                               : error;
            return CFolderFd();
        }
        folder = std::move(next);
    }
    return folder;
}

uint64_t RegularFileBytes(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
