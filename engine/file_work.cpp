#include "engine/file_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "codecs/exif.h"
#include "engine/formats.h"
#include "engine/paths.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "engine/run_log.h"
#include "io/catalog.h"
#include "io/file.h"

void CFileWork::Forget(size_t& budget)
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
    largerThanSource = false;
    spaceWhenFull = 0;
    noSpace = false;
    failure = {};
    if (kept.empty()) {
        warnings.clear();
        chosenQuality = 0;
        turnedLosslessly = false;
        croppedOnly = false;
        copiedSource = false;
        pages = 0;
        named.reset();
    }
    output.clear();
    for (CFileWork& rendition : renditions)
        rendition.Forget(budget);
}

void AddRenditions(CFileWork& w, const std::vector<CSettings>& also)
{
    w.renditions.clear();
    for (const CSettings& options : also) {
        CFileWork& r = w.renditions.emplace_back();
        r.source = w.source;
        r.subfolder = w.subfolder;
        r.number = w.number;
        r.page = w.page;
        r.options = options;
        r.durable = w.durable;
        r.made = w.made;
    }
}

bool HoldsOutput(const CFileWork& w)
{
    return w.target || std::any_of(w.renditions.begin(), w.renditions.end(), [](const CFileWork& r) { return HoldsOutput(r); });
}


namespace {

// The longest file name the destination's file system takes.
long NameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

// Writes the bytes an output gave back into a new file of the target; false with the reason
// noted.
bool WriteKept(CStagedTarget& target, const std::string& bytes)
{
    CSafeFile file;
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd)) && file.WriteAll(bytes.data(), bytes.size());
}

}  // namespace

bool OutOfSpace(const CFileWork& w)
{
    return (!w.converted && w.noSpace) ||
           std::any_of(w.renditions.begin(), w.renditions.end(), [](const CFileWork& r) { return OutOfSpace(r); });
}

int64_t FreeBytes(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0)
        return INT64_MAX;
    return static_cast<int64_t>(std::min<uint64_t>(uint64_t{fs.f_bavail} * fs.f_frsize, INT64_MAX));
}

void PlaceBesideSource(CFileWork& w, const SourceRow& row, const CSourceDisposal* replace)
{
    w.replace = replace;
    if (!replace)
        return;
    w.options.desFolder = row.folder;
    w.subfolder.clear();
}

namespace {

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
CReason KeepSourceDates(const std::optional<std::array<timespec, 2>>& times, int fd)
{
    if (!times)
        return "the source's dates could not be read, so the output is dated now";
    if (::futimens(fd, times->data()) != 0)
        return {"the source's dates could not be given to the output ({1})", {std::strerror(errno)}};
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
                errno == ELOOP ? CReason("a symbolic link stands where the folder would be")
                               : CReason::FromWords(std::strerror(errno)));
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
    std::string named;
    CReason why;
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

// Whether the source's own bytes are the output a conversion would make, but for their coding:
// a file of the output's format whose pixels, pages and frames nothing changes.
bool SourceServesAsOutput(const CFileWork& w)
{
    const CSettings& o = w.options;
    if (o.changeSize || ConvertModeOf(o).edits.Any() || o.desNColor != kColorAsIs || o.alpha == kAlphaFlatten ||
        o.frames == kFramesFirst || o.pages == kPagesFirst || w.page > 0)
        return false;
    CSafeFile source;
    uint8_t head[64];
    size_t got = 0;
    if (!source.AdoptForReading(OpenRegularForReading(w.source.c_str())) || !source.ReadUpTo(head, sizeof head, &got))
        return false;
    const CFormatModule* module = ModuleByContent(head, got);
    return module && module->output == &OutputFormat(o.desFormat);
}

// A new file of the target holding the source's bytes as they are; false with the reason noted.
bool CopySourceInto(CStagedTarget& target, const std::string& path)
{
    CSafeFile source;
    if (!source.AdoptForReading(OpenRegularForReading(path.c_str())))
        return false;
    CSafeFile out;
    const int fd = target.OpenNew();
    if (fd < 0 || !out.AdoptForWriting(::dup(fd)))
        return false;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        size_t got = 0;
        if (!source.ReadUpTo(buffer.data(), buffer.size(), &got))
            return false;
        if (got == 0)
            return true;
        if (!out.WriteAll(buffer.data(), got))
            return false;
    }
}

