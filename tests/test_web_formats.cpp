// The web's output formats read back by their own libraries, JPEG's finest mode, and pictures
// that are never enlarged.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/avif.h"
#include "codecs/thread_budget.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "io/file.h"
#include "cli_run.h"
#include "jpeg_fixture.h"
#include "test_util.h"

namespace {

// A picture as top-down rows of red, green, blue.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

Rgb FromDib(const CDib& dib)
{
    Rgb rgb{dib.GetWidth(), dib.GetHeight(), {}};
    for (int y = 0; y < rgb.height; ++y) {
        const uint8_t* row = dib.GetRowPtr(y);
        for (int x = 0; x < rgb.width; ++x)
            rgb.bytes.insert(rgb.bytes.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return rgb;
}

Rgb DecodeWebp(const std::string& path)
{
    const std::vector<uint8_t> file = ReadAllBytes(path);
    Rgb rgb;
    uint8_t* decoded = WebPDecodeRGB(file.data(), file.size(), &rgb.width, &rgb.height);
    if (decoded)
        rgb.bytes.assign(decoded, decoded + static_cast<size_t>(rgb.width) * rgb.height * 3);
    WebPFree(decoded);
    return rgb;
}

// The primary image through libheif.
Rgb DecodeAvif(const std::string& path)
{
    Rgb rgb;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return rgb;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> owner(handle, heif_image_handle_release);
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return rgb;
    rgb.width = heif_image_get_width(image, heif_channel_interleaved);
    rgb.height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height; ++y)
        rgb.bytes.insert(rgb.bytes.end(), plane + static_cast<ptrdiff_t>(y) * stride,
                         plane + static_cast<ptrdiff_t>(y) * stride + rgb.width * 3);
    heif_image_release(image);
    return rgb;
}

// The chroma an AVIF file's AV1 stream stores, from its av1C box: "444", "422" or "420".
std::string StoredChroma(const std::string& path)
{
    const auto bytes = ReadAllBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t box = text.find("av1C");
    if (box == std::string::npos || box + 7 >= text.size())
        return "";
    const uint8_t flags = static_cast<uint8_t>(text[box + 6]);
    const bool across = flags >> 3 & 1, down = flags >> 2 & 1;
    return across ? (down ? "420" : "422") : "444";
}

double Psnr(const Rgb& a, const Rgb& b)
{
    if (a.bytes.size() != b.bytes.size() || a.bytes.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        const double d = double(a.bytes[i]) - double(b.bytes[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.bytes.size() / sum);
}

// A small photograph (157 x 151) as a plain 24-bit BMP in dir.
std::string Photo(const TempDir& dir, CDib& pixels)
{
    const std::string path = dir.File("photo.bmp");
    const std::string corpus = (CorpusDir("libtiff") / "rgb-3c-8b.tiff").string();
    if (!ConvertImage(path.c_str(), FMT_BMP_FULLCOLOR, corpus.c_str()) || !pixels.ReadBmp(path.c_str()))
        return {};
    return path;
}

}  // namespace

// Every colour mode writes the 24-bit picture: lossless WebP exactly, lossy WebP and AVIF above
// a floor a little under what they give this photo at quality 80 (30.3 and 30.8 dB; the WebP
// file is byte for byte cwebp -q 80's).
TEST(WebFormats, EveryColourModeDecodesToThePicture)
{
    TempDir dir;
    CDib source;
    const std::string photo = Photo(dir, source);
    ASSERT_FALSE(photo.empty());
    const Rgb expected = FromDib(source);
    struct Case {
        int format;
        bool lossless;
        double floor;  // dB; 99 is exact
    } cases[] = {{OutputFormatIndex("webp"), false, 29}, {OutputFormatIndex("webp"), true, 99},
                 {OutputFormatIndex("avif"), false, 29.5}};
    for (const Case& c : cases)
        for (int colour = kColorAsIs; colour <= kColorBilevel; ++colour) {
            const bool webp = c.format == OutputFormatIndex("webp");
            const std::string out = dir.File("o" + std::to_string(c.format) + std::to_string(c.lossless) +
                                             std::to_string(colour) + (webp ? ".webp" : ".avif"));
            const uint32_t code = BuildFormatCode(c.format, colour, 0, 80);
            ASSERT_EQ(ConvertImage(out.c_str(), code, photo.c_str(), {.formatValues = {{"WEBPLOSSLESS", c.lossless}}}),
                      1)
                << out;
            const Rgb got = webp ? DecodeWebp(out) : DecodeAvif(out);
            ASSERT_EQ(got.width, expected.width) << out;
            ASSERT_EQ(got.height, expected.height) << out;
            const double psnr = Psnr(got, expected);
            EXPECT_GE(psnr, c.floor) << out;
        }
}

namespace {

struct JpegHeader {
    bool read = false;
    int lumaH = 0, lumaV = 0;
};

JpegHeader ReadJpegHeader(const std::string& path)
{
    JpegHeader h;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return h;
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        h.read = true;
        h.lumaH = info.comp_info[0].h_samp_factor;
        h.lumaV = info.comp_info[0].v_samp_factor;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return h;
}

Rgb ReadThrough(const std::string& path, const TempDir& dir)
{
    const std::string bmp = dir.File("readback.bmp");
    std::remove(bmp.c_str());
    CDib dib;
    if (!ConvertImage(bmp.c_str(), FMT_BMP_FULLCOLOR, path.c_str()) || !dib.ReadBmp(bmp.c_str()))
        return {};
    return FromDib(dib);
}

}  // namespace

// The high-quality mode's JPEG: whole chroma from quality 90 up and optimised tables; the default
// mode keeps its 4:2:0 files at any quality.
TEST(WebFormats, JpegOfTheHighQualityMode)
{
    TempDir dir;
    CDib source;
    const std::string photo = Photo(dir, source);
    ASSERT_FALSE(photo.empty());
    struct Case {
        bool hq;
        int quality;
        int lumaFactor;  // 1: 4:4:4, 2: 4:2:0
    } cases[] = {{true, 90, 1}, {true, 100, 1}, {true, 89, 2}, {false, 95, 2}, {false, 89, 2}};
    for (const Case& c : cases) {
        const std::string out = dir.File("q" + std::to_string(c.quality) + (c.hq ? "hq" : "") + ".jpg");
        ASSERT_EQ(ConvertImage(out.c_str(), FMT_JPEG | uint32_t(c.quality), photo.c_str(), {.highQuality = c.hq}), 1);
        const JpegHeader h = ReadJpegHeader(out);
        ASSERT_TRUE(h.read) << out;
        EXPECT_EQ(h.lumaH, c.lumaFactor) << out;
        EXPECT_EQ(h.lumaV, c.lumaFactor) << out;
    }
    // Optimised tables: the same pixels in fewer bytes.
    const std::string plain = dir.File("q89.jpg"), finest = dir.File("q89hq.jpg");
    EXPECT_LT(ReadAllBytes(finest).size(), ReadAllBytes(plain).size());
    EXPECT_EQ(ReadThrough(finest, dir).bytes, ReadThrough(plain, dir).bytes);
}

// Never enlarging: a picture that fits the box keeps its size in every resize mode (on the
// margin colour when there are margins); one that does not fit is resized as before.
TEST(WebFormats, ShrinkOnlyKeepsSmallPicturesTheirSize)
{
    TempDir dir;
    CDib source;
    const std::string photo = Photo(dir, source);  // 157 x 151
    ASSERT_FALSE(photo.empty());
    const uint32_t red = 0x0000FF;  // the resize word's colour is 0x00BBGGRR
    struct Case {
        uint32_t word;
        int width, height;
        bool shrinkOnly;
        int expectedWidth, expectedHeight;
        bool placed;  // the picture sits unscaled in the middle of a red canvas
    } cases[] = {
        {RESIZE_STRETCH, 200, 200, true, 157, 151, false},
        {0, 200, 200, true, 157, 151, false},
        {RESIZE_MARGINS | red, 200, 200, true, 200, 200, true},
        {RESIZE_MARGINS | red, 157, 151, true, 157, 151, true},
        {RESIZE_STRETCH, 200, 200, false, 200, 200, false},
        {0, 100, 100, true, 100, 96, false},
        {RESIZE_STRETCH, 200, 100, true, 200, 100, false},
    };
    for (const bool hq : {false, true})
        for (const Case& c : cases) {
            const std::string out = dir.File("s.bmp");
            std::remove(out.c_str());
            const std::string what = std::to_string(c.word) + " " + std::to_string(c.width) + "x" +
                std::to_string(c.height) + (c.shrinkOnly ? " shrink-only" : "") + (hq ? " hq" : "");
            ASSERT_EQ(ConvertImageResized(out.c_str(), FMT_BMP_FULLCOLOR, c.word, c.width, c.height, photo.c_str(),
                                          {.highQuality = hq, .shrinkOnly = c.shrinkOnly}),
                      1)
                << what;
            CDib o;
            ASSERT_TRUE(o.ReadBmp(out.c_str())) << what;
            EXPECT_EQ(o.GetWidth(), c.expectedWidth) << what;
            EXPECT_EQ(o.GetHeight(), c.expectedHeight) << what;
            const bool ownSize = c.expectedWidth == 157 && c.expectedHeight == 151;
            if (!c.placed && !ownSize)
                continue;
            const int x0 = (o.GetWidth() - 157) / 2, y0 = (o.GetHeight() - 151) / 2;
            bool same = true;
            for (int y = 0; y < 151 && same; ++y)
                same = std::memcmp(o.GetRowPtr(y0 + y) + 3 * x0, source.GetRowPtr(y), 157 * 3) == 0;
            EXPECT_TRUE(same) << what;
            if (c.placed && o.GetWidth() > 157) {
                const uint8_t* corner = o.GetRowPtr(0);
                EXPECT_EQ((std::vector<uint8_t>{corner[0], corner[1], corner[2]}), (std::vector<uint8_t>{0, 0, 255}))
                    << what;
            }
        }
}

// A camera's JPEG (quality 92, chroma halved) converted with no settings: WebP and AVIF at their
// own default qualities come out smaller than it; JPEG keeps its quality of 100.
TEST(WebFormats, DefaultsAreSmallerThanTheCameraJpeg)
{
    TempDir dir;
    const auto photo = ReadAllBytes(TEST_DATA_DIR "/jpeg/texture-320x240.jpg");
    WriteAllBytes(dir.File("photo.jpg"), photo);
    const struct {
        const char* format;
        const char* line;
        const char* output;
    } cases[] = {
        {"webp", "WEBP形式(ｸｵﾘﾃｨ80)", "photo.webp"},
        {"avif", "AVIF形式(ｸｵﾘﾃｨ65)", "photo.avif"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out -f ") + c.format + " photo.jpg");
        ASSERT_EQ(r.status, 0) << c.format << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        const auto written = ReadAllBytes(dir.File(std::string("out/") + c.output));
        EXPECT_GT(written.size(), 0u) << c.format;
        EXPECT_LT(written.size(), photo.size()) << c.format;
    }
    EXPECT_NE(RunCliIn(dir.Path(), "-o out -f jpg photo.jpg").out.find("JPG形式(ｸｵﾘﾃｨ100)"), std::string::npos);
}

// Below quality 90, an AVIF keeps the colour detail its JPEG source kept (4:4:4, 4:2:2) and
// quarters it otherwise (4:2:0, and every source that is not a JPEG).
TEST(WebFormats, AvifKeepsTheChromaOfItsJpeg)
{
    TempDir dir;
    CDib pixels;
    const std::string bmp = Photo(dir, pixels);
    ASSERT_FALSE(bmp.empty());
    const struct {
        const char* name;
        int across, down;
        const char* expected;
    } cases[] = {
        {"whole.jpg", 1, 1, "444"},
        {"halved.jpg", 2, 1, "422"},
        {"quartered.jpg", 2, 2, "420"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteJpegFixture(dir.File(c.name), pixels, {.chromaAcross = c.across, .chromaDown = c.down}));
        const std::string out = dir.File(std::string(c.name) + ".avif");
        ASSERT_EQ(ConvertImage(out.c_str(), FMT_AVIF | 65, dir.File(c.name).c_str()), 1) << c.name;
        EXPECT_EQ(StoredChroma(out), c.expected) << c.name;
    }
    const std::string out = dir.File("bmp.avif");
    ASSERT_EQ(ConvertImage(out.c_str(), FMT_AVIF | 65, bmp.c_str()), 1);
    EXPECT_EQ(StoredChroma(out), "420");
    ASSERT_EQ(ConvertImage(out.c_str(), FMT_AVIF | 90, bmp.c_str()), 1);
    EXPECT_EQ(StoredChroma(out), "444");
}

// An AVIF's bytes follow from the picture and the options alone, never from how many threads the
// encoder was given (a run's -j and the machine's cores decide that): one picture with and without
// transparency, its colour whole and quartered, written with one to many threads.
TEST(WebFormats, AvifBytesDoNotFollowTheThreads)
{
    TempDir dir;
    CDib pixels;
    const std::string bmp = Photo(dir, pixels);
    ASSERT_FALSE(bmp.empty());
    CDib alpha;
    ASSERT_TRUE(alpha.Create(pixels.GetWidth(), pixels.GetHeight(), 8, 0, nullptr));
    for (int y = 0; y < alpha.GetHeight(); ++y)
        std::memset(alpha.GetRowPtr(y), (y * 7) & 0xFF, static_cast<size_t>(alpha.GetWidth()));
    for (const int quality : {65, 95})
        for (const CDib* mask : std::initializer_list<const CDib*>{nullptr, &alpha}) {
            std::vector<uint8_t> first;
            for (const int threads : {1, 2, 7}) {
                SetPictureThreads(threads);
                const std::string out = dir.File("t" + std::to_string(threads) + ".avif");
                {
                    CSafeFile file;
                    ASSERT_EQ(file.OpenCreate(out.c_str()), 1);
                    ASSERT_EQ(WriteAvifTo(pixels, file, quality, 6, nullptr, ChromaDetail::Quartered, mask), 1);
                }
                const std::vector<uint8_t> bytes = ReadAllBytes(out);
                if (first.empty())
                    first = bytes;
                EXPECT_EQ(bytes, first) << "quality " << quality << (mask ? " with alpha" : "") << ", " << threads
                                        << " threads";
            }
        }
    SetPictureThreads(1);
}

namespace {

// What a second reader (Pillow; AVIF through avifdec) finds in a file: its mode, its size, the
// alpha of its top-left pixel and how many pixels that show differ from source's.
std::string PillowSees(const std::string& path, const std::string& source)
{
    std::string file = path;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".avif") == 0) {
        file = path + ".png";
        if (std::system(("avifdec '" + path + "' '" + file + "' >/dev/null 2>&1").c_str()) != 0)
            return "avifdec failed";
    }
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1]); im.load(); src = Image.open(sys.argv[2]).convert('RGBA')\n"
        "a = im.convert('RGBA')\n"
        "same = a.size == src.size and im.mode == 'RGBA'\n"
        "diff = sum(1 for p, q in zip(a.getdata(), src.getdata()) if p != q and q[3] > 0) if same else -1\n"
        "print(im.mode, im.size[0], im.size[1], a.getpixel((0, 0))[3], diff)\n";
    return PythonOutput(script, {file, source});
}

}  // namespace

