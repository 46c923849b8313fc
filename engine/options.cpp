/*
 * Builds the option table once, on first use, and answers lookups from it. Fixed rows, the rows of
 * the formats' own options and the remaining fixed rows are joined in that order. The format
 * choices and much of the help are filled in from the format table at the same time, so they
 * follow it without an edit here. Lookups walk the finished table from the front and hand out
 * pointers into it. Reading and writing a setting go through the row's member, which names either
 * a field of the settings record or a key in its formatValues.
 */
#include "engine/options.h"

#include <cstring>
#include <vector>

#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/name_template.h"
#include "engine/text_stamp.h"
#include "engine/watermark.h"

namespace {

// The position of a name is the value the settings record holds: asis is 0, full 1, bilevel 3.
// Moving or inserting a name changes what the numbers after it mean. A Choice row that gives no
// defaultValue starts at 0, so the first name of its array is its default. The rows keep a span,
// not a copy, so these arrays must live as long as the table does.
constexpr const char* kColourNames[] = {"asis", "full", "indexed", "bilevel"};
constexpr const char* kCompressionNames[] = {"baseline", "g4", "packbits"};
constexpr const char* kModeNames[] = {"stretch", "aspect"};
constexpr const char* kIfExistsNames[] = {"rename", "skip"};
constexpr const char* kIfLargerNames[] = {"write", "skip", "copy"};
constexpr const char* kProfileNames[] = {"srgb", "keep", "ignore"};
constexpr const char* kMetadataNames[] = {"strip", "keep", "no-location"};
constexpr const char* kAlphaNames[] = {"auto", "keep", "flatten"};
constexpr const char* kFramesNames[] = {"auto", "all", "first"};
// The order is not that of kFramesNames: all is 2 here but 1 there, so the two options cannot
// share code that tests the number.
constexpr const char* kPagesNames[] = {"auto", "first", "all"};
// Three rows share this list: the crop's gravity, the watermark's and the text's. The first starts
// at center, index 0; the other two start at kGravitySouthEast and kGravitySouthWest, which have
// to agree with positions 7 and 8 here for the help's stated defaults to hold.
constexpr const char* kGravityNames[] = {"center", "north", "south", "east", "west",
                                         "northeast", "northwest", "southeast", "southwest"};
// What is stored is the index, which is the number of quarter turns and not the degrees: 270 is
// kept as 3.
constexpr const char* kRotateNames[] = {"0", "90", "180", "270"};
constexpr const char* kFlipNames[] = {"none", "horizontal", "vertical"};

// Fits ParseCrop to the one-argument form that a row's check needs. The parsed crop is dropped,
// since the row's member holds the words themselves and the table only wants the reason they are
// refused.
CReason CropProblem(const std::string& text)
{
    CCropSpec crop;
    return ParseCrop(text, crop);
}

// Works as CropProblem does, for the amount, radius and threshold. The words meant by the flag
// alone, kDefaultSharpen, are in the same form as those checked here.
CReason SharpenProblem(const std::string& text)
{
    CSharpen sharpen;
    return ParseSharpen(text, sharpen);
}

CReason TrimProblem(const std::string& text)
{
    // Receives the parsed percentage, which nobody reads. The flag without a value stands for the
    // words "0", the same as this starting value.
    double fuzz = 0;
    return ParseTrim(text, fuzz);
}

// The offset is one text row, "X,Y", not two number rows, so the table's low and high cannot
// describe it and the parser alone decides what is accepted.
CReason OffsetProblem(const std::string& text)
{
    int x = 0, y = 0;
    return ParseOffset(text, x, y);
}
// The first name, map, is index 0 and so the default, as the HDR row gives no other.
constexpr const char* kHdrNames[] = {"map", "clip", "keep"};

// The format names follow the format table.
std::span<const char* const> FormatNames()
{
    // The list must outlive the call, because the returned span only points into it and the table
    // keeps that span. A static local is filled by the first caller, even with several threads,
    // and later calls get the same storage.
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        // A name's place in this list becomes the format's value, while FormatAliases uses
        // f->index directly. The two agree only as long as OutputFormats() runs in index order
        // from 0; otherwise a name and its alias would choose different formats.
        for (const COutputFormat* f : OutputFormats())
            v.push_back(f->cliName);
        return v;
    }();
    return names;
}

