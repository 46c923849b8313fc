/*
 * Writes small, random, uniform and refused pictures through CDib::WriteGif and checks the files
 * byte by byte, by hash, and with two decoders, Qt's and DecodeGif. Tests set pixel indices
 * straight in the bitmap's rows, write into a TempDir and read the file back, while one test
 * drives CLzwEncoder alone through its two callbacks. Random pixels come from fixed seeds, so a
 * failure repeats and the recorded hashes hold. Changing a seed, or the order of draws from a
 * generator, changes the pictures.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "codecs/gif.h"
#include "dib_pixels.h"
#include "gif_decode.h"
#include "image/dib.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// The range must lie inside v, as nothing here checks it. Callers assert the file's size before
// they slice.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count)
{
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + count)};
}

// Draws one number per pixel, row by row. At 1 and 4 bits the value is ORed into a shared byte, so
// the bitmap must still be all zero, and colours must not exceed what the depth can hold.
void FillRandomIndices(CDib& dib, std::mt19937& rng, int colours)
{
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            const int v = static_cast<int>(rng() % static_cast<unsigned>(colours));
            uint8_t* row = dib.GetRowPtr(y);
            switch (dib.GetBitCount()) {
            // The leftmost pixel is the highest bit: x = 10 lands in byte 1 at bit 7 - 2 = 5.
            case 1: row[x / 8] = static_cast<uint8_t>(row[x / 8] | (v & 1) << (7 - x % 8)); break;
            // An even x takes the high half of the byte: 3 at x = 0 and then 5 at x = 1 give 0x35.
            case 4: row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x & 1 ? v : v << 4)); break;
            default: row[x] = static_cast<uint8_t>(v); break;
            }
        }
}

}  // namespace

TEST(Gif, SmallestFilesByteForByte)
{
    TempDir dir;
    CDib eight;
    ASSERT_TRUE(eight.Create(1, 1, 8, 0, nullptr));
    eight.GetRowPtr(0)[0] = 5;
    ASSERT_EQ(eight.WriteGif(dir.File("a.gif").c_str()), 1);
    const auto a = ReadAllBytes(dir.File("a.gif"));
    // 13 bytes of header, 256 * 3 = 768 of colour table, 10 of image descriptor and 8 of coded
    // data with the trailer.
    ASSERT_EQ(a.size(), 799u);
    // Sizes are little-endian. 0xF7 says that a global table follows, with 8 bits per colour and
    // 2^(7+1) = 256 entries.
    EXPECT_EQ(Slice(a, 0, 13), (std::vector<uint8_t>{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0}));
    EXPECT_EQ(Slice(a, 13 + 3 * 7, 3), (std::vector<uint8_t>{192, 192, 192}));  // static entry 7
    EXPECT_EQ(Slice(a, 781, 10), (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}));
    // Code size 8, then a sub-block of 4 bytes with three 9-bit codes packed from the low bit up:
    // clear 256, pixel 5, end 257. 256 + (5 << 9) + (257 << 18) is 0x04040B00, stored low byte
    // first. A zero length and the trailer 0x3B close the file.
    EXPECT_EQ(Slice(a, 791, 8), (std::vector<uint8_t>{0x08, 0x04, 0x00, 0x0B, 0x04, 0x04, 0x00, 0x3B}));

    CDib one;
    ASSERT_TRUE(one.Create(1, 1, 1, 0, nullptr));
    one.GetRowPtr(0)[0] = 0x80;
    ASSERT_EQ(one.WriteGif(dir.File("b.gif").c_str()), 1);
    const auto b = ReadAllBytes(dir.File("b.gif"));
    ASSERT_EQ(b.size(), 35u);
    EXPECT_EQ(b[10], 0x80);
    // With no table given, index 0 is white and index 1 black, so the set bit is a black pixel.
    EXPECT_EQ(Slice(b, 13, 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    // GIF's smallest code size is 2 even for two colours, so codes have 3 bits: clear 4, pixel 1,
    // end 5. 4 + (1 << 3) + (5 << 6) = 332 = 0x014C.
    EXPECT_EQ(Slice(b, 29, 6), (std::vector<uint8_t>{0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B}));

    CDib four;
    ASSERT_TRUE(four.Create(3, 1, 4, 0, nullptr));
    // Three pixels of four bits: 9 and 10 in the first byte, 11 in the high half of the second,
    // whose low half is padding that must not be coded.
    four.GetRowPtr(0)[0] = 0x9A;
    four.GetRowPtr(0)[1] = 0xB0;
    ASSERT_EQ(four.WriteGif(dir.File("c.gif").c_str()), 1);
    const auto c = DecodeGif(ReadAllBytes(dir.File("c.gif")));
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.flags, 0xB3);
    EXPECT_EQ(c.table.size(), 48u);
    EXPECT_EQ(c.codeSize, 4);
    EXPECT_EQ(c.indices, (std::vector<uint8_t>{9, 10, 11}));
}

TEST(Gif, RandomImagesDecodeBackInQt)
{
    TempDir dir;
    std::mt19937 rng(11);
    struct Case {
        int width, height, bits, colours;
    };
    // Single pixels, rows and columns, widths that leave the last packed byte part filled, and
    // pictures of few colours, whose strings repeat more. One generator serves the whole list, so
    // moving a case changes the pixels of those after it.
    const Case cases[] = {
        {1, 1, 8, 256}, {1, 1000, 8, 256}, {1000, 1, 8, 256}, {37, 23, 8, 256}, {301, 199, 8, 7},
        {1, 1, 4, 16},  {1, 777, 4, 16},   {999, 1, 4, 16},   {33, 17, 4, 16},  {255, 255, 4, 3},
        {1, 1, 1, 2},   {1, 500, 1, 2},    {1001, 1, 1, 2},   {13, 9, 1, 2},    {640, 480, 8, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDib dib;
        ASSERT_TRUE(dib.Create(c.width, c.height, c.bits, 0, nullptr));
        FillRandomIndices(dib, rng, c.colours);
        // The table is filled after the pixels and before the write. Braced values are evaluated
        // left to right, so the draws keep their order with each compiler.
        for (int i = 0; i < DibTableEntries(c.bits); ++i)
            dib.GetPalette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                   static_cast<uint8_t>(rng()), 0};
        const std::string path = dir.File("r.gif");
        ASSERT_EQ(dib.WriteGif(path.c_str()), 1);

        QImage qt(QString::fromStdString(path));
        ASSERT_FALSE(qt.isNull());
        ASSERT_EQ(qt.width(), c.width);
        ASSERT_EQ(qt.height(), c.height);
        qt = qt.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb8 ours = DibPixelRgb(dib, x, y);
                const QRgb q = qt.pixel(x, y);
                ASSERT_EQ(ours,
                          (Rgb8{static_cast<uint8_t>(qRed(q)), static_cast<uint8_t>(qGreen(q)),
                                static_cast<uint8_t>(qBlue(q))}))
                    << x << "," << y;
            }
        const auto decoded = DecodeGif(ReadAllBytes(path));
        ASSERT_EQ(decoded.error, "");
        // A sub-block holds at most 255 bytes, and all but the last must be nearly full. Writing i
        // + 1 < size() also keeps an empty list from wrapping below zero.
        for (size_t i = 0; i + 1 < decoded.blockLengths.size(); ++i)
            ASSERT_GE(decoded.blockLengths[i], 254) << "sub-block " << i;
    }
}

TEST(Gif, FullTableIsClearedAndCodingGoesOn)
{
    TempDir dir;
    // A uniform image makes ever longer strings: about 7.4 million pixels fill the table.
    CDib dib;
    // Each new string is one pixel longer than the last. The 4096 codes less 258 leave 3838
    // strings, about 3838 * 3838 / 2 pixels, so 9 million pixels fill the table once but not
    // twice.
    ASSERT_TRUE(dib.Create(3000, 3000, 8, 0, nullptr));
    std::memset(dib.GetBits(), 9, static_cast<size_t>(dib.GetStride()) * 3000);
    const std::string path = dir.File("u.gif");
    ASSERT_EQ(dib.WriteGif(path.c_str()), 1);
    const auto decoded = DecodeGif(ReadAllBytes(path));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.clearCodes, 2);  // the opening one and one for the full table
    for (uint8_t v : decoded.indices)
        ASSERT_EQ(v, 9);
    QImage qt(QString::fromStdString(path));
    ASSERT_FALSE(qt.isNull());
    qt = qt.convertToFormat(QImage::Format_RGB32);
    // The last pixel is coded after the table was cleared, so its colour shows that decoder and
    // coder are still in step.
    EXPECT_EQ(qt.pixel(2999, 2999), qRgb(166, 202, 240));  // static entry 9

    // Random pixels fill the table many times over.
    std::mt19937 rng(5);
    CDib noisy;
    ASSERT_TRUE(noisy.Create(500, 400, 8, 0, nullptr));
    FillRandomIndices(noisy, rng, 256);
    ASSERT_EQ(noisy.WriteGif(path.c_str()), 1);
    const auto n = DecodeGif(ReadAllBytes(path));
    ASSERT_EQ(n.error, "");
    // Noise makes short strings, so the free codes run out after some thousands of pixels, and
    // 200000 pixels clear the table far more often than this.
    EXPECT_GT(n.clearCodes, 10);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x)
            ASSERT_EQ(n.indices[static_cast<size_t>(y) * 500 + static_cast<size_t>(x)], noisy.GetRowPtr(y)[x]);
}

TEST(Gif, RefusedImagesAndFailedWritesLeaveNoFile)
{
    TempDir dir;
    const std::string path = dir.File("x.gif");
    for (int bits : {16, 24, 32}) {
        CDib deep;
        ASSERT_TRUE(deep.Create(4, 4, bits, 0, nullptr));
        EXPECT_EQ(deep.WriteGif(path.c_str()), 0);
        EXPECT_FALSE(FileExists(path.c_str()));
    }
    CDib empty, wide;
    EXPECT_EQ(empty.WriteGif(path.c_str()), 0);
    // GIF keeps the width in 16 bits, so 70000 cannot be stored.
    ASSERT_TRUE(wide.Create(70000, 1, 1, 0, nullptr));
    EXPECT_EQ(wide.WriteGif(path.c_str()), 0);
    EXPECT_FALSE(FileExists(path.c_str()));

    std::mt19937 rng(1);
    CDib noisy;
    ASSERT_TRUE(noisy.Create(200, 200, 8, 0, nullptr));
    FillRandomIndices(noisy, rng, 256);
    {
        // The headers and the table take under 800 bytes, while 40000 noisy pixels need far more
        // than 2000. The inner block confines the limit to this write.
        FileSizeLimit limit(2000);  // past the headers, inside the image data
        EXPECT_EQ(noisy.WriteGif(path.c_str()), 0);
    }
    EXPECT_FALSE(FileExists(path.c_str()));
}

TEST(Gif, EncoderRefusesWhatItCannotCode)
{
    CLzwEncoder encoder;
    EXPECT_EQ(encoder.Encode(8, 1, 1), 0);  // no source, no output
    std::vector<uint8_t> out;
    // The output callback gets the bytes, their count and the context pointer given beside it, and
    // answers 1 for success.
    encoder.SetOutput(
        [](const uint8_t* b, size_t n, void* c) {
            auto* v = static_cast<std::vector<uint8_t>*>(c);
            v->insert(v->end(), b, b + n);
            return 1;
        },
        &out);
    EXPECT_EQ(encoder.Encode(8, 1, 1), 0);  // still no source
    encoder.SetPixelSource([](uint32_t, uint32_t, const void*) -> int16_t { return 1; }, nullptr);
    // With source and output both set, the code size alone is at fault here, and a refusal must
    // come before the first byte goes out.
    EXPECT_EQ(encoder.Encode(0, 1, 1), 0);
    EXPECT_EQ(encoder.Encode(10, 1, 1), 0);
    EXPECT_TRUE(out.empty());
    // Code size 1 is taken as 2.
    ASSERT_EQ(encoder.Encode(1, 1, 1), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x02, 0x02, 0x4C, 0x01, 0x00}));
}

namespace {

// The multiplication wraps at 64 bits, which unsigned arithmetic defines. The recorded hashes hold
// only with these two constants and this order of XOR and multiply.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

// The coder's output for fixed pictures, recorded from its first form: a faster coder must
// write the very same bytes.
TEST(Gif, TheCodedBytesStayTheSame)
{
    TempDir dir;
    struct Case {
        int width, height, bits, kind;  // kind: 0 noise, 1 gradient bands, 2 photo-like waves
        uint64_t hash;
    };
    const Case cases[] = {
        {301, 211, 8, 0, 0xe1d72fa249cc6941ull}, {640, 480, 8, 1, 0xfe854daeb5c1e552ull},
        {800, 600, 8, 2, 0x99e13348993dc3baull}, {333, 97, 4, 0, 0xb14b022bf8c9c9c1ull},
        {1000, 50, 1, 0, 0x3dbb11805e7d9ecfull}, {257, 255, 4, 2, 0x8ad5b056e2ec7456ull},
    };
    for (const auto& c : cases) {
        CDib dib;
        ASSERT_TRUE(dib.Create(c.width, c.height, c.bits, 0, nullptr));
        // Each case has its own generator, so cases can be added or moved without changing the
        // others' hashes.
        std::mt19937 rng(static_cast<uint32_t>(c.width * 7 + c.kind));
        const int colours = 1 << c.bits;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                int v = 0;
                // Bands: x = 20, y = 30 gives 20 / 9 + 30 / 13 = 4. Waves: the product of sine and
                // cosine is scaled to 0 .. colours - 1, raised by 0 to 2 of noise, and the
                // remainder brings an overshoot at the top back into range.
                if (c.kind == 0)
                    v = static_cast<int>(rng() % static_cast<unsigned>(colours));
                else if (c.kind == 1)
                    v = (x / 9 + y / 13) % colours;
                else
                    v = static_cast<int>((std::sin(x / 17.0) * std::cos(y / 23.0) + 1) * 0.5 * (colours - 1) +
                                         static_cast<int>(rng() % 3)) % colours;
                uint8_t* row = dib.GetRowPtr(y);
                switch (c.bits) {
                case 1: row[x / 8] = static_cast<uint8_t>(row[x / 8] | (v & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x & 1 ? v : v << 4)); break;
                default: row[x] = static_cast<uint8_t>(v); break;
                }
            }
        const std::string path = dir.File("g.gif");
        ASSERT_EQ(dib.WriteGif(path.c_str()), 1);
        // The hash covers the whole file, so a change to the headers or the static colour table
        // shows up as well as one to the coded data.
        const uint64_t h = Fnv1a(ReadAllBytes(path));
        EXPECT_EQ(h, c.hash) << c.width << "x" << c.height << "x" << c.bits;
    }
}
