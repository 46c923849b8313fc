#pragma once
// Pictures written as HEIF files through libheif and an encoder plugin it loads (AV1 for AVIF,
// HEVC for HEIC): the picture as RGB, its profile, EXIF and XMP, and its transparency.

#include <libheif/heif.h>

#include <functional>

#include "codecs/format.h"
#include "io/reason.h"

class CDib;
class CSafeFile;

struct CHeifEncoding {
    heif_compression_format compression;
    int quality;  // 0-100, libheif's scale
    std::function<void(heif_encoder*)> tune;  // the encoder's own parameters
    // What a failure says: the picture is not one the format takes; no encoder is installed;
    // the encoder's own words ({1}).
    CReason cannotWrite;
    CReason noEncoder;
    CReasonText encoderFailed;
};

// Writes an 8- or 24-bit image as an 8-bit picture; 1 written, 0 with the reason noted. The
// colour profile, EXIF and XMP of embedded, when given, go with the picture; an alpha plane of a
// 24-bit image (image/alpha.h), when given, as its transparency. spent: the image, emptied once
// it is copied (CWriteRequest::spent).
int WriteHeifTo(const CDib& image, CSafeFile& file, const CHeifEncoding& how, const CEmbedded* embedded,
                const CDib* alpha, CDib* spent);

// The chroma an encoder keeps: whole from quality 90 up; below, the source's own when it kept
// more than a quarter (as a JPEG of 4:2:2 or 4:4:4), else a quarter.
const char* ChromaFor(int quality, ChromaDetail source);

// Whether libheif has an encoder of the compression (its plugin is installed).
bool HeifEncoderInstalled(heif_compression_format compression);