// The formats' other names, with their indices.
std::vector<std::pair<std::string, int>> FormatAliases()
{
    // Each alias gets its own pair, so a format of index 3 with two aliases adds two pairs that
    // both hold 3, and a format without aliases adds none. The names are copied into strings,
    // unlike those of FormatNames.
    std::vector<std::pair<std::string, int>> aliases;
    for (const COutputFormat* f : OutputFormats())
        for (const char* alias : f->aliases)
            aliases.emplace_back(alias, f->index);
    return aliases;
}

// Turns the span into the list of strings that Listed takes, so the help shows the same names, in
// the same order, as the choices offered.
std::string NamesOf(std::span<const char* const> names) { return Listed({names.begin(), names.end()}); }

// Serves both as the default of the quality row and as the starting figure in DefaultQualities, so
// the help and the setting cannot drift apart.
constexpr int kJpegQuality = 100;

// The names of the formats that take a quality, each once.
std::vector<std::string> QualityFormatNames()
{
    // Follows the order of the format table. The size target's help uses this list to say which
    // outputs it applies to.
    std::vector<std::string> names;
    for (const COutputFormat* f : OutputFormats())
        if (TakesQuality(*f))
            names.push_back(f->name);
    return names;
}

// "JPEG 100, WebP 80, AVIF 65".
std::string DefaultQualities()
{
    std::string text;
    for (const COutputFormat* f : OutputFormats()) {
        // Formats without a quality are passed over before the separator is added, so they leave
        // no stray comma.
        if (!f->quality)
            continue;
        // JPEG's figure stands unless the format names a qualityKey and has an option of that key.
        // If that option's default is 80, the format is listed with 80; without a qualityKey the
        // loop below changes nothing and it is listed with 100.
        int quality = kJpegQuality;
        for (const CFormatOption& o : f->options)
            if (f->qualityKey && std::string(o.key) == f->qualityKey)
                quality = o.defaultValue;
        // The separator depends on the text so far, not on the loop's position, so skipped formats
        // do not matter: the first entry gives "JPEG 100" and a second adds ", WebP 80". The
        // conversion of the name to std::string is what makes the + join text, as two plain C
        // strings cannot be added.
        text += (text.empty() ? "" : ", ") + std::string(f->name) + " " + std::to_string(quality);
    }
    return text;
}

// The row of a format's own option.
COptionRow FormatOptionRow(const CFormatOption& o)
{
    // A format's option has no field in CSettings: its member is a CFormatKey, so OptionValue and
    // SetOptionValue go to formatValues under the same key that the row carries. The row copies
    // pointers to the option's words, so the option must outlive it. A text id below 0 means there
    // is no help, which becomes an empty CReason. Only numbers have their default added to the
    // help. The initialisers have to stay in the order COptionRow declares its fields.
    COptionRow row{.section = "FORMTAB",
                   .key = o.key,
                   .kind = o.flag ? OptionKind::Flag : OptionKind::Number,
                   .member = CFormatKey{o.key},
                   .defaultValue = o.defaultValue,
                   .low = o.low,
                   .high = o.high,
                   .what = o.what,
                   .longFlag = o.longFlag,
                   .argument = o.argument,
                   .help = o.help.id >= 0 ? CReason(o.help, {}) : CReason(),
                   .statesDefault = !o.flag,
                   .noFlag = o.noFlag,
                   .noHelp = o.noHelp.id >= 0 ? CReason(o.noHelp, {}) : CReason(),
                   .formerKey = o.formerKey};
    return row;
}