// A logo with transparency: WebP and AVIF keep it by default, PNG and TIFF when asked (exactly,
// where a pixel shows), and nothing keeps it when told to flatten, or where the colours are
// indexed. Resized finely, the margins are opaque and the picture keeps its shape.
TEST(Transparency, KeptWhereTheOutputCarriesIt)
{
    TempDir dir;
    const std::string logo = (CorpusDir("pngsuite") / "basn6a08.png").string();  // 32 x 32, alpha 0 to 255
    std::filesystem::copy_file(logo, dir.File("logo.png"));
    const struct {
        const char* args;
        const char* output;
        const char* seen;  // mode, size, top-left alpha, differing pixels (-1: not compared)
    } cases[] = {
        {"-f webp", "logo.webp", "RGBA 32 32 0 "},
        {"-f avif", "logo.avif", "RGBA 32 32 "},
        {"-f png", "logo.png", "RGB 32 32 255 -1"},
        {"-f tif", "logo.tif", "RGB 32 32 255 -1"},
        {"-f png --alpha keep", "logo.png", "RGBA 32 32 0 0"},
        {"-f tif --alpha keep", "logo.tif", "RGBA 32 32 0 0"},
        {"-f webp --alpha flatten", "logo.webp", "RGB 32 32 255 -1"},
        {"-f png -c indexed --alpha keep", "logo.png", "P 32 32 255 -1"},
        {"-f png --alpha keep --hq -s 64x48 -m aspect --margin=FF0000", "logo.png", "RGBA 64 48 255 -1"},
        {"-f png --alpha keep -s 64x64", "logo.png", "RGBA 64 64 0 -1"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.File("out"));
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out ") + c.args + " logo.png");
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        const std::string seen = PillowSees(dir.File(std::string("out/") + c.output), logo);
        EXPECT_EQ(seen.rfind(c.seen, 0), 0u) << c.args << ": " << seen;
    }
}

