// The edits of every picture: crop, turn, mirror and sharpening, through the command line as a
// user gives them, checked pixel by pixel against rectangles and turns worked out by hand, and
// the unsharp mask against Pillow's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "cli_run.h"
#include "codecs/exif.h"
#include "engine/edits.h"
#include "engine/text_stamp.h"
#include "image/dib.h"
#include "image/edit.h"
#include "test_util.h"

namespace {

// A picture whose every pixel says where it is: red x * 30, green y * 40.
void WriteWhereAmI(const std::string& path, int w, int h)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(w, h, 24, 0, nullptr));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            p[0] = 200;
            p[1] = static_cast<uint8_t>(y * 40);
            p[2] = static_cast<uint8_t>(x * 30);
        }
    ASSERT_TRUE(dib.WriteBmp(path.c_str()));
}

struct Where {
    int x, y;
};

}  // namespace

TEST(Edits, CropWordsAreReadOrRefused)
{
    using K = CCropSpec::Kind;
    const struct {
        const char* text;
        bool ok;
        K kind = K::None;
        double v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    } cases[] = {
        {"", true, K::None, 0, 0, 0, 0},
        {"16:9", true, K::Aspect, 16, 9, 0, 0},
        {"1.91:1", true, K::Aspect, 1.91, 1, 0, 0},
        {"640x480+10+20", true, K::Pixels, 640, 480, 10, 20},
        {"640X480", true, K::Pixels, 640, 480, -1, -1},
        {"10%", true, K::Percent, 10, 0, 0, 0},
        {"12.5%", true, K::Percent, 12.5, 0, 0, 0},
        {"1,2,3,4", true, K::Margins, 1, 2, 3, 4},
        {"0:9", false}, {"16:", false}, {"-1:2", false}, {"50%", false}, {"x%", false},
        {"1,2,3", false}, {"1,2,3,4,5", false}, {"1.5,2,3,4", false}, {"0x10", false},
        {"640x480+10", false}, {"640x480+-1+2", false}, {"garbage", false}, {"1:2:3", false},
    };
    for (const auto& c : cases) {
        CCropSpec crop;
        const CReason why = ParseCrop(c.text, crop);
        EXPECT_EQ(!why.Known(), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(crop.kind, c.kind) << c.text;
        EXPECT_EQ(crop.v[0], c.v0) << c.text;
        EXPECT_EQ(crop.v[1], c.v1) << c.text;
        EXPECT_EQ(crop.v[2], c.v2) << c.text;
        EXPECT_EQ(crop.v[3], c.v3) << c.text;
    }
    CSharpen sharpen;
    EXPECT_FALSE(ParseSharpen("1.5", sharpen).Known());
    EXPECT_EQ(sharpen.amount, 1.5);
    EXPECT_EQ(sharpen.sigma, 0.75);  // the rest as --sharpen alone has them
    EXPECT_EQ(sharpen.threshold, 0.008);
    for (const char* bad : {"0", "1,0", "1,1,2", "1,1,1,1", "a", "-1"})
        EXPECT_TRUE(ParseSharpen(bad, sharpen).Known()) << bad;
}

// The rectangle each crop keeps of a 4000 x 3000 picture, worked out by hand, with the gravity
// rules of the common tools ((W - w) / 2 rounded down in the middle).
TEST(Edits, CropRectangles)
{
    const struct {
        const char* crop;
        int gravity;
        bool fits;
        CRectangle kept;
    } cases[] = {
        {"16:9", kGravityCenter, true, {0, 375, 4000, 2250}},
        {"16:9", kGravityNorth, true, {0, 0, 4000, 2250}},
        {"16:9", kGravitySouthEast, true, {0, 750, 4000, 2250}},
        {"1:1", kGravityCenter, true, {500, 0, 3000, 3000}},
        {"1:1", kGravityWest, true, {0, 0, 3000, 3000}},
        {"1:1", kGravityEast, true, {1000, 0, 3000, 3000}},
        {"1:1", kGravityNorthEast, true, {1000, 0, 3000, 3000}},
        {"3:1", kGravitySouth, true, {0, 1667, 4000, 1333}},
        {"4:3", kGravityCenter, true, {0, 0, 4000, 3000}},
        {"1000x1000", kGravityCenter, true, {1500, 1000, 1000, 1000}},
        {"1001x1001", kGravitySouthWest, true, {0, 1999, 1001, 1001}},
        {"1000x500+3000+2500", kGravityCenter, true, {3000, 2500, 1000, 500}},
        {"1000x500+3001+2500", kGravityCenter, false, {0, 0, 4000, 3000}},
        {"5000x100", kGravityCenter, false, {0, 0, 4000, 3000}},
        {"10%", kGravityEast, true, {400, 300, 3200, 2400}},
        {"10,20,30,40", kGravityCenter, true, {40, 10, 3940, 2960}},
        {"0,2000,0,2000", kGravityCenter, false, {0, 0, 4000, 3000}},
    };
    for (const auto& c : cases) {
        CCropSpec crop;
        ASSERT_FALSE(ParseCrop(c.crop, crop).Known()) << c.crop;
        CRectangle kept;
        EXPECT_EQ(CropRectangle(crop, c.gravity, 4000, 3000, kept), c.fits) << c.crop;
        EXPECT_EQ(kept.x, c.kept.x) << c.crop;
        EXPECT_EQ(kept.y, c.kept.y) << c.crop;
        EXPECT_EQ(kept.w, c.kept.w) << c.crop;
        EXPECT_EQ(kept.h, c.kept.h) << c.crop;
    }
}

// Crops, turns and mirrors, alone and together, move every pixel where it belongs (a crop that
// does not fit: APixelCropLargerThanEverySourceIsRefusedBeforeTheRun).
TEST(Edits, EveryPixelGoesWhereTheEditsSay)
{
    TempDir dir;
    constexpr int W = 7, H = 5;
    WriteWhereAmI(dir.File("p.bmp"), W, H);
    const struct {
        const char* flags;
        int w, h;
        std::function<Where(int, int)> from;  // the source pixel of output pixel x, y
        bool warns = false;
    } cases[] = {
        {"--crop 3x2+1+2", 3, 2, [](int x, int y) { return Where{x + 1, y + 2}; }},
        {"--crop 2:1", 7, 4, [](int x, int y) { return Where{x, y}; }},  // 3.5 rows round to 4
        {"--crop 2:1 --gravity south", 7, 4, [](int x, int y) { return Where{x, y + 1}; }},
        {"--crop 1:1 --gravity east", 5, 5, [](int x, int y) { return Where{x + 2, y}; }},
        {"--crop 20%", 5, 3, [](int x, int y) { return Where{x + 1, y + 1}; }},
        {"--crop 1,2,0,1", 4, 4, [](int x, int y) { return Where{x + 1, y + 1}; }},
        {"--rotate 90", H, W, [](int x, int y) { return Where{y, H - 1 - x}; }},
        {"--rotate 180", W, H, [](int x, int y) { return Where{W - 1 - x, H - 1 - y}; }},
        {"--rotate 270", H, W, [](int x, int y) { return Where{W - 1 - y, x}; }},
        {"--flip horizontal", W, H, [](int x, int y) { return Where{W - 1 - x, y}; }},
        {"--flip vertical", W, H, [](int x, int y) { return Where{x, H - 1 - y}; }},
        // Turned, then mirrored: the main diagonal.
        {"--rotate 90 --flip horizontal", H, W, [](int x, int y) { return Where{y, x}; }},
        // Cropped, then turned.
        {"--crop 3x2+1+2 --rotate 90", 2, 3, [](int x, int y) { return Where{y + 1, 1 - x + 2}; }},
        // Cropped and turned, then resized back to the same size: nothing else moves.
        {"--crop 3x2+1+2 --rotate 270 -s 2x3 --mode stretch", 2, 3, [](int x, int y) { return Where{2 - y + 1, x + 2}; }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f bmp -o out ") + c.flags + " p.bmp");
        ASSERT_EQ(r.status, 0) << c.flags << r.err;
        EXPECT_EQ(r.err.find("the crop does not fit") != std::string::npos, c.warns) << c.flags << r.err;
        CDib out;
        ASSERT_TRUE(out.ReadBmp((dir.Path() / "out" / "p.bmp").c_str())) << c.flags;
        ASSERT_EQ(out.GetWidth(), c.w) << c.flags;
        ASSERT_EQ(out.GetHeight(), c.h) << c.flags;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint8_t* p = out.GetRowPtr(y) + 3 * x;
                const Where s = c.from(x, y);
                EXPECT_EQ(p[2], s.x * 30) << c.flags << " at " << x << "," << y;
                EXPECT_EQ(p[1], s.y * 40) << c.flags << " at " << x << "," << y;
            }
    }
    // Words that are no edit are refused before anything is written; a settings file's fail
    // each file with the same reason.
    for (const char* bad : {"--crop 1:0", "--sharpen=0", "--rotate 45", "--flip diagonal", "--gravity up"}) {
        const CliResult r = RunCliIn(dir.Path(), std::string("-f bmp -o refused ") + bad + " p.bmp");
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "refused")) << bad;
    }
    std::ofstream(dir.File("Orrisvanthel.ini")) << "[EDITTAB]\nCROP=wide\n";
    const CliResult fromFile = RunCliIn(dir.Path(), "-f bmp -o file p.bmp");
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_NE(fromFile.err.find("invalid crop 'wide'"), std::string::npos) << fromFile.err;
}

