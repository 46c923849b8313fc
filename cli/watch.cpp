#include "cli/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>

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
        const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | (m_tree ? IN_CREATE : 0u) | IN_ONLYDIR;
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), events);
        if (wd < 0) {
            Say("cannot watch the folder " + folder + ": " + std::strerror(errno));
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
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const auto watched = m_folders.find(e->wd);
                if (watched == m_folders.end() || e->len == 0 || e->name[0] == '.')
                    continue;
                const CWatched w = watched->second;
                const std::string name = e->name;
                if (e->mask & IN_ISDIR) {
                    // A new folder of a tree: watched, and what it already holds taken.
                    if (m_tree && Watch(w.folder + name + "/", w.subfolder + name + "/"))
                        for (const SourceRow& row : FolderRows(w.folder + name, true))
                            Take({row.folder, row.file, w.subfolder + name + "/" + row.subfolder}, gathered, last);
                    continue;
                }
                if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                    Take({w.folder, name, w.subfolder}, gathered, last);
            }
        }
    }

    void Take(const SourceRow& row, std::vector<SourceRow>& gathered, std::chrono::steady_clock::time_point& last)
    {
        if (!LooksLikePicture(row.Path()))
            return;
        last = std::chrono::steady_clock::now();
        for (const SourceRow& r : gathered)
            if (r.Path() == row.Path())
                return;
        gathered.push_back(row);
    }

    bool m_tree;
    std::string m_destination;
    int m_fd = -1;
    std::map<int, CWatched> m_folders;
};

}  // namespace

bool WatchFolders(const std::vector<std::string>& folders, bool tree, CSettings options, const CBatchPlan& plan)
{
    CWatcher watcher(tree, AddPathSeparator(options.desFolder));
    if (!watcher.Open()) {
        Say(std::string("cannot watch the folders: ") + std::strerror(errno));
        return false;
    }
    bool all = true;
    for (const std::string& folder : folders)
        all = watcher.Watch(AddPathSeparator(folder), {}) && all;
    EndGentlyOnTerm();
    Say("watching " + std::to_string(folders.size()) + (folders.size() == 1 ? " folder" : " folders") +
        " for new pictures (Ctrl+C ends)");
    // A picture converted before is not converted again, however often it is written.
    options.ifExists = kIfExistsSkip;
    std::vector<SourceRow> gathered;
    while (watcher.Gather(gathered)) {
        CTerminalHost host(options, std::vector<int64_t>(gathered.size(), 0), false);
        const CBatchResult result = RunBatch(host, gathered, plan);
        all = all && result.converted + result.skipped == result.total;
        gathered.clear();
    }
    return all;
}
