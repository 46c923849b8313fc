// The high-quality mode: filters that keep flat colour flat and the picture where it was, JPEG
// files shrunk while decoded, palettes that k-means only improves, bilevel by error diffusion,
// and the switch that turns it on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include <webp/encode.h>

#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "image/dither.h"
#include "image/quantize.h"
#include "image/resample.h"
#include "dib_pixels.h"
#include "test_util.h"

namespace {

std::unique_ptr<CDib> Picture24(int w, int h, const std::function<void(int x, int y, uint8_t* bgr)>& paint)
{
    auto dib = std::make_unique<CDib>();
    EXPECT_TRUE(dib->Create(w, h, 24, 0, nullptr));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            paint(x, y, dib->GetRowPtr(y) + 3 * x);
    return dib;
}

// A photograph stand-in: smooth shading, fine rings and noise.
std::unique_ptr<CDib> PhotoLike(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    return Picture24(w, h, [&](int x, int y, uint8_t* p) {
        const double r = std::hypot(x - w / 2.0, y - h / 2.0);
        const int noise = static_cast<int>(rng() % 17) - 8;
        p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(r * r / 200)) + noise, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(y * 255 / h + (x / 7 % 2) * 40 - noise, 0, 255));
    });
}

// Brightness-weighted mean column of a 24-bit picture's green channel.
double CentreColumn(const CDib& dib)
{
    double sum = 0, weighted = 0;
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            const double v = dib.GetRowPtr(y)[3 * x + 1];
            sum += v;
            weighted += v * x;
        }
    return weighted / sum;
}


}  // namespace

TEST(Resample, FlatColourStaysFlat)
{
    const auto flat = Picture24(97, 61, [](int, int, uint8_t* p) { p[0] = 3, p[1] = 130, p[2] = 254; });
    struct Case {
        int w, h;
        double extentW, extentH;
    };
    // Shrinks by whole and odd factors, enlargements, and a source whose last pixels stand for less
    // than a whole unit.
    for (const Case& c : {Case{10, 7, 97, 61}, Case{33, 60, 97, 61}, Case{300, 190, 97, 61}, Case{1, 1, 97, 61},
                          Case{45, 30, 96.5, 60.25}})
        for (ResampleKernel kernel : {ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
            CDib out;
            ASSERT_TRUE(out.Create(c.w, c.h, 24, 0, nullptr));
            ASSERT_TRUE(ResampleInto(out, 0, 0, c.w, c.h, {flat.get(), c.extentW, c.extentH}, kernel));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const uint8_t* p = out.GetRowPtr(y) + 3 * x;
                    ASSERT_TRUE(p[0] == 3 && p[1] == 130 && p[2] == 254) << c.w << "x" << c.h << " at " << x << "," << y;
                }
        }
}

TEST(Resample, KeepsThePictureCentred)
{
    // One bright column in the middle of an odd width; wherever it lands, the weight of the
    // result stays in the middle (a half-pixel shift would move it by half an output pixel).
    const auto line = Picture24(101, 9, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x == 50 ? 255 : 0; });
    for (int w : {7, 10, 33, 50, 151, 404}) {
        CDib out;
        ASSERT_TRUE(out.Create(w, 5, 24, 0, nullptr));
        ASSERT_TRUE(ResampleInto(out, 0, 0, w, 5, {line.get(), 101, 9}, kQualityKernel));
        EXPECT_NEAR(CentreColumn(out), (w - 1) / 2.0, 0.03) << w;
    }
    // Drawn into a rectangle of a larger picture, it lands there and nowhere else.
    CDib canvas;
    ASSERT_TRUE(canvas.Create(40, 20, 24, 0, nullptr));
    ASSERT_TRUE(ResampleInto(canvas, 10, 5, 21, 10, {line.get(), 101, 9}, kQualityKernel));
    EXPECT_NEAR(CentreColumn(canvas), 20.0, 0.03);
    EXPECT_EQ(canvas.GetRowPtr(4)[3 * 20 + 1], 0);
    EXPECT_FALSE(ResampleInto(canvas, 30, 5, 21, 10, {line.get(), 101, 9}, kQualityKernel));
}

TEST(Resample, ShrinkingAveragesInsteadOfAliasing)
{
    // Alternate black and white columns: point sampling picks one of them, a filter gives grey.
    const auto stripes = Picture24(200, 10, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x % 2 ? 255 : 0; });
    CDib out;
    ASSERT_TRUE(out.Create(37, 4, 24, 0, nullptr));
    ASSERT_TRUE(ResampleInto(out, 0, 0, 37, 4, {stripes.get(), 200, 10}, kQualityKernel));
    for (int x = 2; x < 35; ++x)
        EXPECT_NEAR(out.GetRowPtr(2)[3 * x], 128, 4) << x;
}

