#include "engine/formats.h"

#include <iterator>

#include "engine/request.h"
#include "engine/settings.h"

namespace {

constexpr unsigned kAllowEvery = kAllowBaseline | kAllowGroup4 | kAllowPackBits;

// clang-format off
constexpr CFormatRow kFormats[] = {
    {kFormatBmp, "bmp", ".bmp", "BMP形式", "BMPﾌｧｲﾙ(*.BMP) (*.BMP *.bmp)", true, false,
     {FMT_BMP_ASIS, FMT_BMP_FULLCOLOR, FMT_BMP_INDEXED, FMT_BMP_BILEVEL}, {0, 0, 0, 0}},
    {kFormatJpg, "jpg", ".jpg", "JPG形式", "JPGﾌｧｲﾙ(*.JPG) (*.JPG *.jpg)", false, true,
     {FMT_JPEG, FMT_JPEG, FMT_JPEG, FMT_JPEG}, {0, 0, 0, 0}},
    {kFormatPng, "png", ".png", "PNG形式", "PNGﾌｧｲﾙ(*.PNG) (*.PNG *.png)", true, false,
     {FMT_PNG_ASIS, FMT_PNG_FULLCOLOR, FMT_PNG_INDEXED, FMT_PNG_BILEVEL}, {0, 0, 0, 0}},
    // Full colour has uncompressed pages only, and indexed pages have no Group 4.
    {kFormatTif, "tif", ".tif", "TIF形式", nullptr, true, false,
     {FMT_TIFF_ASIS, FMT_TIFF_FULLCOLOR, FMT_TIFF_INDEXED, FMT_TIFF_BILEVEL},
     {kAllowEvery, 0, kAllowBaseline | kAllowPackBits, kAllowEvery}},
    {kFormatGif, "gif", ".gif", "GIF形式", "GIFﾌｧｲﾙ(*.GIF) (*.GIF *.gif)", false, false,
     {FMT_GIF, FMT_GIF, FMT_GIF, FMT_GIF}, {0, 0, 0, 0}},
    {kFormatWebp, "webp", ".webp", "WEBP形式", "WEBPﾌｧｲﾙ(*.WEBP) (*.WEBP *.webp)", false, true,
     {FMT_WEBP, FMT_WEBP, FMT_WEBP, FMT_WEBP}, {0, 0, 0, 0}},
    {kFormatAvif, "avif", ".avif", "AVIF形式", "AVIFﾌｧｲﾙ(*.AVIF) (*.AVIF *.avif)", false, true,
     {FMT_AVIF, FMT_AVIF, FMT_AVIF, FMT_AVIF}, {0, 0, 0, 0}},
};
// clang-format on

}  // namespace

std::span<const CFormatRow> FormatRows() { return kFormats; }

const CFormatRow& FormatRow(int desFormat)
{
    for (const CFormatRow& row : kFormats)
        if (row.format == desFormat)
            return row;
    return kFormats[0];
}

bool AllowsCompression(const CFormatRow& row, int desNColor, int desTifFormat)
{
    return desNColor >= 0 && desNColor <= 3 && desTifFormat >= 0 && desTifFormat <= 2 &&
        (row.compressions[desNColor] & (1u << desTifFormat)) != 0;
}
