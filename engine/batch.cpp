#include "engine/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "codecs/thread_budget.h"
#include "engine/file_work.h"
#include "engine/formats.h"
#include "engine/hand_out.h"
#include "engine/paths.h"
#include "engine/request.h"
#include "engine/run_budgets.h"
#include "engine/run_log.h"
#include "image/work_split.h"
#include "io/file.h"

void AppendLogLine(IBatchHost& host, const std::string& text) { host.AppendLog(text + "\n"); }

void WriteRunHeader(IBatchHost& host, const CSettings& o, const CSourceDisposal* replace)
{
    AppendLogLine(host, replace ? BesideSourcesLine(replace->backup) : FolderLine(o.desFolder));
    AppendLogLine(host, FormatLine(o.desFormat, o.desNColor, o.desTifFormat, QualityOf(o, OutputFormat(o.desFormat)), o.formatValues));
    AppendLogLine(host, SizeLine(o.changeSize, o.width, o.height, o.chgSzMode, o.chgSzExt));
    AppendLogLine(host, "");
}

namespace {

// File i's work as its row and the run's plan make it: its source and place, its options, and
// its renditions, which take all of it from the file.
void TakeRow(CFileWork& w, const SourceRow& row, int i, CSettings options, const CBatchPlan& plan, CRunNames& made)
{
    w.source = row.Path();
    w.subfolder = row.subfolder;
    w.number = row.number > 0 ? row.number : i + 1;
    w.page = row.page;
    w.options = std::move(options);
    w.durable = plan.durable;
    w.made = &made;
    PlaceBesideSource(w, row, plan.replace);
    AddRenditions(w, plan.also);
}

// One file after another on the calling thread, every host call where a run has always made it.
CBatchResult RunInOrder(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                        const CBatchPlan& plan)
{
    CNamedFolders folders(plan.durable);
    CRunNames own;
    CRunNames& made = plan.names ? *plan.names : own;
    CBatchResult result;
    result.total = count * (1 + static_cast<int>(plan.also.size()));
    for (int i = 0; i < count; ++i) {
        host.PumpMessages();
        if (host.AbortRequested()) {
            result.aborted = true;
            break;
        }
        CFileWork w;
        const SourceRow row = rowAt(i);
        host.FileStarting(i, row.Path());
        host.AppendLog(row.Path());
        host.AppendLog(" -> ");
        host.SetProgress(i + 1);
        TakeRow(w, row, i, host.ReadOptions(), plan, made);
        ConvertGuarded(w);
        FinishAndCount(host, w, folders, result);
    }
    return result;
}



// Conversions on worker threads, names and log lines on the calling thread in list order.
// A file is handed out only when a worker is free, so an abort leaves no queue behind. Of the
// next kLookAhead files the largest goes first, so that a big photo late in the list does not
// run alone at the end, but never more than `jobs` ahead of the earliest file not yet begun;
// finished files wait for their names as open descriptors, not pictures.
constexpr int kLookAhead = 64;

// Descriptors the run may use: a conversion holds a few (its source, its output, the picture
// service's, its folders), a file waiting for its name up to three (its output, the folder it is
// named in, and the one its temporary name is in where files cannot be nameless). Beyond them,
// kReservedFiles stay free for the libraries and the host.
constexpr int kFilesPerJob = 8;
constexpr int kFilesPerWaiting = 3;
constexpr int kReservedFiles = 64;
// Files flushed to the disk at once: how many at most, how long the first waits for the others,
// and the threads that wait for them side by side.
constexpr size_t kGroupFiles = 32;
constexpr std::chrono::milliseconds kGatherTime{20};
constexpr int kFlushThreads = 8;

void FlushGroup(const std::vector<CFileWork*>& group)
{
    const int n = static_cast<int>(group.size());
    SplitWork(n, std::min(n, kFlushThreads), [&](int k) { Flush(*group[static_cast<size_t>(k)]); });
}

// One file after another as RunInOrder, for a host that logs a file once it is named: the files
// converted within a short while are flushed together, on a thread of their own while the next
// files are converted, then named and logged in their order; so no file waits for a commit of
// the disk's alone, nor the conversions for the commits.
CBatchResult RunInOrderFlushedTogether(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                                       const CBatchPlan& plan)
{
    CNamedFolders folders(plan.durable);
    CRunNames own;
    CRunNames& made = plan.names ? *plan.names : own;
    CBatchResult result;
    result.total = count * (1 + static_cast<int>(plan.also.size()));
    using Group = std::vector<std::unique_ptr<CFileWork>>;
    Group pending, flushing;
    std::thread flusher;
    std::chrono::steady_clock::time_point first;
    // The group being flushed, once its flush is done: named and logged.
    const auto name = [&] {
        if (flusher.joinable())
            flusher.join();
        for (const auto& w : flushing) {
            host.AppendLog(w->source);
            host.AppendLog(" -> ");
            FinishAndCount(host, *w, folders, result);
        }
        flushing.clear();
    };
    const auto drain = [&](bool wait) {
        name();
        flushing = std::move(pending);
        pending.clear();
        std::vector<CFileWork*> group;
        for (const auto& w : flushing)
            if (w->converted)
                group.push_back(w.get());
        if (wait)
            FlushGroup(group);
        else
            flusher = std::thread([group = std::move(group)] { FlushGroup(group); });
    };
    for (int i = 0; i < count; ++i) {
        host.PumpMessages();
        if (host.AbortRequested()) {
            result.aborted = true;
            break;
        }
        auto w = std::make_unique<CFileWork>();
        const SourceRow row = rowAt(i);
        host.FileStarting(i, row.Path());
        host.SetProgress(i + 1);
        TakeRow(*w, row, i, host.ReadOptions(), plan, made);
        ConvertGuarded(*w);
        if (pending.empty())
            first = std::chrono::steady_clock::now();
        pending.push_back(std::move(w));
        // A disk found full is met one file at a time, as it always was.
        if (OutOfSpace(*pending.back())) {
            drain(true);
            name();
        } else if (pending.size() >= kGroupFiles || std::chrono::steady_clock::now() - first >= kGatherTime) {
            drain(false);
        }
    }
    drain(true);
    name();
    return result;
}


// Conversions on worker threads, names and log lines on the calling thread in list order, in
// three parts: the read-ahead (the rows of the next files), the hand-out order (the largest of
// them first, within the memory and the disk's space), and the in-order log (each file flushed,
// named and logged in its turn).
class CSideBySideRun {
public:
    CSideBySideRun(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt, const CBatchPlan& plan)
        : m_host(host), m_count(count), m_rowAt(rowAt), m_plan(plan), m_folders(plan.durable),
          m_made(plan.names ? *plan.names : m_own), m_budget(std::max(0, OpenFileLimit() - kReservedFiles)),
          // As many files at once, and waiting, as the descriptors allow: a file is never refused
          // for want of one.
          m_jobs(std::clamp(m_budget / (2 * kFilesPerJob), 1, plan.jobs)),
          // (each output of a file with renditions waits with descriptors of its own).
          m_ahead(std::clamp((m_budget - kFilesPerJob * m_jobs) /
                                 (kFilesPerWaiting * (1 + static_cast<int>(plan.also.size()))),
                             m_jobs + 1,
                             std::max(2 * m_jobs, kLookAhead))),
          // Only files logged..logged+ahead are alive, so a ring of that many slots holds them
          // however long the list.
          m_ring(static_cast<size_t>(m_ahead)),
          m_workers(m_jobs, m_ahead, [this](int i) { ConvertOne(i); })
    {
        m_result.total = count * (1 + static_cast<int>(m_plan.also.size()));
    }

