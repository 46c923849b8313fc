#pragma once
// WebP files through libwebp.

class CDib;
class CSafeFile;

// Writes an 8- or 24-bit image as one WebP picture: lossy at quality (0-100, libwebp's scale,
// which runs like JPEG's), or lossless, where quality is the effort spent on a smaller file.
// 1 written; 0 with the reason noted (a side over 16383 pixels, no memory, a failed write).
int WriteWebpTo(const CDib& image, CSafeFile& file, int quality, bool lossless);
