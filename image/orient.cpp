/*
 * Builds the upright picture by walking its own pixels and fetching each from the stored one, so
 * every target pixel is written once. SourceOf maps the position; whole-byte depths are copied as
 * they stand, while 1 and 4 bits go through GetIndex and PutIndex. The colour table is carried
 * over, so indices keep their meaning.
 */
#include "image/orient.h"

#include <cstring>
#include <vector>

#include "image/bytes.h"
#include "image/dib.h"

namespace {

// Where the upright picture's pixel (x, y) is in the stored one (w x h), rows from the top.
struct Source {
    int x, y;
};
// For orientation 6 and a stored 3 x 2 picture, upright (0, 0) comes from (0, 1) and (1, 0) from
// (0, 0): the left column, read upwards, becomes the top row.
Source SourceOf(int orientation, int x, int y, int w, int h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    default: return {w - 1 - y, x};  // 8
    }
}

int GetIndex(const uint8_t* row, int x, int bits)
{
    if (bits == 1)
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (bits == 4)
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    return row[x];
}

// Packed pixels are ORed in without clearing, so the row must start at zero and each x be written
// once.
void PutIndex(uint8_t* row, int x, int bits, int index)
{
    if (bits == 1) {
        if (index)
            row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
    } else if (bits == 4) {
        row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | ((x & 1) ? index : index << 4));
    } else {
        row[x] = static_cast<uint8_t>(index);
    }
}

}  // namespace

bool OrientationTurns(int orientation) { return orientation >= 5 && orientation <= 8; }

bool OrientDib(CDib& upright, const CDib& src, int orientation)
{
    const int bits = src.GetBitCount();
    if (orientation < 2 || orientation > 8 || !src.GetBits() ||
        !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return false;
    const int w = src.GetWidth(), h = src.GetHeight();
    const int uw = OrientationTurns(orientation) ? h : w, uh = OrientationTurns(orientation) ? w : h;
    // The same headers and table at the upright size.
    const int entries = DibTableEntries(bits);
    // Leaves room for the table: 40 + 4 x 256 = 1064 bytes at 8 bits, just 40 where a depth has
    // none.
    std::vector<uint8_t> info(kInfoHeaderSize + 4 * static_cast<size_t>(entries));
    std::memcpy(info.data(), src.GetInfoHeader(), info.size());
    PutLE32(info.data() + kBiWidth, static_cast<uint32_t>(uw));
    PutLE32(info.data() + kBiHeight, static_cast<uint32_t>(uh));
    if (!upright.CreateFromHeader(src.GetFileHeader(), info.data()))
        return false;
    // Zero marks the depths that pack several pixels into a byte.
    const size_t bytes = bits >= 8 ? static_cast<size_t>(bits / 8) : 0;
    for (int y = 0; y < uh; ++y) {
        uint8_t* out = upright.GetRowPtr(y);
        for (int x = 0; x < uw; ++x) {
            const Source s = SourceOf(orientation, x, y, w, h);
            const uint8_t* in = src.GetRowPtr(s.y);
            if (bytes)
                std::memcpy(out + bytes * static_cast<size_t>(x), in + bytes * static_cast<size_t>(s.x), bytes);
            else
                PutIndex(out, x, bits, GetIndex(in, s.x, bits));
        }
    }
    return true;
}
