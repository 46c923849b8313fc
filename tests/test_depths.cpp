// Every source depth converts as is: 4-bit pictures as 4-bit PNG palettes, 16- and 32-bit ones
// as 24 bits in PNG and TIFF, resized or not; every pixel checked against the source as libpng,
// libtiff and Qt decode the files.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "dib_pixels.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/dib.h"
#include "test_util.h"
#include "tiff/tiff_reader.h"

namespace {

// A 20 x 10 BMP source of the depth with random pixels (and a random table of 16 at 4 bits).
std::string MakeSource(const TempDir& dir, int bits, CDib& dib)
{
    EXPECT_TRUE(dib.Create(20, 10, bits, 0, nullptr));
    std::mt19937 rng(static_cast<uint32_t>(bits));
    for (int i = 0; i < dib.GetStride() * 10; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(rng());
    for (int i = 0; i < DibTableEntries(bits); ++i)
        dib.GetPalette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
    const std::string path = dir.File("src" + std::to_string(bits) + ".bmp");
    EXPECT_EQ(dib.WriteBmp(path.c_str()), 1);
    return path;
}

// The source's colour, 5-5-5 fields widened by repeating their top bits.
Rgb8 SourceColour(const CDib& src, int x, int y)
{
    if (src.GetBitCount() == 16) {
        const uint8_t* p = src.GetRowPtr(y) + 2 * x;
        const int v = p[0] | (p[1] << 8);
        auto widen = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        return {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
    }
    return DibPixelRgb(src, x, y);
}

std::string Compare(const CDib& src, int scale, int width, int height, const std::function<Rgb8(int, int)>& pixel)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb8 expected = SourceColour(src, x / scale, y / scale), got = pixel(x, y);
            if (!(expected == got))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

}  // namespace

TEST(Depths, EverySourceDepthConvertsAsIs)
{
    TempDir dir;
    const bool tiffTools = std::system("command -v tiffcp >/dev/null 2>&1") == 0;
    for (const int bits : {4, 16, 32}) {
        CDib src;
        const std::string source = MakeSource(dir, bits, src);
        for (const uint32_t kind : {FMT_PNG_ASIS, FMT_TIFF_ASIS}) {
            for (const int scale : {1, 2}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, kind " << std::hex << kind << std::dec << ", scale "
                                                << scale);
                const std::string out = dir.File("out" + std::string(kind == FMT_PNG_ASIS ? ".png" : ".tif"));
                std::filesystem::remove(out);
                const int ok = scale == 1
                    ? ConvertImage(out.c_str(), kind, source.c_str())
                    : ConvertImageResized(out.c_str(), kind, RESIZE_STRETCH, 40, 20, source.c_str());
                ASSERT_EQ(ok, 1);
                const int w = 20 * scale, h = 10 * scale;
                // Our own readers: libpng for PNG.
                CDib back;
                ASSERT_TRUE(kind == FMT_PNG_ASIS ? back.ReadPng(out.c_str()) == 1 : ReadTiff(&back, out.c_str(), 1));
                EXPECT_EQ(back.GetBitCount(), bits == 4 ? 4 : 24);
                EXPECT_EQ(Compare(src, scale, w, h, [&](int x, int y) { return DibPixelRgb(back, x, y); }), "");
                // Qt's readers.
                const QImage qt = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
                ASSERT_FALSE(qt.isNull());
                EXPECT_EQ(Compare(src, scale, w, h,
                                  [&](int x, int y) {
                                      const QRgb c = qt.pixel(x, y);
                                      return Rgb8{static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                                                  static_cast<uint8_t>(qBlue(c))};
                                  }),
                          "");
                // libtiff rewrites the TIFF, and the rewrite holds the same pixels.
                if (kind == FMT_TIFF_ASIS && tiffTools) {
                    const std::string copy = dir.File("copy.tif");
                    ASSERT_EQ(std::system(("tiffcp -c none '" + out + "' '" + copy + "' >/dev/null 2>&1").c_str()), 0);
                    CDib viaLibtiff;
                    ASSERT_TRUE(ReadTiff(&viaLibtiff, copy.c_str(), 1));
                    EXPECT_EQ(
                        Compare(src, scale, w, h, [&](int x, int y) { return DibPixelRgb(viaLibtiff, x, y); }), "");
                }
            }
        }
    }
}
