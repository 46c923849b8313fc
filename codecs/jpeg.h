#pragma once
// JPEG files through libjpeg.

#include <cstdint>
#include <cstdio>

#include "codecs/format.h"

// The output kind of JPEG files (the request word's high 16 bits; the low 16 are the quality).
constexpr uint32_t FMT_JPEG = 0x00040000;

// Reads any JPEG file (by content); writes JPEG files.
extern const CFormatModule kJpegModule;

// Decoded at 1/shrink of its size (shrink 1, 2, 4 or 8), by libjpeg's scaled transform: the
// image is ceil(width / shrink) x ceil(height / shrink).
int ReadJpegFile(CDib& image, const char* path, int shrink);
// How a JPEG file is written, as bits: a progressive file; the finest file (optimised Huffman
// tables, and from quality 90 up whole chroma, 4:4:4, instead of chroma quartered, 4:2:0).
constexpr int kJpegProgressive = 1;
constexpr int kJpegFinest = 2;

// 8- and 24-bit images, written as the options (kJpeg... bits) ask; quality goes to libjpeg as it
// stands. The stream form writes into a stream already open, which is left open, and embeds a
// colour profile, EXIF, XMP and resolution when they are given.
int WriteJpegFile(const CDib& image, const char* path, int quality, int options);
int WriteJpegTo(const CDib& image, FILE* stream, int quality, int options, const CEmbedded* embedded = nullptr);