    CBatchResult Run()
    {
        while (m_logged < m_count)
            if (!LogNext())
                break;
        return m_result;
    }

private:
    struct Slot {
        CFileWork work;
        uint64_t bytes = 0;
        bool handed = false;
        int threads = 1;  // the cores it was given when it was handed out
    };
    Slot& At(int i) { return m_ring[static_cast<size_t>(i % m_ahead)]; }

    // On a worker. Once a file has found the disk full, files go one at a time in list order, as
    // they would one after another: a later file finished first would take the space an earlier
    // one needs, and two written at once would each take space from the other.
    void ConvertOne(int i)
    {
        {
            const CPictureThreads threads(At(i).threads);
            ConvertGuarded(At(i).work);
        }
        m_granted -= At(i).threads;
        if (OutOfSpace(At(i).work))
            m_diskFull = true;
    }

    // The read-ahead: file i's row, read from the list when it first comes into the window.
    void Fetch(int i)
    {
        Slot& slot = At(i);
        const SourceRow row = m_rowAt(i);
        TakeRow(slot.work, row, i, m_host.ReadOptions(), m_plan, m_made);
        slot.bytes = RegularFileBytes(slot.work.source);
        ++m_fetched;
    }

    // The hand-out order: the largest file not yet handed out among the next `ahead`, or -1; but
    // once `jobs` files have been handed out beyond the earliest one not yet begun, that one goes
    // first. So at most `jobs` finished files ever wait for their names on an earlier file (a
    // list that grows in size would otherwise begin its first file last, and lose every finished
    // file to Ctrl+C).
    int NextToHand()
    {
        int best = -1, earliest = -1, beyond = 0;
        if (m_result.aborted)
            return best;
        for (int i = m_logged; i < std::min(m_count, m_logged + m_ahead); ++i) {
            if (i == m_fetched)
                Fetch(i);
            Slot& slot = At(i);
            if (slot.handed) {
                beyond += earliest >= 0 ? 1 : 0;
                continue;
            }
            if (earliest < 0)
                earliest = i;
            if (best < 0 || slot.bytes > At(best).bytes)
                best = i;
        }
        return beyond >= m_jobs || m_diskFull ? earliest : best;
    }

