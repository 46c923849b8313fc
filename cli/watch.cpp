#include "cli/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "cli/terminal.h"
#include "engine/folder_tree.h"
#include "engine/formats.h"
#include "engine/paths.h"
#include "io/folders.h"

namespace {

// Pictures that arrive together are converted together: a gathering ends this long after the
// last of them, or at this many.
constexpr std::chrono::milliseconds kQuiet{300};
constexpr size_t kMostGathered = 256;

// The terminal's host, also keeping which pictures failed.
class CWatchHost : public CTerminalHost {
public:
    using CTerminalHost::CTerminalHost;
    void Report(const std::string& source, const CFileReport& report) override
    {
        CTerminalHost::Report(source, report);
        if (report.failure.kind != FailureKind::None)
            failed.insert(source);
    }
    std::set<std::string> failed;
};

}  // namespace

bool WrittenWhole(const std::string& path)
{
    // A read lease is granted only while no one has the file open for writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return true;
    const bool busy = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
    if (!busy)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return !busy;
}

class CWatcher {
public:
    CWatcher(bool tree, std::string destination) : m_tree(tree), m_destination(std::move(destination)) {}
    ~CWatcher()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CWatcher(const CWatcher&) = delete;
    CWatcher& operator=(const CWatcher&) = delete;

    bool Open() { return (m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) >= 0; }

    // Watches a folder (ending in '/') whose outputs go into subfolder; below it too, as a tree.
    bool Watch(const std::string& folder, const std::string& subfolder)
    {
        // What arrives in the destination is the program's own output.
        if (folder == m_destination)
            return true;
        // A folder moved away (or removed) is known by its own watch, below a tree by its parent's.
        const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR |
                                (m_tree ? IN_CREATE | IN_MOVED_FROM | IN_DELETE : 0u);
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), events);
        if (wd < 0) {
            const int error = errno;
            Say(CReason{"cannot watch the folder {1}: {2}", {folder, SystemWords(std::strerror(error), error)}});
            return false;
        }
        m_folders[wd] = {folder, subfolder};
        if (!m_tree)
            return true;
        std::vector<std::string> files, folders;
        ListFolder(folder, files, folders);
        for (const std::string& below : folders)
            Watch(folder + below + "/", subfolder + below + "/");
        return true;
    }

    // Waits for what arrives, a quarter of a second at a time, into gathered; false once
    // interrupted.
    bool Gather(std::vector<SourceRow>& gathered)
    {
        m_taken.clear();
        for (const SourceRow& row : gathered)
            m_taken.insert(row.Path());
        auto last = std::chrono::steady_clock::now();
        while (!InterruptRequested()) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 250);
            if (ready > 0)
                Read(gathered, last);
            const bool quiet = std::chrono::steady_clock::now() - last >= kQuiet;
            if (!gathered.empty() && (quiet || gathered.size() >= kMostGathered))
                return true;
        }
        return false;
    }

