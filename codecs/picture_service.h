#pragma once
// The picture service: reads every picture file that the system's own readers do not (GIF, ICO,
// PBM/PGM/PPM, TGA, WebP, alpha PNGs, 16-bit and LZW TIFFs, RLE and top-down BMPs, ...) through
// Qt's image reader. The reader lives in a module of its own, loaded the first time a picture
// is opened, so conversions that never need it never load Qt.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/format.h"

class CDib;

class CPictureLoader {
public:
    CPictureLoader() = default;
    virtual ~CPictureLoader();
    CPictureLoader(const CPictureLoader&) = delete;
    CPictureLoader& operator=(const CPictureLoader&) = delete;

    // 0 when the whole picture was read, negative when it could not be (or the service is
    // missing); the reason is noted.
    int32_t Open(const char* path);
    // The same from a file already open (read from its start; left open), name only for its
    // extension.
    int32_t Open(int fd, const char* name);
    // The same, answering the verdict.
    ReadVerdict OpenWithVerdict(int fd, const char* name);
    // The picture's own size in pixels; 0 when nothing is loaded.
    int GetWidthPixels() const;
    int GetHeightPixels() const;
    // Draws the picture upright into a 24-bit image at (x, y), scaled to width x height and
    // composited over what the image holds, so transparent parts keep it. Nothing happens
    // when nothing is loaded or the image is not 24 bits deep.
    void Render(CDib& surface, int x, int y, int width, int height) const;

    // The file extensions the service reads, lower case; none when it is missing.
    static std::vector<std::string> Suffixes();

private:
    void Release();
    void* m_pPicture = nullptr;
};

// Reads a source through the service, its picture drawn as 24 bits over the background; what
// every reader that knows the format leaves goes here last.
ReadVerdict ReadThroughPictureService(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture);

// The functions the picture module exports, by name.
extern "C" {
// Reads the picture from an open file (the name only for its extension); null on failure, with
// the reason written into reason and the verdict (a ReadVerdict) into verdict. A picture read
// with a warning has the warning in reason.
typedef void* (*PictureOpenFn)(int fd, const char* name, char* reason, size_t reasonSize, int* verdict);
typedef void (*PictureSizeFn)(const void* picture, int* width, int* height);
typedef void (*PictureRenderFn)(const void* picture, uint8_t* bits, int stride, int imageWidth, int imageHeight, int x,
                                int y, int width, int height);
typedef void (*PictureCloseFn)(void* picture);
// Writes the extensions the module reads, separated by spaces, into out (terminated, cut at
// size); answers the length the whole list needs.
typedef size_t (*PictureSuffixesFn)(char* out, size_t size);
}
