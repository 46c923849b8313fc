#pragma once
// The TIFF variants the program's own reader leaves (LZW, Deflate and JPEG compression, tiles,
// colour planes stored apart, 2 to 32-bit samples, YCbCr, CIELab, CMYK, transparency), read
// through libtiff. What libtiff cannot read either is refused with what it is, never handed on
// to be taken for something else.

#include "codecs/format.h"

// The page's pixels (its transparency apart when the request keeps it, else composited onto the
// background), in the orientation they are stored in. Damaged: libtiff could not read it;
// Unsupported (noted) for a kind of TIFF nothing here reads.
ReadVerdict ReadTiffThroughLibrary(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture);
// The pages libtiff finds (reduced copies of a page left out); 1 when it cannot tell.
int CountTiffPagesThroughLibrary(const CSourceFile& source);
