#include "engine/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/paths.h"

namespace {

// A folder of the trash: made (0700) when missing; it must be a real folder of this user's, not
// a link another planted.
bool OwnFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The folders up to and including the last one, as mkdir -p would make them.
bool OwnFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return OwnFolder(path);
}

// The path made absolute by the working directory, without resolving its last part (a link
// given as the source is moved as the link).
std::string Absolute(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return {};
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + base;
}

// The top folder of the file system the folder is on: the last one up from it on the same device.
std::string TopFolderOf(const std::string& folder, dev_t device)
{
    std::string top = folder;
    while (top.size() > 1) {
        const size_t slash = top.rfind('/');
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

struct CTrash {
    std::string folder;  // holding files/ and info/
    std::string base;  // the Path= values are relative to it; empty: absolute
};

// The trash for a file on the device: the home trash when it is on the same file system, else
// the top folder's .Trash/UID (a sticky, real .Trash) or .Trash-UID.
bool FindTrash(const CSourceDisposal& d, const std::string& absolute, dev_t device, CTrash& trash, CReason& why)
{
    const std::string home = d.dataHome + "/Trash";
    struct stat st {};
    if (!d.dataHome.empty() && OwnFolders(d.dataHome) && ::stat(d.dataHome.c_str(), &st) == 0 && st.st_dev == device) {
        trash = {home, ""};
        if (OwnFolder(home))
            return true;
        why = "the trash folder could not be made";
        return false;
    }
    const std::string top = TopFolderOf(absolute.substr(0, absolute.rfind('/')), device);
    const std::string prefix = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    const std::string shared = prefix + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        OwnFolder(shared + "/" + uid)) {
        trash = {shared + "/" + uid, prefix + "/"};
        return true;
    }
    if (OwnFolder(prefix + "/.Trash-" + uid)) {
        trash = {prefix + "/.Trash-" + uid, prefix + "/"};
        return true;
    }
    why = "the file system holds no trash this program may use";
    return false;
}

// The name's n-th form: name, name.2.ext, name.3.ext, ...
std::string Numbered(const std::string& name, int n, const char* sep)
{
    if (n == 1)
        return name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
    return stem + sep + std::to_string(n) + ext;
}

bool WriteInfo(int fd, const std::string& text)
{
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
}

bool MoveToTrash(const CSourceDisposal& d, const std::string& absolute, dev_t device, std::string& movedTo,
                 CReason& why)
{
    CTrash trash;
    if (!FindTrash(d, absolute, device, trash, why))
        return false;
    if (!OwnFolder(trash.folder + "/files") || !OwnFolder(trash.folder + "/info")) {
        why = "the trash folder could not be made";
        return false;
    }
    const std::string shown = trash.base.empty() ? absolute : absolute.substr(trash.base.size());
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = "[Trash Info]\nPath=" + TrashInfoPath(shown) + "\nDeletionDate=" + date + "\n";
    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    for (int n = 1; n < 100000; ++n) {
        const std::string entry = Numbered(name, n, ".");
        const std::string infoPath = trash.folder + "/info/" + entry + ".trashinfo";
        // The info file claims the name first, so that two programs trashing at once never
        // share an entry.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            why = CReason::FromWords(std::strerror(errno));
            return false;
        }
        const bool written = WriteInfo(fd, info);
        ::close(fd);
        const std::string target = trash.folder + "/files/" + entry;
        if (written && ::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            movedTo = target;
            return true;
        }
        const int error = written ? errno : EIO;
        ::unlink(infoPath.c_str());
        if (error != EEXIST) {
            why = CReason::FromWords(std::strerror(error));
            return false;
        }
    }
    why = "the trash holds too many files of that name";
    return false;
}

bool MoveToFolder(const std::string& folder, const std::string& absolute, std::string& movedTo, CReason& why)
{
    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    const SplitPathParts parts = SplitPath(name);
    for (int n = 0; n < 100000; ++n) {
        const std::string target =
            folder + (n == 0 ? name : parts.fname + "_" + std::to_string(n) + parts.ext);
        if (::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            movedTo = target;
            return true;
        }
        if (errno != EEXIST) {
            why = errno == EXDEV ? CReason("the backup folder is on another file system")
                                 : CReason::FromWords(std::strerror(errno));
            return false;
        }
    }
    why = "the backup folder holds too many files of that name";
    return false;
}

}  // namespace

std::string TrashInfoPath(const std::string& path)
{
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string DataHome(const char* xdgDataHome, const char* home)
{
    if (xdgDataHome && *xdgDataHome == '/')
        return xdgDataHome;
    if (home && *home == '/')
        return std::string(home) + "/.local/share";
    return {};
}

bool DisposeOfSource(const CSourceDisposal& disposal, const std::string& path, std::string& movedTo, CReason& why)
{
    const std::string absolute = Absolute(path);
    struct stat st {};
    if (absolute.empty() || ::lstat(absolute.c_str(), &st) != 0) {
        why = CReason::FromWords(std::strerror(errno));
        return false;
    }
    return disposal.backup.empty() ? MoveToTrash(disposal, absolute, st.st_dev, movedTo, why)
                                   : MoveToFolder(disposal.backup, absolute, movedTo, why);
}
