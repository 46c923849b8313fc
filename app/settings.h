#pragma once
// The eleven options that survive from one run of the program to the next, in the settings
// file "Orrisvanthel.ini" of the working directory at start-up.

#include <cstdint>
#include <string>

constexpr const char* kSettingsFileName = "Orrisvanthel.ini";

struct CSettings {
    std::string desFolder;      // FILETAB DESFOLDER
    int jpgQuality = 100;       // FORMTAB DESJPGQUALITY, 25..100
    bool changeSize = false;    // OPTITAB CHANGESIZE
    int width = 200;            // OPTITAB DESWIDTH, 1..12000
    int height = 200;           // OPTITAB DESHEIGHT, 1..12000
    int desFormat = 0;          // FORMTAB DESFORMAT: 0 BMP, 1 JPG, 2 PNG, 3 TIF, 4 GIF
    int desNColor = 0;          // FORMTAB DESNCOLOR: 0 as is, 1 full colour, 2 indexed, 3 bilevel
    int desTifFormat = 0;       // FORMTAB DESTIFFORMAT: 0 baseline, 1 Group 4, 2 PackBits
    int chgSzMode = 0;          // OPTITAB CHGSZMODE: 0 stretch, 1 keep the aspect ratio
    int chgSzExt = 0;           // OPTITAB CHGSZEXT: 0 no margins, 1 margins
    uint32_t extColor = 0;      // OPTITAB EXTCOLOR, 0x00BBGGRR

    // Reads the file as the dialog takes the values: the quality as the slider clamps it, the
    // sizes by their low 16 bits as the spin controls clamp them. Missing keys keep defaults.
    void Load(const std::string& path);
    // Writes all eleven, in the order the dialog reads them.
    bool Save(const std::string& path) const;
};

// The spin controls' range for the target size.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 12000;
constexpr int kMinQuality = 25;
constexpr int kMaxQuality = 100;

int ClampQuality(int value);
int ClampSpinSize(int value);
