// The picture service: a file is read whole or not at all, names and formats it cannot guess
// from content still read, and the decoders' chatter stays off the terminal.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "codecs/picture_service.h"
#include "dib_pixels.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "test_util.h"

namespace {

// Each channel is its own sum of x, y and seed taken modulo 256, so another seed changes the whole
// picture. With alpha on, opacity climbs by 4 a column from 0 at the left edge to 252 at x = 63,
// then starts again at 0.
QImage Pattern(int w, int h, int seed, bool alpha = false)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + seed) & 255, (y * 5 + seed * 3) & 255, (x + y + seed) & 255,
                                       alpha ? (x * 4) & 255 : 255));
    return image;
}

// A failed write is only recorded as a test failure, and whatever the buffer holds is still
// returned, so the Qt installation needs a writer for each format asked for.
std::vector<uint8_t> Encode(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return {buffer.data().begin(), buffer.data().end()};
}

// A 24-bit BMP stored top-down, which only the service reads.
std::vector<uint8_t> TopDownBmp(int w, int h, uint8_t seed)
{
    const uint32_t stride = static_cast<uint32_t>(DibStride(w, 24));
    // 54 bytes are the 14-byte file header and the 40-byte info header. At 120 x 90 a row takes
    // 360 bytes, so the file has 54 + 360 * 90 = 32454.
    std::vector<uint8_t> f(54 + stride * static_cast<uint32_t>(h), 0);
    f[0] = 'B';
    f[1] = 'M';
    PutLE32(&f[2], static_cast<uint32_t>(f.size()));
    PutLE32(&f[10], 54);
    PutLE32(&f[14], 40);
    PutLE32(&f[18], static_cast<uint32_t>(w));
    // A negative height is what marks the rows as stored top-down; -90 goes in as its two's
    // complement, 0xFFFFFFA6.
    PutLE32(&f[22], static_cast<uint32_t>(-h));
    PutLE16(&f[26], 1);
    PutLE16(&f[28], 24);
    for (size_t i = 54; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 31 + seed);
    return f;
}

// Works on its own copy, so the caller's whole file stays usable for the next cut.
std::vector<uint8_t> Cut(std::vector<uint8_t> f, size_t keep)
{
    f.resize(keep);
    return f;
}

// Everything written to standard error while fn runs.
template <class Fn>
std::string StandardError(Fn fn)
{
    TempDir dir;
    const std::string path = dir.File("stderr");
    // Text already buffered has to go out before the switch, or it would land in the file and
    // count as fn's.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // The switch is made on the descriptor, not on the stream, so output that C libraries write
    // straight to descriptor 2 is caught as well.
    dup2(file, STDERR_FILENO);
    fn();
    // Flushed while descriptor 2 still points at the file; after the next dup2 the buffered rest
    // would reach the real standard error and be missed.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    const auto bytes = ReadAllBytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(PictureService, APictureIsReadWholeOrNotAtAll)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> whole;
    };
    CDib gifSource;
    ASSERT_TRUE(gifSource.Create(120, 90, 8, 0, nullptr));
    for (int i = 0; i < gifSource.GetStride() * 90; ++i)
        gifSource.GetBits()[i] = static_cast<uint8_t>(i * 13 / 7);
    ASSERT_EQ(gifSource.WriteGif(dir.File("whole.gif").c_str()), 1);
    const Case cases[] = {
        {"top-down.bmp", TopDownBmp(120, 90, 3)},
        {"picture.gif", ReadAllBytes(dir.File("whole.gif"))},
        {"picture.webp", Encode(Pattern(120, 90, 5), "webp")},
        {"alpha.png", Encode(Pattern(120, 90, 9, true), "png")},
    };
    const std::string out = dir.File("out.bmp");
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        WriteAllBytes(path, c.whole);
        std::filesystem::remove(out);
        // The whole file has to convert first, which shows that the later refusals come from the
        // cut and not from the format.
        ASSERT_EQ(ConvertImage(out.c_str(), FMT_BMP_ASIS, path.c_str()), 1) << c.name;
        // Both cuts keep the start of the file. The BMP of 32454 bytes is cut to 24340, which
        // leaves its headers and 67 full rows of 90, so its size is known but its pixels are not
        // all there.
        for (const size_t keep : {c.whole.size() * 3 / 4, c.whole.size() / 2}) {
            // First a different picture of the same size, so memory it leaves behind would show.
            const std::string other = dir.File("other.bmp");
            WriteAllBytes(other, TopDownBmp(120, 90, 200));
            ASSERT_EQ(ConvertImage(dir.File("other-out.bmp").c_str(), FMT_BMP_ASIS, other.c_str()), 1);
            WriteAllBytes(path, Cut(c.whole, keep));
            // The previous conversion of the whole picture left a file here, and the check below
            // needs the name to be free.
            std::filesystem::remove(out);
            // The reason is noted outside the conversion's result, so an earlier one is dropped to
            // make sure that the text found below belongs to this cut.
            ClearFailure();
            EXPECT_EQ(ConvertImage(out.c_str(), FMT_BMP_ASIS, path.c_str()), 0) << c.name << " cut to " << keep;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
            EXPECT_FALSE(NotedFailure().why.empty()) << c.name;
        }
    }
}

