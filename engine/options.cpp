#include "engine/options.h"

#include <iterator>
#include <vector>

#include "engine/formats.h"

namespace {

// The format names follow the format table.
std::span<const char* const> FormatNames()
{
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const CFormatRow& row : FormatRows())
            v.push_back(row.cliName);
        return v;
    }();
    return names;
}

constexpr const char* kColourNames[] = {"asis", "full", "indexed", "bilevel"};
constexpr const char* kCompressionNames[] = {"baseline", "g4", "packbits"};
constexpr const char* kModeNames[] = {"stretch", "aspect"};
constexpr const char* kIfExistsNames[] = {"rename", "skip"};
constexpr const char* kProfileNames[] = {"srgb", "keep", "ignore"};
constexpr const char* kMetadataNames[] = {"strip", "keep", "no-location"};

std::vector<COptionRow> MakeRows()
{
    using K = OptionKind;
    return {
        {"FILETAB", "DESFOLDER", K::Folder, &CSettings::desFolder, 0, 0, {}, "destination", "dest", 'o', "DIR",
         "destination folder (default: the working directory); a\nmissing one is made, as mkdir makes it"},
        {"FORMTAB", "DESFORMAT", K::Choice, &CSettings::desFormat, 0, 0, FormatNames(), "format", "format", 'f',
         "FORMAT", "bmp, jpg, png, tif, gif, webp or avif"},
        {"FORMTAB", "DESNCOLOR", K::Choice, &CSettings::desNColor, 0, 0, kColourNames, "colour mode", "color", 'c',
         "MODE", "asis, full, indexed or bilevel"},
        {"FORMTAB", "DESTIFFORMAT", K::Choice, &CSettings::desTifFormat, 0, 0, kCompressionNames, "TIFF compression",
         "tiff", 't', "COMPRESSION", "baseline, g4 or packbits"},
        {"FORMTAB", "DESJPGQUALITY", K::Number, &CSettings::jpgQuality, kMinQuality, kMaxQuality, {}, "quality",
         "quality", 'q', "N", "JPEG, WebP and AVIF quality, 25 to 100"},
        {"FORMTAB", "WEBPLOSSLESS", K::Flag, &CSettings::webpLossless, 0, 1, {}, nullptr, "lossless", 0, nullptr,
         "WebP output lossless (the quality is then the effort spent on\na smaller file)",
         "no-lossless", "WebP output lossy"},
        {"FORMTAB", "AVIFSPEED", K::Number, &CSettings::avifSpeed, kMinAvifSpeed, kMaxAvifSpeed, {}, "AVIF speed",
         "avif-speed", 0, "N",
         "AVIF encoder speed, 0 (slowest, smallest files) to 9 (default\n6)"},
        {"OPTITAB", "CHANGESIZE", K::Size, &CSettings::changeSize, kMinSize, kMaxSize, {}, "size", "size", 's', "WxH",
         "resize to W x H (1 to 12000 each); turns resizing on", "no-resize", "keep every picture's own size"},
        {"OPTITAB", "DESWIDTH", K::Number, &CSettings::width, kMinSize, kMaxSize, {}, "width"},
        {"OPTITAB", "DESHEIGHT", K::Number, &CSettings::height, kMinSize, kMaxSize, {}, "height"},
        {"OPTITAB", "CHGSZMODE", K::Choice, &CSettings::chgSzMode, 0, 0, kModeNames, "resize mode", "mode", 'm', "MODE",
         "stretch, or aspect (keep the aspect ratio)"},
        {"OPTITAB", "CHGSZEXT", K::Margin, &CSettings::chgSzExt, 0, 1, {}, "margin colour", "margin", 0, "[=RRGGBB]",
         "with aspect: fill the rest of W x H with a colour", "no-margin",
         "with aspect: shrink the size to the picture's shape"},
        {"OPTITAB", "EXTCOLOR", K::Colour, &CSettings::extColor},
        {"OPTITAB", "BACKGROUND", K::Rgb, &CSettings::background, 0, 0, {}, "background colour", "background", 0,
         "RRGGBB", "what shows through transparent pixels (default 000000,\nblack)"},
        {"OPTITAB", "COLORPROFILE", K::Choice, &CSettings::colourProfile, 0, 0, kProfileNames, "colour profile rule",
         "profile", 0, "RULE",
         "srgb (default): a picture whose embedded colour profile is not\n"
         "sRGB (Display P3, Adobe RGB) is converted to sRGB, so it looks\n"
         "the same in every viewer; keep: its pixels and profile are kept\n"
         "(JPEG, PNG, TIFF, WebP and AVIF outputs carry the profile; BMP\n"
         "and GIF are converted); ignore: the profile is not read"},
        {"OPTITAB", "METADATA", K::Choice, &CSettings::metadata, 0, 0, kMetadataNames, "metadata rule", "metadata", 0,
         "RULE",
         "strip (default): outputs carry no EXIF, XMP or resolution; keep:\n"
         "JPEG, PNG, TIFF, WebP and AVIF outputs carry the source's (date\n"
         "taken, camera, DPI), the orientation set upright when the\n"
         "pixels were turned and the thumbnail dropped; no-location: keep\n"
         "without GPS and places (EXIF and XMP), serial numbers and maker\n"
         "notes"},
        {"OPTITAB", "SHRINKONLY", K::Flag, &CSettings::shrinkOnly, 0, 1, {}, nullptr, "shrink-only", 0, nullptr,
         "never enlarge: a picture that fits W x H keeps its own size\n(with a margin colour, it is centred on it)",
         "no-shrink-only", "resize every picture to W x H"},
        {"OPTITAB", "HIGHQUALITY", K::Flag, &CSettings::highQuality, 0, 1, {}, nullptr, "hq", 0, nullptr,
         "high quality: resize by a Lanczos filter over every source\n"
         "pixel (a JPEG is shrunk while it is decoded), refine the 256\n"
         "colours of GIF and indexed output, and dither bilevel output;\n"
         "slower than the default, which samples one pixel per pixel",
         "no-hq", "the default quality"},
        {"FILETAB", "RECURSIVE", K::Flag, &CSettings::recursive, 0, 1, {}, nullptr, "recursive", 'r', nullptr,
         "a folder SOURCE stands for every file below it, and the outputs\n"
         "go into the same subfolders of the destination, as `cp -r\n"
         "SOURCE/. DIR` copies them (hidden files and folders and\n"
         "symbolic links to folders are left out)",
         "no-recursive", "a folder SOURCE stands for the files directly inside it"},
        {"OPTITAB", "AUTOORIENT", K::Flag, &CSettings::autoOrient, 0, 1, {}, nullptr, "auto-orient", 0, nullptr,
         "turn JPEG and TIFF pictures upright by their stored orientation\n(EXIF), before resizing",
         "no-auto-orient", "keep the pixels as stored"},
        {"FILETAB", "IFEXISTS", K::Choice, &CSettings::ifExists, 0, 0, kIfExistsNames, "rule for taken names",
         "if-exists", 0, "RULE",
         "rename (default): a taken name gives name_1, name_2, ...; skip:\n"
         "a file whose output name was taken before the run began is not\n"
         "converted again, so a run taken up after a stop, a crash or a\n"
         "retry converts only what is missing"},
    };
}

}  // namespace

std::span<const COptionRow> OptionRows()
{
    static const std::vector<COptionRow> rows = MakeRows();
    return rows;
}

const COptionRow* FindOption(const std::string& key)
{
    for (const COptionRow& row : OptionRows())
        if (key == row.key)
            return &row;
    return nullptr;
}