// An output that came out larger than its source, where the run keeps none such: left out, or
// the source's own bytes in its place where they serve (else it stands). False when it is left
// out.
bool KeepsOutputLargerThanSource(CFileWork& w)
{
    struct stat st {};
    if (w.options.ifLarger == kIfLargerWrite || ::stat(w.source.c_str(), &st) != 0 ||
        FileSize(w.target->File().Fd()) <= st.st_size)
        return true;
    if (w.options.ifLarger == kIfLargerCopy) {
        if (!SourceServesAsOutput(w))
            return true;
        auto copy = std::make_unique<CStagedTarget>(w.stage, w.stageFd.Get(), false);
        copy->Describe({w.target->Width(), w.target->Height(), nullptr});
        if (!CopySourceInto(*copy, w.source)) {
            w.converted = false;
            return true;
        }
        w.target = std::move(copy);
        w.copiedSource = true;
        w.chosenQuality = 0;
        w.turnedLosslessly = false;
        w.croppedOnly = false;
        if (w.options.metadata != kMetadataKeep)
            w.warnings.push_back("the source's own bytes were copied, with the metadata they hold");
        return true;
    }
    w.skipped = w.largerThanSource = true;
    w.target.reset();
    w.converted = false;
    w.output.clear();
    return false;
}

void Convert(CFileWork& w)
{
    ClearFailure();
    const CSettings& o = w.options;
    w.stage = w.folder = o.desFolder + w.subfolder;
    CNameTemplate names;
    CReason why;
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
        mode.shared = w.shared;
        mode.edits.textFacts = facts;
        const CResize resize{BuildResizeWord(o), o.width, o.height, o.shrinkOnly};
        const CConversionResult result =
            ConvertPicture(*w.target, BuildFormatCode(o), o.changeSize ? &resize : nullptr, w.source.c_str(), mode);
        w.converted = result.Written();
        end = result.end;
        w.warnings = result.warnings;
        w.chosenQuality = result.chosenQuality;
        w.turnedLosslessly = result.turnedLosslessly;
        w.croppedOnly = result.croppedOnly;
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
    if (w.converted && !KeepsOutputLargerThanSource(w)) {
        w.stageFd = CFolderFd();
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

}  // namespace

namespace {

// What each output of the file asks of its source.
std::vector<CReadNeed> ReadNeeds(const CFileWork& w)
{
    std::vector<CReadNeed> needs;
    const auto add = [&needs](const CSettings& o) {
        CReadNeed& need = needs.emplace_back();
        need.mode = ConvertModeOf(o);
        need.formatCode = BuildFormatCode(o);
        need.kind = FindOutputKind(need.formatCode);
        if (o.changeSize)
            need.resize = CResize{BuildResizeWord(o), o.width, o.height, o.shrinkOnly};
    };
    add(w.options);
    for (const CFileWork& r : w.renditions)
        add(r.options);
    return needs;
}

void ConvertTimed(CFileWork& w)
{
    const auto began = std::chrono::steady_clock::now();
    // However it ends, the time it took is kept for the report.
    struct CTimed {
        CFileWork& w;
        std::chrono::steady_clock::time_point began;
        ~CTimed() { w.milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count(); }
    } timed{w, began};
    try {
        Convert(w);
    } catch (const std::exception&) {
        w.target.reset();
        w.converted = false;
        w.failure = FailureOf(FailureStage::Convert, FailureKind::Refused, "not enough memory for the picture");
    }
}

}  // namespace

void ConvertGuarded(CFileWork& w)
{
    if (w.renditions.empty()) {
        ConvertTimed(w);
        return;
    }
    std::optional<CSharedRead> shared;
    try {
        shared.emplace(ReadNeeds(w));
    } catch (const std::exception&) {
    }
    const auto convert = [&shared](CFileWork& work) {
        work.shared = shared ? &*shared : nullptr;
        ConvertTimed(work);
        work.shared = nullptr;
    };
    convert(w);
    for (CFileWork& r : w.renditions)
        convert(r);
}

void Flush(CFileWork& w)
{
    if (!w.converted || w.flushed)
        return;
    w.flushed = true;
    const int fd = w.target->File().Fd();
    if (w.durable && ::fdatasync(fd) != 0) {
        const int error = errno;
        w.failure = SystemFailureOf(FailureStage::Write, error);
        w.noSpace = error == ENOSPC || error == EDQUOT;
        if (OutOfSpace(w))
            w.spaceWhenFull = FileSize(fd) + FreeBytes(w.stage);
        w.converted = false;
        w.target.reset();
        w.output = ChooseOutputPath(w.folder, w.base, w.options.desFormat);
        return;
    }
    if (w.options.keepDates)
        if (const CReason warning = KeepSourceDates(w.dates, fd); warning.Known())
            w.warnings.push_back(warning);
}

namespace {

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
            w.failure = FailureOf(FailureStage::Write, FailureKind::Refused,
                                  "every free name is longer than the file system takes");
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
            w.failure = SystemFailureOf(FailureStage::Write, errno);
            w.output = path;
            break;
        }
    }
    w.converted = false;
    w.target.reset();
}

// Moves the source of a file whose output is named beside it away; a source that cannot go is
// left where it is, with a warning.
void DisposeOf(CFileWork& w)
{
    CReason why;
    if (!DisposeOfSource(*w.replace, w.source, w.sourceMovedTo, why))
        w.warnings.push_back({"the source could not be moved away ({1}), so it was left in place", {why.English()}});
}

