// orrisvanthel-batch: the conversion run without a window, for scripts and terminals.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/reasons.h"
#include "app/strings.h"
#include "cli/command_line.h"
#include "cli/pipes.h"
#include "cli/sources.h"
#include "cli/terminal.h"
#include "cli/watch.h"
#include "engine/batch.h"
#include "engine/pipeline.h"
#include "engine/presets.h"
#include "engine/request.h"
#include "engine/folder_tree.h"
#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/load.h"
#include "engine/name_template.h"
#include "engine/settings.h"
#include "image/work_split.h"
#include "io/catalog.h"
#include "io/failure.h"
#include "io/folders.h"

namespace {

// One conversion with raw request words into a path; a failure leaves the path as it was.
int RunCode(const CCommandLine& o)
{
    if (!o.out)
        Usage("--code needs --out PATH");
    if (o.sources.size() != 1)
        Usage("--code converts exactly one SOURCE");
    if (o.resizeWord && (!o.rawWidth || !o.rawHeight))
        Usage("--resize-word needs --width and --height");
    const char* source = o.sources[0].c_str();
    // Of the settings, only the quality and orientation modes apply to raw words.
    CSettings flags;
    for (const auto& set : o.set)
        set(flags);
    const CConvertMode mode = ConvertModeOf(flags);
    ClearFailure();
    const int ok = o.resizeWord ? ConvertImageResized(o.out->c_str(), *o.code, *o.resizeWord, *o.rawWidth,
                                                      *o.rawHeight, source, mode)
                                : ConvertImage(o.out->c_str(), *o.code, source, mode);
    const CFailure& noted = NotedFailure();
    if (ok && NotedWarnings().empty())
        return 0;
    // As a run's file is reported, in the user's language.
    const CFileReport report{!ok && noted.why.empty() ? FailureOf(noted.stage, FailureKind::Refused, "the conversion failed")
                             : ok                      ? CFailure{}
                                                       : noted,
                             *o.out, NotedWarnings()};
    Say(std::string(source) + ": " + (ReasonsInJapanese(ProgramLanguage()) ? JapaneseReport(report) : ReportText(report)));
    return ok ? 0 : 1;
}

// A pixel crop larger than every source, as their headers tell their sizes, would leave every
// picture uncropped: refused before the run. A source whose size cannot be told early counts as
// one it may fit.
CReason PixelCropFitsNone(const CSettings& options, const std::vector<SourceRow>& rows)
{
    CCropSpec crop;
    if (ParseCrop(options.crop, crop).Known() || crop.kind != CCropSpec::Kind::Pixels || rows.empty())
        return {};
    for (const SourceRow& row : rows) {
        int64_t w = 0, h = 0;
        CRectangle kept;
        if (!HeaderPictureSize(row.Path().c_str(), options.autoOrient, w, h) ||
            CropRectangle(crop, options.gravity, w, h, kept))
            return {};
    }
    return {"the crop {1} is larger than every source", {options.crop}};
}

// A run asking for a format whose encoder plugin is not installed stops before it begins.
void RefuseUnavailable(const COutputFormat& format)
{
    if (const CReason why = UnavailableReason(format); why.Known())
        Usage({"{1} cannot be written here: {2}",
               {format.name, ReasonsInJapanese(ProgramLanguage()) ? TextIn(Language::Japanese, why) : why.English()}});
}

int DefaultJobs()
{
    return AvailableCores();
}

}  // namespace

