/*
 * Tests the PackBits row packer and the growing byte buffer it writes into. Pack runs the
 * program's packer, while Unpack is a separate decoder written here, so the round trip does not
 * lean on the program's own reader. Fixed examples pin the exact packets, seeded random rows test
 * the round trip and the packet rules, and the last test drives the buffer alone through growth,
 * clearing and release.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tiff/packbits.h"

namespace {

// Starts with one byte more than the row and a growth step of 16, so a row that packs longer also
// exercises growth: 41 42 42 43 gets a capacity of 5 and packs into 6 bytes.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& row)
{
    CGrowBuffer buffer;
    EXPECT_TRUE(buffer.Create(static_cast<uint32_t>(row.size() + 1), 16));
    EXPECT_TRUE(PackBitsRow(row.data(), static_cast<uint32_t>(row.size()), buffer));
    return {buffer.GetAt(0), buffer.GetAt(0) + buffer.GetSize()};
}

// The reader's unpacking, as the TIFF reader does it row by row.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < packed.size();) {
        // The header is signed. 0 to 127 copies n + 1 bytes, so 0x01 copies two; -1 to -127
        // repeats the next byte 1 - n times, so 0xFE (-2) gives three; -128 takes no data.
        const int n = static_cast<int8_t>(packed[i++]);
        if (n >= 0) {
            out.insert(out.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i) + n + 1);
            i += static_cast<size_t>(n) + 1;
        } else if (n != -128) {
            out.insert(out.end(), static_cast<size_t>(1 - n), packed[i++]);
        }
    }
    return out;
}

}  // namespace

TEST(PackBits, Examples)
{
    struct Case {
        std::vector<uint8_t> row, packed;
    };
    // The bytes run 1, 3, ... 255 and then wrap to 1, so no two neighbours match. A literal packet
    // holds at most 128 bytes, hence 0x7F with the first 128 and 0x00 with the last.
    std::vector<uint8_t> different(129);
    for (int i = 0; i < 129; ++i)
        different[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 2 + 1);
    std::vector<uint8_t> differentPacked{0x7F};
    differentPacked.insert(differentPacked.end(), different.begin(), different.begin() + 128);
    differentPacked.push_back(0x00);
    differentPacked.push_back(different[128]);
    const Case cases[] = {
        {{0x41}, {0x00, 0x41}},
        {{0x41, 0x41}, {0xFF, 0x41}},
        {{0x41, 0x42}, {0x01, 0x41, 0x42}},
        {{0x41, 0x42, 0x42}, {0x00, 0x41, 0xFF, 0x42}},
        {{0x41, 0x42, 0x43, 0x43, 0x43, 0x44}, {0x01, 0x41, 0x42, 0xFE, 0x43, 0x00, 0x44}},
        {std::vector<uint8_t>(200, 0x41), {0x81, 0x41, 0xB9, 0x41}},
        {different, differentPacked},
        // A row can pack longer than length + length / 128.
        {{0x41, 0x42, 0x42, 0x43}, {0x00, 0x41, 0xFF, 0x42, 0x00, 0x43}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pack(c.row), c.packed) << c.row.size() << " bytes";
        EXPECT_EQ(Unpack(c.packed), c.row);
    }
    EXPECT_EQ(Pack(different).size(), 131u);
}

TEST(PackBits, RandomRowsUnpackToThemselves)
{
    uint32_t seed = 1;
    for (int round = 0; round < 300; ++round) {
        // Lengths run 1, 8, ... 694 and repeat after 100 rounds. Each comes up three times, once
        // with only three byte values, which makes runs frequent.
        std::vector<uint8_t> row(static_cast<size_t>(1 + round * 7 % 700));
        for (auto& b : row) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>((seed >> 16) % (round % 3 == 0 ? 3 : 256));
        }
        const auto packed = Pack(row);
        ASSERT_EQ(Unpack(packed), row) << round;
        // Literal packets never hold a pair of equal neighbours.
        for (size_t i = 0; i < packed.size();) {
            const int n = static_cast<int8_t>(packed[i++]);
            if (n >= 0) {
                for (int k = 1; k <= n; ++k)
                    ASSERT_NE(packed[i + static_cast<size_t>(k)], packed[i + static_cast<size_t>(k) - 1]);
                i += static_cast<size_t>(n) + 1;
            } else {
                ++i;
            }
        }
    }
}

TEST(PackBits, GrowBuffer)
{
    CGrowBuffer buffer;
    const uint8_t bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(buffer.Append(bytes, 1));  // nothing created yet
    EXPECT_EQ(buffer.GetAt(0), nullptr);

    ASSERT_TRUE(buffer.Create(10, 10));
    ASSERT_TRUE(buffer.Append(bytes, 8));
    ASSERT_TRUE(buffer.Append(bytes, 5));
    // 13 bytes do not fit the first 10, so one step of 10 is added.
    EXPECT_EQ(buffer.GetCapacity(), 20u);
    EXPECT_EQ(buffer.GetSize(), 13u);
    EXPECT_EQ(*buffer.GetAt(12), 5);

    // A second Create empties the buffer, as bytes 7 and 8 show below. 8 + 25 = 33 then has to
    // grow by several steps in one Append.
    ASSERT_TRUE(buffer.Create(10, 10));
    ASSERT_TRUE(buffer.Append(bytes, 8));
    ASSERT_TRUE(buffer.Append(bytes, 25));
    EXPECT_EQ(buffer.GetCapacity(), 40u);
    EXPECT_EQ(*buffer.GetAt(7), 8);
    EXPECT_EQ(*buffer.GetAt(8), 1);

    // Clear drops the bytes but keeps the memory; after Release the buffer refuses Append, as it
    // did before Create.
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 40u);
    buffer.Release();
    EXPECT_FALSE(buffer.Append(bytes, 1));
    EXPECT_EQ(buffer.GetSize(), 0u);
}
