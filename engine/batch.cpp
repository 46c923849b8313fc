#include "engine/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "codecs/exif.h"
#include "codecs/picture_threads.h"
#include "engine/folder_tree.h"
#include "engine/formats.h"
#include "engine/name_template.h"
#include "engine/paths.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "image/work_split.h"
#include "io/failure.h"
#include "io/file.h"
#include "io/memory_limit.h"
#include "io/output_file.h"

const char* const kFailedLine = "変換できませんでした";
const char* const kSkippedLine = "既存のファイルがあるためスキップしました";

const char* OutputExtension(int desFormat) { return OutputFormat(desFormat).extension; }

std::string SourceBaseName(const std::string& source) { return SplitPath(source).fname; }

std::string OutputPathAt(const std::string& desFolder, const std::string& base, int desFormat, long k)
{
    const std::string ext = OutputExtension(desFormat);
    return k == 0 ? desFolder + base + ext : desFolder + base + "_" + std::to_string(k) + ext;
}

std::string ChooseOutputPath(const std::string& desFolder, const std::string& base, int desFormat)
{
    long k = 0;
    while (EntryExists(OutputPathAt(desFolder, base, desFormat, k).c_str()))
        ++k;
    return OutputPathAt(desFolder, base, desFormat, k);
}

std::string FolderLine(const std::string& desFolder) { return "変換先フォルダ：" + desFolder; }

std::string FormatLine(int desFormat, int desNColor, int desTifFormat, int quality, const CFormatValues& values)
{
    static const char* const colourWord[4] = {"", "ﾌﾙｶﾗｰ", "ｲﾝﾃﾞｯｸｽｶﾗｰ", "2値"};
    static const char* const compressionWord[3] = {"ﾍﾞｰｽﾗｲﾝ", "CCITT Group4", "PackBits"};
    const COutputFormat& row = OutputFormat(desFormat);
    const int colour = desNColor >= 0 && desNColor <= 3 ? desNColor : 0;
    std::string line = std::string("出力フォーマット：") + row.logName;
    // A format's own flag may say more than the quality would.
    for (const CFormatOption& option : row.options)
        if (option.flag && option.logNote && values.Get(option.key) != 0)
            return line + option.logNote;
    if (row.quality)
        return line + "(ｸｵﾘﾃｨ" + std::to_string(quality) + ")";
    if (!row.colourModes)
        return line;
    if (row.compressions[colour] == 0)  // no compression to choose, or no compression at all
        return colour == kColorAsIs ? line : line + "(" + colourWord[colour] + ")";
    // A compression the colour mode does not allow is written as uncompressed pages.
    const char* compression =
        compressionWord[AllowsCompression(row, colour, desTifFormat) ? desTifFormat : kTifBaseline];
    return line + "(" + compression + (colour == kColorAsIs ? "" : std::string(" ") + colourWord[colour]) + ")";
}

std::string SizeLine(bool resize, int width, int height, int chgSzMode, int chgSzExt)
{
    if (!resize)
        return "出力サイズ：等倍";
    const std::string size = "出力サイズ：幅" + std::to_string(width) + " 高" + std::to_string(height);
    if (chgSzMode == 0)
        return size + " (ｽﾄﾚｯﾁ)";
    return size + (chgSzExt == 1 ? " (縦横比維持 余白あり)" : " (縦横比維持 余白なし)");
}

std::string SummaryLine(int converted, int total, int skipped)
{
    const std::string line = "終了しました： 変換" + std::to_string(converted) + "件 / 全" + std::to_string(total) + "件";
    return skipped > 0 ? line + " / ｽｷｯﾌﾟ" + std::to_string(skipped) + "件" : line;
}

void AppendLogLine(IBatchHost& host, const std::string& text) { host.AppendLog(text + "\n"); }

