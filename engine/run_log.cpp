#include "engine/run_log.h"

#include "engine/formats.h"
#include "engine/settings.h"

const char* const kFailedLine = "変換できませんでした";
const char* const kSkippedLine = "既存のファイルがあるためスキップしました";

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

std::string ReportText(const CFileReport& report)
{
    if (report.failure.kind == FailureKind::None)
        return "warning: " + WarningText(report.warnings);
    const std::string why = FailureText(report.failure);
    switch (report.failure.stage) {
    case FailureStage::Read: return "cannot read: " + why;
    case FailureStage::Convert: return "cannot convert: " + why;
    case FailureStage::Write:
        return "cannot write" + (report.output.empty() ? std::string() : " " + report.output) + ": " + why;
    }
    return why;
}

