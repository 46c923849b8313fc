#pragma once
// One source file into one output file: load, bring to the requested depth and size, write.

#include <cstdint>
#include <string>

#include "codecs/format.h"

// How a run converts its files beyond the request words; the default is what the words alone
// say. What one file's output carries (its profile and metadata) is made per file, apart.
struct CConvertMode {
    // Resizing by filter (a JPEG file shrunk while it is decoded), refined palettes, bilevel
    // pictures by error diffusion.
    bool highQuality = false;
    // A JPEG's EXIF orientation or a TIFF's Orientation tag turns the picture upright first.
    bool autoOrient = false;
    // A picture that fits the target size keeps its own.
    bool shrinkOnly = false;
    // What shows through a source's transparent pixels, 0x00BBGGRR.
    uint32_t background = 0;
    // What a source's colour profile makes of its pixels (ColourProfileRule).
    int colourProfile = 0;
    // What a source's EXIF, XMP and resolution become (MetadataRule).
    int metadata = 0;
    // The formats' own options (WebP's lossless, AVIF's speed).
    CFormatValues formatValues{};
    // Whether a source's transparency is kept where the output can carry it (AlphaRule).
    int alpha = 0;
    // The most bytes the output may take, reached by lowering the quality (formats that take
    // one); 0: none.
    int64_t maxBytes = 0;
    // Whether an animated source makes an animation where the output can be one (FramesRule).
    int frames = 0;
    // What a PQ or HLG source becomes (HdrRule, image/hdr.h).
    int hdr = 0;
    // What a source of several pages becomes (PagesRule).
    int pages = 0;
    // Set by the conversion itself for a source's further pages: the page read, and that it is
    // added to the output already made.
    int page = 1;
    bool addsPage = false;
};

struct CSettings;
// The mode a run's options ask for.
// How many pages a source holds (a multi-page TIFF's); 1 for a picture, or a file that cannot be
// looked at.
int CountSourcePages(const char* sourcePath);
CConvertMode ConvertModeOf(const CSettings& options);

// The conversion into a target; 1 when the picture was written whole, 0 on any failure, with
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
