#pragma once
// A watched folder: orrisvanthel-batch watches the folders given (inotify) from before it lists
// them, converts what they hold, then each picture that appears in them once it is whole: closed
// after writing, or moved in. Ctrl+C or SIGTERM ends it after the files in hand.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/settings.h"

class CWatcher;

class CFolderWatch {
public:
    // destination: where the outputs go, never watched.
    CFolderWatch(bool tree, const std::string& destination);
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // Starts watching the folders (and, as a tree, the folders below them, new ones too) before
    // they are listed, so that nothing that arrives during the first pass is missed. False, said
    // on standard error, when one cannot be watched.
    bool Start(const std::vector<std::string>& folders);
    // Drops the rows of files someone still has open for writing: the watch converts each once it
    // is closed.
    void LeaveUnsettled(std::vector<SourceRow>& rows) const;
    // The names the first pass and the watch share: a name the watch made for a picture marks that
    // picture done, not another one that would take the same name.
    CRunNames& Names() { return m_names; }
    // Converts each gathering of new pictures as a run of its own, with the skip rule, until
    // interrupted; firstNumber is the {n} of the first of them, counting on from the first pass.
    // Answers whether every picture that arrived, and is still there, was converted in the end.
    bool Run(CSettings options, const CBatchPlan& plan, int firstNumber);

private:
    std::unique_ptr<CWatcher> m_watcher;
    CRunNames m_names{true};
    size_t m_count = 0;  // the folders given
};

// Whether nobody has the file open for writing (a copy still in progress), so far as the system
// tells: true also where it cannot tell (another user's file, a file system without leases).
bool WrittenWhole(const std::string& path);
