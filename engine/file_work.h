#pragma once
// One file of a run, from its conversion (on any thread) to its name (on the run's thread): the
// output made nameless in its folder, flushed, then given the first free name of its sequence,
// never replacing anything, and its log line.

#include <ctime>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codecs/exif.h"
#include "codecs/format.h"
#include "engine/batch.h"
#include "engine/folder_tree.h"
#include "engine/name_template.h"
#include "engine/output_names.h"
#include "engine/settings.h"
#include "engine/shared_read.h"
#include "engine/trash.h"
#include "io/failure.h"
#include "io/output_file.h"

// The output of one file, made while it has no name yet: a file in the destination folder, and
// what the conversion told of its picture, for a name made from it.
class CStagedTarget : public IWriteTarget {
public:
    // folderFd: the folder open, where the file is made whatever its path comes to name.
    CStagedTarget(std::string folder, int folderFd, bool wantsDate)
        : m_folder(std::move(folder)), m_folderFd(folderFd), m_wantsDate(wantsDate)
    {
    }
    void Describe(const COutputFacts& facts) override
    {
        m_width = facts.width;
        m_height = facts.height;
        if (m_wantsDate && facts.exif)
            m_taken = ExifDateTaken(*facts.exif);
    }
    int OpenNew() override
    {
        if (m_file.Fd() < 0 && !m_file.CreateIn(m_folderFd, m_folder))
            return -1;
        return m_file.Fd();
    }
    // A run never adds pages to a file.
    const char* AppendPath() override { return nullptr; }
    COutputFile& File() { return m_file; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // What a name takes from the picture.
    void TellFacts(CNameFacts& facts) const
    {
        facts.width = m_width;
        facts.height = m_height;
        if (m_taken)
            facts.taken = m_taken;
    }

private:
    std::string m_folder;
    int m_folderFd;
    bool m_wantsDate;
    COutputFile m_file;
    int m_width = 0, m_height = 0;
    std::optional<std::tm> m_taken;
};

// One file of a run, from its conversion (on any thread) to its name (on the run's thread).
struct CFileWork {
    std::string source;
    std::string subfolder;  // below the destination, for a file of a folder tree
    int number = 0;  // its place in the list, from 1
    int page = 0;  // the one page of its source it converts (--pages all); 0: the source
    CSettings options;
    std::unique_ptr<CStagedTarget> target;
    bool converted = false;
    CFailure failure;
    std::vector<CReason> warnings;
    int chosenQuality = 0;  // what a size target chose
    bool turnedLosslessly = false;
    bool croppedOnly = false;  // losslessly, a crop alone
    double milliseconds = 0;  // how long its conversion took
    int pages = 0;  // the pages its output holds, of a source of several
    bool noSpace = false;  // it failed for want of space on the disk
    std::string output;  // the name it got
    // Where its output is made (the destination, and the subfolder of a tree), what the name
    // template called it below there, and so the folder its name goes into and the name's own
    // part, without extension.
    std::string stage;
    std::optional<std::string> named;
    std::string folder;
    std::string base;
    // Those two folders open: the output is made in the one and named in the other relative to
    // them, never through a symbolic link swapped in for their paths during the run.
    CFolderFd stageFd, folderFd;
    bool durable = true;  // the data reaches the disk before the name is given
    bool flushed = false;  // its data is on the disk (or need not be), its dates given
    // The source's access and modification times, taken before reading it moved the first.
    std::optional<std::array<timespec, 2>> dates;
    CRunNames* made = nullptr;  // the run's names
    // Where its source goes once its output is named beside it; none: the source stays.
    const CSourceDisposal* replace = nullptr;
    std::string sourceMovedTo;
    bool skipped = false;  // its output was there before the run (--if-exists skip), or see below
    bool largerThanSource = false;  // skipped: its output came out larger than its source
    bool copiedSource = false;  // its output is its source's own bytes, which were smaller
    // The bytes of an output that gave back its place on a full disk, so that writing it again
    // needs no second conversion.
    std::string kept;
    // The space an output that found the disk full had: what it had written, and what was still
    // free then. It needed more.
    int64_t spaceWhenFull = 0;

    // The further outputs made of the same source, each with its own options (a run's
    // renditions), converted with it on its thread from one reading of the source.
    std::vector<CFileWork> renditions;
    // While they are converted: their shared reading of the source.
    CSharedRead* shared = nullptr;

    // Back to where it stood before it was converted; its output, if it has one, is dropped,
    // but its bytes are kept while budget allows, as is what is worth saying about it.
    void Forget(size_t& budget);
};

// The folders a run gave names in, made durable once at its end: a name lives in its folder,
// and a folder's new entries reach the disk only when the folder itself is flushed.
class CNamedFolders {
public:
    explicit CNamedFolders(bool durable) : m_durable(durable) { }
    ~CNamedFolders()
    {
        for (const std::string& folder : m_folders)
            SyncFolder(folder);
    }
    CNamedFolders(const CNamedFolders&) = delete;
    CNamedFolders& operator=(const CNamedFolders&) = delete;
    // A name below root: its folder holds it, and each folder up to root holds the entry of the
    // one below, which may be new too.
    void Named(const std::string& path, const std::string& root)
    {
        if (!m_durable)
            return;
        for (std::string folder = path.substr(0, path.rfind('/') + 1);; ) {
            m_folders.insert(folder);
            if (folder.size() <= root.size() || folder.size() < 2)
                break;
            folder = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
        }
    }

private:
    bool m_durable;
    std::set<std::string> m_folders;
};

// A file of a run that replaces its sources: its output goes into its source's folder.
void PlaceBesideSource(CFileWork& w, const SourceRow& row, const CSourceDisposal* replace);
// Gives the file a rendition for each of the options, its source, place and rules its own.
void AddRenditions(CFileWork& w, const std::vector<CSettings>& also);
// Whether the file, or one of its renditions, holds an output not yet named.
bool HoldsOutput(const CFileWork& w);
// Converts the file into its nameless output, its name composed and its folders made; memory
// running out on the way (a name, a list) fails the file alone.
void ConvertGuarded(CFileWork& w);
// Waits until the converted file's data is on the disk, then gives it its source's dates, so that
// no name ever shows missing data or the wrong date; a failure leaves it unconverted, its reason
// kept. Safe on any thread, for files of its own.
void Flush(CFileWork& w);
// Whether the file failed for want of space on the disk.
bool OutOfSpace(const CFileWork& w);
// The bytes a folder's file system has free for this user; the most there is when it cannot
// tell.
int64_t FreeBytes(const std::string& folder);
// The file's log line after its source and " -> " (flushed and named first), its report, and its
// count in the result.
void FinishAndCount(IBatchHost& host, CFileWork& w, CNamedFolders& folders, CBatchResult& result);