// The unsharp mask is Pillow's at the same settings, to within rounding of the blur: a photo-like
// picture sharpened by both.
TEST(Edits, SharpeningMatchesAnIndependentUnsharpMask)
{
    TempDir dir;
    CDib dib;
    ASSERT_TRUE(dib.Create(96, 64, 24, 0, nullptr));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            const double blob = std::sin(x * 0.21) * std::cos(y * 0.17);
            p[0] = static_cast<uint8_t>(128 + 90 * blob);
            p[1] = static_cast<uint8_t>((x * 7 + y * 3) % 200 + ((x / 8 + y / 8) % 2) * 50);
            p[2] = static_cast<uint8_t>(x * 2 + y);
        }
    ASSERT_TRUE(dib.WriteBmp(dir.File("p.bmp").c_str()));
    const CliResult r = RunCliIn(dir.Path(), "-f png -o out --sharpen=1.5,1.2,0 p.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string psnr = PythonOutput(
        "import sys, math\n"
        "from PIL import Image, ImageFilter\n"
        "src = Image.open(sys.argv[1]).convert('RGB')\n"
        "ref = src.filter(ImageFilter.UnsharpMask(radius=1.2, percent=150, threshold=0))\n"
        "ours = Image.open(sys.argv[2]).convert('RGB')\n"
        "a, b = ref.tobytes(), ours.tobytes()\n"
        "mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)\n"
        "plain = sum((x - y) ** 2 for x, y in zip(src.tobytes(), b)) / len(a)\n"
        "print(10 * math.log10(255 * 255 / max(mse, 1e-9)), 10 * math.log10(255 * 255 / max(plain, 1e-9)))\n",
        {dir.File("p.bmp"), dir.File("out/p.png")});
    double close = 0, unsharpened = 0;
    ASSERT_EQ(std::sscanf(psnr.c_str(), "%lf %lf", &close, &unsharpened), 2) << psnr;
    // Measured: 47 dB to Pillow's; the picture itself is 27 dB from the sharpened one.
    EXPECT_GT(close, 40) << psnr;
    EXPECT_LT(unsharpened, 32) << psnr;
}

