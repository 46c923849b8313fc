#pragma once
// BMP files beyond the plain 40-byte header and its run-length variants: pixels of 16 and 32 bits
// through their bit fields (BI_BITFIELDS, BI_ALPHABITFIELDS, the masks of the V2 to V5 headers)
// with the alpha a mask gives, pixels of 1 to 24 bits under the larger headers, and a V5 header's
// embedded colour profile.

#include "codecs/format.h"
#include "io/file.h"

// The verdicts the BMP readers share, their reasons noted: the file ends before what its headers
// declare; a BMP none of them takes.
ReadVerdict BmpEndsEarly();
ReadVerdict BmpNotTaken();

// Reads the file (any position; it is read from its start). NotThisFormat for a BMP this reader
// does not take either (JPEG or PNG inside, a linked profile's path is only ignored).
ReadVerdict ReadBmpFields(CSafeFile& file, const CReadRequest& request, CSourcePicture& picture);
