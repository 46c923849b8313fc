// Choosing the system's own reader by the file's extension alone.

#include <strings.h>

#include <cstring>

#include "image/dib.h"
#include "tiff/tiff_reader.h"

namespace {

// The extension of the file-name part, dot included; empty when it has no dot.
const char* Extension(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

}  // namespace

int CDib::LoadFile(const char* path)
{
    if (!path)
        return 0;
    const char* ext = Extension(path);
    if (strcasecmp(ext, ".bmp") == 0)
        return ReadBmp(path);
    if (strcasecmp(ext, ".jpg") == 0)
        return ReadJpeg(path);
    if (strcasecmp(ext, ".png") == 0)
        return ReadPng(path);
    if (strcasecmp(ext, ".tif") == 0)
        return ReadTiff(this, path, 1) ? 1 : 0;
    return 0;
}