namespace {

// The pixel at (x, y) of an output as a second reader sees it (AVIF through avifdec), "r g b a"
// of frame `frame`.
std::string PixelSeen(const std::string& path, int x, int y, int frame = 0)
{
    std::string file = path;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".avif") == 0) {
        file = path + ".png";
        if (std::system(("avifdec '" + path + "' '" + file + "' >/dev/null 2>&1").c_str()) != 0)
            return "avifdec failed";
    }
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jxl") == 0) {
        file = path + ".png";
        if (std::system(("djxl '" + path + "' '" + file + "' >/dev/null 2>&1").c_str()) != 0)
            return "djxl failed";
    }
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.seek(int(sys.argv[4]))\n"
                               "print(*im.convert('RGBA').getpixel((int(sys.argv[2]), int(sys.argv[3]))))";
    return PythonOutput(script, {file, std::to_string(x), std::to_string(y), std::to_string(frame)});
}

// Whether the pixel seen is the one expected; a clear pixel's colour is nobody's.
bool Near(const std::string& seen, std::vector<int> expected, int tolerance)
{
    std::istringstream in(seen);
    std::vector<int> v(4, -1);
    for (int& c : v)
        in >> c;
    for (size_t k = expected[3] == 0 ? 3 : 0; k < 4; ++k)
        if (v[k] < 0 || std::abs(v[k] - expected[k]) > tolerance)
            return false;
    return true;
}

}  // namespace

