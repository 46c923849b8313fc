/*
 * Checks a byte vector against one narrow GIF layout (GIF87a, one colour table, one image, then
 * the trailer) and unpacks it. DecodeGif works front to back: header and table, image descriptor,
 * sub-blocks joined into one buffer, then a loop that turns codes from that buffer into indices.
 * The first mismatch ends the work and leaves its reason in the result, so callers look at the
 * error before the pixels.
 */
#pragma once
// A small GIF reader for tests: splits the file into its parts and decodes the LZW data into
// colour-table indices, counting clear codes and recording sub-block lengths on the way.

#include <cstdint>
#include <string>
#include <vector>

struct DecodedGif {
    // Empty after a full decode; after a failure the other fields hold what was read until then.
    std::string error;
    int width = 0, height = 0, flags = 0, codeSize = 0;
    std::vector<uint8_t> table;  // red, green, blue per entry
    std::vector<uint8_t> indices;
    std::vector<int> blockLengths;
    int clearCodes = 0;
};

inline DecodedGif DecodeGif(const std::vector<uint8_t>& f)
{
    DecodedGif g;
    auto fail = [&](const char* why) {
        g.error = why;
        return g;
    };
    if (f.size() < 13 || std::string(f.begin(), f.begin() + 6) != "GIF87a")
        return fail("signature");
    g.width = f[6] | f[7] << 8;
    g.height = f[8] | f[9] << 8;
    g.flags = f[10];
    size_t pos = 13;
    // The low three flag bits set the size: 7 gives 3 << 8 = 768 bytes, or 256 entries.
    const size_t tableBytes = 3u << ((g.flags & 7) + 1);
    if (f.size() < pos + tableBytes + 11)
        return fail("short");
    g.table.assign(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + tableBytes));
    pos += tableBytes;
    if (f[pos] != 0x2C || f[pos + 9] != 0)
        return fail("image descriptor");
    pos += 10;
    g.codeSize = f[pos++];
    std::vector<uint8_t> data;
    for (;;) {
        if (pos >= f.size())
            return fail("no terminator");
        const int n = f[pos++];
        if (n == 0)
            break;
        g.blockLengths.push_back(n);
        if (pos + static_cast<size_t>(n) > f.size())
            return fail("block past end");
        data.insert(data.end(), f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + n));
        pos += static_cast<size_t>(n);
    }
    if (pos + 1 != f.size() || f[pos] != 0x3B)
        return fail("trailer");

    const int clear = 1 << g.codeSize, end = clear + 1;
    std::vector<std::vector<uint8_t>> dict;
    int width = g.codeSize + 1;
    size_t bit = 0;
    int previous = -1;
    auto reset = [&] {
        dict.clear();
        // The clear and end codes get placeholder entries, so the first added string lands at
        // clear + 2.
        for (int i = 0; i < clear + 2; ++i)
            dict.push_back({static_cast<uint8_t>(i)});
        width = g.codeSize + 1;
        previous = -1;
    };
    reset();
    for (;;) {
        if (bit + static_cast<size_t>(width) > data.size() * 8)
            return fail("codes run out");
        int code = 0;
        // Codes are packed from the lowest bit up: the byte 0x8C at width 3 gives 4, then 1.
        for (int k = 0; k < width; ++k, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
        if (code == clear) {
            ++g.clearCodes;
            reset();
            continue;
        }
        if (code == end)
            break;
        std::vector<uint8_t> entry;
        if (code < static_cast<int>(dict.size())) {
            entry = dict[static_cast<size_t>(code)];
        } else if (code == static_cast<int>(dict.size()) && previous >= 0) {
            // The code names the entry about to be added, which must be the previous string plus
            // its own first index.
            entry = dict[static_cast<size_t>(previous)];
            entry.push_back(entry[0]);
        } else {
            return fail("bad code");
        }
        if (previous >= 0 && dict.size() < 4096) {
            auto added = dict[static_cast<size_t>(previous)];
            added.push_back(entry[0]);
            dict.push_back(added);
        }
        g.indices.insert(g.indices.end(), entry.begin(), entry.end());
        previous = code;
        // With codeSize 2 the table starts at 6 entries; the third code after a clear brings it to
        // 8, so the next code has 4 bits.
        if (static_cast<int>(dict.size()) == (1 << width) && width < 12)
            ++width;
    }
    if (g.indices.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height))
        return fail("pixel count");
    return g;
}
