#pragma once
// Walking the pieces of the container formats (JPEG segments, PNG chunks, RIFF chunks of WebP,
// TIFF directories)
// of an open file with pread, its position untouched. Every length is checked against the file;
// a walk stops at the picture data or at the first piece that does not fit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/ifd.h"
#include "io/file.h"

// A piece: its type (a JPEG marker byte, or four characters), where its data starts, and its size.
struct CPiece {
    uint32_t type;
    uint64_t offset;
    uint32_t size;
};
// visit answers false to stop the walk.
using PieceVisit = std::function<bool(const CPiece&)>;

// Segments with a length before the first scan (SOS); type is the marker's second byte.
void ForEachJpegSegment(int fd, const PieceVisit& visit);
// Chunks before the first IDAT; type is the four characters, big-endian.
void ForEachPngChunk(int fd, const PieceVisit& visit);
// Chunks of a RIFF WEBP file.
void ForEachWebpChunk(const BytesAt& bytesAt, const PieceVisit& visit);

// A GIF file's logical screen, and the rectangle of its first image, which is what a reader
// shows; false when the file is not GIF or ends before its first image.
struct CGifLayout {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
};
bool ReadGifLayout(int fd, CGifLayout& layout);

constexpr uint32_t FourCc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// A TIFF structure in an open file, read with pread.
BytesAt BytesOfFile(int fd);