void WriteRunHeader(IBatchHost& host, const CSettings& o)
{
    AppendLogLine(host, FolderLine(o.desFolder));
    AppendLogLine(host, FormatLine(o.desFormat, o.desNColor, o.desTifFormat, QualityOf(o, OutputFormat(o.desFormat)), o.formatValues));
    AppendLogLine(host, SizeLine(o.changeSize, o.width, o.height, o.chgSzMode, o.chgSzExt));
    AppendLogLine(host, "");
}

void CRunNames::Add(const std::string& path, const std::string& source)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_names[path] = source;
}

bool CRunNames::MadeForAnother(const std::string& path, const std::string& source)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_names.find(path);
    return it != m_names.end() && (!m_sameSourceIsDone || it->second != source);
}

namespace {

// The longest file name the destination's file system takes.
long NameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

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
    std::string warning;
    int chosenQuality = 0;  // what a size target chose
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
    bool skipped = false;  // its output was there before the run (--if-exists skip)
    // The bytes of an output that gave back its place on a full disk, so that writing it again
    // needs no second conversion.
    std::string kept;
    // The space an output that found the disk full had: what it had written, and what was still
    // free then. It needed more.
    int64_t spaceWhenFull = 0;

    // Back to where it stood before it was converted; its output, if it has one, is dropped,
    // but its bytes are kept while budget allows, as is what is worth saying about it.
    void Forget(size_t& budget)
    {
        std::string bytes;
        if (converted && target && kept.empty() && FileSize(target->File().Fd()) <= static_cast<int64_t>(budget) &&
            ReadWholeFile(target->File().Fd(), bytes, static_cast<int64_t>(budget))) {
            budget -= bytes.size();
            kept = std::move(bytes);
        }
        target.reset();
        converted = false;
        flushed = false;
        skipped = false;
        spaceWhenFull = 0;
        noSpace = false;
        failure = {};
        if (kept.empty()) {
            warning.clear();
            chosenQuality = 0;
            pages = 0;
            named.reset();
        }
        output.clear();
    }
};

// Writes the bytes an output gave back into a new file of the target; false with the reason
// noted.
bool WriteKept(CStagedTarget& target, const std::string& bytes)
{
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) && file.WriteAll(bytes.data(), bytes.size());
}

// Whether the file failed for want of space on the disk.
bool OutOfSpace(const CFileWork& w) { return !w.converted && w.noSpace; }

// The bytes a folder's file system has free for this user; the most there is when it cannot
// tell.
int64_t FreeBytes(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0)
        return INT64_MAX;
    return static_cast<int64_t>(std::min<uint64_t>(uint64_t{fs.f_bavail} * fs.f_frsize, INT64_MAX));
}

// The source's access and modification times, taken before reading it moves the first; none
// when it cannot be looked at.
std::optional<std::array<timespec, 2>> SourceDates(const std::string& source)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return std::nullopt;
    return std::array<timespec, 2>{st.st_atim, st.st_mtim};
}

// Gives the output its source's times, to the nanosecond the file systems keep; a picture whose
// dates cannot be given is still a picture, with the warning answered.
std::string KeepSourceDates(const std::optional<std::array<timespec, 2>>& times, int fd)
{
    if (!times)
        return "the source's dates could not be read, so the output is dated now";
    if (::futimens(fd, times->data()) != 0)
        return std::string("the source's dates could not be given to the output (") + std::strerror(errno) + ")";
    return {};
}

// Makes the folders of a relative path below base and opens the last; false with the reason
// noted.
template <class Base>
bool OpenOutputFolders(const Base& base, const std::string& relative, CFolderFd& opened)
{
    opened = OpenSubfolders(base, relative, true);
    if (opened.IsOpen())
        return true;
    NoteFailure(FailureStage::Write, FailureKind::System,
                errno == ELOOP ? "a symbolic link stands where the folder would be" : std::strerror(errno));
    return false;
}

