#pragma once
// What a photo carries besides its pixels (the camera's EXIF block, XMP, the resolution), found in
// the source and rewritten for an output: the orientation set upright when the pixels were
// turned, the pixel size the output's, the embedded thumbnail dropped, and on request the
// location, serial numbers and maker notes left out. EXIF is parsed and written by libexif.

#include <string>

#include "image/ifd.h"

struct CPictureMetadata {
    std::string exif;  // the TIFF structure of the EXIF block, without the "Exif\0\0" header
    std::string xmp;  // the XMP packet
    double dpiX = 0, dpiY = 0;  // 0: not given
    bool Empty() const { return exif.empty() && xmp.empty() && dpiX <= 0; }
};

// What an output file carries besides its pixels: a colour profile, and metadata with how its
// EXIF block is to be rewritten.
struct CEmbedded {
    std::string icc;
    CPictureMetadata metadata;
    bool turnedUpright = false;  // the pixels were turned: the EXIF orientation becomes 1
    bool withoutLocation = false;
};

// From an open file (read with pread, its position untouched).
CPictureMetadata JpegMetadata(int fd);
CPictureMetadata PngMetadata(int fd);
CPictureMetadata WebpMetadata(int fd);
CPictureMetadata HeifMetadata(int fd);
CPictureMetadata JxlMetadata(int fd);
// A TIFF page's descriptive fields with its EXIF and GPS directories, XMP and resolution.
CPictureMetadata TiffMetadata(int fd);

// The EXIF block for an output of width x height: Orientation 1 when the pixels were turned
// upright, the stored pixel size updated, the thumbnail dropped, and with withoutLocation the GPS
// block, serial numbers and maker notes removed. Answers the TIFF structure (no header); empty
// when the block cannot be parsed.
std::string ExifForOutput(const std::string& exif, int width, int height, bool turnedUpright, bool withoutLocation);
// The same block as fields for a TIFF page, in little-endian order; empty when it cannot be
// parsed.
CExifFields ExifFieldsForOutput(const std::string& exif, int width, int height, bool turnedUpright,
                                bool withoutLocation);