// Every reader hands its transparency on, and the outputs that keep it keep it: a GIF still (and
// the first frame of a GIF animation), BMPs with an alpha mask (a V5 header's, 4-4-4-4 bit fields),
// and an animation resized to WebP whose first frame leaves part of the canvas clear.
TEST(Transparency, EveryReaderHandsItOn)
{
    TempDir dir;
    const std::string made = CommandOutput(
        "cd '" + dir.Path().string() + "' && /usr/bin/python3 -c \"from PIL import Image\n"
        "im = Image.new('RGBA', (8, 6), (255, 0, 0, 255))\n"
        "for x in range(4):\n    for y in range(6): im.putpixel((x, y), (0, 0, 0, 0))\n"
        "im.save('still.gif')\n"
        "a = Image.new('RGBA', (8, 6), (0, 0, 0, 0)); a.paste((255, 0, 0, 255), (0, 0, 4, 3))\n"
        "b = Image.new('RGBA', (8, 6), (0, 0, 0, 0)); b.paste((0, 255, 0, 255), (4, 3, 8, 6))\n"
        "a.save('moving.gif', save_all=True, append_images=[b], duration=100, disposal=1)\" 2>&1");
    ASSERT_TRUE(std::filesystem::exists(dir.File("moving.gif"))) << made;
    const bool bmpSuite = std::filesystem::exists(CorpusDir("bmpsuite") / "q" / "rgba32-1.bmp");
    if (bmpSuite)
        for (const char* name : {"rgba32-1.bmp", "rgba16-4444.bmp"})
            std::filesystem::copy_file(CorpusDir("bmpsuite") / "q" / name, dir.File(name));
    const struct {
        const char* source;
        const char* args;
        const char* output;
        int x, y, frame;
        std::vector<int> rgba;
        int tolerance;
    } cases[] = {
        {"still.gif", "-f png --alpha keep", "still.png", 1, 1, 0, {0, 0, 0, 0}, 0},
        {"still.gif", "-f png --alpha keep", "still.png", 6, 1, 0, {255, 0, 0, 255}, 0},
        {"still.gif", "-f webp", "still.webp", 1, 1, 0, {0, 0, 0, 0}, 0},
        {"still.gif", "-f avif", "still.avif", 1, 1, 0, {0, 0, 0, 0}, 0},
        {"still.gif", "-f jxl", "still.jxl", 1, 1, 0, {0, 0, 0, 0}, 0},
        {"moving.gif", "-f png --alpha keep", "moving.png", 7, 5, 0, {0, 0, 0, 0}, 0},
        {"moving.gif", "-f webp -s 16x12 -m stretch --no-shrink-only", "moving.webp", 15, 11, 0, {0, 0, 0, 0}, 0},
        {"moving.gif", "-f webp -s 16x12 -m stretch --no-shrink-only", "moving.webp", 15, 11, 1, {0, 255, 0, 255}, 12},
        {"rgba32-1.bmp", "-f png --alpha keep", "rgba32-1.png", 0, 0, 0, {255, 0, 0, 255}, 0},
        {"rgba32-1.bmp", "-f webp --lossless", "rgba32-1.webp", 63, 32, 0, {0, 0, 0, 0}, 0},
        {"rgba16-4444.bmp", "-f png --alpha keep", "rgba16-4444.png", 63, 32, 0, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        if (!bmpSuite && std::string(c.source).find(".bmp") != std::string::npos) {
            ADD_FAILURE() << "BMP suite missing in " << CorpusDir("bmpsuite");
            continue;
        }
        std::filesystem::remove_all(dir.File("out"));
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out ") + c.args + " " + c.source);
        ASSERT_EQ(r.status, 0) << c.source << " " << c.args << r.err;
        const std::string seen = PixelSeen(dir.File(std::string("out/") + c.output), c.x, c.y, c.frame);
        EXPECT_TRUE(Near(seen, c.rgba, c.tolerance)) << c.source << " " << c.args << " at " << c.x << "," << c.y
                                                     << " frame " << c.frame << ": " << seen;
    }
}

namespace {

heif_error AppendToString(heif_context*, const void* data, size_t size, void* user)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIF collection of AVIF pictures that stand on their own: one a width, each in one grey.
std::string AvifCollection(const std::vector<int>& widths)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &encoder).code != heif_error_Ok)
        return {};
    heif_encoder_set_lossy_quality(encoder, 90);
    for (size_t k = 0; k < widths.size(); ++k) {
        heif_image* image = nullptr;
        heif_image_create(widths[k], 16, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, widths[k], 16, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 16; ++y)
            std::memset(plane + y * stride, static_cast<int>(60 * (k + 1)), static_cast<size_t>(3 * widths[k]));
        heif_image_handle* made = nullptr;
        heif_context_encode_image(context.get(), image, encoder, nullptr, &made);
        heif_image_handle_release(made);
        heif_image_release(image);
    }
    heif_encoder_release(encoder);
    std::string out;
    heif_writer writer{1, AppendToString};
    return heif_context_write(context.get(), &writer, &out).code == heif_error_Ok ? out : std::string();
}

}  // namespace