private:
    struct CWatched {
        std::string folder, subfolder;
    };

    void Read(std::vector<SourceRow>& gathered, std::chrono::steady_clock::time_point& last)
    {
        alignas(inotify_event) char buffer[16384];
        // A gathering is converted once it is full, the events after it left for the next: so a
        // flood of arrivals is converted while the rest is still coming in.
        while (gathered.size() < kMostGathered) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    // Events were lost while the run was busy: every folder is looked at again,
                    // and the skip rule passes over what is done.
                    Rescan(gathered, last);
                    continue;
                }
                const auto watched = m_folders.find(e->wd);
                if (watched == m_folders.end())
                    continue;
                const CWatched w = watched->second;
                if (e->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                    // The folder itself went away: what arrives under its old name is elsewhere.
                    Unwatch(w.folder);
                    continue;
                }
                if (e->len == 0 || e->name[0] == '.')
                    continue;
                const std::string name = e->name;
                if (e->mask & IN_ISDIR) {
                    if (e->mask & (IN_MOVED_FROM | IN_DELETE)) {
                        Unwatch(w.folder + name + "/");
                        continue;
                    }
                    // A new folder of a tree: watched first, then what it already holds taken.
                    if (m_tree && Watch(w.folder + name + "/", w.subfolder + name + "/"))
                        for (const SourceRow& row : FolderRows(w.folder + name, true))
                            Take({row.folder, row.file, w.subfolder + name + "/" + row.subfolder}, gathered, last);
                    continue;
                }
                if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                    Take({w.folder, name, w.subfolder}, gathered, last, false);
            }
        }
    }

    // Stops watching a folder and every folder below it.
    void Unwatch(const std::string& folder)
    {
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (it->second.folder.compare(0, folder.size(), folder) == 0) {
                ::inotify_rm_watch(m_fd, it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Rescan(std::vector<SourceRow>& gathered, std::chrono::steady_clock::time_point& last)
    {
        const std::map<int, CWatched> folders = m_folders;
        std::unordered_set<std::string> watchedFolders;
        for (const auto& [wd, w] : folders)
            watchedFolders.insert(w.folder);
        for (const auto& [wd, w] : folders) {
            std::vector<std::string> files, below;
            ListFolder(w.folder, files, below);
            for (const std::string& file : files)
                Take({w.folder, file, w.subfolder}, gathered, last);
            // A folder made while events were lost has no watch yet.
            for (const std::string& name : below) {
                const std::string path = w.folder + name + "/";
                if (m_tree && !watchedFolders.count(path) && Watch(path, w.subfolder + name + "/"))
                    for (const SourceRow& row : FolderRows(path, true))
                        Take({row.folder, row.file, w.subfolder + name + "/" + row.subfolder}, gathered, last);
            }
        }
    }

    void Take(const SourceRow& row, std::vector<SourceRow>& gathered, std::chrono::steady_clock::time_point& last,
              bool listed = true)
    {
        if (!LooksLikePicture(row.Path()))
            return;
        // A file found by listing that is still being written (in a folder moved in mid-copy)
        // comes again when it is closed. (A close's own event is trusted: the writer may still
        // count as one for a moment after it.)
        if (listed && !WrittenWhole(row.Path()))
            return;
        last = std::chrono::steady_clock::now();
        if (m_taken.insert(row.Path()).second)
            gathered.push_back(row);
    }

    bool m_tree;
    std::string m_destination;
    int m_fd = -1;
    std::map<int, CWatched> m_folders;
    std::unordered_set<std::string> m_taken;  // the paths gathered, each once
};

CFolderWatch::CFolderWatch(bool tree, const std::string& destination)
    : m_watcher(std::make_unique<CWatcher>(tree, AddPathSeparator(destination)))
{
}

CFolderWatch::~CFolderWatch() = default;

bool CFolderWatch::Start(const std::vector<std::string>& folders)
{
    if (!m_watcher->Open()) {
        const int error = errno;
        Say(CReason{"cannot watch the folders: {1}", {SystemWords(std::strerror(error), error)}});
        return false;
    }
    bool all = true;
    for (const std::string& folder : folders)
        all = m_watcher->Watch(AddPathSeparator(folder), {}) && all;
    m_count = folders.size();
    return all;
}

void CFolderWatch::LeaveUnsettled(std::vector<SourceRow>& rows) const
{
    std::erase_if(rows, [](const SourceRow& row) { return !WrittenWhole(row.Path()); });
}

bool CFolderWatch::Run(CSettings options, const CBatchPlan& plan, int firstNumber)
{
    EndGentlyOnTerm();
    Say(m_count == 1 ? CReason("watching 1 folder for new pictures (Ctrl+C ends)")
                     : CReason{"watching {1} folders for new pictures (Ctrl+C ends)", {std::to_string(m_count)}});
    // A picture converted before is not converted again, however often it is written.
    options.ifExists = kIfExistsSkip;
    CBatchPlan shared = plan;
    shared.names = &m_names;
    int number = firstNumber;
    std::set<std::string> failing;  // pictures whose last conversion failed
    std::vector<SourceRow> gathered;
    while (m_watcher->Gather(gathered)) {
        // A picture moved away again before its turn is no longer this watch's.
        std::erase_if(gathered, [](const SourceRow& row) { return !PathExists(row.Path()); });
        for (SourceRow& row : gathered)
            row.number = number++;
        if (!gathered.empty()) {
            CWatchHost host(options, std::vector<int64_t>(gathered.size(), 0), false);
            RunBatch(host, gathered, shared);
            for (const SourceRow& row : gathered)
                if (host.failed.count(row.Path()))
                    failing.insert(row.Path());
                else
                    failing.erase(row.Path());
        }
        gathered.clear();
    }
    std::erase_if(failing, [](const std::string& path) { return !PathExists(path); });
    return failing.empty();
}
