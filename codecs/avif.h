#pragma once
// AVIF files through libheif and its AV1 encoder.

class CDib;
class CSafeFile;
struct CEmbedded;

// Writes an 8- or 24-bit image as an 8-bit AVIF picture at quality (0-100, libheif's scale) and
// the encoder's speed (0 slowest and smallest to 9), with
// full-resolution chroma from quality 90 up and quartered chroma (4:2:0) below. 1 written; 0 with
// the reason noted (no AV1 encoder, no memory, a failed write). The colour profile, EXIF and XMP
// of embedded, when given, go with the picture.
int WriteAvifTo(const CDib& image, CSafeFile& file, int quality, int speed, const CEmbedded* embedded = nullptr);
