#pragma once
// JPEG files through libjpeg.

#include <cstdio>
#include <functional>
#include <string>

class CDib;
struct CEmbedded;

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

// Reads an open file (with pread, its position untouched): its header, then the picture decoded at 1/shrink of its size, the shrink
// (1, 2, 4 or 8) that shrinkFor answers for the picture's width and height. 1 when decoded, 0
// with the reason noted when the file cannot be read this way (not a JPEG file, CMYK, damaged).
int ReadJpegShrunk(CDib& image, int fd, const std::function<int(int width, int height)>& shrinkFor);
// The whole picture from an open file, read with pread at offsets of its own.
int ReadJpegFd(CDib& image, int fd);
// A CMYK or YCCK file's picture brought to sRGB through its CMYK profile (icc); values are taken
// as inverted when the file carries Adobe's marker, as Adobe's programs write them. 1 when read;
// 0 with the reason noted (Unsupported for a file that is not four-component, or a profile lcms2
// cannot use).
int ReadCmykJpegFd(CDib& image, int fd, const std::string& icc);
