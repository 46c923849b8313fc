#pragma once
// The options of a conversion run: the one record that the settings file "Orrisvanthel.ini", the
// window's controls and orrisvanthel-batch's flags all read and write. A new option is a member
// here and a row of the option table (engine/options.cpp), which holds its default; a format's own
// option is a row its module gives, kept in formatValues.

#include <cstdint>
#include <optional>
#include <string>

#include "codecs/format.h"

constexpr const char* kSettingsFileName = "Orrisvanthel.ini";
// Written into every settings file as [ORRISVANTHEL] VERSION; a file without it is version 1.
// 2: pictures are turned upright by default.
constexpr int kSettingsVersion = 2;

// Colour mode and TIFF compression as the window numbers them (formats: engine/formats.h).
enum DesNColor { kColorAsIs = 0, kColorFull, kColorIndexed, kColorBilevel };
enum DesTifFormat { kTifBaseline = 0, kTifGroup4, kTifPackBits };
enum ResizeMode { kModeStretch = 0, kModeAspect };
enum IfExists { kIfExistsRename = 0, kIfExistsSkip };
enum IfLarger { kIfLargerWrite = 0, kIfLargerSkip, kIfLargerCopy };
enum ColourProfileRule { kProfileSrgb = 0, kProfileKeep, kProfileIgnore };
enum MetadataRule { kMetadataStrip = 0, kMetadataKeep, kMetadataNoLocation };
// Transparency: kept where the format keeps it by habit (WebP, AVIF), kept wherever the output
// can carry it, or composited onto the background everywhere.
enum AlphaRule { kAlphaAuto = 0, kAlphaKeep, kAlphaFlatten };
// Animations: as the output format does by habit (WebP keeps them, GIF takes the first frame), an
// animation wherever the output can be one, or the first frame.
enum FramesRule { kFramesAuto = 0, kFramesAll, kFramesFirst };
// Sources of several pages (multi-page TIFF): every page into an output that holds pages (TIFF),
// the first with a warning elsewhere; the first page only, without a word; or each page into a
// file of its own.
enum PagesRule { kPagesAuto = 0, kPagesFirst, kPagesAll };

// The spin controls' range for the target size (the quality slider's: codecs/format.h).
constexpr int kMinSize = 1;
constexpr int kMaxSize = 12000;

struct CSettings {
    // Every option at its default, as the option table gives them.
    CSettings();

