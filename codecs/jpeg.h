#pragma once
// JPEG files through libjpeg.

#include <cstdio>
#include <functional>

class CDib;

// Decoded at 1/shrink of its size (shrink 1, 2, 4 or 8), by libjpeg's scaled transform: the
// image is ceil(width / shrink) x ceil(height / shrink).
int ReadJpegFile(CDib& image, const char* path, int shrink);
// 8- and 24-bit images; progressive 1 asks for a progressive file; quality goes to libjpeg as it
// stands. The stream form writes into a stream already open, which is left open.
int WriteJpegFile(const CDib& image, const char* path, int quality, int progressive);
int WriteJpegTo(const CDib& image, FILE* stream, int quality, int progressive);

// Reads an open file (with pread, its position untouched): its header, then the picture decoded at 1/shrink of its size, the shrink
// (1, 2, 4 or 8) that shrinkFor answers for the picture's width and height. 1 when decoded, 0
// with the reason noted when the file cannot be read this way (not a JPEG file, CMYK, damaged).
int ReadJpegShrunk(CDib& image, int fd, const std::function<int(int width, int height)>& shrinkFor);
// The whole picture from an open file, read with pread at offsets of its own.
int ReadJpegFd(CDib& image, int fd);
