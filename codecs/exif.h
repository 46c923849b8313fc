#pragma once
// The orientation a camera stores in a JPEG file's EXIF block (APP1 "Exif"), read with every
// length and offset checked against the bytes at hand: nothing in the file is trusted to point
// inside it.

#include <cstddef>
#include <cstdint>

// The Orientation (1-8) of the first EXIF block among the markers before the picture data of a
// JPEG file's first bytes; 0 when there is none or it is damaged or out of range.
int ExifOrientation(const uint8_t* data, size_t size);
// The same for a file, reading at most its first megabyte.
int JpegFileOrientation(const char* path);