// A flat picture stays flat, a threshold above every difference changes nothing, and an edge
// gains contrast on both sides.
TEST(Edits, UnsharpMaskOnEdges)
{
    CDib dib;
    ASSERT_TRUE(dib.Create(20, 4, 24, 0, nullptr));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x)
            std::memset(dib.GetRowPtr(y) + 3 * x, x < 10 ? 100 : 160, 3);
    ASSERT_TRUE(SharpenDib(dib, {1, 1, 0.5}));  // twice 60 is below half of 255
    EXPECT_EQ(dib.GetRowPtr(2)[3 * 9], 100);
    EXPECT_EQ(dib.GetRowPtr(2)[3 * 10], 160);
    ASSERT_TRUE(SharpenDib(dib, {1, 1, 0}));
    EXPECT_LT(dib.GetRowPtr(2)[3 * 9], 100);
    EXPECT_GT(dib.GetRowPtr(2)[3 * 10], 160);
    EXPECT_EQ(dib.GetRowPtr(2)[0], 100);  // far from the edge
    EXPECT_EQ(dib.GetRowPtr(2)[3 * 19], 160);
    CDib grey;
    ASSERT_TRUE(grey.Create(4, 4, 8, 0, nullptr));
    EXPECT_FALSE(SharpenDib(grey, {1, 1, 0}));
}