TEST(PictureService, FormatsWithoutASignatureReadByTheirExtension)
{
    TempDir dir;
    // An uncompressed 24-bit TGA 2.0, 3 x 2, rows bottom-up, blue-green-red. Nothing at its
    // start names the format; only the footer does, which content detection does not look at.
    std::vector<uint8_t> tga(18, 0);
    // The header fields are type 2 (uncompressed true colour), width 3, height 2 and 24 bits a
    // pixel, low bytes first. The descriptor in byte 17 stays 0, which puts the origin at the
    // bottom left.
    tga[2] = 2;
    tga[12] = 3;
    tga[14] = 2;
    tga[16] = 24;
    const uint8_t pixels[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    tga.insert(tga.end(), std::begin(pixels), std::end(pixels));
    tga.resize(tga.size() + 8, 0);  // no extension area, no developer directory
    const char footer[] = "TRUEVISION-XFILE.";
    // sizeof counts the closing zero, which is part of the signature: 8 bytes of offsets and 18 of
    // text make the 26-byte footer.
    tga.insert(tga.end(), footer, footer + sizeof footer);
    const std::string path = dir.File("picture.tga");
    WriteAllBytes(path, tga);
    const std::string out = dir.File("tga.bmp");
    ASSERT_EQ(ConvertImage(out.c_str(), FMT_BMP_ASIS, path.c_str()), 1);
    CDib dib;
    ASSERT_EQ(dib.ReadBmp(out.c_str()), 1);
    ASSERT_EQ(dib.GetWidth(), 3);
    EXPECT_EQ(DibPixelRgb(dib, 0, 1), (Rgb8{30, 20, 10}));  // the first stored row is the bottom one
    // The last stored triple, 7, 8, 9 in blue-green-red order, is the right end of the top row.
    EXPECT_EQ(DibPixelRgb(dib, 2, 0), (Rgb8{9, 8, 7}));
    // The same bytes under another name are no picture.
    const std::string other = dir.File("picture.dat");
    WriteAllBytes(other, tga);
    ClearFailure();
    EXPECT_EQ(ConvertImage(out.c_str(), FMT_BMP_ASIS, other.c_str()), 0);
    EXPECT_FALSE(NotedFailure().why.empty());
}

TEST(PictureService, DecodersStayOffTheTerminal)
{
    TempDir dir;
    const auto alpha = Encode(Pattern(200, 100, 1, true), "png");
    const auto tiff = Encode(Pattern(200, 100, 2), "tiff");
    WriteAllBytes(dir.File("cut.png"), Cut(alpha, alpha.size() / 2));
    WriteAllBytes(dir.File("cut.tiff"), Cut(tiff, tiff.size() / 3));
    std::string reasons;
    // Both conversions run inside the capture, while their reasons are gathered in a string
    // outside it, so the silence and the explanations can be checked separately.
    const std::string said = StandardError([&] {
        for (const char* name : {"cut.png", "cut.tiff"}) {
            ClearFailure();
            EXPECT_EQ(ConvertImage(dir.File("o.bmp").c_str(), FMT_BMP_ASIS, dir.File(name).c_str()), 0) << name;
            reasons += NotedFailure().why + ";";
        }
    });
    EXPECT_EQ(said, "");
    // The reasons are joined, so it is enough that one of the two files is reported this way.
    EXPECT_NE(reasons.find("ends early"), std::string::npos) << reasons;
}
