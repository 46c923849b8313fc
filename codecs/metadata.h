#pragma once
// What a photo carries besides its pixels (the camera's EXIF block, XMP, the resolution), found in
// the source and rewritten for an output: the orientation set upright when the pixels were
// turned, the pixel size the output's, the embedded thumbnail dropped, and on request the
// location, serial numbers and maker notes left out. EXIF is parsed and written field by field here (codecs/exif.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ifd.h"

struct CPictureMetadata {
    std::string exif;  // the TIFF structure of the EXIF block, without the "Exif\0\0" header
    std::string xmp;  // the XMP packet
    double dpiX = 0, dpiY = 0;  // 0: not given
    bool Empty() const { return exif.empty() && xmp.empty() && dpiX <= 0; }
};

// How much colour detail a source stored against its brightness: a JPEG's chroma subsampling.
enum class ChromaDetail {
    Unknown,
    Quartered,  // 4:2:0
    Halved,  // 4:2:2 (or 4:4:0)
    Whole,  // 4:4:4
};

// What an output file carries besides its pixels: a colour profile, and metadata with how its
// EXIF block is to be rewritten.
struct CEmbedded {
    std::string icc;
    CPictureMetadata metadata;
    bool turnedUpright = false;  // the pixels were turned: the EXIF orientation becomes 1
    bool withoutLocation = false;
    ChromaDetail sourceChroma = ChromaDetail::Unknown;  // the source's colour detail, for outputs that keep it
};

// What a JPEG file's APP1 segments (in file order, each from its signature on) carry: the EXIF
// block and XMP, its extended part joined to it.
void TakeJpegApp1(const std::vector<std::string>& segments, CPictureMetadata& m);
// An EXIF block as a container gives it, without the "Exif\0\0" header some put before it.
std::string WithoutExifHeader(std::string exif);
// An EXIF block that HEIF and JPEG XL files store after a four-byte offset to its TIFF header;
// empty when the offset leaves the block.
std::string ExifAfterOffset(const std::string& block);
// A TIFF page's descriptive fields (page, in the file's byte order) with its EXIF and GPS
// directories (read through bytes), its XMP and resolution.
CPictureMetadata TiffPageMetadata(const std::vector<CIfdField>& page, const BytesAt& bytes, bool big);
// The resolution the EXIF block states (XResolution, YResolution, ResolutionUnit), for a picture
// whose container gave none (HEIF, AVIF, WebP, JPEG XL).
void TakeExifResolution(CPictureMetadata& m);

// What an output makes of a kept EXIF block.
struct CExifRules {
    int width = 0, height = 0;  // the output's pixel size
    bool turnedUpright = false;  // the pixels were turned: the orientation becomes 1
    bool withoutLocation = false;  // the GPS directory, serial numbers and maker notes left out
};

// The EXIF block for an output: the orientation 1 when the pixels were turned upright, the stored
// pixel size the output's, the thumbnail dropped, and with withoutLocation the GPS block, serial
// numbers and maker notes removed. A block larger than limit loses its largest fields until it
// fits, with a warning naming them. Answers the TIFF structure (no header); empty when the block
// cannot be parsed.
std::string ExifForOutput(const std::string& exif, const CExifRules& rules, size_t limit = SIZE_MAX);
// The same block as fields for a TIFF page, in little-endian order; empty when it cannot be
// parsed.
CExifFields ExifFieldsForOutput(const std::string& exif, const CExifRules& rules);

// What an output of width x height carries of what is kept: the EXIF block (held to exifLimit
// bytes) and the XMP packet, each rewritten for it.
struct CKeptMetadata {
    std::string exif, xmp;
};
CKeptMetadata MetadataForOutput(const CEmbedded& kept, int width, int height, size_t exifLimit = SIZE_MAX);