    std::string desFolder;  // FILETAB DESFOLDER: prefix of every output path
    std::string srcFolder;  // FILETAB SRCFOLDER: where the window's add-files dialog was last used
    // FILETAB RECURSIVE: a folder stands for every file below it, and the outputs mirror its
    // subfolders; else for the files directly inside it.
    bool recursive;
    int jpgQuality;  // FORMTAB DESJPGQUALITY, 25..100
    bool changeSize;  // OPTITAB CHANGESIZE
    int width;  // OPTITAB DESWIDTH, 1..12000
    int height;  // OPTITAB DESHEIGHT, 1..12000
    // OPTITAB LONGEDGE: the size was given as the longer side (-s N, the window's 長辺で指定): the
    // width and height are both N, the aspect ratio kept without margins. Options that no longer
    // say so (a stretch, a margin, two sizes) turn it off.
    bool longEdge;
    int desFormat;  // FORMTAB DESFORMAT: the format's index (engine/formats.h)
    int desNColor;  // FORMTAB DESNCOLOR
    int desTifFormat;  // FORMTAB DESTIFFORMAT
    int chgSzMode;  // OPTITAB CHGSZMODE: 0 stretch, 1 keep the aspect ratio
    int chgSzExt;  // OPTITAB CHGSZEXT: 0 no margins, 1 margins
    uint32_t extColor;  // OPTITAB EXTCOLOR, 0x00BBGGRR
    // OPTITAB HIGHQUALITY: resizing by filter, JPEG files shrunk while decoded, refined palettes,
    // bilevel by error diffusion. Off: every output is what it has always been.
    bool highQuality;
    // OPTITAB AUTOORIENT: a JPEG's EXIF orientation or a TIFF's Orientation tag turns the picture
    // upright before anything else. On by default; a version 1 file's key is not read, since it
    // held the old default of off.
    bool autoOrient;
    // FILETAB IFEXISTS: 0, a taken name gives name_1, name_2, ...; 1, a file whose own output name
    // was taken before the run began is not converted again.
    int ifExists;
    // FILETAB IFLARGER: an output larger than its source is written all the same (0), left out
    // (1), or replaced by the source's own bytes where they are what it would have been (2).
    int ifLarger;
    // FILETAB KEEPDATES: an output takes its source's modification and access times.
    bool keepDates;
    // FILETAB NAMETEMPLATE: what each output is called, below the folder it goes into
    // (engine/name_template.h); {name} gives the source's own name, as outputs always had.
    std::string nameTemplate;
    // OPTITAB SHRINKONLY: with resizing on, a picture that already fits the target size keeps its
    // own (centred on the margin colour when there are margins).
    bool shrinkOnly;
    // OPTITAB BACKGROUND: what shows through a source's transparent pixels, 0x00BBGGRR (RRGGBB in
    // the file).
    uint32_t background;
    // OPTITAB COLORPROFILE: a source described by a colour profile other than sRGB has its pixels
    // brought to sRGB (0), or keeps them and the profile in the outputs that carry one (1), or is
    // taken as sRGB, as before profiles were read (2).
    int colourProfile;
    // OPTITAB METADATA: outputs carry nothing of the source's EXIF, XMP and resolution (0), carry
    // them into the outputs that hold them (1), or the same without the location, serial numbers
    // and maker notes (2).
    int metadata;
    // OPTITAB MAXSIZE: the most bytes an output may take, found by the quality (JPEG, WebP and AVIF
    // only); 0: no target.
    int maxSize;
    // OPTITAB ALPHA: a source's transparency is kept where the format keeps it by habit (0: WebP
    // and AVIF), wherever the output can carry it (1: PNG and TIFF too), or nowhere (2).
    int alpha;
    // OPTITAB FRAMES: what an animated source becomes (FramesRule).
    int frames;
    // OPTITAB PAGES: what a source of several pages becomes (PagesRule).
    int pages;
    // OPTITAB HDR: a PQ or HLG source is mapped to SDR (0), clipped at reference white (1), or has
    // its code values taken as sRGB's (2) (HdrRule, image/hdr.h).
    int hdr;
    // FORMTAB: the formats' own options (WebP's lossless, AVIF's speed), by key.
    CFormatValues formatValues;
    // EDITTAB: what is done to every picture after turning it upright (engine/edits.h): the crop's
    // words (empty: none) and where it is placed, a clockwise turn (0 to 3 quarters), a mirror
    // (0 none, 1 left to right, 2 top to bottom), and sharpening after resizing (empty: none).
    std::string trim;  // the tolerance of a trim of one-coloured borders, in percent; empty: none
    std::string crop;
    int gravity;
    int rotate;
    int flip;
    std::string sharpen;
    // EDITTAB WATERMARK...: a picture laid over every output (empty: none), where, how far in from
    // the edges ("X,Y"; empty: 2 % of the width), how opaque and how wide (percent).
    std::string watermark;
    int watermarkGravity;
    std::string watermarkOffset;
    int watermarkOpacity;
    int watermarkSize;
    // EDITTAB TEXT...: words on every output (empty: none), their font, size (percent of the
    // height), colour and place.
    std::string text;
    std::string font;
    int textSize;
    std::string textColour;
    int textGravity;

    // Reads the file over the record (missing keys keep their values), the quality and the sizes as
    // their controls take them. Answers why a file that is there could not be read (a folder, no
    // permission, a FIFO), empty when all is well or there is no file yet.
    std::string Load(const std::string& path);
    // The same for a preset: every key but the folders, which stay the user's.
    std::string LoadConversion(const std::string& path);
    // Writes every key, in the order the window reads them, as one new file that replaces the old
    // one (its folder made when missing); its other lines keep their order. False when it cannot be written, or when a file that
    // is there could not be read (it is then left alone).
    bool Save(const std::string& path) const;
    bool SaveConversion(const std::string& path) const;

private:
    std::string Read(const std::string& path, bool folders);
    bool Write(const std::string& path, bool folders) const;
};

// Where the window reads and saves its settings: Orrisvanthel.ini in
// the working directory (workingDir ends in '/') when one is there, as scripts rely on; else
// $XDG_CONFIG_HOME/orrisvanthel/Orrisvanthel.ini, $HOME/.config/... when that is unset or not
// absolute; the working directory's when neither is known.
std::string SettingsPath(const std::string& workingDir, const char* configHome, const char* home);
// $XDG_CONFIG_HOME/orrisvanthel/ ($HOME/.config/orrisvanthel/ when that is unset or not absolute);
// empty when neither is known.
std::string UserConfigFolder(const char* configHome, const char* home);

// A colour written RRGGBB in hexadecimal as 0x00BBGGRR; none for anything else.
std::optional<uint32_t> ParseRgb(const std::string& text);
// 0x00BBGGRR as RRGGBB.
std::string RgbText(uint32_t colour);

int ClampQuality(int value);
// A spin control's position: the low 16 bits, clamped to the size range.
int ClampSpinSize(int value);