// The vector code and the plain loops give the same bytes, for every size a row can have left
// over after the vectors (widths from 1 up), shrinking and enlarging, into a rectangle of a larger
// picture, on noise and on stripes of black and white, whose ringing the filter clamps.
TEST(Resample, VectorsGiveThePlainLoopsBytes)
{
    std::mt19937 rng(7);
    const auto noise = Picture24(331, 97, [&](int, int, uint8_t* p) {
        p[0] = static_cast<uint8_t>(rng()), p[1] = static_cast<uint8_t>(rng()), p[2] = static_cast<uint8_t>(rng());
    });
    const auto stripes = Picture24(64, 64, [](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = (x / 2 + y) % 2 ? 255 : 0; });
    struct Case {
        const CDib* source;
        int x, y, w, h;  // the rectangle, in a picture 8 pixels wider and taller
    };
    std::vector<Case> cases = {{noise.get(), 0, 0, 100, 30}, {noise.get(), 3, 5, 17, 90}, {noise.get(), 8, 1, 331, 97},
                               {noise.get(), 0, 0, 700, 200}, {stripes.get(), 2, 2, 31, 29}, {stripes.get(), 0, 0, 200, 7}};
    for (int w = 1; w <= 40; ++w)
        cases.push_back({noise.get(), 4, 4, w, 1 + w % 5});
    for (const Case& c : cases)
        for (ResampleKernel kernel : {ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
            CDib out[3];
            int k = 0;
            for (ResampleCode code : {ResampleCode::Plain, ResampleCode::Sse, ResampleCode::Widest}) {
                SetResampleCode(code);
                ASSERT_TRUE(out[k].Create(c.x + c.w + 8, c.y + c.h + 8, 24, 0, nullptr));
                ASSERT_TRUE(ResampleInto(out[k], c.x, c.y, c.w, c.h,
                                         {c.source, double(c.source->GetWidth()), double(c.source->GetHeight())}, kernel));
                ++k;
            }
            SetResampleCode(ResampleCode::Widest);
            const size_t bytes = static_cast<size_t>(out[0].GetStride()) * static_cast<size_t>(out[0].GetHeight());
            EXPECT_EQ(std::memcmp(out[0].GetBits(), out[1].GetBits(), bytes), 0) << "SSE, " << c.w << "x" << c.h;
            EXPECT_EQ(std::memcmp(out[0].GetBits(), out[2].GetBits(), bytes), 0) << "widest, " << c.w << "x" << c.h;
        }
}

TEST(Dither, GreyKeepsItsShareOfBlack)
{
    struct Case {
        int value;
        double black;  // share of black pixels
    };
    for (const Case& c : {Case{128, 0.498}, Case{64, 0.749}, Case{0, 1.0}, Case{255, 0.0}, Case{200, 0.216}}) {
        const auto grey = Picture24(64, 64, [&](int, int, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(c.value); });
        CDib out;
        ASSERT_TRUE(DiffuseToBilevel(out, *grey));
        ASSERT_EQ(out.GetBitCount(), 1);
        int black = 0;
        const RGBQUAD* table = out.GetPalette();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int index = (out.GetRowPtr(y)[x >> 3] >> (7 - (x & 7))) & 1;
                black += table[index].rgbRed == 0;
            }
        EXPECT_NEAR(black / 4096.0, c.black, 0.01) << c.value;
    }
}

TEST(Palette, KMeansNeverRaisesTheError)
{
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<CDib>> pictures;
    pictures.push_back(PhotoLike(160, 120, 1));
    pictures.push_back(PhotoLike(33, 301, 2));
    pictures.push_back(Picture24(50, 50, [&](int, int, uint8_t* p) { p[0] = rng(), p[1] = rng(), p[2] = rng(); }));
    pictures.push_back(Picture24(64, 64, [](int x, int y, uint8_t* p) { p[0] = x * 4, p[1] = y * 4, p[2] = 100; }));
    // Fewer colours than entries: the refined palette holds them exactly.
    pictures.push_back(Picture24(30, 30, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(x % 5 * 51 + 3); }));
    for (size_t i = 0; i < pictures.size(); ++i)
        for (int n : {2, 16, 256}) {
            RGBQUAD start[256], refined[256];
            ASSERT_TRUE(BuildPalette(start, n, pictures[i].get()));
            std::copy(start, start + n, refined);
            ASSERT_TRUE(RefinePalette(refined, n, pictures[i].get(), 8));
            const double before = PaletteError(pictures[i].get(), start, n);
            const double after = PaletteError(pictures[i].get(), refined, n);
            EXPECT_LE(after, before) << "picture " << i << ", " << n << " colours";
            if (i == 0) {
                EXPECT_LT(after, 0.95 * before) << n << " colours";
            }
            if (i == 4 && n >= 16) {
                EXPECT_EQ(after, 0);
            }
        }
}

