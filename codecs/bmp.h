#pragma once
// BMP files: the reader and writer of the image's own layout, which copy the rows of
// uncompressed files with the 40-byte header, and the decoder of the variants.

#include <cstdint>

#include "codecs/format.h"

class CDib;
class CSafeFile;

// The output kinds of BMP files (the request word's high 16 bits).
constexpr uint32_t FMT_BMP_ASIS = 0x00000000;
constexpr uint32_t FMT_BMP_BILEVEL = 0x00010000;
constexpr uint32_t FMT_BMP_INDEXED = 0x00020000;
constexpr uint32_t FMT_BMP_FULLCOLOR = 0x00030000;

// Reads BMP files of any name: the row-for-row reader, then the variants' decoder; writes them.
extern const CFormatModule kBmpModule;

// The row-for-row reader and the writer: uncompressed files with the 40-byte header. 1 done,
// 0 failed with the reason noted.
int ReadBmpFile(CDib& image, const char* path);
int WriteBmpFile(const CDib& image, const char* path);
// Into a new file already open for writing, which is left open.
int WriteBmpTo(const CDib& image, CSafeFile& file);

// Reads the two BMP variants that the row-for-row reader leaves alone and that other decoders
// get wrong: OS/2 1.x files (12-byte header, three-byte colour entries, a table as long as the
// gap before the pixels) and run-length coded 4- and 8-bit pictures (pixels the runs skip or
// never reach take the first table entry). The picture is made 24 bits deep. 0, with the reason
// noted, for any other file.
int ReadBmpVariant(CDib& image, const char* path);
