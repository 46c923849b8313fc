#pragma once
// The options of a conversion run: the one record that the settings file "Orrisvanthel.ini", the
// window's controls and orrisvanthel-batch's flags all read and write. A new option is a member
// here (with its default) and a row of the option table (engine/options.cpp).

#include <cstdint>
#include <optional>
#include <string>

constexpr const char* kSettingsFileName = "Orrisvanthel.ini";

// Output format, colour mode and TIFF compression as the window numbers them.
enum DesFormat { kFormatBmp = 0, kFormatJpg, kFormatPng, kFormatTif, kFormatGif, kFormatWebp, kFormatAvif };
enum DesNColor { kColorAsIs = 0, kColorFull, kColorIndexed, kColorBilevel };
enum DesTifFormat { kTifBaseline = 0, kTifGroup4, kTifPackBits };
enum IfExists { kIfExistsRename = 0, kIfExistsSkip };
enum ColourProfileRule { kProfileSrgb = 0, kProfileKeep, kProfileIgnore };
enum MetadataRule { kMetadataStrip = 0, kMetadataKeep, kMetadataNoLocation };

// The spin controls' range for the target size, and the quality slider's.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 12000;
constexpr int kMinQuality = 25;
constexpr int kMaxQuality = 100;
constexpr int kMinAvifSpeed = 0;
constexpr int kMaxAvifSpeed = 9;

struct CSettings {
    std::string desFolder;  // FILETAB DESFOLDER: prefix of every output path
    // FILETAB RECURSIVE: a folder stands for every file below it, and the outputs mirror its
    // subfolders; else for the files directly inside it.
    bool recursive = false;
    int jpgQuality = 100;  // FORMTAB DESJPGQUALITY, 25..100
    bool changeSize = false;  // OPTITAB CHANGESIZE
    int width = 200;  // OPTITAB DESWIDTH, 1..12000
    int height = 200;  // OPTITAB DESHEIGHT, 1..12000
    int desFormat = kFormatBmp;  // FORMTAB DESFORMAT
    int desNColor = kColorAsIs;  // FORMTAB DESNCOLOR
    int desTifFormat = kTifBaseline;  // FORMTAB DESTIFFORMAT
    int chgSzMode = 0;  // OPTITAB CHGSZMODE: 0 stretch, 1 keep the aspect ratio
    int chgSzExt = 0;  // OPTITAB CHGSZEXT: 0 no margins, 1 margins
    uint32_t extColor = 0;  // OPTITAB EXTCOLOR, 0x00BBGGRR
    // OPTITAB HIGHQUALITY: resizing by filter, JPEG files shrunk while decoded, refined palettes,
    // bilevel by error diffusion. Off: every output is what it has always been.
    bool highQuality = false;
    // OPTITAB AUTOORIENT: a JPEG's EXIF orientation or a TIFF's Orientation tag turns the picture
    // upright before anything else.
    bool autoOrient = false;
    // FILETAB IFEXISTS: 0, a taken name gives name_1, name_2, ...; 1, a file whose own output name
    // was taken before the run began is not converted again.
    int ifExists = kIfExistsRename;
    // FORMTAB WEBPLOSSLESS: WebP outputs lossless, the quality then the effort spent on size.
    bool webpLossless = false;
    // FORMTAB AVIFSPEED: the AV1 encoder's speed, 0 (slowest, smallest files) to 9.
    int avifSpeed = 6;
    // OPTITAB SHRINKONLY: with resizing on, a picture that already fits the target size keeps its
    // own (centred on the margin colour when there are margins).
    bool shrinkOnly = false;
    // OPTITAB BACKGROUND: what shows through a source's transparent pixels, 0x00BBGGRR (RRGGBB in
    // the file); black by default.
    uint32_t background = 0;
    // OPTITAB COLORPROFILE: a source described by a colour profile other than sRGB has its pixels
    // brought to sRGB (0), or keeps them and the profile in JPEG and PNG outputs (1), or is taken
    // as sRGB, as before profiles were read (2).
    int colourProfile = kProfileSrgb;
    // OPTITAB METADATA: outputs carry nothing of the source's EXIF, XMP and resolution (0), carry
    // them into JPEG and PNG outputs (1), or the same without the location, serial numbers and
    // maker notes (2).
    int metadata = kMetadataStrip;

    // Reads the file over the record (missing keys keep their values), the quality and the sizes as
    // their controls take them. Answers why a file that is there could not be read (a folder, no
    // permission, a FIFO), empty when all is well or there is no file yet.
    std::string Load(const std::string& path);
    // Writes every key, in the order the window reads them, as one new file that replaces the old
    // one (its folder made when missing); its other lines keep their order. False when it cannot be written, or when a file that
    // is there could not be read (it is then left alone).
    bool Save(const std::string& path) const;
};

// Where the window keeps its settings: Orrisvanthel.ini in the working directory (workingDir ends
// in '/') when one is there, as scripts rely on; else $XDG_CONFIG_HOME/orrisvanthel/Orrisvanthel.ini,
// $HOME/.config/... when that is unset or not absolute; the working directory's when neither is known.
std::string WindowSettingsPath(const std::string& workingDir, const char* configHome, const char* home);

// A colour written RRGGBB in hexadecimal as 0x00BBGGRR; none for anything else.
std::optional<uint32_t> ParseRgb(const std::string& text);
// 0x00BBGGRR as RRGGBB.
std::string RgbText(uint32_t colour);

int ClampQuality(int value);
// A spin control's position: the low 16 bits, clamped to the size range.
int ClampSpinSize(int value);
