#include "codecs/deflate_join.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Bits from the stream, least significant first, 56 and more at hand at a time.
class CBitCursor {
public:
    CBitCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // At least count (up to 56) bits at hand. Eight bytes are loaded at once while the data
    // lasts; past its end zero bits stand in, and Position tells when they were used.
    bool Need(unsigned count)
    {
        if (m_count >= count)
            return true;
        if (m_next + 8 <= m_size) {
            uint64_t word;
            std::memcpy(&word, m_data + m_next, 8);
            m_bits |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return true;
        }
        while (m_count < count) {
            if (m_next >= m_size) {
                // Zero bits stand in past the end; Consume refuses to go beyond it.
                if (m_count + 8 > 64)
                    break;
                m_count += 8;
                ++m_past;
                continue;
            }
            m_bits |= uint64_t{m_data[m_next++]} << m_count;
            m_count += 8;
        }
        return true;
    }
    uint32_t Peek(unsigned count) const { return static_cast<uint32_t>(m_bits & ((uint64_t{1} << count) - 1)); }
    bool Consume(unsigned count)
    {
        m_bits >>= count;
        m_count -= count;
        return Position() <= uint64_t{m_size} * 8;
    }
    uint32_t Take(unsigned count)
    {
        Need(count);
        const uint32_t v = Peek(count);
        Consume(count);
        return v;
    }
    // Bits taken so far.
    uint64_t Position() const { return uint64_t{m_next + m_past} * 8 - m_count; }
    bool Ok() const { return Position() <= uint64_t{m_size} * 8; }
    void AlignToByte() { Consume(m_count & 7); }
    // Passes over n whole bytes (the cursor stands on a byte boundary).
    void SkipBytes(size_t n)
    {
        for (; n > 0 && m_count >= 8; --n)
            Consume(8);
        // Loads run ahead of the count, so bits beyond it stand for the bytes just passed over:
        // they go, and loading starts afresh after the skip.
        m_bits &= (uint64_t{1} << m_count) - 1;
        m_next += n;
        if (m_next > m_size) {
            m_past += m_next - m_size;
            m_next = m_size;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;
    size_t m_past = 0;
    uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// A canonical Huffman code: a direct table for codes of up to kFastBits bits, and the counts per
// length for the longer ones.
class CHuffman {
public:
    static constexpr unsigned kFastBits = 10;

    bool Build(const uint8_t* lengths, int symbols)
    {
        std::fill(std::begin(m_count), std::end(m_count), uint16_t{0});
        for (int s = 0; s < symbols; ++s)
            ++m_count[lengths[s]];
        m_count[0] = 0;
        // Codes in order of length, then symbol.
        uint16_t offset[16] = {};
        for (int len = 1; len < 16; ++len)
            offset[len] = static_cast<uint16_t>(offset[len - 1] + m_count[len - 1]);
        m_symbols.assign(static_cast<size_t>(symbols), 0);
        for (int s = 0; s < symbols; ++s)
            if (lengths[s])
                m_symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);
        // The fast table: every kFastBits-bit window that starts with a short code.
        std::fill(std::begin(m_fast), std::end(m_fast), Entry{0, 0});
        uint32_t code = 0;
        size_t index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (unsigned k = 0; k < m_count[len]; ++k, ++code, ++index) {
                if (len > kFastBits)
                    continue;
                // Codes are packed most significant bit first; the stream delivers them
                // reversed.
                uint32_t reversed = 0;
                for (unsigned b = 0; b < len; ++b)
                    reversed |= ((code >> b) & 1) << (len - 1 - b);
                for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len)
                    m_fast[fill] = {m_symbols[index], static_cast<uint8_t>(len)};
            }
            code <<= 1;
        }
        return true;
    }

    // The next symbol, or -1 for a code that is not in the table.
    int Decode(CBitCursor& in) const
    {
        in.Need(15);
        return DecodeAtHand(in);
    }

