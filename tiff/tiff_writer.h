#pragma once
// Writing TIFF pages: uncompressed, CCITT Group 4 or PackBits, as a new one-page file or as a
// page added to the end of an existing file's chain.

#include <cstdint>
#include <string>

#include "image/ifd.h"
#include "tiff/tiff_format.h"

class CDib;
class CSafeFile;

// What a page carries besides its pixels: a colour profile (tag 34675), XMP (tag 700), a
// resolution in dots per inch, and a camera's EXIF fields with the EXIF and GPS directories the
// page points to. Its values are little-endian, so only pages of little-endian files carry it.
struct CTiffExtras {
    std::string icc;
    std::string xmp;
    double dpiX = 0, dpiY = 0;  // 0: the picture's own pixels per metre, without a unit
    CExifFields exif;
    // An alpha plane of a 24-bit page (image/alpha.h), written as a fourth, unassociated sample;
    // it goes with the page whatever the file's byte order.
    const CDib* alpha = nullptr;
};

using TiffPageWriter = bool (*)(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder,
                                const CDib& image, const CTiffExtras* extras);

// Dispatches on the low 16 bits of mode.
bool WriteTiffFile(const char* path, const CDib& image, uint32_t mode, uint32_t rowsPerStrip);
// A new file of one page into a file already open for writing, which is left open; the mode word
// must not ask to add a page. 1 written, 0 failed.
int WriteTiffTo(const CDib& image, CSafeFile& file, uint32_t options, const CTiffExtras* extras = nullptr);
// A page added after the last of a file open for reading and writing (one the writer made), the
// chain's last link set only once the page is whole. 1 written, 0 failed.
int AppendTiffPageTo(const CDib& image, CSafeFile& file, uint32_t options, const CTiffExtras* extras = nullptr);
bool WriteTiffNew(const char* path, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page);
// A new one-page file into a file already open for writing, from its start.
bool WriteTiffNewTo(CSafeFile& file, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page,
                    const CTiffExtras* extras = nullptr);
bool WriteTiffAppend(const char* path, uint32_t rowsPerStrip, const CDib& image, TiffPageWriter page);

bool WriteTiffPageUncompressed(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder,
                               const CDib& image, const CTiffExtras* extras);
bool WriteTiffPageG4(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder, const CDib& image,
                     const CTiffExtras* extras);
bool WriteTiffPagePackBits(CSafeFile& file, int64_t ifdOffset, uint32_t rowsPerStrip, uint16_t byteOrder,
                           const CDib& image, const CTiffExtras* extras);

// Entry writers: each puts one 12-byte entry at slot, appending values that do not fit at the
// end of the file.
bool WriteShortEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint16_t value, uint16_t byteOrder);
bool WriteLongEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint32_t value, uint16_t byteOrder);
bool WriteShortArrayEntry(CSafeFile& file, int64_t slot, uint16_t tag, const uint16_t* values, uint32_t count,
                          uint16_t byteOrder);
bool WriteLongArrayEntry(CSafeFile& file, int64_t slot, uint16_t tag, const uint32_t* values, uint32_t count,
                         uint16_t byteOrder);
bool WriteRationalEntry(CSafeFile& file, int64_t slot, uint16_t tag, uint32_t numerator, uint32_t denominator,
                        uint16_t byteOrder);
