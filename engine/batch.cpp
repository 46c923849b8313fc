#include "engine/batch.h"

#include <cstdio>

#include "engine/paths.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "io/file.h"

const char* const kFailedLine = "変換できませんでした";

const char* OutputExtension(int desFormat)
{
    static const char* const extensions[] = {".bmp", ".jpg", ".png", ".tif", ".gif"};
    return desFormat >= 0 && desFormat <= 4 ? extensions[desFormat] : extensions[0];
}

std::string SourceBaseName(const std::string& source) { return SplitPath(source).fname; }

std::string ChooseOutputPath(const std::string& desFolder, const std::string& base, int desFormat)
{
    const std::string ext = OutputExtension(desFormat);
    std::string path = desFolder + base + ext;
    for (long k = 1; FileExists(path.c_str()); ++k)
        path = desFolder + base + "_" + std::to_string(k) + ext;
    return path;
}

std::string FolderLine(const std::string& desFolder) { return "変換先フォルダ：" + desFolder; }

std::string FormatLine(int desFormat, int desNColor, int desTifFormat, int jpgQuality)
{
    static const char* const colourSuffix[4] = {"", "(ﾌﾙｶﾗｰ)", "(ｲﾝﾃﾞｯｸｽｶﾗｰ)", "(2値)"};
    const int colour = desNColor >= 0 && desNColor <= 3 ? desNColor : 0;
    const std::string head = "出力フォーマット：";
    switch (desFormat) {
    case kFormatJpg: return head + "JPG形式(ｸｵﾘﾃｨ" + std::to_string(jpgQuality) + ")";
    case kFormatPng: return head + "PNG形式" + colourSuffix[colour];
    case kFormatTif: {
        static const char* const compression[3] = {"ﾍﾞｰｽﾗｲﾝ", "CCITT Group4", "PackBits"};
        const char* c = compression[desTifFormat >= 0 && desTifFormat <= 2 ? desTifFormat : 0];
        switch (colour) {
        case kColorFull: return head + "TIF形式(ﾌﾙｶﾗｰ)";
        case kColorIndexed: return head + "TIF形式(" + (desTifFormat == 2 ? "PackBits" : "ﾍﾞｰｽﾗｲﾝ") + " ｲﾝﾃﾞｯｸｽｶﾗｰ)";
        case kColorBilevel: return head + "TIF形式(" + c + " 2値)";
        default: return head + "TIF形式(" + c + ")";
        }
    }
    case kFormatGif: return head + "GIF形式";
    default: return head + "BMP形式" + colourSuffix[colour];
    }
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

std::string SummaryLine(int converted, int total)
{
    return "終了しました： 変換" + std::to_string(converted) + "件 / 全" + std::to_string(total) + "件";
}

void AppendLogLine(IBatchHost& host, const std::string& text) { host.AppendLog(text + "\n"); }

void WriteRunHeader(IBatchHost& host, const CSettings& o)
{
    AppendLogLine(host, FolderLine(o.desFolder));
    AppendLogLine(host, FormatLine(o.desFormat, o.desNColor, o.desTifFormat, o.jpgQuality));
    AppendLogLine(host, SizeLine(o.changeSize, o.width, o.height, o.chgSzMode, o.chgSzExt));
    AppendLogLine(host, "");
}

CBatchResult RunBatch(IBatchHost& host, const std::vector<SourceRow>& rows)
{
    return RunBatch(host, static_cast<int>(rows.size()), [&rows](int i) { return rows[static_cast<size_t>(i)]; });
}

CBatchResult RunBatch(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt)
{
    CBatchResult result;
    result.total = count;
    for (int i = 0; i < result.total; ++i) {
        host.PumpMessages();
        if (host.AbortRequested()) {
            result.aborted = true;
            break;
        }
        const std::string source = rowAt(i).Path();
        host.FileStarting(i, source);
        host.AppendLog(source);
        host.AppendLog(" -> ");
        host.SetProgress(i + 1);

        const CSettings o = host.ReadOptions();
        const std::string output = ChooseOutputPath(o.desFolder, SourceBaseName(source), o.desFormat);
        const uint32_t formatCode = BuildFormatCode(o);
        const int ok = o.changeSize
            ? ConvertImageResized(output.c_str(), formatCode, BuildResizeWord(o), o.width, o.height, source.c_str())
            : ConvertImage(output.c_str(), formatCode, source.c_str());
        if (!ok) {
            AppendLogLine(host, kFailedLine);
            continue;
        }
        const SplitPathParts parts = SplitPath(output);
        host.AppendLog(parts.fname);
        AppendLogLine(host, parts.ext);
        ++result.converted;
    }
    AppendLogLine(host, "");
    AppendLogLine(host, SummaryLine(result.converted, result.total));
    return result;
}