// What the file's name may be made of, as far as the source tells it.
CNameFacts SourceFacts(const CFileWork& w, const CNameTemplate& names)
{
    const SplitPathParts parts = SplitPath(w.source);
    CNameFacts facts;
    facts.name = parts.fname;
    facts.ext = parts.ext.empty() ? std::string() : parts.ext.substr(1);
    if (names.NeedsFolder())
        facts.folder = FolderNameOf(parts.dir);
    facts.number = w.number;
    facts.page = w.page;
    struct stat st {};
    if (names.NeedsDate() && ::stat(w.source.c_str(), &st) == 0)
        facts.modified = st.st_mtime;
    return facts;
}

// Names the file below where it is made, by the template (once: a file written again keeps its
// name), and makes the template's folders; false with the reason noted.
bool PlaceOutput(CFileWork& w, const CNameTemplate& names, const CNameFacts& facts)
{
    std::string named, why;
    if (!w.named) {
        if (!names.Compose(facts, named, why)) {
            NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
            return false;
        }
        w.named = named;
    }
    const size_t slash = w.named->rfind('/');
    const std::string below = slash == std::string::npos ? std::string() : w.named->substr(0, slash + 1);
    w.base = w.named->substr(below.size());
    w.folder = w.stage + below;
    if (!OpenOutputFolders(w.stageFd, below, w.folderFd)) {
        w.output = w.folder;
        return false;
    }
    const std::string first = OutputPathAt(w.folder, w.base, w.options.desFormat, 0);
    if (static_cast<long>(first.size() - first.rfind('/') - 1) > NameLimit(w.folder)) {
        NoteFailure(FailureStage::Convert, FailureKind::Refused, "the output name is longer than the file system takes");
        return false;
    }
    return true;
}

// Converted whole by an earlier run (a name appears only once its file is whole): with the skip
// rule, the file is passed over.
bool SkippedAsDone(CFileWork& w)
{
    const std::string first = OutputPathAt(w.folder, w.base, w.options.desFormat, 0);
    if (w.options.ifExists != kIfExistsSkip || !EntryExists(first.c_str()) ||
        (w.made && w.made->MadeForAnother(first, w.source)))
        return false;
    w.skipped = true;
    w.output = first;
    w.target.reset();
    w.converted = false;
    return true;
}

