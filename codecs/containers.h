#pragma once
// Walking the pieces of containers (RIFF chunks of WebP, ISO media boxes of HEIF and AVIF) with
// every length checked against the bytes at hand; a walk stops at the first piece that does
// not fit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// Chunks of a RIFF WEBP file.
void ForEachWebpChunk(const BytesAt& bytesAt, const PieceVisit& visit);

// A box of an ISO media file: its type and what follows its header.
struct CIsoBox {
    uint32_t type;
    std::string_view content;
};

// The boxes of bytes in order, up to the first that does not fit.
std::vector<CIsoBox> IsoBoxes(std::string_view bytes);

// The content of the first box of the type; empty when there is none.
std::string_view IsoChild(const std::vector<CIsoBox>& boxes, const char (&type)[5]);

constexpr uint32_t FourCc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