    // The same with at least 15 bits at hand already.
    int DecodeAtHand(CBitCursor& in) const
    {
        const Entry e = m_fast[in.Peek(kFastBits)];
        if (e.length) {
            in.Consume(e.length);
            return e.symbol;
        }
        // A longer code: read it bit by bit, as canonical codes allow.
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code |= static_cast<int>(in.Take(1));
            const int count = m_count[len];
            if (code - count < first)
                return m_symbols[static_cast<size_t>(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

private:
    struct Entry {
        uint16_t symbol;
        uint8_t length;
    };
    Entry m_fast[1u << kFastBits] = {};
    uint16_t m_count[16] = {};
    std::vector<uint16_t> m_symbols;
};

const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Walks the codes of one compressed block to its end-of-block code.
bool WalkCodes(CBitCursor& in, const CHuffman& literals, const CHuffman& distances)
{
    for (;;) {
        // One load covers a whole length and distance: 15 + 5 + 15 + 13 bits.
        in.Need(48);
        const int symbol = literals.DecodeAtHand(in);
        if (symbol < 256) {
            // Past the data's end only zero bits stand in: a cut stream must stop here.
            if (symbol < 0 || !in.Ok())
                return false;
            continue;
        }
        if (symbol == 256)
            return in.Ok();
        if (symbol > 285)
            return false;
        in.Consume(kLengthExtra[symbol - 257]);
        const int distance = distances.DecodeAtHand(in);
        if (distance < 0 || distance > 29)
            return false;
        in.Consume(kDistanceExtra[distance]);
        if (!in.Ok())
            return false;
    }
}

bool ReadDynamicCodes(CBitCursor& in, CHuffman& literals, CHuffman& distances)
{
    in.Need(14);
    const int lit = static_cast<int>(in.Take(5)) + 257;
    const int dist = static_cast<int>(in.Take(5)) + 1;
    const int lengthCodes = static_cast<int>(in.Take(4)) + 4;
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t codeLengths[19] = {};
    for (int i = 0; i < lengthCodes; ++i)
        codeLengths[order[i]] = static_cast<uint8_t>(in.Take(3));
    CHuffman lengthCode;
    lengthCode.Build(codeLengths, 19);
    uint8_t lengths[286 + 30] = {};
    for (int i = 0; i < lit + dist;) {
        const int symbol = lengthCode.Decode(in);
        if (symbol < 0 || !in.Ok())
            return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(in.Take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.Take(3));
        } else {
            repeat = 11 + static_cast<int>(in.Take(7));
        }
        if (i + repeat > lit + dist)
            return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    return literals.Build(lengths, lit) && distances.Build(lengths + lit, dist);
}

}  // namespace

bool MeasureDeflate(const uint8_t* data, size_t size, DeflateShape& shape)
{
    CBitCursor in(data, size);
    CHuffman literals, distances;
    bool fixedBuilt = false;
    CHuffman fixedLiterals, fixedDistances;
    for (;;) {
        const uint64_t header = in.Position();
        in.Need(3);
        const uint32_t final = in.Take(1);
        const uint32_t type = in.Take(2);
        bool ok = false;
        if (type == 0) {
            in.AlignToByte();
            in.Need(32);
            const uint32_t len = in.Take(16), nlen = in.Take(16);
            if ((len ^ 0xFFFF) != nlen)
                return false;
            in.SkipBytes(len);
            ok = in.Ok();
        } else if (type == 1) {
            if (!fixedBuilt) {
                uint8_t lengths[288 + 30];
                std::fill(lengths, lengths + 144, uint8_t{8});
                std::fill(lengths + 144, lengths + 256, uint8_t{9});
                std::fill(lengths + 256, lengths + 280, uint8_t{7});
                std::fill(lengths + 280, lengths + 288, uint8_t{8});
                std::fill(lengths + 288, lengths + 318, uint8_t{5});
                fixedLiterals.Build(lengths, 288);
                fixedDistances.Build(lengths + 288, 30);
                fixedBuilt = true;
            }
            ok = WalkCodes(in, fixedLiterals, fixedDistances);
        } else if (type == 2) {
            ok = ReadDynamicCodes(in, literals, distances) && WalkCodes(in, literals, distances);
        }
        if (!ok || !in.Ok())
            return false;
        if (final) {
            shape = {in.Position(), header};
            return true;
        }
    }
}

void AppendBits(std::vector<uint8_t>& out, uint64_t& at, const uint8_t* src, uint64_t bits)
{
    const unsigned shift = static_cast<unsigned>(at & 7);
    const size_t bytes = static_cast<size_t>((bits + 7) / 8);
    out.resize(static_cast<size_t>((at + bits + 7) / 8) + 1, 0);
    uint8_t* dst = out.data() + at / 8;
    if (shift == 0) {
        std::memcpy(dst, src, bytes);
    } else {
        for (size_t i = 0; i < bytes; ++i) {
            dst[i] = static_cast<uint8_t>(dst[i] | (src[i] << shift));
            dst[i + 1] = static_cast<uint8_t>(src[i] >> (8 - shift));
        }
    }
    at += bits;
    // Bits past the end belong to nobody: clear them for the next piece.
    const size_t last = static_cast<size_t>(at / 8);
    if (at & 7)
        out[last] = static_cast<uint8_t>(out[last] & ((1u << (at & 7)) - 1));
    out.resize(last + ((at & 7) ? 1 : 0));
}

void AppendEmptyStoredBlock(std::vector<uint8_t>& out, uint64_t& at)
{
    // Header bits 0 (not final) and 00 (stored) are already zero past the end; the length 0 and
    // its complement follow on the next byte boundary.
    at = (at + 3 + 7) / 8 * 8;
    out.resize(static_cast<size_t>(at / 8));
    const uint8_t lengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), lengths, lengths + 4);
    at += 32;
}

void CDeflateJoiner::Begin(std::vector<uint8_t>& out, uint64_t& at)
{
    // Deflate, 32 KiB window, a fast level; FCHECK fits.
    out.push_back(0x78);
    out.push_back(0x5E);
    at = uint64_t{out.size()} * 8;
    m_adler = 1;
    m_first = true;
}

void CDeflateJoiner::Append(CDeflatePiece& p, bool last, std::vector<uint8_t>& out, uint64_t& at)
{
    if (!last) {
        p.data[p.shape.lastHeaderBit / 8] &= static_cast<uint8_t>(~(1u << (p.shape.lastHeaderBit & 7)));
        AppendBits(out, at, p.data.data(), p.shape.endBit);
        AppendEmptyStoredBlock(out, at);
    } else {
        // Whole bytes, padding and all: the stream ends with them.
        AppendBits(out, at, p.data.data(), uint64_t{p.data.size()} * 8);
    }
    m_adler = m_first ? p.adler : static_cast<uint32_t>(adler32_combine(m_adler, p.adler, static_cast<z_off_t>(p.rawBytes)));
    m_first = false;
}

void CDeflateJoiner::End(std::vector<uint8_t>& out, uint64_t& at) const
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(m_adler >> shift));
    at = uint64_t{out.size()} * 8;
}