void Convert(CFileWork& w)
{
    ClearFailure();
    const CSettings& o = w.options;
    w.stage = w.folder = o.desFolder + w.subfolder;
    CNameTemplate names;
    std::string why;
    if (!OpenOutputFolders(o.desFolder, w.subfolder, w.stageFd)) {
        w.failure = NotedFailure();
        w.output = w.folder;
        return;
    }
    if (!names.Parse(o.nameTemplate, why)) {
        NoteFailure(FailureStage::Convert, FailureKind::Refused, why);
        w.failure = NotedFailure();
        return;
    }
    CNameFacts facts = SourceFacts(w, names);
    // A name made of the source alone is known before the conversion, and a file done before is
    // not converted again; one made of the picture only after.
    const bool namedFirst = !names.NeedsPicture() || w.named;
    if (namedFirst && (!PlaceOutput(w, names, facts) || SkippedAsDone(w))) {
        w.failure = NotedFailure();
        return;
    }
    if (o.keepDates && !w.dates)
        w.dates = SourceDates(w.source);
    w.target = std::make_unique<CStagedTarget>(w.stage, w.stageFd.Get(), names.NeedsDate());
    ConversionEnd end = ConversionEnd::NotWritten;
    if (!w.kept.empty()) {
        w.converted = WriteKept(*w.target, w.kept);
        end = EndOfConversion(w.converted);
    } else {
        CConvertMode mode = ConvertModeOf(o);
        mode.page = std::max(1, w.page);
        const CResize resize{BuildResizeWord(o), o.width, o.height, o.shrinkOnly};
        const CConversionResult result =
            ConvertPicture(*w.target, BuildFormatCode(o), o.changeSize ? &resize : nullptr, w.source.c_str(), mode);
        w.converted = result.Written();
        end = result.end;
        w.warning = result.warning;
        w.chosenQuality = result.chosenQuality;
        w.pages = result.pages;
    }
    w.noSpace = end == ConversionEnd::NoSpace;
    if (w.converted && !namedFirst) {
        w.target->TellFacts(facts);
        if (!PlaceOutput(w, names, facts))
            w.converted = false;
        else if (SkippedAsDone(w))
            return;
    }
    // The system starts writing the data out now; waiting for it is left until the file is named,
    // when the files done by then are flushed together (Flush).
    if (w.converted && w.durable)
        ::sync_file_range(w.target->File().Fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    w.failure = NotedFailure();
    if (OutOfSpace(w) && w.target)
        w.spaceWhenFull = FileSize(w.target->File().Fd()) + FreeBytes(w.stage);
    if (!w.converted) {
        w.target.reset();
        // A write that failed is told by the name the file would have had.
        if (w.failure.stage == FailureStage::Write && w.output.empty())
            w.output = w.named ? ChooseOutputPath(w.folder, w.base, o.desFormat) : w.folder;
    }
    // The output is made: what waits for its name holds only the folder it is named in.
    w.stageFd = CFolderFd();
}

// Convert, where memory running out on the way (a name, a list) fails the file alone.
void ConvertGuarded(CFileWork& w)
{
    try {
        Convert(w);
    } catch (const std::exception&) {
        w.target.reset();
        w.converted = false;
        w.failure = {FailureStage::Convert, FailureKind::Refused, "not enough memory for the picture", 0, {}};
    }
}

// Waits until the converted file's data is on the disk, then gives it its source's dates, so that
// no name ever shows missing data or the wrong date; a failure leaves it unconverted, its reason
// kept. Safe on any thread, for files of its own.
void Flush(CFileWork& w)
{
    if (!w.converted || w.flushed)
        return;
    w.flushed = true;
    const int fd = w.target->File().Fd();
    if (w.durable && ::fdatasync(fd) != 0) {
        const int error = errno;
        w.failure = {FailureStage::Write, FailureKind::System, std::strerror(error), error, {}};
        w.noSpace = error == ENOSPC || error == EDQUOT;
        if (OutOfSpace(w))
            w.spaceWhenFull = FileSize(fd) + FreeBytes(w.stage);
        w.converted = false;
        w.target.reset();
        w.output = ChooseOutputPath(w.folder, w.base, w.options.desFormat);
        return;
    }
    if (w.options.keepDates)
        if (const std::string warning = KeepSourceDates(w.dates, fd); !warning.empty())
            w.warning += (w.warning.empty() ? "" : "; ") + warning;
}

// Gives the finished file the first free name of its sequence. A name taken by someone else
// between the look and the link is passed over, so nothing is ever replaced.
void Publish(CFileWork& w)
{
    const long limit = NameLimit(w.folder);
    for (long k = 0;; ++k) {
        const std::string path = OutputPathAt(w.folder, w.base, w.options.desFormat, k);
        if (EntryExists(path.c_str()))
            continue;
        if (static_cast<long>(path.size() - path.rfind('/') - 1) > limit) {
            w.failure = {FailureStage::Write, FailureKind::Refused, "every free name is longer than the file system takes", 0, {}};
            break;
        }
        if (w.target->File().LinkNoReplaceAt(w.folderFd.Get(), path.substr(w.folder.size()))) {
            if (w.made)
                w.made->Add(path, w.source);
            w.output = path;
            w.target.reset();
            return;
        }
        if (errno != EEXIST) {
            w.failure = {FailureStage::Write, FailureKind::System, std::strerror(errno), errno, {}};
            w.output = path;
            break;
        }
    }
    w.converted = false;
    w.target.reset();
}

// What the host is told of a file that failed.
CFileReport FailureReport(const CFileWork& w)
{
    CFileReport report{w.failure, w.output, {}};
    if (report.failure.why.empty())
        report.failure = {FailureStage::Read, FailureKind::Unsupported, "not a picture this program reads", 0, {}};
    return report;
}

}  // namespace