// A HEIF collection (several pictures that stand on their own, as some cameras' bursts) follows
// the page rule: every picture into a TIFF output, the first with a warning elsewhere, each into
// its own file with --pages all.
TEST(WebFormats, HeifCollectionsFollowThePageRule)
{
    TempDir dir;
    const std::string heif = AvifCollection({20, 24, 28});
    ASSERT_FALSE(heif.empty());
    WriteAllBytes(dir.File("burst.avif"), std::vector<uint8_t>(heif.begin(), heif.end()));
    CliResult r = RunCliIn(dir.Path(), "-f tif -o out burst.avif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("burst.avif -> burst.tif (3ﾍﾟｰｼﾞ)\n"), std::string::npos) << r.out;
    r = RunCliIn(dir.Path(), "-f png -o png burst.avif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("only the first of 3 pages was converted"), std::string::npos) << r.err;
    r = RunCliIn(dir.Path(), "--pages all -f png -o each burst.avif");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, width] : {std::pair{"burst-1.png", 20}, {"burst-2.png", 24}, {"burst-3.png", 28}}) {
        CDib back;
        ASSERT_TRUE(back.LoadFile(dir.File(std::string("each/") + name).c_str())) << name << r.out;
        EXPECT_EQ(back.GetWidth(), width) << name;
    }
}
