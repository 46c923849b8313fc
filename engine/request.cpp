#include "engine/request.h"

#include "engine/output_kind.h"
#include "engine/settings.h"

bool IsValidFormatKind(uint32_t formatCode) { return FindOutputKind(formatCode) != nullptr; }

bool IsValidResizeWord(uint32_t resizeWord)
{
    const uint32_t mode = resizeWord & RESIZE_MODE_MASK;
    const uint32_t margins = resizeWord & RESIZE_MARGIN_MASK;
    return (mode == 0 || mode == RESIZE_STRETCH) && (margins == 0 || margins == RESIZE_MARGINS);
}

uint32_t BuildFormatCode(int desFormat, int desNColor, int desTifFormat, int jpgQuality)
{
    static const uint32_t bmp[4] = {FMT_BMP_ASIS, FMT_BMP_FULLCOLOR, FMT_BMP_INDEXED, FMT_BMP_BILEVEL};
    static const uint32_t png[4] = {FMT_PNG_ASIS, FMT_PNG_FULLCOLOR, FMT_PNG_INDEXED, FMT_PNG_BILEVEL};
    const int colour = desNColor >= 0 && desNColor <= 3 ? desNColor : 0;
    const auto compression = static_cast<uint32_t>(desTifFormat) & 0xFF;
    switch (desFormat) {
    case kFormatJpg: return FMT_JPEG | (static_cast<uint32_t>(jpgQuality) & 0xFFFF);
    case kFormatPng: return png[colour];
    case kFormatTif:
        switch (colour) {
        case kColorFull: return FMT_TIFF_FULLCOLOR;
        case kColorIndexed: return FMT_TIFF_INDEXED | (compression == TIFF_COMP_PACKBITS ? TIFF_COMP_PACKBITS : 0);
        case kColorBilevel: return FMT_TIFF_BILEVEL | compression;
        default: return FMT_TIFF_ASIS | compression;
        }
    case kFormatGif: return FMT_GIF;
    default: return bmp[colour];
    }
}

uint32_t BuildResizeWord(int chgSzMode, int chgSzExt, uint32_t extColor)
{
    uint32_t word = chgSzMode == 0 ? RESIZE_STRETCH : 0;
    if (chgSzExt == 1)
        word |= RESIZE_MARGINS;
    return word | (extColor & RESIZE_COLOR_MASK);
}

uint32_t BuildFormatCode(const CSettings& o)
{
    return BuildFormatCode(o.desFormat, o.desNColor, o.desTifFormat, o.jpgQuality);
}

uint32_t BuildResizeWord(const CSettings& o) { return BuildResizeWord(o.chgSzMode, o.chgSzExt, o.extColor); }

void NormaliseOptions(CSettings& o)
{
    // An index that names no choice takes its default, so what the log's header says is what
    // is done.
    const auto choice = [](int& value, int count) {
        if (value < 0 || value >= count)
            value = 0;
    };
    choice(o.desFormat, 5);
    choice(o.desNColor, 4);
    choice(o.desTifFormat, 3);
    choice(o.chgSzMode, 2);
    choice(o.chgSzExt, 2);
    o.jpgQuality = ClampQuality(o.jpgQuality);
    o.width = ClampSpinSize(o.width);
    o.height = ClampSpinSize(o.height);
    if (o.desFormat == kFormatTif && o.desNColor == kColorIndexed && o.desTifFormat == kTifGroup4)
        o.desTifFormat = kTifBaseline;
}