std::string ReportText(const CFileReport& report)
{
    if (report.failure.kind == FailureKind::None)
        return "warning: " + report.warning;
    const std::string why = FailureText(report.failure);
    switch (report.failure.stage) {
    case FailureStage::Read: return "cannot read: " + why;
    case FailureStage::Convert: return "cannot convert: " + why;
    case FailureStage::Write:
        return "cannot write" + (report.output.empty() ? std::string() : " " + report.output) + ": " + why;
    }
    return why;
}

namespace {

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

// The file's log line after its source and " -> ", and its report; answers whether it was
// converted.
bool Finish(IBatchHost& host, CFileWork& w, CNamedFolders& folders)
{
    if (w.skipped) {
        AppendLogLine(host, kSkippedLine);
        return false;
    }
    Flush(w);
    if (w.converted)
        Publish(w);
    if (w.converted)
        folders.Named(w.output, w.options.desFolder);
    if (!w.converted) {
        AppendLogLine(host, kFailedLine);
        host.Report(w.source, FailureReport(w));
        return false;
    }
    // The name below the destination: the tree's subfolder and the template's.
    const SplitPathParts parts = SplitPath(w.output);
    host.AppendLog(parts.dir.substr(std::min(parts.dir.size(), w.options.desFolder.size())) + parts.fname);
    // A size target's choice follows the name, as the format line gives a quality; so do the
    // pages of a file that holds several.
    AppendLogLine(host, parts.ext + (w.chosenQuality ? " (ｸｵﾘﾃｨ" + std::to_string(w.chosenQuality) + ")" : "") +
                            (w.pages > 1 ? " (" + std::to_string(w.pages) + "ﾍﾟｰｼﾞ)" : ""));
    if (!w.warning.empty())
        host.Report(w.source, {{}, {}, w.warning});
    return true;
}

// Logs the file and counts it in the result.
void FinishAndCount(IBatchHost& host, CFileWork& w, CNamedFolders& folders, CBatchResult& result)
{
    if (Finish(host, w, folders))
        ++result.converted;
    else if (w.skipped)
        ++result.skipped;
}

// One file after another on the calling thread, every host call where a run has always made it.
CBatchResult RunInOrder(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                        const CBatchPlan& plan)
{
    CNamedFolders folders(plan.durable);
    CRunNames own;
    CRunNames& made = plan.names ? *plan.names : own;
    CBatchResult result;
    result.total = count;
    for (int i = 0; i < result.total; ++i) {
        host.PumpMessages();
        if (host.AbortRequested()) {
            result.aborted = true;
            break;
        }
        CFileWork w;
        const SourceRow row = rowAt(i);
        w.source = row.Path();
        w.subfolder = row.subfolder;
        w.number = row.number > 0 ? row.number : i + 1;
        w.page = row.page;
        host.FileStarting(i, w.source);
        host.AppendLog(w.source);
        host.AppendLog(" -> ");
        host.SetProgress(i + 1);
        w.options = host.ReadOptions();
        w.durable = plan.durable;
        w.made = &made;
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

// What the outputs given back on a full disk may hold in memory: a quarter of the memory free
// now, and at most 256 MiB.
size_t KeptBytesBudget()
{
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t free = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    return static_cast<size_t>(std::min<uint64_t>(free / 4, uint64_t{256} << 20));
}

// The memory a run's conversions may hold at once: half of what the machine has available
// (MemAvailable), of its container's or scheduler's limit (its own control group's) and of the address
// space it may take (ulimit -v), whichever is least.
uint64_t MemoryBudget()
{
    uint64_t budget = UINT64_MAX;
    if (FILE* info = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, info))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                budget = std::min<uint64_t>(budget, uint64_t{kb} * 1024 / 2);
        std::fclose(info);
    }
    if (const uint64_t limit = CgroupMemoryLimit(); limit != UINT64_MAX)
        budget = std::min<uint64_t>(budget, limit / 2);
    rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        budget = std::min<uint64_t>(budget, uint64_t{space.rlim_cur} / 2);
    return budget;
}

// What converting a file of that many bytes may take at its peak, from the bytes alone: a
// compressed picture (JPEG, PNG, WebP, HEIF, JPEG XL, GIF) decodes to about ten times its file
// and its decoder and writer want as much again; an uncompressed one (BMP, TIFF, PNM) to about
// its file. Never less than a small picture's share.
uint64_t PeakBytesOf(const std::string& source, uint64_t fileBytes)
{
    constexpr uint64_t kLeast = uint64_t{32} << 20;
    const std::string ext = SplitPath(source).ext;
    std::string lower;
    for (const char c : ext)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool raw = lower == ".bmp" || lower == ".tif" || lower == ".tiff" || lower == ".ppm" || lower == ".pgm" ||
                     lower == ".pbm" || lower == ".pnm";
    return std::max(kLeast, fileBytes * (raw ? 3 : 12));
}

int OpenFileLimit()
{
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
}

// The hand-out queue: workers that convert the files handed to them, one at a time each. Files
// are known by their place in the list; slots (a place modulo the ring) say which are done.
class CHandOut {
public:
    CHandOut(int jobs, int slots, std::function<void(int)> convert)
        : m_done(static_cast<size_t>(slots), 0), m_limit(jobs), m_convert(std::move(convert))
    {
        for (int j = 0; j < jobs; ++j)
            m_workers.emplace_back([this](std::stop_token stop) { Serve(stop); });
    }
    // The workers are asked to stop and joined however the run ends (std::jthread).
    ~CHandOut() = default;
    CHandOut(const CHandOut&) = delete;
    CHandOut& operator=(const CHandOut&) = delete;

