#pragma once
// What the JPEG codec offers beyond the image's own readers and writers (CDib::ReadJpeg and
// CDib::WriteJpeg).

// The picture's size from its header alone; false when the file is not a JPEG file.
bool ReadJpegSize(const char* path, int& width, int& height);
