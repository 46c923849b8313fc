/*
 * Computes MD5 digests of byte strings held whole in memory. The input is taken as 64-byte blocks,
 * mixed one after another into four 32-bit words of running state, so their order matters. The
 * bytes left over are padded in a separate buffer and mixed last; the state then is the digest,
 * from which the hexadecimal form is made.
 */
#include "codecs/md5.h"

#include <cmath>
#include <cstring>

#include "image/bytes.h"

namespace {

constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(2^32 * |sin(i + 1)|), as the algorithm defines its constants.
struct CSines {
    uint32_t k[64];
    CSines()
    {
        for (int i = 0; i < 64; ++i)
            k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

// c must be from 1 to 31, as a shift by 32 is undefined; the table's shifts run from 4 to 23.
uint32_t Rotate(uint32_t x, uint32_t c) { return (x << c) | (x >> (32 - c)); }

void Block(uint32_t (&h)[4], const uint8_t* block, const uint32_t (&k)[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = GetLE32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Step 16 takes word 81 % 16 = 1, step 17 word 6; 5 is odd, so the sixteen steps take
            // each word once.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + k[i] + m[g], kShifts[i]);
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

std::array<uint8_t, 16> Md5(const std::string& bytes)
{
    // Built on the first call, which C++ makes safe between threads, and shared by later ones.
    static const CSines sines;
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t whole = bytes.size() / 64;
    for (size_t i = 0; i < whole; ++i)
        Block(h, data + 64 * i, sines.k);
    // The tail, a 1 bit, zeros, and the length in bits, little-endian.
    uint8_t tail[128] = {};
    const size_t rest = bytes.size() % 64;
    std::memcpy(tail, data + 64 * whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the length need 9 bytes: 55 left over fill one block exactly, 56 need a
    // second.
    const size_t tailBlocks = rest < 56 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[64 * tailBlocks - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t i = 0; i < tailBlocks; ++i)
        Block(h, tail + 64 * i, sines.k);
    std::array<uint8_t, 16> digest{};
    for (int i = 0; i < 4; ++i)
        PutLE32(digest.data() + 4 * i, h[i]);
    return digest;
}

std::string Md5Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : Md5(bytes)) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}