// A watermark lands at its corner, at its share of the width, the offset in from the edges: where
// it is opaque or clear it is Pillow's alpha composite exactly, where it is half clear it is the
// mix in linear light (not Pillow's, which mixes the encoded values); made clearer by the opacity,
// moved by the gravity and the offset; a file that is no picture is refused before the run.
TEST(Edits, WatermarkAgainstPillowsComposite)
{
    TempDir dir;
    const std::string made = PythonOutput(
        "import sys\n"
        "from PIL import Image\n"
        "Image.new('RGB', (200, 100), (40, 80, 120)).save(sys.argv[1] + '/photo.png')\n"
        "m = Image.new('RGBA', (20, 10), (0, 0, 0, 0))\n"
        "m.paste((255, 0, 0, 255), (0, 0, 10, 10))\n"
        "m.paste((0, 0, 255, 128), (10, 5, 20, 10))\n"
        "m.save(sys.argv[1] + '/mark.png')\n"
        "print('made')\n",
        {dir.Path().string()});
    ASSERT_EQ(made, "made\n");
    const struct {
        const char* flags;
        int x0, y0;  // where the mark's top left lands
        double opacity;
    } cases[] = {
        {"--watermark-size 10", 176, 86, 1},  // 10 % of 200 is the mark's own 20; 2 % of 200 in
        {"--watermark-size 10 --watermark-gravity northwest --watermark-offset 0,0", 0, 0, 1},
        {"--watermark-size 10 --watermark-gravity north --watermark-offset 7,3", 90, 3, 1},
        {"--watermark-size 10 --watermark-opacity 50 --watermark-gravity west", 4, 45, 0.5},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f png -o out --watermark mark.png ") + c.flags + " photo.png");
        ASSERT_EQ(r.status, 0) << c.flags << r.err;
        const std::string check = PythonOutput(
            "import sys\n"
            "from PIL import Image\n"
            "x0, y0, k = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])\n"
            "base = Image.open(sys.argv[1] + '/photo.png').convert('RGBA')\n"
            "mark = Image.open(sys.argv[1] + '/mark.png')\n"
            "ref = base.copy(); ref.alpha_composite(mark, (x0, y0)); ref = ref.convert('RGB')\n"
            "ours = Image.open(sys.argv[2]).convert('RGB')\n"
            "lin = lambda v: v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4\n"
            "enc = lambda l: round(255 * (l * 12.92 if l <= 0.0031308 else 1.055 * l ** (1 / 2.4) - 0.055))\n"
            "worst = 0\n"
            "for y in range(100):\n"
            "    for x in range(200):\n"
            "        inside = 0 <= x - x0 < 20 and 0 <= y - y0 < 10\n"
            "        a = mark.getpixel((x - x0, y - y0))[3] / 255 * k if inside else 0\n"
            "        if 0 < a < 1:\n"
            "            w = mark.getpixel((x - x0, y - y0)); b = base.getpixel((x, y))\n"
            "            want = tuple(enc(lin(w[i] / 255) * a + lin(b[i] / 255) * (1 - a)) for i in range(3))\n"
            "        else:\n"
            "            want = ref.getpixel((x, y))\n"
            "        got = ours.getpixel((x, y))\n"
            "        worst = max(worst, max(abs(got[i] - want[i]) for i in range(3)))\n"
            "print(worst)\n",
            {dir.Path().string(), (dir.Path() / "out" / "photo.png").string(), std::to_string(c.x0),
             std::to_string(c.y0), std::to_string(c.opacity)});
        EXPECT_EQ(check, "0\n") << c.flags;  // within the rounding of one step of light: 0 measured
    }
    // Opacity 0 leaves the picture as it was.
    ASSERT_EQ(RunCliIn(dir.Path(), "-f png -o clear --watermark mark.png --watermark-opacity 0 photo.png").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-f png -o plain photo.png").status, 0);
    EXPECT_EQ(ReadAllBytes(dir.File("clear/photo.png")), ReadAllBytes(dir.File("plain/photo.png")));
    // A file that is no picture, or none at all, is refused before the run.
    std::ofstream(dir.File("notes.txt")) << "not a picture";
    for (const char* bad : {"--watermark notes.txt", "--watermark missing.png", "--watermark-offset 1",
                            "--watermark-opacity 101", "--watermark-size 0"}) {
        const CliResult r = RunCliIn(dir.Path(), std::string("-f png -o refused ") + bad + " photo.png");
        EXPECT_EQ(r.status, 2) << bad << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "refused")) << bad;
    }
}