    // The cores a file handed out now gets: a fair part of those no file in hand holds, shared
    // with the files that may still begin beside it; the last files of a run take what the
    // others left.
    int ThreadsFor()
    {
        const int free = m_cores - m_granted.load();
        const int inHand = m_handedCount - m_workers.Finished();
        const int beside = std::max(1, std::min(m_jobs - inHand, m_count - m_handedCount));
        return std::max(1, (free + beside - 1) / beside);
    }

    // What the files in hand may take at their peak.
    uint64_t MemoryInHand()
    {
        uint64_t bytes = 0;
        for (int j = m_logged; j < std::min(m_fetched, m_logged + m_ahead); ++j)
            if (At(j).handed && !m_workers.IsDone(j))
                bytes += PeakBytesOf(At(j).work.source, At(j).bytes);
        return bytes;
    }

    // Hands out files while a worker is free; answers whether one of the window is still to be.
    // Files in hand hold no more than the memory allows: one waits while what those in hand may
    // take and its own would pass the budget (one alone is always handed out).
    bool HandOut()
    {
        if (m_diskFull)
            m_workers.OneAtATime();
        m_memoryWaits = false;
        while (!m_workers.AllBusy()) {
            const int i = NextToHand();
            if (i < 0)
                return false;
            const uint64_t held = MemoryInHand();
            if (held > 0 && held + PeakBytesOf(At(i).work.source, At(i).bytes) > m_memoryBudget) {
                m_memoryWaits = true;
                return true;
            }
            m_host.PumpMessages();
            if (m_host.AbortRequested()) {
                m_result.aborted = true;
                return false;
            }
            m_host.FileStarting(i, At(i).work.source);
            At(i).handed = true;
            At(i).threads = ThreadsFor();
            m_granted += At(i).threads;
            ++m_handedCount;
            m_workers.Hand(i);
        }
        return true;
    }

    // Files that finished ahead of file i hold their space without a name. When i found the disk
    // full, they give it back, so that i meets the disk as it would have one after another, and
    // are written again in their turn, from their bytes kept in memory while the budget lasts,
    // else converted again. File i is tried again only when more space is free now than it had
    // when it failed (what it had written and what was left): with no more, it would fail again.
    // A later file that failed for want of space is judged the same way in its turn.
    void MakeRoomFor(int i)
    {
        m_workers.WaitIdle();
        for (int j = i + 1; j < std::min(m_count, i + m_ahead); ++j) {
            Slot& later = At(j);
            if (!later.handed || !HoldsOutput(later.work))
                continue;
            later.work.Forget(m_keptBudget);
            later.handed = false;
            m_workers.Clear(j);
        }
        CFileWork& w = At(i).work;
        if (FreeBytes(w.folder) > w.spaceWhenFull) {
            w.Forget(m_keptBudget);
            ConvertGuarded(w);
        }
    }

    // Every file done by now and not yet flushed. They are flushed at once, the waits side by
    // side: each one's writeback began as it was closed, and a file system commits the files
    // flushed together in one go, where one after another each would wait for a commit of its own.
    std::vector<CFileWork*> DoneUnflushed()
    {
        std::vector<CFileWork*> group;
        for (int j = m_logged; j < std::min(m_fetched, m_logged + m_ahead); ++j)
            if (At(j).handed && m_workers.IsDone(j) && At(j).work.converted && !At(j).work.flushed)
                group.push_back(&At(j).work);
        return group;
    }

