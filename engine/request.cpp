/*
 * Turns a run's options into the two 32-bit request words and brings a CSettings into a state
 * those words can be built from. The builders that take a CSettings only pick out its fields and
 * pass them to the ones that take plain numbers, so the packing is done in one place.
 * NormaliseOptions and the long-edge setters change the settings in place, while SizeTargetProblem
 * only reads them. What the formats allow comes from their COutputFormat rows.
 */
#include "engine/request.h"

#include <algorithm>
#include <variant>

#include "engine/formats.h"
#include "engine/name_template.h"
#include "engine/options.h"
#include "engine/settings.h"

bool IsValidFormatKind(uint32_t formatCode) { return static_cast<bool>(FindOutputKind(formatCode)); }

bool IsValidResizeWord(uint32_t resizeWord)
{
    // The colour bits are not looked at: 0x11FFFFFF passes as stretch with margins, while
    // 0x20000000 fails on its mode.
    const uint32_t mode = resizeWord & RESIZE_MODE_MASK;
    const uint32_t margins = resizeWord & RESIZE_MARGIN_MASK;
    return (mode == 0 || mode == RESIZE_STRETCH) && (margins == 0 || margins == RESIZE_MARGINS);
}

uint32_t BuildFormatCode(int desFormat, int desNColor, int desTifFormat, int jpgQuality)
{
    const COutputFormat& row = OutputFormat(desFormat);
    // The colour mode indexes the row's kinds, so a value outside 0 to 3 counts as 0.
    const int colour = desNColor >= 0 && desNColor <= 3 ? desNColor : 0;
    const uint32_t kind = row.kinds[colour];
    // The mask keeps a quality out of the kind in the high half; 90 adds 0x5A.
    if (row.quality)
        return kind | (static_cast<uint32_t>(jpgQuality) & 0xFFFF);
    return AllowsCompression(row, colour, desTifFormat) ? kind | static_cast<uint32_t>(desTifFormat) : kind;
}

int QualityOf(const CSettings& o, const COutputFormat& format)
{
    return format.qualityKey ? o.formatValues.Get(format.qualityKey) : o.jpgQuality;
}

void SetQuality(CSettings& o, const COutputFormat& format, int quality)
{
    if (format.qualityKey)
        o.formatValues.Set(format.qualityKey, quality);
    else
        o.jpgQuality = quality;
}

uint32_t BuildResizeWord(int chgSzMode, int chgSzExt, uint32_t extColor)
{
    // Mode 0 with margins and colour 0x00FFFFFF gives 0x11FFFFFF. The colour is masked so that its
    // top byte cannot set a flag.
    uint32_t word = chgSzMode == 0 ? RESIZE_STRETCH : 0;
    if (chgSzExt == 1)
        word |= RESIZE_MARGINS;
    return word | (extColor & RESIZE_COLOR_MASK);
}

uint32_t BuildFormatCode(const CSettings& o)
{
    return BuildFormatCode(o.desFormat, o.desNColor, o.desTifFormat, QualityOf(o, OutputFormat(o.desFormat)));
}

uint32_t BuildResizeWord(const CSettings& o) { return BuildResizeWord(o.chgSzMode, o.chgSzExt, o.extColor); }

void NormaliseOptions(CSettings& o)
{
    // An index that names no choice takes its default, so what the log's header says is what
    // is done.
    for (const COptionRow& row : OptionRows()) {
        if (row.kind != OptionKind::Choice && row.kind != OptionKind::Margin)
            continue;
        int& value = o.*std::get<int CSettings::*>(row.member);
        // A margin's high is itself a valid value, hence the one added: a high of 1 accepts 0 and
        // 1.
        const int count = row.kind == OptionKind::Choice ? static_cast<int>(row.names.size()) : row.high + 1;
        if (value < 0 || value >= count)
            value = 0;
    }
    o.jpgQuality = ClampQuality(o.jpgQuality);
    if (o.nameTemplate.empty())
        o.nameTemplate = kDefaultNameTemplate;
    for (const CFormatOptionOf& f : FormatOptions())
        o.formatValues.Set(f.option->key, std::clamp(o.formatValues.Get(f.option->key), f.option->low, f.option->high));
    o.width = ClampSpinSize(o.width);
    o.height = ClampSpinSize(o.height);
    // The longer side holds only while the size still is one.
    if (o.longEdge && (o.width != o.height || o.chgSzMode != kModeAspect || o.chgSzExt != 0))
        o.longEdge = false;
    // A compression the colour mode does not allow returns to uncompressed pages.
    const COutputFormat& row = OutputFormat(o.desFormat);
    // The colour mode is an index here with no range check of its own, so this step must follow
    // the loop over the choices.
    if (row.compressions[o.desNColor] != 0 && !AllowsCompression(row, o.desNColor, o.desTifFormat))
        o.desTifFormat = kTifBaseline;
}

CReason SizeTargetProblem(const CSettings& o)
{
    if (o.maxSize <= 0)
        return {};
    if (o.frames == kFramesAll)
        return "a size target is met by one picture, not an animation (--frames all)";
    const COutputFormat& format = OutputFormat(o.desFormat);
    if (!format.quality) {
        std::string takers;
        for (const COutputFormat* f : OutputFormats())
            if (f->quality)
                takers += (takers.empty() ? "" : ", ") + std::string(f->cliName);
        return {"a size target is met by the quality, which {1} has not ({2} have one)", {format.cliName, takers}};
    }
    if (!SizeFollowsQuality(format, o.formatValues))
        return {"a size target needs lossy {1}, not --lossless", {format.name}};
    return {};
}

void SetLongEdgeRules(CSettings& o)
{
    o.chgSzMode = kModeAspect;
    o.chgSzExt = 0;
    o.shrinkOnly = true;
}

void SetLongEdge(CSettings& o, int edge)
{
    o.changeSize = true;
    o.longEdge = true;
    // Both sides are equal because NormaliseOptions drops longEdge once they differ. With an edge
    // of 1600, a 4000 x 3000 picture fits as 1600 x 1200.
    o.width = o.height = edge;
    SetLongEdgeRules(o);
}
