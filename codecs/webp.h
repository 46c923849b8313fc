#pragma once
// WebP files through libwebp.

#include <cstddef>
#include <cstdint>

class CDib;
class CSafeFile;
struct CEmbedded;

// Whether a file's first bytes are a RIFF file of WebP.
bool LooksLikeWebp(const uint8_t* head, size_t size);

// Reads an open file's picture (with pread, its position untouched) as 24 bits, lossy or lossless,
// alpha composited onto background (0x00BBGGRR); an animation gives its first frame. 1 when read;
// 0 with the reason noted.
int ReadWebpFd(CDib& image, int fd, uint32_t background);

// Writes an 8- or 24-bit image as one WebP picture: lossy at quality (0-100, libwebp's scale,
// which runs like JPEG's), or lossless, where quality is the effort spent on a smaller file.
// The colour profile, EXIF and XMP of embedded, when given, go into ICCP, EXIF and XMP chunks.
// 1 written; 0 with the reason noted (a side over 16383 pixels, no memory, a failed write).
int WriteWebpTo(const CDib& image, CSafeFile& file, int quality, bool lossless, const CEmbedded* embedded = nullptr);