// Kept transparency: the output is at least as opaque as the watermark where it lies; a big mark
// on a small picture is fitted inside it; an animation has it on every frame.
TEST(Edits, WatermarkOnTransparentAndSmallPictures)
{
    TempDir dir;
    const std::string made = PythonOutput(
        "import sys\n"
        "from PIL import Image\n"
        "Image.new('RGBA', (40, 40), (0, 0, 0, 0)).save(sys.argv[1] + '/clear.png')\n"
        "Image.new('RGBA', (10, 30), (0, 255, 0, 255)).save(sys.argv[1] + '/tall.png')\n"
        "print('made')\n",
        {dir.Path().string()});
    ASSERT_EQ(made, "made\n");
    ASSERT_EQ(RunCliIn(dir.Path(), "-f png --alpha keep -o out --watermark tall.png --watermark-size 100 "
                                   "--watermark-gravity center clear.png")
                  .status,
              0);
    // 100 % of 40 would be 40 x 120: fitted to the height, 13 x 40, in the middle.
    const std::string read = PythonOutput(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGBA')\n"
        "print(im.getpixel((20, 20)), im.getpixel((2, 20)), im.size)\n",
        {dir.File("out/clear.png")});
    EXPECT_EQ(read, "(0, 255, 0, 255) (0, 0, 0, 0) (40, 40)\n");
    // Sharpened at its own size, the transparency is kept with it; and resized alike.
    for (const char* flags : {"--sharpen", "--sharpen -s 20x20 --hq"}) {
        std::filesystem::remove_all(dir.Path() / "sharp");
        ASSERT_EQ(RunCliIn(dir.Path(), std::string("-f png --alpha keep -o sharp ") + flags + " clear.png").status, 0)
            << flags;
        EXPECT_EQ(PythonOutput("import sys\nfrom PIL import Image\n"
                               "print(Image.open(sys.argv[1]).convert('RGBA').getpixel((5, 5))[3])\n",
                               {dir.File("sharp/clear.png")}),
                  "0\n")
            << flags;
    }
}

// A trim takes off borders of the top left pixel's colour (within the tolerance), down to 1 x 1
// at most, before a crop; a picture with a colour table is trimmed by its colours.
TEST(Edits, TrimTakesOffOneColouredBorders)
{
    TempDir dir;
    // A scan: white margins (2 left, 3 top, 4 right, 5 bottom) round a grey page with one dark
    // mark; the margins' white a little noisy where noise is asked.
    auto scan = [&](const std::string& name, bool noisy) {
        CDib dib;
        ASSERT_TRUE(dib.Create(20, 14, 24, 0, nullptr));
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool page = x >= 2 && x < 16 && y >= 3 && y < 9;
                const uint8_t v = page ? (x == 5 && y == 4 ? 20 : 128) : static_cast<uint8_t>(noisy && (x + y) % 3 == 0 ? 249 : 255);
                std::memset(dib.GetRowPtr(y) + 3 * x, v, 3);
            }
        ASSERT_TRUE(dib.WriteBmp(dir.File(name).c_str()));
    };
    scan("clean.bmp", false);
    scan("noisy.bmp", true);
    CDib flat;
    ASSERT_TRUE(flat.Create(9, 9, 24, 0, nullptr));
    ASSERT_TRUE(flat.WriteBmp(dir.File("flat.bmp").c_str()));
    // With a colour table: index 1 (white) round index 0 (black).
    const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CDib indexed;
    ASSERT_TRUE(indexed.Create(10, 10, 8, 2, table));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            indexed.GetRowPtr(y)[x] = x >= 3 && x < 7 && y >= 1 && y < 4 ? 0 : 1;
    ASSERT_TRUE(indexed.WriteBmp(dir.File("indexed.bmp").c_str()));
    const struct {
        const char* flags;
        const char* file;
        int w, h;
    } cases[] = {
        {"--trim", "clean.bmp", 14, 6},
        {"--trim", "noisy.bmp", 20, 14},  // the noise is not the border's colour
        {"--trim=2", "noisy.bmp", 20, 14},  // 6 steps of 255 is more than 2 %
        {"--trim=3", "noisy.bmp", 14, 6},
        {"--trim --crop 1,1,1,1", "clean.bmp", 12, 4},
        {"--trim --rotate 90", "clean.bmp", 6, 14},
        {"--trim", "flat.bmp", 1, 1},
        {"--trim", "indexed.bmp", 4, 3},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f bmp -o out ") + c.flags + " " + c.file);
        ASSERT_EQ(r.status, 0) << c.flags << " " << c.file << r.err;
        CDib out;
        const std::string name = std::string(c.file);
        ASSERT_TRUE(out.ReadBmp((dir.Path() / "out" / name).c_str()));
        EXPECT_EQ(out.GetWidth(), c.w) << c.flags << " " << c.file;
        EXPECT_EQ(out.GetHeight(), c.h) << c.flags << " " << c.file;
    }
    // The dark mark stays where it was in the page: 3 in, 1 down.
    std::filesystem::remove_all(dir.Path() / "out");
    ASSERT_EQ(RunCliIn(dir.Path(), "-f bmp -o out --trim clean.bmp").status, 0);
    CDib page;
    ASSERT_TRUE(page.ReadBmp((dir.Path() / "out" / "clean.bmp").c_str()));
    EXPECT_EQ(page.GetRowPtr(1)[3 * 3], 20);
    EXPECT_EQ(RunCliIn(dir.Path(), "-f bmp -o refused --trim=101 clean.bmp").status, 2);
}