TEST(Palette, FineQuantizingMapsEveryPixelToItsNearestEntry)
{
    const auto photo = PhotoLike(120, 90, 3);
    CDib indexed;
    ASSERT_TRUE(QuantizeDibFinely(&indexed, photo.get(), 256));
    ASSERT_EQ(indexed.GetBitCount(), 8);
    const RGBQUAD* table = indexed.GetPalette();
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 120; x += 5) {
            const uint8_t* p = photo->GetRowPtr(y) + 3 * x;
            auto distance = [&](const RGBQUAD& q) {
                return (q.rgbRed - p[2]) * (q.rgbRed - p[2]) + (q.rgbGreen - p[1]) * (q.rgbGreen - p[1]) +
                    (q.rgbBlue - p[0]) * (q.rgbBlue - p[0]);
            };
            int best = distance(table[0]);
            for (int e = 1; e < 256; ++e)
                best = std::min(best, distance(table[e]));
            EXPECT_EQ(distance(table[indexed.GetRowPtr(y)[x]]), best) << x << "," << y;
        }
}

namespace {

// Runs one conversion into dir and reads the result back with the program's own reader.
bool Convert(const TempDir& dir, const std::string& source, uint32_t code, uint32_t word, int w, int h, bool hq,
             CDib& result, const char* name = "out.bmp")
{
    const std::string out = dir.File(name);
    std::remove(out.c_str());
    const CConvertMode mode{.highQuality = hq};
    const int ok = w ? ConvertImageResized(out.c_str(), code, word, w, h, source.c_str(), mode)
                     : ConvertImage(out.c_str(), code, source.c_str(), mode);
    return ok && result.LoadFile(out.c_str());
}

}  // namespace

// The high-quality mode keeps every resize mode's geometry, its fitted sides rounded where the
// plain mode truncates them (157 x 61 into 300 x 40: 103 x 40, not 102), the picture centred as
// the plain mode centres it.
TEST(HighQuality, KeepsTheGeometryOfEveryResizeMode)
{
    TempDir dir;
    const std::string jpeg = TEST_DATA_DIR "/jpeg/texture-320x240.jpg";
    const auto photo = PhotoLike(157, 61, 4);
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(photo->WriteBmp(bmp.c_str()), 1);
    struct Case {
        std::string source;
        uint32_t word;
        int w, h;
        int fitW, fitH;  // the picture's size in the high-quality output
    };
    // Shrunk while decoded (by 2, 4 and 8), filtered, enlarged; stretched, fitted, and fitted on a
    // margin whose place must not move.
    for (const Case& c : {Case{jpeg, RESIZE_STRETCH, 150, 110, 150, 110}, Case{jpeg, 0, 70, 70, 70, 53},
                          Case{jpeg, 0, 39, 1000, 39, 29}, Case{jpeg, RESIZE_STRETCH, 20, 15, 20, 15},
                          Case{jpeg, RESIZE_MARGINS | 0xFF0000, 75, 90, 75, 56},
                          Case{bmp, RESIZE_MARGINS | 0x00FF00, 300, 40, 103, 40}, Case{bmp, 0, 600, 600, 600, 233},
                          Case{bmp, RESIZE_STRETCH, 20, 20, 20, 20}}) {
        CDib fine;
        ASSERT_TRUE(Convert(dir, c.source, FMT_BMP_FULLCOLOR, c.word, c.w, c.h, true, fine));
        const bool margins = (c.word & RESIZE_MARGINS) != 0;
        ASSERT_EQ(fine.GetWidth(), margins ? c.w : c.fitW) << c.source << " " << c.w << "x" << c.h;
        ASSERT_EQ(fine.GetHeight(), margins ? c.h : c.fitH);
        if (!margins)
            continue;
        // The picture covers exactly its rectangle, centred as the plain fit centres it.
        const int left = c.w / 2 - c.fitW / 2, top = c.h / 2 - c.fitH / 2;
        for (int y = 0; y < fine.GetHeight(); ++y)
            for (int x = 0; x < fine.GetWidth(); ++x) {
                const uint8_t* f = fine.GetRowPtr(y) + 3 * x;
                // The word is 0x00BBGGRR, the pixel blue, green, red.
                const bool margin =
                    f[0] == ((c.word >> 16) & 0xFF) && f[1] == ((c.word >> 8) & 0xFF) && f[2] == (c.word & 0xFF);
                const bool inside = x >= left && x < left + c.fitW && y >= top && y < top + c.fitH;
                if (margin == inside)
                    ADD_FAILURE() << c.source << ": " << (inside ? "margin inside" : "picture outside") << " at " << x
                                  << "," << y;
            }
    }
}

