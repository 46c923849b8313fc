// The image's file methods, bound here to the readers and writers of each format, so that the
// image itself, at the bottom of the layers, knows none of them.

#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/jpeg.h"
#include "codecs/png.h"
#include "codecs/png_writer.h"
#include "engine/load.h"
#include "image/dib.h"
#include "tiff/tiff_writer.h"

int CDib::LoadFile(const char* path) { return LoadByExtension(*this, path); }
int CDib::ReadBmp(const char* path) { return ReadBmpFile(*this, path); }
int CDib::WriteBmp(const char* path) const { return WriteBmpFile(*this, path); }
int CDib::WriteBmp(CSafeFile& file) const { return WriteBmpTo(*this, file); }
int CDib::WriteGif(const char* path) const { return WriteGifFile(*this, path); }
int CDib::WriteGif(CSafeFile& file) const { return WriteGifTo(*this, file); }
int CDib::ReadJpeg(const char* path) { return ReadJpegFile(*this, path, 1); }
int CDib::ReadJpeg(const char* path, int shrink) { return ReadJpegFile(*this, path, shrink); }
int CDib::WriteJpeg(const char* path, int quality, int progressive) const
{
    return WriteJpegFile(*this, path, quality, progressive == 1 ? kJpegProgressive : 0);
}
int CDib::ReadPng(const char* path) { return ReadPngFile(*this, path); }
int CDib::WritePng(const char* path) const { return WritePngFile(*this, path); }
int CDib::WriteTiff(const char* path, uint32_t options) const
{
    return WriteTiffFile(path, *this, options, 128) ? 1 : 0;
}
