/*
 * Tests CDib's JPEG writer and reader against each other and against outside references: Qt's
 * decoder, the marker bytes of the written file, and streams built with libjpeg directly. The
 * usual path is to fill a picture, write it into a temporary directory, perhaps cut or patch the
 * bytes, and read it back. Both calls answer 1 or 0, and a refused read is also expected to leave
 * the picture without pixels. The last two tests depend on state kept outside the picture, the
 * noted failure or warning and the thread count, so they clear or set it just before the read they
 * judge.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <jpeglib.h>

#include "codecs/thread_budget.h"
#include "dib_pixels.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// A smooth 24-bit picture: gradients only, so JPEG loses little.
void Smooth(CDib& dib, int w, int h)
{
    ASSERT_TRUE(dib.Create(w, h, 24, 0, nullptr));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels are stored blue, green, red, so index 2 is the red ramp along x and index 1
            // the green ramp down y.
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            // Dividing by w keeps the ramp below 255: at w = 17 the last column gives 16 * 255 /
            // 17 = 240.
            p[2] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            // The sine keeps blue between 68 and 188, so the cast cannot wrap and put a hard edge
            // into the smooth picture.
            p[0] = static_cast<uint8_t>(128 + 60 * std::sin((x + y) / 20.0));
        }
}

// The start-of-frame marker's kind (0xC0 baseline, 0xC2 progressive) and component count.
std::pair<int, int> FrameKind(const std::vector<uint8_t>& f)
{
    // The scan starts after the two-byte start marker, and the bound keeps f[i + 9] inside the
    // file. From the marker's 0xFF, two bytes of marker, two of length, one of precision, two of
    // height and two of width put the component count at offset 9.
    for (size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC1 || f[i + 1] == 0xC2))
            return {f[i + 1], f[i + 9]};
    // No frame found gives a pair that matches no expected marker, so the caller's comparison
    // fails.
    return {0, 0};
}

// A JPEG of another colour space, made with libjpeg directly.
void WriteRawJpeg(const std::string& path, int components, J_COLOR_SPACE space)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // libjpeg's standard error handler exits the process on a fatal error, so a mistake in this
    // set-up ends the test program instead of failing one test.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, f);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = components;
    info.in_color_space = space;
    // The defaults are derived from in_color_space, so it has to be set first; grey then gives a
    // one-component file and CMYK a four-component one.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> line(16 * static_cast<size_t>(components));
    for (int y = 0; y < 8; ++y) {
        // A grey line peaks at 15 * 15 + 7 * 4 = 253; a CMYK line has 64 samples and wraps past
        // 255, which is harmless because that file is only meant to be refused.
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<JSAMPLE>(i * 15 + static_cast<size_t>(y) * 4);
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes libjpeg's buffer into the stream, so it must come before the stream is
    // closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

}  // namespace

TEST(Jpeg, WritesBaselineAndReadsTopRowFirst)
{
    TempDir dir;
    CDib src;
    // Neither 17 nor 9 is a multiple of the 8-pixel block, so the size read back must be the
    // picture's own and not the padded one.
    Smooth(src, 17, 9);
    const std::string path = dir.File("a.jpg");
    ASSERT_EQ(src.WriteJpeg(path.c_str(), 75, 0), 1);
    EXPECT_EQ(FrameKind(ReadAllBytes(path)), (std::pair<int, int>{0xC0, 3}));

    CDib back;
    ASSERT_EQ(back.ReadJpeg(path.c_str()), 1);
    EXPECT_EQ(back.GetWidth(), 17);
    EXPECT_EQ(back.GetHeight(), 9);
    EXPECT_EQ(back.GetBitCount(), 24);
    // The top row is the red ramp at green 0: its top-left pixel is dark.
    EXPECT_LT(DibPixelRgb(back, 0, 0).g, 40);
    // Row 8 of 9 was written with green 8 * 255 / 9 = 226; a reader that flipped the rows would
    // fail both this check and the one above.
    EXPECT_GT(DibPixelRgb(back, 0, 8).g, 180);

    CDib big, bigBack;
    Smooth(big, 320, 200);
    ASSERT_EQ(big.WriteJpeg(path.c_str(), 75, 0), 1);
    ASSERT_EQ(bigBack.ReadJpeg(path.c_str()), 1);
    EXPECT_GT(Psnr(big, bigBack), 30.0);

    // Qt's decoder sees the same picture.
    QImage qt(QString::fromStdString(path));
    ASSERT_FALSE(qt.isNull());
    const QRgb q = qt.pixel(100, 50);
    const Rgb8 ours = DibPixelRgb(bigBack, 100, 50);
    EXPECT_NEAR(qRed(q), ours.r, 2);
    EXPECT_NEAR(qGreen(q), ours.g, 2);
    EXPECT_NEAR(qBlue(q), ours.b, 2);
}

TEST(Jpeg, ProgressiveOnlyForOne)
{
    TempDir dir;
    CDib src, back;
    Smooth(src, 64, 48);
    struct Case {
        int progressive, marker;
    };
    // Exactly 1 selects progressive; 2 and -1 show that other non-zero values still give a
    // baseline file.
    for (const Case c : {Case{1, 0xC2}, Case{0, 0xC0}, Case{2, 0xC0}, Case{-1, 0xC0}}) {
        const std::string path = dir.File("p.jpg");
        ASSERT_EQ(src.WriteJpeg(path.c_str(), 90, c.progressive), 1);
        EXPECT_EQ(FrameKind(ReadAllBytes(path)).first, c.marker) << c.progressive;
        ASSERT_EQ(back.ReadJpeg(path.c_str()), 1);
        EXPECT_GT(Psnr(src, back), 30.0);
    }
}

TEST(Jpeg, ReadsGreyRefusesFourComponents)
{
    TempDir dir;
    const std::string grey = dir.File("grey.jpg");
    WriteRawJpeg(grey, 1, JCS_GRAYSCALE);
    CDib dib;
    ASSERT_EQ(dib.ReadJpeg(grey.c_str()), 1);
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.GetWidth(), 16);
    for (int x = 0; x < 16; ++x) {
        const Rgb8 p = DibPixelRgb(dib, x, 3);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
    }
    const std::string cmyk = dir.File("cmyk.jpg");
    WriteRawJpeg(cmyk, 4, JCS_CMYK);
    EXPECT_EQ(dib.ReadJpeg(cmyk.c_str()), 0);
    // The picture still held the grey image from the earlier read, so null here shows that a
    // refused read drops the old pixels too.
    EXPECT_EQ(dib.GetBits(), nullptr);
}

TEST(Jpeg, TruncatedFilesReadAndNonJpegFilesDoNot)
{
    TempDir dir;
    std::mt19937 rng(2);
    CDib noisy;
    ASSERT_TRUE(noisy.Create(200, 200, 24, 0, nullptr));
    // Noise compresses badly, so the headers are a small part of the file and cutting it in half
    // lands in the coded image data.
    for (int i = 0; i < noisy.GetStride() * 200; ++i)
        noisy.GetBits()[i] = static_cast<uint8_t>(rng());
    const std::string path = dir.File("cut.jpg");
    ASSERT_EQ(noisy.WriteJpeg(path.c_str(), 80, 0), 1);
    auto bytes = ReadAllBytes(path);
    bytes.resize(bytes.size() / 2);
    WriteAllBytes(path, bytes);
    CDib dib;
    EXPECT_EQ(dib.ReadJpeg(path.c_str()), 1);
    EXPECT_EQ(dib.GetWidth(), 200);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"text", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
        {"empty", {}},
        {"only the start marker", {0xFF, 0xD8}},
        {"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}},
    };
    for (const auto& c : cases) {
        WriteAllBytes(path, c.bytes);
        // A fresh picture before each read makes the null check meaningful: the pixels must have
        // been released, not merely never allocated.
        ASSERT_TRUE(dib.Create(3, 3, 24, 0, nullptr));
        EXPECT_EQ(dib.ReadJpeg(path.c_str()), 0) << c.name;
        EXPECT_EQ(dib.GetBits(), nullptr) << c.name;
    }
    EXPECT_EQ(dib.ReadJpeg(dir.File("missing.jpg").c_str()), 0);
}

TEST(Jpeg, WriterDepths)
{
    TempDir dir;
    // An 8-bit image goes out through its colour table.
    RGBQUAD table[2] = {{0, 0, 250, 0}, {250, 0, 0, 0}};  // red, blue
    CDib eight, back;
    ASSERT_TRUE(eight.Create(32, 16, 8, 2, table));
    // Only the right half is set to index 1; the red checks below need Create to leave the left
    // half at index 0.
    for (int y = 0; y < 16; ++y)
        std::memset(eight.GetRowPtr(y) + 16, 1, 16);
    const std::string path = dir.File("e.jpg");
    ASSERT_EQ(eight.WriteJpeg(path.c_str(), 95, 0), 1);
    ASSERT_EQ(back.ReadJpeg(path.c_str()), 1);
    // Both samples lie well away from the colour edge at x = 16, where compression may blend red
    // and blue.
    const Rgb8 left = DibPixelRgb(back, 4, 8), right = DibPixelRgb(back, 28, 8);
    EXPECT_GT(left.r, 220);
    EXPECT_LT(left.b, 40);
    EXPECT_GT(right.b, 220);
    EXPECT_LT(right.r, 40);

    for (int bits : {1, 4, 16, 32}) {
        CDib other;
        ASSERT_TRUE(other.Create(4, 4, bits, 0, nullptr));
        const std::string none = dir.File("none.jpg");
        EXPECT_EQ(other.WriteJpeg(none.c_str(), 75, 0), 0);
        EXPECT_FALSE(FileExists(none.c_str())) << bits;
    }
    CDib empty;
    EXPECT_EQ(empty.WriteJpeg(dir.File("none.jpg").c_str(), 75, 0), 0);

    // A write that fails part-way answers 0 and leaves nothing behind.
    CDib big;
    Smooth(big, 800, 600);
    const std::string partial = dir.File("partial.jpg");
    {
        // The limit object lives only for this block, so the check that no partial file remains
        // runs after it is gone.
        FileSizeLimit limit(5000);
        EXPECT_EQ(big.WriteJpeg(partial.c_str(), 95, 0), 0);
    }
    EXPECT_FALSE(FileExists(partial.c_str()));
}

TEST(Jpeg, ADeclaredSizeTheFileCannotHoldIsRefusedBeforeDecoding)
{
    TempDir dir;
    CDib small;
    Smooth(small, 16, 16);
    const std::string path = dir.File("claims.jpg");
    ASSERT_EQ(small.WriteJpeg(path.c_str(), 75, 0), 1);
    const auto original = ReadAllBytes(path);
    // Zero doubles as not found, since the search starts at 2; the loop stops at the first match.
    size_t sof = 0;
    for (size_t i = 2; i + 9 < original.size() && !sof; ++i)
        if (original[i] == 0xFF && original[i + 1] == 0xC0)
            sof = i;
    ASSERT_NE(sof, 0u);
    // The frame's height and width fields, big-endian.
    auto withSize = [&](unsigned w, unsigned h) {
        // Each case patches its own copy, so sizes do not carry over. For a width of 30000, which
        // is 0x7530, offsets 7 and 8 get 0x75 and 0x30.
        auto f = original;
        f[sof + 5] = static_cast<uint8_t>(h >> 8);
        f[sof + 6] = static_cast<uint8_t>(h);
        f[sof + 7] = static_cast<uint8_t>(w >> 8);
        f[sof + 8] = static_cast<uint8_t>(w);
        return f;
    };
    struct Case {
        unsigned w, h;
        bool reads;
    };
    // A few hundred bytes carry at most a few thousand 8 x 8 blocks: one bit each at least.
    const Case cases[] = {{30000, 30000, false}, {30000, 2000, false}, {2000, 2000, false}, {16, 16, true},
                          {64, 64, true}};
    // For example, 2000 x 2000 is 250 * 250 = 62500 blocks in one component, about 7800 bytes at a
    // bit each, while 64 x 64 is 64 blocks, or 8 bytes. The second claim therefore passes although
    // the coded data is really for 16 x 16.
    for (const auto& c : cases) {
        WriteAllBytes(path, withSize(c.w, c.h));
        // Clears what an earlier case noted, so the reason checked below can only come from this
        // read.
        ClearFailure();
        CDib dib;
        EXPECT_EQ(dib.ReadJpeg(path.c_str()), c.reads ? 1 : 0) << c.w << "x" << c.h;
        if (!c.reads) {
            EXPECT_NE(NotedFailure().why.find("far more than the file holds"), std::string::npos) << NotedFailure().why;
        }
    }
}

namespace {

// A colour JPEG of the size with the given chroma sampling (h, v of the first component), made
// with libjpeg directly.
std::vector<uint8_t> MakeSampledJpeg(const std::string& path, int w, int h, int hs, int vs, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    // Must follow jpeg_set_defaults, which sets its own sampling, and precede jpeg_start_compress.
    // The chroma components stay at 1 x 1, so 2 x 2 halves chroma both ways, 2 x 1 halves it
    // across only, and 1 x 1 keeps it full.
    info.comp_info[0].h_samp_factor = hs;
    info.comp_info[0].v_samp_factor = vs;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> line(3 * static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            line[3 * static_cast<size_t>(x)] = static_cast<JSAMPLE>(128 + 120 * std::sin(x / 37.0 + y / 91.0));
            // The product wraps many times over a large picture, and the pattern below has hard
            // edges; such detail makes misplaced rows show and keeps the file large enough for the
            // cuts.
            line[3 * static_cast<size_t>(x) + 1] = static_cast<JSAMPLE>((x * y) >> 7);
            line[3 * static_cast<size_t>(x) + 2] = static_cast<JSAMPLE>(((x / 13) ^ (y / 7)) * 9);
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
    return ReadAllBytes(path);
}

}  // namespace

// A large picture is decoded in two halves side by side when a core is free; the halves must
// make exactly the picture one decoder makes, whatever the sampling, and a file that ends early
// must come out the same too.
TEST(Jpeg, DecodingInHalvesGivesTheSamePicture)
{
    TempDir dir;
    struct Case {
        int w, h, hs, vs;
        bool progressive;
        size_t cut;  // bytes kept, 0 for all
    };
    // Every case has over two million pixels, and odd sizes such as 2001 x 1203 end in partly
    // filled blocks on both edges.
    const Case cases[] = {
        {2001, 1203, 2, 2, false, 0}, {1600, 1400, 2, 1, false, 0}, {1500, 1501, 1, 1, false, 0},
        {2048, 1100, 2, 2, true, 0},  {2001, 1203, 2, 2, false, 300000}, {2001, 1203, 2, 2, false, 90000},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("big.jpg");
        auto bytes = MakeSampledJpeg(path, c.w, c.h, c.hs, c.vs, c.progressive);
        if (c.cut) {
            // Resizing past the end would append zeros instead of cutting, so the file must be
            // longer than the cut.
            ASSERT_LT(c.cut, bytes.size());
            bytes.resize(c.cut);
            WriteAllBytes(path, bytes);
        }
        CDib whole, halves;
        // One thread gives the reference picture; the same file is then read with two.
        SetPictureThreads(1);
        ASSERT_EQ(whole.ReadJpeg(path.c_str()), 1);
        SetPictureThreads(2);
        ClearFailure();
        ASSERT_EQ(halves.ReadJpeg(path.c_str()), 1);
        // A warning is expected exactly when the file was cut; it was cleared just before, so it
        // belongs to the two-thread read.
        EXPECT_EQ(NotedWarning().empty(), c.cut == 0) << c.w << "x" << c.h;
        SetPictureThreads(1);
        // Equal strides come first because the comparison runs over stride times height bytes of
        // both buffers, including any padding at the row ends.
        ASSERT_EQ(whole.GetStride(), halves.GetStride());
        EXPECT_EQ(std::memcmp(whole.GetBits(), halves.GetBits(), static_cast<size_t>(whole.GetStride()) * c.h), 0)
            << c.w << "x" << c.h << " sampling " << c.hs << "x" << c.vs << " cut " << c.cut;
    }
}