TEST(HighQuality, ShrinkOnLoadMatchesFilteringTheWholePicture)
{
    // 320 x 240 to 60 x 45 decodes at 1/2 and filters the rest; compare with filtering the
    // picture decoded whole.
    TempDir dir;
    const std::string jpeg = TEST_DATA_DIR "/jpeg/texture-320x240.jpg";
    CDib whole, reference, fine;
    ASSERT_TRUE(whole.ReadJpeg(jpeg.c_str()));
    ASSERT_TRUE(reference.Create(60, 45, 24, 0, nullptr));
    ASSERT_TRUE(ResampleInto(reference, 0, 0, 60, 45, {&whole, 320, 240}, kQualityKernel));
    ASSERT_TRUE(Convert(dir, jpeg, FMT_BMP_FULLCOLOR, RESIZE_STRETCH, 60, 45, true, fine));
    EXPECT_GT(Psnr(reference, fine), 30);
    // A WebP file of the same picture is decoded at half its size by libwebp: as close.
    std::vector<uint8_t> bgr(320 * 240 * 3);
    for (int y = 0; y < 240; ++y)
        std::memcpy(&bgr[static_cast<size_t>(y) * 960], whole.GetRowPtr(y), 960);
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessBGR(bgr.data(), 320, 240, 960, &encoded);
    ASSERT_GT(size, 0u);
    WriteAllBytes(dir.File("whole.webp"), std::vector<uint8_t>(encoded, encoded + size));
    WebPFree(encoded);
    CDib fromWebp;
    ASSERT_TRUE(Convert(dir, dir.File("whole.webp"), FMT_BMP_FULLCOLOR, RESIZE_STRETCH, 60, 45, true, fromWebp));
    EXPECT_GT(Psnr(reference, fromWebp), 30);
    CDib quarter;
    ASSERT_TRUE(quarter.ReadJpeg(jpeg.c_str(), 4));
    EXPECT_EQ(quarter.GetWidth(), 80);
    EXPECT_EQ(quarter.GetHeight(), 60);
    EXPECT_FALSE(quarter.ReadJpeg(jpeg.c_str(), 3));
}

TEST(HighQuality, EveryKindFromEveryDepth)
{
    // Indexed sources are filtered in full colour and brought back to what the kind makes of them
    // in the default mode: the same depth and, where it keeps one, the same table.
    TempDir dir;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        CDib src;
        ASSERT_TRUE(src.Create(41, 23, bits, 0, nullptr));
        std::mt19937 rng(static_cast<uint32_t>(bits));
        for (int i = 0; i < src.GetStride() * 23; ++i)
            src.GetBits()[i] = static_cast<uint8_t>(rng());
        const std::string path = dir.File("src" + std::to_string(bits) + ".bmp");
        ASSERT_EQ(src.WriteBmp(path.c_str()), 1);
        for (uint32_t code : {FMT_BMP_ASIS, FMT_BMP_BILEVEL, FMT_BMP_INDEXED, FMT_BMP_FULLCOLOR})
            for (uint32_t word : {RESIZE_STRETCH, RESIZE_MARGINS | 0x808080u}) {
                CDib plain, fine;
                ASSERT_TRUE(Convert(dir, path, code, word, 30, 50, false, plain)) << bits << " " << code;
                ASSERT_TRUE(Convert(dir, path, code, word, 30, 50, true, fine)) << bits << " " << code;
                EXPECT_EQ(fine.GetBitCount(), plain.GetBitCount()) << bits << " bits as " << std::hex << code;
                EXPECT_EQ(fine.GetWidth(), plain.GetWidth());
                EXPECT_EQ(fine.GetHeight(), plain.GetHeight());
                const int entries = DibTableEntries(plain.GetBitCount());
                // A table made by quantizing is the mode's own.
                const bool quantized = code == FMT_BMP_INDEXED && (bits > 8 || (word & RESIZE_MARGINS));
                if (!quantized && entries && fine.GetBitCount() == plain.GetBitCount()) {
                    EXPECT_EQ(0, std::memcmp(fine.GetPalette(), plain.GetPalette(), 4u * entries)) << bits;
                }
            }
    }
}

TEST(HighQuality, TheSwitch)
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    CSettings s;
    EXPECT_FALSE(s.highQuality);
    s.highQuality = true;
    ASSERT_TRUE(s.Save(ini));
    const auto bytes = ReadAllBytes(ini);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("[OPTITAB]"), std::string::npos);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("HIGHQUALITY=1"), std::string::npos);
    CSettings back;
    back.Load(ini);
    EXPECT_TRUE(back.highQuality);
}