// A JPEG turned or mirrored into JPEG with nothing else changing its pixels is turned on its
// coefficients: byte for byte what jpegtran -perfect makes, in 4:2:0, 4:4:4 and grey, with the
// log's word for it; a stored orientation turned upright on the way is one turn with the rest.
// A turn whose mirror would move partial edge blocks, or a run that changes the pixels anyway (a
// size target), goes the pixels' way, without the word.
TEST(Edits, LosslessJpegTurnsAreJpegtransBitForBit)
{
    TempDir dir;
    const std::string made = PythonOutput(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.new('RGB', (64, 48))\n"
        "px = im.load()\n"
        "for y in range(48):\n"
        "    for x in range(64):\n"
        "        px[x, y] = ((x * 4) % 256, (y * 5) % 256, (x * y) % 256)\n"
        "d = sys.argv[1]\n"
        "im.save(d + '/s420.jpg', quality=85)\n"
        "im.save(d + '/s444.jpg', quality=85, subsampling=0)\n"
        "im.convert('L').save(d + '/grey.jpg', quality=85)\n"
        "im.crop((0, 0, 61, 45)).save(d + '/odd.jpg', quality=85)\n"
        "e = Image.Exif(); e[0x0112] = 6\n"
        "im.save(d + '/turned.jpg', quality=85, exif=e.tobytes())\n"
        "print('made')\n",
        {dir.Path().string()});
    ASSERT_EQ(made, "made\n");
    const struct {
        const char* ours;
        const char* jpegtran;
    } turns[] = {
        {"--rotate 90", "-rotate 90"},       {"--rotate 180", "-rotate 180"},
        {"--rotate 270", "-rotate 270"},     {"--flip horizontal", "-flip horizontal"},
        {"--flip vertical", "-flip vertical"}, {"--rotate 90 --flip horizontal", "-transpose"},
        {"--rotate 270 --flip horizontal", "-transverse"},
    };
    for (const char* file : {"s420.jpg", "s444.jpg", "grey.jpg"})
        for (const auto& t : turns) {
            std::filesystem::remove_all(dir.Path() / "out");
            const CliResult r = RunCliIn(dir.Path(), std::string("-f jpg -o out ") + t.ours + " " + file);
            ASSERT_EQ(r.status, 0) << t.ours << r.err;
            EXPECT_NE(r.out.find(std::string(file) + " (ﾛｽﾚｽ回転)\n"), std::string::npos) << t.ours << r.out;
            int status = -1;
            const std::string reference =
                CommandOutput("/usr/bin/jpegtran -copy none -perfect " + std::string(t.jpegtran) + " '" +
                                  dir.File(file) + "'",
                              &status);
            ASSERT_EQ(status, 0) << t.jpegtran;
            const std::vector<uint8_t> ours = ReadAllBytes(dir.File("out/" + std::string(file)));
            EXPECT_TRUE(ours == std::vector<uint8_t>(reference.begin(), reference.end())) << file << " " << t.ours;
        }
    // Stored turned a quarter (EXIF 6) and asked for a quarter more: half round, on the data as
    // stored; kept metadata then says the picture is upright.
    std::filesystem::remove_all(dir.Path() / "out");
    ASSERT_EQ(RunCliIn(dir.Path(), "-f jpg -o out --rotate 90 turned.jpg").status, 0);
    int status = -1;
    const std::string half = CommandOutput("/usr/bin/jpegtran -copy none -perfect -rotate 180 '" + dir.File("turned.jpg") + "'", &status);
    const std::vector<uint8_t> ours = ReadAllBytes(dir.File("out/turned.jpg"));
    EXPECT_TRUE(ours == std::vector<uint8_t>(half.begin(), half.end()));
    // Turned upright alone, a stored quarter is the same quarter turn; without the turn upright,
    // or stored upright, the picture goes the pixels' way.
    std::filesystem::remove_all(dir.Path() / "out");
    const CliResult upright = RunCliIn(dir.Path(), "-f jpg -o out turned.jpg");
    EXPECT_NE(upright.out.find("turned.jpg (ﾛｽﾚｽ回転)\n"), std::string::npos) << upright.out;
    const std::string quarter =
        CommandOutput("/usr/bin/jpegtran -copy none -perfect -rotate 90 '" + dir.File("turned.jpg") + "'", &status);
    EXPECT_TRUE(ReadAllBytes(dir.File("out/turned.jpg")) == std::vector<uint8_t>(quarter.begin(), quarter.end()));
    // A crop whose top left corner falls on the blocks (16 pixels in 4:2:0, 8 in 4:4:4), its
    // right and bottom edges anywhere, is made on the blocks too, alone or before a turn: as
    // jpegtran makes it, whose crop comes after its turn.
    const struct {
        const char* file;
        const char* ours;
        const char* jpegtran;
        const char* word;
    } crops[] = {
        {"s420.jpg", "--crop 32x32+16+16", "-crop 32x32+16+16", "(ﾛｽﾚｽ切り抜き)"},
        {"s420.jpg", "--crop 30x20+16+16", "-crop 30x20+16+16", "(ﾛｽﾚｽ切り抜き)"},
        {"s444.jpg", "--crop 1:1", "-crop 48x48+8+0", "(ﾛｽﾚｽ切り抜き)"},
        {"s420.jpg", "--crop 32x32+16+16 --rotate 90", "-rotate 90 -crop 32x32+0+16", "(ﾛｽﾚｽ回転)"},
    };
    for (const auto& c : crops) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f jpg -o out ") + c.ours + " " + c.file);
        EXPECT_NE(r.out.find(std::string(c.file) + " " + c.word + "\n"), std::string::npos) << c.ours << r.out;
        const std::string reference =
            CommandOutput("/usr/bin/jpegtran -copy none -perfect " + std::string(c.jpegtran) + " '" + dir.File(c.file) + "'",
                          &status);
        ASSERT_EQ(status, 0) << c.jpegtran;
        EXPECT_TRUE(ReadAllBytes(dir.File("out/" + std::string(c.file))) ==
                    std::vector<uint8_t>(reference.begin(), reference.end()))
            << c.ours;
    }
    for (const char* args : {"--no-auto-orient turned.jpg", "s420.jpg", "--crop 32x32+5+5 s420.jpg", "--crop 1:1 s420.jpg"}) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f jpg -o out ") + args);
        EXPECT_EQ(r.out.find("ﾛｽﾚｽ"), std::string::npos) << args << r.out;
    }
    std::filesystem::remove_all(dir.Path() / "out");
    ASSERT_EQ(RunCliIn(dir.Path(), "-f jpg -o out --rotate 90 --metadata keep turned.jpg").status, 0);
    EXPECT_EQ(PythonOutput("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                           "print(im.size, im.getexif().get(0x0112))\n",
                           {dir.File("out/turned.jpg")}),
              "(64, 48) 1\n");  // half round keeps the stored shape
    // The pixels' way: an edge that is not whole MCUs, a size target.
    for (const char* args : {"--rotate 90 odd.jpg", "--rotate 90 --max-size 100K s420.jpg"}) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-f jpg -o out ") + args);
        ASSERT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.out.find("ﾛｽﾚｽ"), std::string::npos) << args << r.out;
    }
    CDib turnedOdd;
    ASSERT_TRUE(turnedOdd.ReadJpeg(dir.File("out/s420.jpg").c_str()));
    EXPECT_EQ(turnedOdd.GetWidth(), 48);
}