// The order of the rows is the order of --help and of the settings file, so a new row's place
// matters to both. The section is given row by row and need not be contiguous: RECURSIVE, of
// FILETAB, stands between rows of OPTITAB.
std::vector<COptionRow> MakeRows()
{
    using K = OptionKind;
    // Fields left out keep the initial values of COptionRow, such as 0 for the default and no
    // flag. SRCFOLDER has no longFlag, so the command line has no flag of its own for it. In the
    // help texts {1}, {2} and so on stand for the arguments listed after the text, counted from 1.
    // This vector is not const because the formats' rows are appended next.
    std::vector<COptionRow> rows = {
        {.section = "FILETAB", .key = "DESFOLDER", .kind = K::Folder, .member = &CSettings::desFolder,
         .what = "destination", .longFlag = "dest", .shortFlag = 'o', .argument = "DIR",
         .help = "destination folder (default: the working directory); a\nmissing one is made, as mkdir makes it"},
        {.section = "FILETAB", .key = "SRCFOLDER", .kind = K::Folder, .member = &CSettings::srcFolder,
         .what = "source folder"},
        {.section = "FORMTAB", .key = "DESFORMAT", .kind = K::Choice, .member = &CSettings::desFormat,
         .names = FormatNames(), .aliases = FormatAliases(), .what = "format", .longFlag = "format",
         .shortFlag = 'f', .argument = "FORMAT", .help = {"{1}", {NamesOf(FormatNames())}}},
        {.section = "FORMTAB", .key = "DESNCOLOR", .kind = K::Choice, .member = &CSettings::desNColor,
         .names = kColourNames, .what = "colour mode", .longFlag = "color", .shortFlag = 'c', .argument = "MODE",
         .help = {"{1}", {NamesOf(kColourNames)}}},
        {.section = "FORMTAB", .key = "DESTIFFORMAT", .kind = K::Choice, .member = &CSettings::desTifFormat,
         .names = kCompressionNames, .what = "TIFF compression", .longFlag = "tiff", .shortFlag = 't',
         .argument = "COMPRESSION", .help = {"{1}", {NamesOf(kCompressionNames)}}},
        {.section = "FORMTAB", .key = "DESJPGQUALITY", .kind = K::Quality, .member = &CSettings::jpgQuality,
         .defaultValue = kJpegQuality, .low = kMinQuality, .high = kMaxQuality, .what = "quality",
         .longFlag = "quality", .shortFlag = 'q', .argument = "N",
         .help = {"the quality of the chosen format ({1}), {2} to {3}; defaults: {4}",
                  {FormatsWhere(TakesQuality), std::to_string(kMinQuality), std::to_string(kMaxQuality),
                   DefaultQualities()}}},
    };
    // The formats' own options follow the quality, as the window shows them.
    for (const CFormatOptionOf& f : FormatOptions())
        rows.push_back(FormatOptionRow(*f.option));
    // A second list is needed because the number of format rows before it is not fixed. CHANGESIZE
    // is only the switch and carries the range of both sides; the numbers live in DESWIDTH and
    // DESHEIGHT, each 200 at first, which like LONGEDGE and EXTCOLOR have no flag of their own.
    // Flags give high as 1 and leave low at 0. MAXSIZE counts bytes, so 500K is 512000, and its
    // bound is the largest 32-bit int because the row's fields are ints. AUTOORIENT is read from
    // version 2 on: a version 1 file that holds 0 still leaves it at 1.
    const std::vector<COptionRow> rest = {
        {.section = "OPTITAB", .key = "CHANGESIZE", .kind = K::Size, .member = &CSettings::changeSize,
         .low = kMinSize, .high = kMaxSize, .what = "size", .longFlag = "size", .shortFlag = 's', .argument = "WxH",
         .help = {"resize to W x H ({1} to {2} each); turns resizing on; -s N: as --long-edge N",
                  {std::to_string(kMinSize), std::to_string(kMaxSize)}},
         .noFlag = "no-resize", .noHelp = "keep every picture's own size",
         .edgeFlag = "long-edge",
         .edgeHelp = "resize so that the longer side is N pixels, the aspect ratio kept, "
                     "never enlarging (N x N with --mode aspect, --no-margin and --shrink-only; "
                     "those flags, given too, take their own say)"},
        {.section = "OPTITAB", .key = "DESWIDTH", .kind = K::Number, .member = &CSettings::width, .defaultValue = 200,
         .low = kMinSize, .high = kMaxSize, .what = "width"},
        {.section = "OPTITAB", .key = "DESHEIGHT", .kind = K::Number, .member = &CSettings::height, .defaultValue = 200,
         .low = kMinSize, .high = kMaxSize, .what = "height"},
        {.section = "OPTITAB", .key = "LONGEDGE", .kind = K::Flag, .member = &CSettings::longEdge, .high = 1},
        {.section = "OPTITAB", .key = "CHGSZMODE", .kind = K::Choice, .member = &CSettings::chgSzMode,
         .names = kModeNames, .what = "resize mode", .longFlag = "mode", .shortFlag = 'm', .argument = "MODE",
         .help = "stretch, or aspect (keep the aspect ratio)"},
        {.section = "OPTITAB", .key = "CHGSZEXT", .kind = K::Margin, .member = &CSettings::chgSzExt, .low = 0,
         .high = 1, .what = "margin colour", .longFlag = "margin", .argument = "[=RRGGBB]",
         .help = "with aspect: fill the rest of W x H with a colour", .noFlag = "no-margin",
         .noHelp = "with aspect: shrink the size to the picture's shape"},
        {.section = "OPTITAB", .key = "EXTCOLOR", .kind = K::Colour, .member = &CSettings::extColor},
        {.section = "OPTITAB", .key = "BACKGROUND", .kind = K::Rgb, .member = &CSettings::background,
         .what = "background colour", .longFlag = "background", .argument = "RRGGBB",
         .help = "what shows through transparent pixels where they are flattened (default 000000, black)"},
        {.section = "OPTITAB", .key = "MAXSIZE", .kind = K::Bytes, .member = &CSettings::maxSize, .low = 0,
         .high = INT32_MAX, .what = "size target", .longFlag = "max-size", .argument = "SIZE",
         .help = {"make each {1} output at most SIZE bytes (500K, 2M;\n"
                  "K is 1024 bytes) at the highest quality that fits, up to the\n"
                  "format's quality and never below 10; a file that does not fit even\n"
                  "then is not written and fails",
                  {Listed(QualityFormatNames())}},
         .noFlag = "no-max-size", .noHelp = "no size target (default)"},
        {.section = "OPTITAB", .key = "ALPHA", .kind = K::Choice, .member = &CSettings::alpha, .names = kAlphaNames,
         .what = "transparency rule", .longFlag = "alpha", .argument = "RULE",
         .help = {"auto (default): a picture's transparency is kept in {1} outputs and flattened onto the "
                  "background colour in {2} ones, as they always were; keep: kept in every full-colour output "
                  "of {3}; flatten: flattened everywhere",
                  {FormatsWhere(KeepsAlphaByHabit), FormatsWhere(FlattensByHabit), FormatsWhere(CarriesAlpha)}}},
        {.section = "OPTITAB", .key = "FRAMES", .kind = K::Choice, .member = &CSettings::frames, .names = kFramesNames,
         .what = "rule for animations", .longFlag = "frames", .argument = "RULE",
         .help = {"auto (default): an animated GIF, WebP or PNG source keeps all its frames in {1} outputs "
                  "and gives its first frame elsewhere; all: an animation wherever the output can be one ({2}), "
                  "each frame with its delay, resized and coloured as a picture would be; first: the first frame "
                  "only",
                  {FormatsWhere(AnimatesByHabit), FormatsWhere(WritesAnimations)}}},
        {.section = "OPTITAB", .key = "PAGES", .kind = K::Choice, .member = &CSettings::pages, .names = kPagesNames,
         .what = "rule for pages", .longFlag = "pages", .argument = "RULE",
         .help = {"auto (default): every page of a multi-page source (a scanned TIFF) goes into a {1} "
                  "output, each converted as the first; other outputs get the first page, with a warning; "
                  "first: the first page only, without a word; all: each page into a file of its own, named "
                  "by {page} in the name template (by default {name}-{page} for sources of more than one "
                  "page)",
                  {FormatsWhere(WritesPages)}}},
        {.section = "OPTITAB", .key = "HDR", .kind = K::Choice, .member = &CSettings::hdr, .names = kHdrNames,
         .what = "HDR rule", .longFlag = "hdr", .argument = "RULE",
         .help = "what an HDR source (AVIF, HEIC or JPEG XL in PQ or HLG) becomes. map (default): "
                 "its light is brought to an SDR screen's, reference white (203 cd/m2) at white and "
                 "the highlights above rolled off smoothly, colours to sRGB; clip: the same without "
                 "the roll-off, everything brighter than reference white white; keep: its code values "
                 "are taken as sRGB's, as before (grey and flat)"},
        {.section = "OPTITAB", .key = "COLORPROFILE", .kind = K::Choice, .member = &CSettings::colourProfile,
         .names = kProfileNames, .what = "colour profile rule", .longFlag = "profile", .argument = "RULE",
         .help = {"srgb (default): a picture whose embedded colour profile is not sRGB (Display P3, Adobe "
                  "RGB) is converted to sRGB, so it looks the same in every viewer; keep: its pixels and "
                  "profile are kept ({1} outputs carry the profile; {2} are converted); ignore: the profile is "
                  "not read",
                  {FormatsWhere(Carries), FormatsWhere(CarriesNothing)}}},
        {.section = "OPTITAB", .key = "METADATA", .kind = K::Choice, .member = &CSettings::metadata,
         .names = kMetadataNames, .what = "metadata rule", .longFlag = "metadata", .argument = "RULE",
         .help = {"strip (default): outputs carry no EXIF, XMP or resolution; keep: {1} outputs carry the "
                  "source's (date taken, camera, DPI), the orientation set upright when the pixels were "
                  "turned and the thumbnail dropped; no-location: keep without GPS and places (EXIF and "
                  "XMP), serial numbers and maker notes",
                  {FormatsWhere(Carries)}}},
        {.section = "OPTITAB", .key = "SHRINKONLY", .kind = K::Flag, .member = &CSettings::shrinkOnly, .high = 1,
         .longFlag = "shrink-only",
         .help = "never enlarge: a picture that fits W x H keeps its own size\n(with a margin colour, it is centred on it)",
         .noFlag = "no-shrink-only", .noHelp = "resize every picture to W x H"},
        {.section = "OPTITAB", .key = "HIGHQUALITY", .kind = K::Flag, .member = &CSettings::highQuality, .high = 1,
         .longFlag = "hq",
         .help = "high quality: resize by a Lanczos filter over every source\n"
                 "pixel (a JPEG is shrunk while it is decoded), refine the 256\n"
                 "colours of GIF and indexed output, and dither bilevel output;\n"
                 "slower than the default, which samples one pixel per pixel",
         .noFlag = "no-hq", .noHelp = "the default quality"},
        {.section = "FILETAB", .key = "RECURSIVE", .kind = K::Flag, .member = &CSettings::recursive, .high = 1,
         .longFlag = "recursive", .shortFlag = 'r',
         .help = "a folder SOURCE stands for every picture below it, and the outputs "
                 "go into the same subfolders of the destination (hidden files and folders and "
                 "symbolic links to folders are left out)",
         .noFlag = "no-recursive", .noHelp = "a folder SOURCE stands for the pictures directly inside it"},
        {.section = "OPTITAB", .key = "AUTOORIENT", .kind = K::Flag, .member = &CSettings::autoOrient,
         .defaultValue = 1, .high = 1, .longFlag = "auto-orient",
         .help = "turn JPEG and TIFF pictures upright by their stored orientation\n(EXIF), before resizing (default)",
         .noFlag = "no-auto-orient", .noHelp = "keep the pixels as stored", .readSince = 2},
        {.section = "FILETAB", .key = "IFEXISTS", .kind = K::Choice, .member = &CSettings::ifExists,
         .names = kIfExistsNames, .what = "rule for taken names", .longFlag = "if-exists", .argument = "RULE",
         .help = "rename (default): a taken name gives name_1, name_2, ...; skip:\n"
                 "a file whose output name was taken before the run began is not\n"
                 "converted again, so a run taken up after a stop, a crash or a\n"
                 "retry converts only what is missing"},
        {.section = "FILETAB", .key = "IFLARGER", .kind = K::Choice, .member = &CSettings::ifLarger,
         .names = kIfLargerNames, .what = "rule for outputs larger than their sources", .longFlag = "if-larger",
         .argument = "RULE",
         .help = "write (default): every output is written; skip: an output larger\n"
                 "than its source is left out (not a failure); copy: the source's own\n"
                 "bytes take its place where it is of the source's format and nothing\n"
                 "resizes, edits or reduces its colours, else it is written"},
        {.section = "FILETAB", .key = "KEEPDATES", .kind = K::Flag, .member = &CSettings::keepDates, .high = 1,
         .longFlag = "keep-dates",
         .help = "give each output its source's modification and access times, so a\n"
                 "photo library sorted by date keeps its order",
         .noFlag = "no-keep-dates", .noHelp = "outputs are dated when they are written (default)"},
        {.section = "FILETAB", .key = "NAMETEMPLATE", .kind = K::Text, .member = &CSettings::nameTemplate,
         .defaultText = kDefaultNameTemplate, .what = "name template", .longFlag = "name", .argument = "TEMPLATE",
         .help = "what each output is called (default {name}, the source's name), its\n"
                 "extension added: {name} and {ext} of the source, {folder} it is in,\n"
                 "{n} its number in the run ({n:04}: 0001), {page} its page\n"
                 "(--pages all), {w} and {h} of the output,\n"
                 "{date} it was taken (EXIF, else modified; {date:%Y-%m-%d}: any strftime\n"
                 "fields), {{ and }} for braces; '/' makes subfolders, made as needed\n"
                 "({date:%Y}/{date:%m}/{name}); the rename and skip rules apply to the\n"
                 "name made"},
        {.section = "EDITTAB", .key = "TRIM", .kind = K::Text, .member = &CSettings::trim, .what = "trim",
         .longFlag = "trim", .argument = "[=FUZZ]",
         .help = "trim the borders of one colour (the top left pixel's, and those\n"
                 "within FUZZ % of it on each channel; alone 0) off every picture\n"
                 "after turning it upright and before cropping it; at most to 1 x 1",
         .noFlag = "no-trim", .noHelp = "no trim (default)", .check = TrimProblem, .impliedText = "0"},
        {.section = "EDITTAB", .key = "CROP", .kind = K::Text, .member = &CSettings::crop, .what = "crop",
         .longFlag = "crop", .argument = "SPEC",
         .help = "crop every picture after turning it upright: W:H, the largest\n"
                 "rectangle of that aspect ratio (16:9), or WxH pixels, placed by\n"
                 "--gravity; WxH+X+Y, from X, Y of the top left corner; N%, each side\n"
                 "cut by N % of its own length; T,R,B,L, margins in pixels. A picture\n"
                 "that the crop does not fit is left whole, with a warning",
         .noFlag = "no-crop", .noHelp = "no crop (default)", .check = CropProblem},
        {.section = "EDITTAB", .key = "GRAVITY", .kind = K::Choice, .member = &CSettings::gravity,
         .names = kGravityNames, .what = "gravity", .longFlag = "gravity", .argument = "PLACE",
         .help = {"where a crop of W:H or WxH is placed: {1} (default center)", {NamesOf(kGravityNames)}}},
        {.section = "EDITTAB", .key = "ROTATE", .kind = K::Choice, .member = &CSettings::rotate,
         .names = kRotateNames, .what = "turn", .longFlag = "rotate", .argument = "DEGREES",
         .help = "turn every picture clockwise by 90, 180 or 270 degrees, after\nturning it upright and cropping it (default 0)"},
        {.section = "EDITTAB", .key = "FLIP", .kind = K::Choice, .member = &CSettings::flip, .names = kFlipNames,
         .what = "mirror", .longFlag = "flip", .argument = "AXIS",
         .help = "mirror every picture left to right (horizontal) or top to bottom\n(vertical), after turning it (default none)"},
        {.section = "EDITTAB", .key = "SHARPEN", .kind = K::Text, .member = &CSettings::sharpen, .what = "sharpening",
         .longFlag = "sharpen", .argument = "[=A,R,T]",
         .help = {"sharpen every picture after resizing, by an unsharp mask: A, the\n"
                  "amount (the gain); R, the radius (the blur's sigma, in pixels); T,\n"
                  "the threshold (the least difference, a fraction of full scale); R\n"
                  "and T may be left out (alone: {1})",
                  {kDefaultSharpen}},
         .noFlag = "no-sharpen", .noHelp = "no sharpening (default)", .check = SharpenProblem,
         .impliedText = kDefaultSharpen},
        {.section = "EDITTAB", .key = "WATERMARK", .kind = K::Text, .member = &CSettings::watermark,
         .what = "watermark", .longFlag = "watermark", .argument = "FILE",
         .help = "lay the picture FILE (a PNG with its transparency, or any picture\n"
                 "this program reads) over every output, after resizing and\n"
                 "sharpening, blended in linear light",
         .noFlag = "no-watermark", .noHelp = "no watermark (default)", .check = WatermarkProblem},
        {.section = "EDITTAB", .key = "WATERMARKGRAVITY", .kind = K::Choice, .member = &CSettings::watermarkGravity,
         .defaultValue = kGravitySouthEast, .names = kGravityNames, .what = "watermark gravity",
         .longFlag = "watermark-gravity", .argument = "PLACE",
         .help = {"where the watermark goes: {1} (default southeast)", {NamesOf(kGravityNames)}}},
        {.section = "EDITTAB", .key = "WATERMARKOFFSET", .kind = K::Text, .member = &CSettings::watermarkOffset,
         .what = "watermark offset", .longFlag = "watermark-offset", .argument = "X,Y",
         .help = "how far in from the edges the gravity names the watermark goes, in\npixels (default 2 % of the output's width)",
         .check = OffsetProblem},
        {.section = "EDITTAB", .key = "WATERMARKOPACITY", .kind = K::Number, .member = &CSettings::watermarkOpacity,
         .defaultValue = 100, .low = 0, .high = 100, .what = "watermark opacity", .longFlag = "watermark-opacity",
         .argument = "PERCENT", .help = "how opaque the watermark is, 0 to 100 (default 100)"},
        {.section = "EDITTAB", .key = "TEXT", .kind = K::Text, .member = &CSettings::text, .what = "text",
         .longFlag = "text", .argument = "TEMPLATE",
         .help = "draw words on every output after the watermark: the name\n"
                 "template's placeholders ({name}, {n}, {w}, {h}, {date:%Y-%m-%d}, ...)\n"
                 "and {exif:Artist}, {exif:Copyright} and the like from the source,\n"
                 "with a thin outline so that they read on any background",
         .noFlag = "no-text", .noHelp = "no words (default)", .check = TextTemplateProblem},
        {.section = "EDITTAB", .key = "FONT", .kind = K::Text, .member = &CSettings::font, .what = "font",
         .longFlag = "font", .argument = "PATTERN",
         .help = "the words' font, as fontconfig names one (\"DejaVu Sans:bold\"); by\n"
                 "default the desktop's sans; a font with every character of the words\n"
                 "is taken, so Japanese draws as Japanese"},
        {.section = "EDITTAB", .key = "TEXTSIZE", .kind = K::Number, .member = &CSettings::textSize, .defaultValue = 4,
         .low = 1, .high = 50, .what = "text size", .longFlag = "text-size", .argument = "PERCENT",
         .help = "the words' size, in percent of the output's height (default 4)"},
        {.section = "EDITTAB", .key = "TEXTCOLOUR", .kind = K::Text, .member = &CSettings::textColour,
         .defaultText = "FFFFFF", .what = "text colour", .longFlag = "text-colour", .argument = "RRGGBB[AA]",
         .help = "the words' colour, and with AA how opaque (default FFFFFF, white)", .check = TextColourProblem},
        {.section = "EDITTAB", .key = "TEXTGRAVITY", .kind = K::Choice, .member = &CSettings::textGravity,
         .defaultValue = kGravitySouthWest, .names = kGravityNames, .what = "text gravity", .longFlag = "text-gravity",
         .argument = "PLACE", .help = {"where the words go: {1} (default southwest)", {NamesOf(kGravityNames)}}},
        {.section = "EDITTAB", .key = "WATERMARKSIZE", .kind = K::Number, .member = &CSettings::watermarkSize,
         .defaultValue = 20, .low = 1, .high = 100, .what = "watermark size", .longFlag = "watermark-size",
         .argument = "PERCENT",
         .help = "the watermark's width, in percent of the output's width, its shape\nkept (default 20)"},
    };
    // The rows are copied behind the formats' ones. Growing the vector may move its elements, so
    // no pointer to a row can be taken until the table is complete.
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

}  // namespace

