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

// count bytes of an open file at offset, or fewer when the file ends there.
std::vector<uint8_t> ReadBytesAt(int fd, uint64_t offset, size_t count);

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
void ForEachWebpChunk(int fd, const PieceVisit& visit);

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

// count bytes at an offset of whatever holds a TIFF structure (a file, an EXIF block in memory),
// or fewer where it ends.
using BytesAt = std::function<std::vector<uint8_t>(uint64_t offset, size_t count)>;
BytesAt BytesOfFile(int fd);
// bytes must outlive the answer.
BytesAt BytesOfBlock(const std::string& bytes);

// A TIFF structure's byte order and the offset of its first directory; false when it has no TIFF
// header.
bool ReadTiffHeader(const BytesAt& bytesAt, bool* bigEndian, uint32_t* firstDirectory);
// The entries of the directory at offset (at most 4096) with their values, in the structure's
// byte order; an entry whose value the structure does not hold, or is longer than limit bytes, is
// left out, and so are those past 64 MiB of values in all.
std::vector<CIfdField> ReadTiffDirectory(const BytesAt& bytesAt, uint32_t offset, bool bigEndian, size_t limit);
// The directory a pointer field (a LONG or IFD offset, such as EXIF's) of fields points to; empty
// when there is no such field.
std::vector<CIfdField> ReadPointedDirectory(const BytesAt& bytesAt, const std::vector<CIfdField>& fields,
                                            uint16_t pointer, bool bigEndian, size_t limit);
// The field of a tag among fields; null when there is none.
const CIfdField* FindField(const std::vector<CIfdField>& fields, uint16_t tag);