// The output beside its source. Where it takes the source's very name, the source goes first, so
// the name is free; else the output is named (and that name made durable) before the source
// goes. Either way the source or the output is under a real name at every instant.
void PublishReplacing(CFileWork& w)
{
    if (OutputPathAt(w.folder, w.base, w.options.desFormat, 0) == w.source) {
        DisposeOf(w);
        Publish(w);
        return;
    }
    Publish(w);
    if (!w.converted)
        return;
    if (w.durable)
        SyncFolder(w.folder);
    DisposeOf(w);
}

// What the host is told of a file that failed.
CFileReport FailureReport(const CFileWork& w)
{
    CFileReport report{w.failure, w.output, {}};
    if (report.failure.why.empty())
        report.failure = FailureOf(FailureStage::Read, FailureKind::Unsupported, "not a picture this program reads");
    return report;
}


// The file's log line after its source and " -> ", and its report; answers whether it was
// converted.
bool Finish(IBatchHost& host, CFileWork& w, CNamedFolders& folders)
{
    if (w.skipped) {
        AppendLogLine(host, w.largerThanSource ? OwnText("skipped: its output would be larger than its source")
                                               : SkippedLine());
        return false;
    }
    Flush(w);
    if (w.converted && w.replace)
        PublishReplacing(w);
    else if (w.converted)
        Publish(w);
    if (w.converted)
        folders.Named(w.output, w.options.desFolder);
    if (!w.converted) {
        AppendLogLine(host, FailedLine());
        host.Report(w.source, FailureReport(w));
        return false;
    }
    // The name below the destination: the tree's subfolder and the template's.
    const SplitPathParts parts = SplitPath(w.output);
    host.AppendLog(parts.dir.substr(std::min(parts.dir.size(), w.options.desFolder.size())) + parts.fname);
    // A size target's choice follows the name, as the format line gives a quality; so do the
    // pages of a file that holds several.
    AppendLogLine(host, parts.ext +
                            (w.chosenQuality ? OwnText({" (quality {1})", {std::to_string(w.chosenQuality)}}) : "") +
                            (w.pages > 1 ? OwnText({" ({1} pages)", {std::to_string(w.pages)}}) : "") +
                            (!w.turnedLosslessly ? std::string()
                             : w.croppedOnly     ? OwnText(" (lossless crop)")
                                                 : OwnText(" (lossless)")) +
                            (w.copiedSource ? OwnText(" (the source's own bytes, being smaller)") : "") +
                            (w.sourceMovedTo.empty()   ? ""
                             : w.replace->backup.empty() ? OwnText(" (the source went to the trash)")
                                                         : OwnText(" (the source went to the backup folder)")));
    if (!w.warnings.empty())
        host.Report(w.source, {{}, {}, w.warnings});
    return true;
}

void FinishOne(IBatchHost& host, CFileWork& w, CNamedFolders& folders, CBatchResult& result)
{
    ++result.done;
    CFileOutcome outcome;
    const int width = w.target ? w.target->Width() : 0, height = w.target ? w.target->Height() : 0;
    if (Finish(host, w, folders)) {
        ++result.converted;
        outcome.status = CFileOutcome::Status::Converted;
    } else if (w.skipped) {
        ++result.skipped;
        outcome.status = CFileOutcome::Status::Skipped;
    } else {
        outcome.status = CFileOutcome::Status::Failed;
        outcome.failure = FailureReport(w).failure;
    }
    outcome.source = w.source;
    if (outcome.status != CFileOutcome::Status::Failed)
        outcome.output = w.output;
    outcome.warnings = w.warnings;
    outcome.sourceMovedTo = w.sourceMovedTo;
    if (host.MeasuresOutcomes()) {
        struct stat st{};
        // A replaced source is measured where it went.
        const std::string& source = w.sourceMovedTo.empty() ? w.source : w.sourceMovedTo;
        outcome.bytesIn = ::stat(source.c_str(), &st) == 0 ? st.st_size : 0;
        outcome.bytesOut = !outcome.output.empty() && ::stat(outcome.output.c_str(), &st) == 0 ? st.st_size : 0;
    }
    outcome.width = outcome.status == CFileOutcome::Status::Converted ? width : 0;
    outcome.height = outcome.status == CFileOutcome::Status::Converted ? height : 0;
    outcome.milliseconds = w.milliseconds;
    host.FileDone(outcome);
}

}  // namespace

void FinishAndCount(IBatchHost& host, CFileWork& w, CNamedFolders& folders, CBatchResult& result)
{
    FinishOne(host, w, folders, result);
    // Each rendition has a line of its own, as a file of the list has.
    for (CFileWork& r : w.renditions) {
        host.AppendLog(r.source);
        host.AppendLog(" -> ");
        FinishOne(host, r, folders, result);
    }
}