    // The in-order log: hands out what it can, then waits for the next file to log; when it is
    // done, flushes it (with a group gathered while files are in hand, for a short while: long
    // enough for many small files, not so long that a name or the log waits noticeably for it),
    // names and logs it. False when the run ends before it.
    bool LogNext()
    {
        const int finishedBefore = m_workers.Finished();
        const bool more = HandOut();
        Slot& slot = At(m_logged);
        // After an abort the log ends before the first file never begun; files begun beyond it
        // finish but take no name.
        if (!slot.handed && m_result.aborted)
            return false;
        // A file waiting for memory goes out when one in hand is done.
        if (m_memoryWaits && !(slot.handed && m_workers.IsDone(m_logged))) {
            m_workers.WaitForAnother(finishedBefore, false, std::chrono::steady_clock::now() + std::chrono::seconds(1));
            return true;
        }
        if (!m_workers.WaitFor(m_logged, more && !m_result.aborted))
            return true;
        if (m_plan.durable && slot.work.converted && !slot.work.flushed) {
            const int finished = m_workers.Finished();
            const std::vector<CFileWork*> group = DoneUnflushed();
            if (!m_gathers)
                m_gathering = std::chrono::steady_clock::now() + kGatherTime;
            m_gathers = true;
            if (group.size() < kGroupFiles && !m_result.aborted && m_workers.Busy() &&
                std::chrono::steady_clock::now() < m_gathering) {
                m_workers.WaitForAnother(finished, more, m_gathering);
                return true;
            }
            FlushGroup(group);
            m_gathers = false;
        }
        if (OutOfSpace(slot.work))
            MakeRoomFor(m_logged);
        m_host.AppendLog(slot.work.source);
        m_host.AppendLog(" -> ");
        FinishAndCount(m_host, slot.work, m_folders, m_result);
        m_host.SetProgress(m_logged + 1);
        m_keptBudget += slot.work.kept.size();
        slot = Slot{};
        m_workers.Clear(m_logged);
        ++m_logged;
        return true;
    }

    IBatchHost& m_host;
    const int m_count;
    const std::function<SourceRow(int)>& m_rowAt;
    const CBatchPlan& m_plan;
    CNamedFolders m_folders;
    const int m_cores = AvailableCores();
    std::atomic<int> m_granted{0};  // the cores the files in hand were given
    int m_handedCount = 0;  // files handed out so far
    CRunNames m_own;
    CRunNames& m_made;
    CBatchResult m_result;
    const int m_budget;  // descriptors for the run
    const int m_jobs;
    const int m_ahead;
    std::vector<Slot> m_ring;
    std::atomic<bool> m_diskFull{false};
    int m_fetched = 0;  // rows read from the list so far
    int m_logged = 0;
    const uint64_t m_memoryBudget = MemoryBudget();
    bool m_memoryWaits = false;
    size_t m_keptBudget = KeptBytesBudget();
    std::chrono::steady_clock::time_point m_gathering{};  // the end of the group's while; none yet
    bool m_gathers = false;
    CHandOut m_workers;  // last: its workers stop before what they use goes
};

}  // namespace

CBatchResult RunBatch(IBatchHost& host, const std::vector<SourceRow>& rows, const CBatchPlan& plan)
{
    return RunBatch(
        host, static_cast<int>(rows.size()), [&rows](int i) { return rows[static_cast<size_t>(i)]; }, plan);
}

CBatchResult RunBatch(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt, const CBatchPlan& plan)
{
    // Cores that no other file is using help read and write each picture.
    const int cores = AvailableCores();
    SetPictureThreads(std::max(1, cores / std::max(1, std::min(plan.jobs, count))));
    const CBatchResult result = plan.jobs > 1 && count > 1 ? CSideBySideRun(host, count, rowAt, plan).Run()
                                : plan.logsWhenNamed && plan.durable
                                    ? RunInOrderFlushedTogether(host, count, rowAt, plan)
                                    : RunInOrder(host, count, rowAt, plan);
    AppendLogLine(host, "");
    AppendLogLine(host, SummaryLine(result));
    return result;
}