// The first call builds the table and later ones return the same rows, so pointers and spans into
// it stay good until the program ends. Building it on first use also means the format tables are
// not asked for anything while this file's globals are being set up, when those of other files may
// not be ready.
std::span<const COptionRow> OptionRows()
{
    static const std::vector<COptionRow> rows = MakeRows();
    return rows;
}

// Compares whole keys, upper and lower case apart, from the front. The section takes no part, so a
// key has to be unique across all sections: of two rows with the same key, the second would never
// be found. The pointer is into the static table and is not the caller's to free.
const COptionRow* FindOption(const std::string& key)
{
    for (const COptionRow& row : OptionRows())
        if (key == row.key)
            return &row;
    return nullptr;
}

// Returns a pointer into the table, so a caller walking OptionRows() can tell whether a row is the
// one to show or parse by comparing the result with the row's own address. For the second of two
// rows with the flag --lossless it gives the first, and the addresses differ.
const COptionRow* FirstRowOfFlag(const COptionRow& row)
{
    // Rows without a flag share nothing, so each stands for itself. This also keeps a null pointer
    // out of strcmp below.
    if (!row.longFlag)
        return &row;
    // The words are compared and not the pointers, because two modules may each have their own
    // copy of the same flag name. A row from the table meets itself in this loop at the latest.
    for (const COptionRow& other : OptionRows())
        if (other.longFlag && std::strcmp(other.longFlag, row.longFlag) == 0)
            return &other;
    // Reached only for a row that is not in the table and whose flag no row there has.
    return &row;
}