// What a text template makes of a file, and what it refuses.
TEST(Edits, TextTemplatesFillTheirPlaceholders)
{
    CNameFacts facts;
    facts.name = "IMG_0001";
    facts.ext = "jpg";
    facts.folder = "Holiday";
    facts.number = 7;
    facts.width = 640;
    facts.height = 480;
    std::tm taken{};
    taken.tm_year = 2026 - 1900;
    taken.tm_mon = 4;
    taken.tm_mday = 17;
    facts.taken = taken;
    CExifFields fields;
    fields.page.push_back({0x013B, 2, 11, std::string("Ann Smith \0", 11)});
    fields.page.push_back({0x8298, 2, 8, std::string("(c) Ann\0", 8)});
    const std::string exif = ExifBlockOf(fields, false);
    const struct {
        const char* text;
        const char* made;
    } cases[] = {
        {"{name}.{ext} in {folder}", "IMG_0001.jpg in Holiday"},
        {"#{n:03} {w}x{h}", "#007 640x480"},
        {"{date:%Y-%m-%d}", "2026-05-17"},
        {"{date}", "2026-05-17"},
        {"by {exif:Artist}, {exif:Copyright}", "by Ann Smith, (c) Ann"},
        {"{exif:Model}", ""},
        {"{{literal}} 写真", "{literal} 写真"},
    };
    for (const auto& c : cases) {
        std::string made;
        CReason why;
        ASSERT_TRUE(TextOfTemplate(c.text, facts, exif, made, why)) << c.text;
        EXPECT_EQ(made, c.made) << c.text;
    }
    for (const char* bad : {"{nope}", "{exif:Secret}", "{name", "name}", "{w:3}"})
        EXPECT_TRUE(TextTemplateProblem(bad).Known()) << bad;
    for (const char* bad : {"red", "FFF", "FFFFFFF", "GGGGGG"})
        EXPECT_TRUE(TextColourProblem(bad).Known()) << bad;
    EXPECT_FALSE(TextColourProblem("102030C0").Known());
    // A font with the words' characters: Japanese words get another font than Latin ones.
    const std::string latin = FontFileFor("", "HELLO"), japanese = FontFileFor("", "写真");
    EXPECT_FALSE(latin.empty());
    EXPECT_FALSE(japanese.empty());
    EXPECT_NE(latin, japanese);
}

