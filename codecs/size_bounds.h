#pragma once
// What a picture's declared size may be, held against the bytes of the file that must carry it,
// so that a damaged or hostile header of a few bytes cannot make the program allocate gigabytes
// before the data runs out. Each check notes its reason when it refuses.

#include <cstdint>

// The image the size needs (24 bits a pixel unless told) fits the 4 GiB that an image's 32-bit
// size fields can describe.
bool DibSizeFits(int64_t width, int64_t height, int bitCount = 24);

// The largest file the readers that take a whole file into memory (HEIF, WebP, JPEG XL) read.
constexpr int64_t kLargestPictureFile = int64_t{1} << 30;

// A Huffman-coded JPEG spends at least one bit on every 8 x 8 block of its first component (the
// DC difference is one code of at least one bit; an AC end-of-band run may be free, a DC never),
// so n bytes can carry at most 512 n pixels. A file that declares more is refused; a file cut
// short still converts as long as its size stays in proportion. (Arithmetic coding can go
// below a bit a block, but only on flat pictures of no interest at such ratios.)
bool JpegSizeFits(uint32_t width, uint32_t height, int64_t fileBytes);

// A canvas that pictures are painted on (an animation's frames, a HEIF grid's tiles) holds their
// pixels and, elsewhere, only the background: a canvas far larger than what they paint declares
// far more than the file holds. Canvases of up to kFreeCanvasPixels always pass, however little
// is painted.
constexpr int64_t kFreeCanvasPixels = int64_t{16} << 20;
bool CanvasFits(int64_t width, int64_t height, int64_t paintedPixels);

// Deflate turns one byte into at most 1032 (a 258-byte match per two-bit code at best), so the
// filtered rows of a PNG, one filter byte and the packed samples each, are at most 1032 times
// the file's size (plus a little for the smallest files).
bool PngSizeFits(uint32_t width, uint32_t height, int bitsPerPixel, int64_t fileBytes);