    bool AllBusy()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_busy >= m_limit;
    }
    // From now on one file at a time.
    void OneAtATime()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_limit = 1;
    }
    void Hand(int i)
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(i);
            ++m_busy;
        }
        m_changed.notify_all();
    }
    // Waits until file i is done or, when another file could be handed out, a worker is free;
    // answers whether file i is done.
    bool WaitFor(int i, bool couldHandMore)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] {
            return Done(i) || (couldHandMore && m_busy < m_limit);
        });
        return Done(i);
    }
    // Waits until more files are done than finished, or, when another file could be handed out,
    // a worker is free, or the deadline has passed; at once when nothing is in hand.
    void WaitForAnother(int finished, bool couldHandMore, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_until(hold, deadline, [&] {
            return m_finished != finished || m_busy == 0 || (couldHandMore && m_busy < m_limit);
        });
    }
    bool Busy()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_busy > 0;
    }
    int Finished()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_finished;
    }
    // Waits until no file is in hand.
    void WaitIdle()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_busy == 0; });
    }
    // Whether file i is done (it may be read then without the workers).
    bool IsDone(int i)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return Done(i);
    }
    // The slot of file i is free for another file (or for i again).
    void Clear(int i)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_done[Slot(i)] = 0;
    }

private:
    size_t Slot(int i) const { return static_cast<size_t>(i) % m_done.size(); }
    bool Done(int i) const { return m_done[Slot(i)] != 0; }

    void Serve(const std::stop_token& stop)
    {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                if (!m_changed.wait(hold, stop, [&] { return !m_queue.empty(); }))
                    return;
                i = m_queue.front();
                m_queue.pop_front();
            }
            m_convert(i);
            {
                const std::lock_guard<std::mutex> hold(m_lock);
                m_done[Slot(i)] = 1;
                --m_busy;
                ++m_finished;
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::deque<int> m_queue;
    std::vector<char> m_done;
    int m_busy = 0;  // handed out and not yet done
    int m_finished = 0;  // files done in all
    int m_limit;  // files in hand at most
    std::function<void(int)> m_convert;
    std::vector<std::jthread> m_workers;  // last: stopped and joined first
};

