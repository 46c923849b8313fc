#pragma once
// Joining raw deflate streams that were compressed apart into one: every stream but the last
// loses its final-block flag, and each follows the one before at the exact bit where that one
// ended, and an empty stored block then brings the joined stream back to a byte boundary.
// Finding those bits means walking the blocks' codes, which is done here without writing out what
// they decode to.

#include <cstddef>
#include <cstdint>
#include <vector>

struct DeflateShape {
    uint64_t endBit = 0;         // the stream's bits, the final byte's padding excluded
    uint64_t lastHeaderBit = 0;  // where the final block's header starts
};

// Walks a raw deflate stream to its end; false when it is not a whole, sound stream.
bool MeasureDeflate(const uint8_t* data, size_t size, DeflateShape& shape);

// A raw deflate stream compressed apart, with what joining it needs.
struct CDeflatePiece {
    std::vector<uint8_t> data;  // raw deflate
    DeflateShape shape;         // as MeasureDeflate finds it; the last piece needs none
    uint32_t adler = 1;         // Adler-32 of the bytes it holds compressed
    uint64_t rawBytes = 0;      // how many bytes those are
};

// One zlib stream made a piece at a time, for a stream written out as it is made: the zlib
// header, then each piece in order (appended to out from bit at; every piece but the last ends on a byte
// boundary, so what out holds may be written out and out emptied, at 0), then the Adler-32.
class CDeflateJoiner {
public:
    void Begin(std::vector<uint8_t>& out, uint64_t& at);
    void Append(CDeflatePiece& piece, bool last, std::vector<uint8_t>& out, uint64_t& at);
    void End(std::vector<uint8_t>& out, uint64_t& at) const;

private:
    uint32_t m_adler = 1;
    bool m_first = true;
};

// Appends an empty stored block, which brings the stream to a byte boundary: the next stream is
// then appended byte for byte, and the last one may keep its final byte's padding.
void AppendEmptyStoredBlock(std::vector<uint8_t>& out, uint64_t& at);

// Appends bits [0, bits) of src at bit position at of out, deflate's order (least significant
// bit first); out holds exactly the bytes those bits need, the last one's unused bits zero.
void AppendBits(std::vector<uint8_t>& out, uint64_t& at, const uint8_t* src, uint64_t bits);
