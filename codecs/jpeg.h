#pragma once
// What the JPEG codec offers beyond the image's own readers and writers (CDib::ReadJpeg and
// CDib::WriteJpeg).

#include <functional>

class CDib;

// The picture's size from its header alone; false when the file is not a JPEG file.
bool ReadJpegSize(const char* path, int& width, int& height);
// Reads the file once: its header, then the picture decoded at 1/shrink of its size, the shrink
// (1, 2, 4 or 8) that shrinkFor answers for the picture's width and height. 1 when decoded, 0
// with the reason noted when the file cannot be read this way (not a JPEG file, CMYK, damaged).
int ReadJpegShrunk(CDib& image, const char* path, const std::function<int(int width, int height)>& shrinkFor);