// Conversions on worker threads, names and log lines on the calling thread in list order.
CBatchResult RunSideBySide(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                           const CBatchPlan& plan)
{
    CNamedFolders folders(plan.durable);
    CRunNames own;
    CRunNames& made = plan.names ? *plan.names : own;
    CBatchResult result;
    result.total = count;
    // As many files at once, and waiting, as the descriptors allow: a file is never refused for
    // want of one.
    const int budget = std::max(0, OpenFileLimit() - kReservedFiles);
    const int jobs = std::clamp(budget / (2 * kFilesPerJob), 1, plan.jobs);
    const int ahead =
        std::clamp((budget - kFilesPerJob * jobs) / kFilesPerWaiting, jobs + 1, std::max(2 * jobs, kLookAhead));
    // Only files logged..logged+ahead are alive, so a ring of that many slots holds them however
    // long the list.
    struct Slot {
        CFileWork work;
        uint64_t bytes = 0;
        bool handed = false;
    };
    std::vector<Slot> ring(static_cast<size_t>(ahead));
    const auto at = [&](int i) -> Slot& { return ring[static_cast<size_t>(i % ahead)]; };
    // Once a file has found the disk full, files go one at a time in list order, as they would
    // one after another: a later file finished first would take the space an earlier one needs,
    // and two written at once would each take space from the other.
    std::atomic<bool> diskFull{false};
    CHandOut workers(jobs, ahead, [&](int i) {
        ConvertGuarded(at(i).work);
        if (OutOfSpace(at(i).work))
            diskFull = true;
    });

    int fetched = 0;  // rows read from the list so far
    int logged = 0;

    // The largest file not yet handed out among the next `ahead`, or -1; but once `jobs` files
    // have been handed out beyond the earliest one not yet begun, that one goes first. So at most
    // `jobs` finished files ever wait for their names on an earlier file (a list that grows in
    // size would otherwise begin its first file last, and lose every finished file to Ctrl+C).
    const auto nextToHand = [&] {
        int best = -1, earliest = -1, beyond = 0;
        if (result.aborted)
            return best;
        for (int i = logged; i < std::min(count, logged + ahead); ++i) {
            Slot& slot = at(i);
            if (i == fetched) {
                const SourceRow row = rowAt(i);
                slot.work.source = row.Path();
                slot.work.subfolder = row.subfolder;
                slot.work.number = row.number > 0 ? row.number : i + 1;
                slot.work.page = row.page;
                slot.work.options = host.ReadOptions();
                slot.work.durable = plan.durable;
                slot.work.made = &made;
                slot.bytes = RegularFileBytes(slot.work.source);
                ++fetched;
            }
            if (slot.handed) {
                beyond += earliest >= 0 ? 1 : 0;
                continue;
            }
            if (earliest < 0)
                earliest = i;
            if (best < 0 || slot.bytes > at(best).bytes)
                best = i;
        }
        return beyond >= jobs || diskFull ? earliest : best;
    };
    // Files in hand hold no more than the memory allows: one waits while what those in hand may
    // take and its own would pass the budget (one alone is always handed out).
    const uint64_t memoryBudget = MemoryBudget();
    bool memoryWaits = false;
    const auto memoryInHand = [&] {
        uint64_t bytes = 0;
        for (int j = logged; j < std::min(fetched, logged + ahead); ++j)
            if (at(j).handed && !workers.IsDone(j))
                bytes += PeakBytesOf(at(j).work.source, at(j).bytes);
        return bytes;
    };
    // Hands out files while a worker is free; answers whether one of the window is still to be.
    const auto handOut = [&] {
        if (diskFull)
            workers.OneAtATime();
        memoryWaits = false;
        while (!workers.AllBusy()) {
            const int i = nextToHand();
            if (i < 0)
                return false;
            const uint64_t held = memoryInHand();
            if (held > 0 && held + PeakBytesOf(at(i).work.source, at(i).bytes) > memoryBudget) {
                memoryWaits = true;
                return true;
            }
            host.PumpMessages();
            if (host.AbortRequested()) {
                result.aborted = true;
                return false;
            }
            host.FileStarting(i, at(i).work.source);
            at(i).handed = true;
            workers.Hand(i);
        }
        return true;
    };
    // Files that finished ahead of file i hold their space without a name. When i found the disk
    // full, they give it back, so that i meets the disk as it would have one after another, and
    // are written again in their turn, from their bytes kept in memory while the budget lasts,
    // else converted again. File i is tried again only when more space is free now than it had
    // when it failed (what it had written and what was left): with no more, it would fail again.
    // A later file that failed for want of space is judged the same way in its turn.
    size_t keptBudget = KeptBytesBudget();
    const auto makeRoomFor = [&](int i) {
        workers.WaitIdle();
        for (int j = i + 1; j < std::min(count, i + ahead); ++j) {
            Slot& later = at(j);
            if (!later.handed || !later.work.target)
                continue;
            later.work.Forget(keptBudget);
            later.handed = false;
            workers.Clear(j);
        }
        CFileWork& w = at(i).work;
        if (FreeBytes(w.folder) > w.spaceWhenFull) {
            w.Forget(keptBudget);
            ConvertGuarded(w);
        }
    };

    // Every file done by now is flushed at once, the waits side by side: its writeback began as
    // it was closed, and a file system commits the files flushed together in one go, where one
    // after another each would wait for a commit of its own.
    const auto doneUnflushed = [&] {
        std::vector<CFileWork*> group;
        for (int j = logged; j < std::min(fetched, logged + ahead); ++j)
            if (at(j).handed && workers.IsDone(j) && at(j).work.converted && !at(j).work.flushed)
                group.push_back(&at(j).work);
        return group;
    };
    const auto flush = [&](const std::vector<CFileWork*>& group) {
        const int n = static_cast<int>(group.size());
        SplitWork(n, std::min(n, kFlushThreads), [&](int k) { Flush(*group[static_cast<size_t>(k)]); });
    };
    // A group gathers while files are in hand, for a short while: long enough for many small
    // files, not so long that a name or the log waits noticeably for it.
    std::chrono::steady_clock::time_point gathering{};  // the end of the group's while; none yet
    bool gathers = false;

    // The in-order publishing loop: the files get their names and log lines in list order.
    while (logged < count) {
        const int finishedBefore = workers.Finished();
        const bool more = handOut();
        Slot& slot = at(logged);
        // After an abort the log ends before the first file never begun; files begun beyond it
        // finish but take no name.
        if (!slot.handed && result.aborted)
            break;
        // A file waiting for memory goes out when one in hand is done.
        if (memoryWaits && !(slot.handed && workers.IsDone(logged))) {
            workers.WaitForAnother(finishedBefore, false, std::chrono::steady_clock::now() + std::chrono::seconds(1));
            continue;
        }
        if (!workers.WaitFor(logged, more && !result.aborted))
            continue;
        if (plan.durable && slot.work.converted && !slot.work.flushed) {
            const int finished = workers.Finished();
            const std::vector<CFileWork*> group = doneUnflushed();
            if (!gathers)
                gathering = std::chrono::steady_clock::now() + kGatherTime;
            gathers = true;
            if (group.size() < kGroupFiles && !result.aborted && workers.Busy() &&
                std::chrono::steady_clock::now() < gathering) {
                workers.WaitForAnother(finished, more, gathering);
                continue;
            }
            flush(group);
            gathers = false;
        }
        if (OutOfSpace(slot.work))
            makeRoomFor(logged);
        host.AppendLog(slot.work.source);
        host.AppendLog(" -> ");
        FinishAndCount(host, slot.work, folders, result);
        host.SetProgress(logged + 1);
        keptBudget += slot.work.kept.size();
        slot = Slot{};
        workers.Clear(logged);
        ++logged;
    }
    return result;
}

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
    const CBatchResult result =
        plan.jobs > 1 && count > 1 ? RunSideBySide(host, count, rowAt, plan) : RunInOrder(host, count, rowAt, plan);
    AppendLogLine(host, "");
    AppendLogLine(host, SummaryLine(result.converted, result.total, result.skipped));
    return result;
}