// The type of the row's member, not its kind, decides how the value is read. A choice gives its
// index and a flag 0 or 1, so callers can treat them all as ints.
int OptionValue(const COptionRow& row, const CSettings& o)
{
    // One overload is needed for each type in OptionMember. A type added there does not compile
    // until this struct and Write below both handle it.
    struct Read {
        const CSettings& o;
        int operator()(bool CSettings::*m) const { return o.*m ? 1 : 0; }
        int operator()(int CSettings::*m) const { return o.*m; }
        // A colour 0x00BBGGRR uses only the low 24 bits, so it comes through the cast unchanged:
        // pure red is 255 and white 16777215.
        int operator()(uint32_t CSettings::*m) const { return static_cast<int>(o.*m); }
        // Text and folder rows give 0, which looks the same as a real 0. A caller that may meet
        // such rows has to look at the kind first and read the string through the member itself.
        int operator()(std::string CSettings::*) const { return 0; }
        int operator()(CFormatKey k) const { return o.formatValues.Get(k.key); }
    };
    return std::visit(Read{o}, row.member);
}

// Stores the number as given: the row's low and high are not consulted, so the caller checks the
// range beforehand. Only the one member changes; setting the width, for example, does not turn
// CHANGESIZE on.
void SetOptionValue(const COptionRow& row, CSettings& o, int value)
{
    struct Write {
        CSettings& o;
        int value;
        // Any number but 0 turns the flag on, so a 2 written here is read back as 1.
        void operator()(bool CSettings::*m) const { o.*m = value != 0; }
        void operator()(int CSettings::*m) const { o.*m = value; }
        // The reverse of the cast in OptionValue, so a colour read and written back is the same.
        void operator()(uint32_t CSettings::*m) const { o.*m = static_cast<uint32_t>(value); }
        // A number means nothing to a text or folder row, so its words stay as they were. Copying
        // values from one record to another by OptionValue and SetOptionValue therefore leaves
        // strings out.
        void operator()(std::string CSettings::*) const {}
        // Stored under the option's key, where OptionValue looks for it.
        void operator()(CFormatKey k) const { o.formatValues.Set(k.key, value); }
    };
    // Write refers to the caller's record, so the change is made in place.
    std::visit(Write{o, value}, row.member);
}