// Words on the output, read back by OCR (tesseract): the file's name and the photographer from
// its EXIF, where the gravity puts them; refused words never start a run.
TEST(Edits, TextReadsBackByOcr)
{
    TempDir dir;
    const std::string made = PythonOutput(
        "import sys\n"
        "from PIL import Image\n"
        "e = Image.Exif(); e[0x013B] = 'Ann Smith'\n"
        "Image.new('RGB', (900, 300), (30, 60, 90)).save(sys.argv[1] + '/photo.jpg', quality=95, exif=e.tobytes())\n"
        "Image.new('RGB', (900, 300), (250, 250, 240)).save(sys.argv[1] + '/light.png')\n"
        "print('made')\n",
        {dir.Path().string()});
    ASSERT_EQ(made, "made\n");
    const struct {
        const char* args;
        const char* output;
        const char* read;
        int top, bottom;  // the rows the words lie in
    } cases[] = {
        {"-f png --text 'HELLO {name} by {exif:Artist}' --text-size 12 photo.jpg", "photo.png", "HELLO photo by Ann Smith",
         180, 300},
        {"-f png --text 'NORTH 2027' --text-size 15 --text-colour 101010 --text-gravity north light.png", "light.png",
         "NORTH 2027", 0, 120},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path() / "out");
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out ") + c.args);
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        int status = -1;
        const std::string read =
            CommandOutput("tesseract '" + dir.File("out/" + std::string(c.output)) + "' - --psm 7 2>/dev/null", &status);
        ASSERT_EQ(status, 0) << "tesseract";
        EXPECT_NE(read.find(c.read), std::string::npos) << c.args << ": read " << read;
        // Only the rows the gravity gives hold words.
        const std::string rows = PythonOutput(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
            "bg = im.getpixel((0, 0))\n"
            "ys = [y for y in range(im.height) if any(im.getpixel((x, y)) != bg for x in range(0, im.width, 2))]\n"
            "print(min(ys), max(ys))\n",
            {dir.File("out/" + std::string(c.output))});
        int top = -1, bottom = -1;
        ASSERT_EQ(std::sscanf(rows.c_str(), "%d %d", &top, &bottom), 2) << rows;
        EXPECT_GE(top, c.top) << c.args;
        EXPECT_LE(bottom, c.bottom) << c.args;
    }
    for (const char* bad : {"--text '{nope}'", "--text-colour red --text x", "--text-size 0 --text x"})
        EXPECT_EQ(RunCliIn(dir.Path(), std::string("-f png -o refused ") + bad + " light.png").status, 2) << bad;
}

// A pixel crop larger than every source is refused before the run, each reader telling its
// picture's size from its header; one that fits some source runs, the others left whole.
TEST(Edits, APixelCropLargerThanEverySourceIsRefusedBeforeTheRun)
{
    TempDir dir;
    WriteWhereAmI(dir.File("a.bmp"), 40, 30);
    // Every format the program reads itself, made from it (WebP, HEIC and JPEG XL by the
    // program's own writers).
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f jpg a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f png a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f gif a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f tif a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f webp a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f avif a.bmp").status, 0);
    ASSERT_EQ(RunCliIn(dir.Path(), "-o . -f jxl a.bmp").status, 0);
    for (const char* source : {"a.bmp", "a.jpg", "a.png", "a.gif", "a.tif", "a.webp", "a.avif", "a.jxl"}) {
        const CliResult refused = RunCliIn(dir.Path(), std::string("-o out -f png --crop 41x10+0+0 ") + source);
        EXPECT_EQ(refused.status, 2) << source << refused.err;
        EXPECT_NE(refused.err.find("larger than every source"), std::string::npos) << source << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out")) << source;
    }
    // The same crop with a source it fits: the run goes, the small ones whole with a warning.
    WriteWhereAmI(dir.File("big.bmp"), 50, 30);
    const CliResult r = RunCliIn(dir.Path(), "-o out -f png --crop 41x10+0+0 a.jpg big.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the crop does not fit"), std::string::npos) << r.err;
}
