#pragma once
// One source file into one output file: read, turn upright, match the profile, shape to the size
// and colours asked, write (engine/stages.h); an animation a frame at a time; every page of a
// source of several into an output that holds pages.

#include <cstdint>
#include <string>

#include "codecs/format.h"
#include "engine/convert_mode.h"
#include "engine/shape.h"
#include "io/failure.h"

struct CSettings;
// The mode a run's options ask for.
CConvertMode ConvertModeOf(const CSettings& options);
// How many pages a source holds (a multi-page TIFF's); 1 for a picture, or a file that cannot be
// looked at.
int CountSourcePages(const char* sourcePath);

// What a conversion came to, for its caller to decide by: how it ended, the quality a size
// target chose (0: none did), the pages its output holds, and what is worth saying of an output
// made. Why it failed, in words, is noted (io/failure.h).
struct CConversionResult {
    ConversionEnd end = ConversionEnd::NotMade;
    int chosenQuality = 0;
    int pages = 1;
    std::vector<CReason> warnings;
    bool turnedLosslessly = false;  // turned on the file's own data, nothing decoded (a JPEG's blocks)
    bool croppedOnly = false;  // that way, only cropped
    bool Written() const { return end == ConversionEnd::Written; }
};
// The conversion into a target, at the size asked (null: the picture's own).
CConversionResult ConvertPicture(IWriteTarget& target, uint32_t formatCode, const CResize* resize,
                                 const char* sourcePath, const CConvertMode& mode = {});

// The same by the request words: 1 when the picture was written whole, 0 on any failure, with
// its reason noted (io/failure.h).
int ConvertImageTo(IWriteTarget& target, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode = {});
int ConvertImageResizedTo(IWriteTarget& target, uint32_t formatCode, uint32_t resizeWord, int32_t width,
                          int32_t height, const char* sourcePath, const CConvertMode& mode = {});

// 1 when the output was written, 0 on any failure. The file is written under another name and
// moves onto outputPath, replacing what is there, only once it is whole: a failure leaves
// outputPath as it was. TIFF pages are added to an existing file in place.
int ConvertImage(const char* outputPath, uint32_t formatCode, const char* sourcePath, const CConvertMode& mode = {});
int ConvertImageResized(const char* outputPath, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                        const char* sourcePath, const CConvertMode& mode = {});
// 1: the plain pixel transfers serve (this platform's raster has no size limit).
int GetPlatformFamily();