int main(int argc, char** argv)
{
    SetUpTerminal();
    const CCommandLine line = ParseCommandLine(argc, argv);
    if (line.code)
        return RunCode(line);

    const std::string cwd = CurrentDirectory();
    // A run's result follows from its command and its folder: the built-in defaults, then the
    // folder's own settings (or the file named), never the window's saved state.
    const std::string settingsPath = line.settingsFile ? *line.settingsFile : cwd + kSettingsFileName;
    if (line.settingsFile && !line.save && !PathExists(settingsPath))
        Usage({"cannot read the settings file '{1}': no such file", {settingsPath}});
    CSettings settings;
    const std::string problem = settings.Load(settingsPath);
    if (!problem.empty()) {
        if (line.settingsFile)
            Usage({"cannot read the settings file '{1}': {2}", {settingsPath, problem}});
        Say(CReason{"warning: cannot read {1} ({2}); using the defaults", {settingsPath, SystemWords(problem)}});
    }
    if (!settings.desFolder.empty())
        settings.desFolder = AddPathSeparator(settings.desFolder);
    const std::string presets = UserPresetFolder();
    if (line.listPresets) {
        for (const std::string& name : PresetNames(presets))
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (line.preset)
        if (const std::string problem = ApplyPreset(presets, *line.preset, settings); !problem.empty())
            Usage(CReason::FromWords(problem));
    for (const auto& set : line.set)
        set(settings);
    NormaliseOptions(settings);
    if (line.quality)
        SetQuality(settings, OutputFormat(settings.desFormat), *line.quality);

    if (line.save && !settings.Save(settingsPath)) {
        Say(CReason{"cannot write {1}", {settingsPath}});
        return 1;
    }
    if (line.savePreset && !SavePreset(presets, *line.savePreset, settings)) {
        Say(CReason{"cannot write the preset {1} in {2}",
                    {*line.savePreset, presets.empty() ? TextIn(ReasonsInJapanese(ProgramLanguage()) ? Language::Japanese
                                                                                                  : Language::English,
                                                                "the config folder")
                                                       : presets}});
        return 1;
    }
    if (line.sources.empty() && !line.filesFrom) {
        if (line.save || line.savePreset)
            return 0;
        Usage("no SOURCE given");
    }
    // So is one asking for a format whose encoder is not installed.
    RefuseUnavailable(OutputFormat(settings.desFormat));
    // A run that cannot meet its size target is refused before it begins.
    if (const CReason problem = SizeTargetProblem(settings); problem.Known())
        Usage(problem);
    // So is a name template that makes no names, or names outside the destination.
    if (const CReason problem = NameTemplateProblem(settings.nameTemplate); problem.Known())
        Usage(problem);

    CSettings options = settings;
    if (options.desFolder.empty())
        options.desFolder = cwd;
    // A watch begins before the folders are listed, so that what arrives while the first pass
    // runs is converted after it.
    std::vector<std::string> watched;
    for (const std::string& source : line.sources)
        if (IsFolder(source))
            watched.push_back(source);
    if (line.watch && watched.empty())
        Usage("--watch needs a folder among the sources");
    if (line.watch && line.toStdout)
        Usage("--stdout writes one output, which a watch does not end with");
    // A pipe that received nothing would pass an empty picture on as if it were one.
    if (line.toStdout && settings.ifLarger == kIfLargerSkip)
        Usage("--stdout always writes its output: --if-larger skip would leave it empty (copy keeps the source)");
    if (!line.also.empty() && (line.toStdout || line.replace))
        Usage("--also makes several outputs, which --stdout and --replace do not take");
    // Each further output starts from the run's settings, its own options over them.
    std::vector<CSettings> renditions;
    for (const std::string& words : line.also) {
        std::optional<int> quality;
        CSettings r = settings;
        for (const auto& set : ParseRendition(words, quality))
            set(r);
        NormaliseOptions(r);
        if (quality)
            SetQuality(r, OutputFormat(r.desFormat), *quality);
        RefuseUnavailable(OutputFormat(r.desFormat));
        if (const CReason problem = SizeTargetProblem(r); problem.Known())
            Usage(problem);
        if (const CReason problem = NameTemplateProblem(r.nameTemplate); problem.Known())
            Usage(problem);
        r.desFolder = r.desFolder.empty() ? options.desFolder : AddPathSeparator(r.desFolder);
        if (const CReason why = MakeDestinationFolder(r.desFolder); why.Known())
            Usage({"cannot make the destination folder '{1}': {2}",
                   {r.desFolder, ReasonsInJapanese(ProgramLanguage()) ? TextIn(Language::Japanese, why) : why.English()}});
        renditions.push_back(std::move(r));
    }
    if (line.backup && !line.replace)
        Usage("--backup goes with --replace");
    if (line.replace && (line.watch || line.toStdout || options.pages == kPagesAll))
        Usage("--replace takes neither --watch, --stdout nor --pages all");
    if (line.backup && !IsFolder(*line.backup))
        Usage({"the backup folder '{1}' is not there", {*line.backup}});
    CSourceDisposal disposal;
    // Named in full, as the report and the log name the sources.
    if (line.backup)
        disposal.backup = AddPathSeparator((*line.backup)[0] == '/' ? *line.backup : AddPathSeparator(cwd) + *line.backup);
    disposal.dataHome = DataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    const auto pictureOnInput = std::count(line.sources.begin(), line.sources.end(), "-");
    if (pictureOnInput > 1)
        Usage("standard input holds one picture: give '-' once");
    if (pictureOnInput > 0 && line.filesFrom && *line.filesFrom == "-")
        Usage("standard input cannot hold both the list and a picture");
    if (pictureOnInput > 0)
        if (std::string why; !TakeStandardInput(why)) {
            Say(CReason{"cannot read standard input: {1}", {SystemWords(why)}});
            return 1;
        }
    std::unique_ptr<CFolderWatch> watch;
    bool watching = true;
    if (line.watch) {
        watch = std::make_unique<CFolderWatch>(options.recursive, options.desFolder);
        watching = watch->Start(watched);
    }
    std::vector<SourceRow> rows;
    std::string listProblem;
    CFolderNotes notes;
    if (!GatherSources(line, cwd, options.recursive, rows, listProblem, notes))
        Usage(CReason::FromWords(listProblem));
    // A file still being written is the watch's once it is closed.
    if (watch)
        watch->LeaveUnsettled(rows);
    // Each page into a file of its own: a row for every page of a source of several.
    if (options.pages == kPagesAll) {
        std::vector<SourceRow> pages;
        for (const SourceRow& row : rows) {
            const int count = CountSourcePages(row.Path().c_str());
            for (int page = 1; page <= count; ++page) {
                pages.push_back(row);
                pages.back().page = count > 1 ? page : 0;
            }
        }
        rows = std::move(pages);
    }
    const std::vector<CFolderProblem>& unlisted = notes.unlisted;
    if (const CReason why = PixelCropFitsNone(options, rows); why.Known())
        Usage(why);
    CStandardOutput pictureOut;
    if (line.toStdout) {
        if (rows.size() != 1)
            Usage("--stdout writes one output: give one SOURCE of one page");
        if (std::string why; !pictureOut.Begin(why)) {
            if (::isatty(STDOUT_FILENO))
                Usage(CReason::FromWords(why));
            Say(CReason{"cannot write standard output: {1}", {SystemWords(why)}});
            return 1;
        }
        options.desFolder = pictureOut.Folder();
    }
    // A missing destination is made, as mkdir would: its last folder only.
    if (const CReason why = MakeDestinationFolder(options.desFolder); why.Known())
        Usage({"cannot make the destination folder '{1}': {2}",
               {options.desFolder, ReasonsInJapanese(ProgramLanguage()) ? TextIn(Language::Japanese, why) : why.English()}});
    // A folder whose files cannot all be seen is said before the run, and fails it.
    for (const CFolderProblem& p : unlisted)
        Say(CReason{"cannot list the folder {1}: {2}; files in it are left out", {p.folder, SystemWords(p.why)}});
    // Sidecars and videos beside a phone's photos are no failure.
    const int leftOut = static_cast<int>(notes.leftOut.size());
    if (leftOut > 0)
        Say(leftOut == 1 ? CReason("1 file in the folders given is not a picture and was left out")
                         : CReason{"{1} files in the folders given are not pictures and were left out",
                                   {std::to_string(leftOut)}});

    // The progress line's estimate weighs the files by their bytes.
    const bool progress = ShowsProgress(line.progress);
    std::vector<int64_t> sizes(rows.size());
    for (size_t i = 0; progress && i < rows.size(); ++i)
        sizes[i] = static_cast<int64_t>(RegularFileBytes(rows[i].Path()));
    // An output bound for standard output is a step on its way, not a file to keep.
    const CBatchPlan plan{.jobs = line.jobs > 0 ? line.jobs : DefaultJobs(),
                          .durable = line.durable && !line.toStdout,
                          .names = watch ? &watch->Names() : nullptr,
                          .replace = line.replace ? &disposal : nullptr,
                          .also = std::move(renditions),
                          .logsWhenNamed = true};
    CTerminalHost host(options, std::move(sizes), progress);
    CRunReport report;
    if (line.report) {
        std::string why;
        if (!report.Open(*line.report, why))
            Usage(CReason{"cannot write {1}", {*line.report + " (" + SystemWords(why) + ")"}});
        if (report.Path() != *line.report)
            Say(CReason{"the report goes into {1}, as {2} is there already", {report.Path(), *line.report}});
        host.KeepReport(&report);
        if (line.toStdout)
            host.ShowOutputsAs("-");
        for (const std::string& path : notes.leftOut)
            report.Write(LeftOutReportLine(path));
    }
    WriteRunHeader(host, options, plan.replace);
    const CBatchResult result = RunBatch(host, rows, plan);
    report.Write(SummaryReportLine(result, leftOut));
    bool ok = result.converted + result.skipped == result.total && !result.aborted && unlisted.empty() && watching;
    if (line.toStdout && result.converted == 1 && !host.LastOutput().empty())
        if (std::string why; !pictureOut.Send(host.LastOutput(), why)) {
            Say(CReason{"cannot write standard output: {1}", {SystemWords(why)}});
            ok = false;
        }
    if (watch && !result.aborted)
        ok = watch->Run(options, plan, static_cast<int>(rows.size()) + 1) && ok;
    return ok ? 0 : 1;
}
