/*
 * Words the lines of a run's log, each function returning one finished line and writing nothing
 * itself. The log lines pass through OwnText, which gets an English text and the values for its
 * numbered places. ReportText instead joins fixed English words to the failure or warning text.
 * FormatLine leaves the choice of details to FormatDetail, and the summary of a whole result falls
 * back on the plain one unless the run was stopped.
 */
#include "engine/run_log.h"

#include "engine/batch.h"
#include "engine/formats.h"
#include "engine/settings.h"
#include "io/catalog.h"
#include "io/language.h"

#include <vector>

std::string FailedLine() { return OwnText("could not be converted"); }

std::string SkippedLine() { return OwnText("skipped: its output was there before the run"); }

std::string FolderLine(const std::string& desFolder) { return OwnText({"Destination folder: {1}", {desFolder}}); }

std::string BesideSourcesLine(const std::string& backup)
{
    return backup.empty() ? OwnText("Destination folder: beside each source, which goes to the trash")
                          : OwnText({"Destination folder: beside each source, which goes to {1}", {backup}});
}

namespace {

// What the format line says of the format: its name, and what its options make of it.
std::string FormatDetail(int desFormat, int desNColor, int desTifFormat, int quality, const CFormatValues& values)
{
    // The first colour has no words, as a format kept in its own colours is named without one.
    const CReason colourWord[4] = {{}, "full colour", "indexed colour", "bilevel"};
    const CReason compressionWord[3] = {"uncompressed", "CCITT Group 4", "PackBits"};
    const COutputFormat& row = OutputFormat(desFormat);
    // The same fallback as in BuildFormatCode, so the line names the colour mode that the request
    // word carries.
    const int colour = desNColor >= 0 && desNColor <= 3 ? desNColor : 0;
    // Japanese names the format by its log name.
    const std::string name = OwnTextsInJapanese(ProgramLanguage()) ? row.logName : row.name;
    // A format's own flag may say more than the quality would.
    for (const CFormatOption& option : row.options)
        if (option.flag && option.logNote.id >= 0 && values.Get(option.key) != 0)
            return OwnText({option.logNote, {name}});
    // The order of these tests decides what is told: a format with a quality shows that alone, and
    // its colour mode and compression are not mentioned.
    if (row.quality)
        return OwnText({"{1} (quality {2})", {name, std::to_string(quality)}});
    if (!row.colourModes)
        return name;
    if (row.compressions[colour] == 0)  // no compression to choose, or no compression at all
        return colour == kColorAsIs ? name : OwnText({"{1} ({2})", {name, OwnText(colourWord[colour])}});
    // A compression the colour mode does not allow is written as uncompressed pages.
    const std::string compression =
        OwnText(compressionWord[AllowsCompression(row, colour, desTifFormat) ? desTifFormat : kTifBaseline]);
    // Group 4 with bilevel colour reads as the name followed by "(CCITT Group 4, bilevel)"; with
    // colours as they are, only the compression stands in the brackets.
    return colour == kColorAsIs ? OwnText({"{1} ({2})", {name, compression}})
                                : OwnText({"{1} ({2}, {3})", {name, compression, OwnText(colourWord[colour])}});
}

}  // namespace

std::string FormatLine(int desFormat, int desNColor, int desTifFormat, int quality, const CFormatValues& values)
{
    return OwnText({"Output format: {1}", {FormatDetail(desFormat, desNColor, desTifFormat, quality, values)}});
}

std::string SizeLine(bool resize, int width, int height, int chgSzMode, int chgSzExt)
{
    if (!resize)
        return OwnText("Output size: as is");
    const std::vector<std::string> size{std::to_string(width), std::to_string(height)};
    // Stretching is tested first, so a margin setting left on beside it does not show in the line.
    if (chgSzMode == 0)
        return OwnText({"Output size: {1} x {2}, stretched", size});
    return chgSzExt == 1 ? OwnText({"Output size: {1} x {2}, aspect ratio kept, with margins", size})
                         : OwnText({"Output size: {1} x {2}, aspect ratio kept, no margins", size});
}

std::string SummaryLine(int converted, int total, int skipped)
{
    // With 5 files, 3 converted and 2 skipped, this reads "Finished: 3 of 5 converted, 2 skipped".
    // Failures get no count of their own.
    const std::string done = std::to_string(converted), all = std::to_string(total);
    return skipped > 0 ? OwnText({"Finished: {1} of {2} converted, {3} skipped", {done, all, std::to_string(skipped)}})
                       : OwnText({"Finished: {1} of {2} converted", {done, all}});
}

std::string SummaryLine(const CBatchResult& result)
{
    // The Japanese log has always ended a stopped run with its usual summary.
    if (!result.aborted || OwnTextsInJapanese(ProgramLanguage()))
        return SummaryLine(result.converted, result.total, result.skipped);
    // Here done counts the files dealt with before the stop, not the conversions: 4 done of 10
    // with 3 converted and 1 skipped reads "Stopped after 4 of 10: 3 converted, 1 skipped".
    const std::string done = std::to_string(result.done), all = std::to_string(result.total),
                      converted = std::to_string(result.converted);
    return result.skipped > 0
               ? OwnText({"Stopped after {1} of {2}: {3} converted, {4} skipped",
                          {done, all, converted, std::to_string(result.skipped)}})
               : OwnText({"Stopped after {1} of {2}: {3} converted", {done, all, converted}});
}

std::string ReportText(const CFileReport& report)
{
    // A report without a failure is taken to be about warnings, so a caller should have at least
    // one to tell before asking for this text.
    if (report.failure.kind == FailureKind::None)
        return "warning: " + WarningText(report.warnings);
    const std::string why = FailureText(report.failure);
    switch (report.failure.stage) {
    case FailureStage::Read: return "cannot read: " + why;
    case FailureStage::Convert: return "cannot convert: " + why;
    case FailureStage::Write:
        // The output's path is named only where one is known, so an empty one leaves no double
        // space before the colon.
        return "cannot write" + (report.output.empty() ? std::string() : " " + report.output) + ": " + why;
    }
    // A stage that none of the cases names gives the bare reason.
    return why;
}

