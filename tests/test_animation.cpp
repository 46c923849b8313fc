// Moving pictures: animated GIF and WebP sources into animated WebP and GIF outputs, frame by
// frame, read back by libwebpdemux and by Pillow.

#include <gtest/gtest.h>

#include <webp/demux.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "codecs/gif.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// One image of a GIF animation: its rectangle, delay (hundredths), disposal and transparent index
// (-1: none), and its pixels as indices into the global table.
struct GifFrame {
    int x, y, w, h;
    int delay;
    int disposal;
    int transparent;
    std::vector<uint8_t> pixels;
};

int16_t PixelOf(uint32_t x, uint32_t y, const void* frame)
{
    const auto* f = static_cast<const GifFrame*>(frame);
    return f->pixels[y * static_cast<uint32_t>(f->w) + x];
}

int Append(const uint8_t* bytes, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), count);
    return 1;
}

void Word(std::string& s, int v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// A GIF89a file of the frames over a 4-colour table (black, red, green, blue), looping for ever.
std::string MakeGif(int width, int height, const std::vector<GifFrame>& frames)
{
    std::string s = "GIF89a";
    Word(s, width);
    Word(s, height);
    s += '\x81';  // a global table of 4 entries
    s += std::string(2, '\0');
    s += std::string("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const GifFrame& f : frames) {
        s += std::string("\x21\xF9\x04", 3);
        s += static_cast<char>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
        Word(s, f.delay);
        s += static_cast<char>(f.transparent >= 0 ? f.transparent : 0);
        s += '\0';
        s += '\x2C';
        Word(s, f.x), Word(s, f.y), Word(s, f.w), Word(s, f.h);
        s += '\0';
        CLzwEncoder encoder;
        encoder.SetPixelSource(PixelOf, &f);
        encoder.SetOutput(Append, &s);
        encoder.Encode(2, static_cast<uint16_t>(f.w), static_cast<uint16_t>(f.h));
    }
    return s + '\x3B';
}

// Three frames on a 24 x 18 canvas: red all over (kept); a green square with a transparent hole,
// cleared after it shows (disposal 2); a blue corner. Delays 100, 200 and 500 ms.
std::vector<GifFrame> ThreeFrames()
{
    GifFrame red{0, 0, 24, 18, 10, 1, -1, std::vector<uint8_t>(24 * 18, 1)};
    GifFrame green{6, 4, 10, 8, 20, 2, 0, std::vector<uint8_t>(80, 2)};
    for (int y = 3; y < 5; ++y)
        for (int x = 3; x < 6; ++x)
            green.pixels[static_cast<size_t>(y * 10 + x)] = 0;  // transparent: red shows through
    GifFrame blue{0, 0, 8, 8, 50, 1, -1, std::vector<uint8_t>(64, 3)};
    return {red, green, blue};
}

// What each canvas should show at (x, y).
Rgba Expected(int frame, int x, int y)
{
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    const bool inGreen = x >= 6 && x < 16 && y >= 4 && y < 12;
    const bool hole = x >= 9 && x < 12 && y >= 7 && y < 9;
    if (frame == 0)
        return red;
    if (frame == 1)
        return inGreen && !hole ? green : red;
    if (x < 8 && y < 8)
        return blue;
    return inGreen ? clear : red;
}

// Whether the canvas shows one colour all around (x, y): lossy WebP halves its colour detail,
// which blurs the colour across a frame's edges.
bool Uniform(int frame, int x, int y)
{
    const Rgba e = Expected(frame, x, y);
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int nx = std::clamp(x + dx, 0, 23), ny = std::clamp(y + dy, 0, 17);
            const Rgba n = Expected(frame, nx, ny);
            if (n.r != e.r || n.g != e.g || n.b != e.b || n.a != e.a)
                return false;
        }
    return true;
}

struct WebpFrames {
    int width = 0, height = 0, count = 0, loops = -1;
    std::vector<int> durations;
    std::vector<std::vector<uint8_t>> canvases;  // RGBA
};

WebpFrames DecodeWebp(const std::string& path)
{
    WebpFrames out;
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return out;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    out.count = static_cast<int>(info.frame_count);
    out.loops = static_cast<int>(info.loop_count);
    int shown = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
            break;
        out.durations.push_back(timestamp - shown);
        shown = timestamp;
        out.canvases.emplace_back(canvas, canvas + 4 * out.width * out.height);
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

// Pillow's count of frames and their durations.
std::string PillowFrames(const std::string& path)
{
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nd = []\n"
        "for i in range(im.n_frames):\n    im.seek(i)\n    d.append(str(im.info.get('duration')))\n"
        "print(im.n_frames, ' '.join(d))";
    return PythonOutput(script, {path});
}

}  // namespace

// A GIF of three frames with their delays, a transparent hole and a frame cleared after it shows
// becomes a WebP animation of the same three canvases (lossy, within its error; the cleared
// rectangle transparent) and delays; and an animated GIF that Pillow reads as three frames.
TEST(Animation, GifFramesBecomeWebpAndGifAnimations)
{
    TempDir dir;
    const fs::path root = dir.Path();
    WriteAllBytes((root / "moving.gif").string(), [] {
        const std::string gif = MakeGif(24, 18, ThreeFrames());
        return std::vector<uint8_t>(gif.begin(), gif.end());
    }());
    for (const char* args : {"-f webp", "-f webp --frames all", "-f webp --lossless"}) {
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, std::string(args) + " -o out moving.gif");
        ASSERT_EQ(r.status, 0) << args << r.err;
        const WebpFrames w = DecodeWebp((root / "out" / "moving.webp").string());
        ASSERT_EQ(w.count, 3) << args;
        EXPECT_EQ(w.loops, 0) << args;
        ASSERT_EQ(w.durations, (std::vector<int>{100, 200, 500})) << args;
        const bool lossless = std::string(args).find("lossless") != std::string::npos;
        const int tolerance = lossless ? 0 : 12;
        for (int f = 0; f < 3; ++f)
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 24; ++x) {
                    if (!lossless && !Uniform(f, x, y))
                        continue;
                    const uint8_t* p = &w.canvases[static_cast<size_t>(f)][4 * static_cast<size_t>(y * 24 + x)];
                    const Rgba e = Expected(f, x, y);
                    ASSERT_NEAR(p[3], e.a, tolerance) << args << " frame " << f << " at " << x << "," << y;
                    if (e.a == 0)
                        continue;
                    ASSERT_NEAR(p[0], e.r, tolerance) << args << " frame " << f << " at " << x << "," << y;
                    ASSERT_NEAR(p[1], e.g, tolerance) << args << " frame " << f << " at " << x << "," << y;
                    ASSERT_NEAR(p[2], e.b, tolerance) << args << " frame " << f << " at " << x << "," << y;
                }
    }
    // Resized, every frame alike.
    fs::remove_all(root / "out");
    ASSERT_EQ(RunCliIn(root, "-f webp -s 48x36 -m stretch --no-shrink-only -o out moving.gif").status, 0);
    const WebpFrames big = DecodeWebp((root / "out" / "moving.webp").string());
    EXPECT_EQ(big.width, 48);
    EXPECT_EQ(big.count, 3);

    // GIF output keeps one frame unless asked; asked, all three with their delays.
    fs::remove_all(root / "out");
    ASSERT_EQ(RunCliIn(root, "-f gif -o out moving.gif").status, 0);
    EXPECT_EQ(PillowFrames((root / "out" / "moving.gif").string()).substr(0, 2), "1 ");
    fs::remove_all(root / "out");
    const CliResult all = RunCliIn(root, "-f gif --frames all -o out moving.gif");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(PillowFrames((root / "out" / "moving.gif").string()), "3 100 200 500\n");
    // And back: the animated GIF made here is read as one again.
    fs::remove_all(root / "again");
    ASSERT_EQ(RunCliIn(root, "-f webp -o again out/moving.gif").status, 0);
    EXPECT_EQ(DecodeWebp((root / "again" / "moving.webp").string()).count, 3);

    // The first frame only, as a still WebP.
    fs::remove_all(root / "out");
    ASSERT_EQ(RunCliIn(root, "-f webp --frames first -o out moving.gif").status, 0);
    EXPECT_EQ(DecodeWebp((root / "out" / "moving.webp").string()).count, 1);
}

// Edits are made to every frame alike: cropped to the left half, then turned clockwise, each
// canvas holds what the source's did, moved as the edits say, with its delay.
TEST(Animation, EveryFrameIsEditedAlike)
{
    TempDir dir;
    const fs::path root = dir.Path();
    WriteAllBytes((root / "moving.gif").string(), [] {
        const std::string gif = MakeGif(24, 18, ThreeFrames());
        return std::vector<uint8_t>(gif.begin(), gif.end());
    }());
    for (const char* resize : {"", " -s 18x12 -m stretch"}) {
        fs::remove_all(root / "out");
        const CliResult r =
            RunCliIn(root, std::string("-f webp --lossless --crop 12x18+0+0 --rotate 90") + resize + " -o out moving.gif");
        ASSERT_EQ(r.status, 0) << r.err;
        const WebpFrames w = DecodeWebp((root / "out" / "moving.webp").string());
        ASSERT_EQ(w.count, 3) << resize;
        ASSERT_EQ(w.width, 18) << resize;
        ASSERT_EQ(w.height, 12) << resize;
        EXPECT_EQ(w.durations, (std::vector<int>{100, 200, 500})) << resize;
        for (int f = 0; f < 3; ++f)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 18; ++x) {
                    const uint8_t* p = &w.canvases[static_cast<size_t>(f)][4 * static_cast<size_t>(y * 18 + x)];
                    const Rgba e = Expected(f, y, 17 - x);
                    ASSERT_EQ(p[3], e.a) << "frame " << f << " at " << x << "," << y;
                    if (e.a != 0) {
                        ASSERT_TRUE(p[0] == e.r && p[1] == e.g && p[2] == e.b) << "frame " << f << " at " << x << "," << y;
                    }
                }
    }
}

// An animated WebP source becomes an animated GIF, frame for frame; a still picture stays one.
TEST(Animation, WebpFramesBecomeGifAnimations)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string gif = MakeGif(24, 18, ThreeFrames());
    WriteAllBytes((root / "moving.gif").string(), std::vector<uint8_t>(gif.begin(), gif.end()));
    ASSERT_EQ(RunCliIn(root, "-f webp --lossless -o webp moving.gif").status, 0);
    const CliResult r = RunCliIn(root, "-f gif --frames all -o out webp/moving.webp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PillowFrames((root / "out" / "moving.gif").string()), "3 100 200 500\n");
    CDib still;
    ASSERT_TRUE(still.Create(5, 4, 24, 0, nullptr));
    ASSERT_EQ(still.WriteBmp((root / "still.bmp").c_str()), 1);
    ASSERT_EQ(RunCliIn(root, "-f gif --frames all -o out still.bmp").status, 0);
    EXPECT_EQ(PillowFrames((root / "out" / "still.gif").string()).substr(0, 2), "1 ");
}

// A GIF delay is 16 bits of hundredths: a WebP frame shown longer than 655.35 s keeps the longest
// delay a GIF has instead of wrapping round to nothing.
TEST(Animation, LongDelaysAreHeldAtTheLongestGifDelay)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "frames = [Image.new('RGB', (8, 6), c) for c in [(255, 0, 0), (0, 255, 0), (0, 0, 255)]]\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[100, 655360, 200], "
        "loop=0, lossless=True)\n";
    const std::string made = PythonOutput(script, {(root / "long.webp").string()});
    ASSERT_TRUE(fs::exists(root / "long.webp")) << made;
    ASSERT_EQ(DecodeWebp((root / "long.webp").string()).durations, (std::vector<int>{100, 655360, 200}));
    const CliResult r = RunCliIn(root, "-f gif --frames all -o out long.webp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PillowFrames((root / "out" / "long.gif").string()), "3 100 655350 200\n");
}

// What cannot be met is refused: a size target for an animation before the run, and a file
// that declares more frames than any animation has.
TEST(Animation, RefusedFromTheHeader)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string gif = MakeGif(24, 18, ThreeFrames());
    WriteAllBytes((root / "moving.gif").string(), std::vector<uint8_t>(gif.begin(), gif.end()));
    const CliResult sized = RunCliIn(root, "-f webp --frames all --max-size 100K -o out moving.gif");
    EXPECT_EQ(sized.status, 2);
    EXPECT_NE(sized.err.find("not an animation"), std::string::npos) << sized.err;

    // A canvas of 470 megapixels whose frames claim all of it with a few bytes of codes each:
    // refused from its blocks, before any of it is made.
    GifFrame claim{0, 0, 1, 1, 1, 1, -1, {1}};
    std::string vast = MakeGif(45890, 10240, {claim, claim});
    for (size_t at = vast.find('\x2C'); at != std::string::npos; at = vast.find('\x2C', at + 1))
        if (at + 9 < vast.size() && vast[at + 5] == 1 && vast[at + 7] == 1) {
            vast[at + 5] = static_cast<char>(45890 & 0xFF), vast[at + 6] = static_cast<char>(45890 >> 8);
            vast[at + 7] = static_cast<char>(10240 & 0xFF), vast[at + 8] = static_cast<char>(10240 >> 8);
        }
    WriteAllBytes((root / "vast.gif").string(), std::vector<uint8_t>(vast.begin(), vast.end()));
    const CliResult refused = RunCliIn(root, "-f webp -o out vast.gif");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("far more than the file holds"), std::string::npos) << refused.err;

    std::vector<GifFrame> many(20001, GifFrame{0, 0, 1, 1, 1, 1, -1, {1}});
    const std::string bomb = MakeGif(2, 2, many);
    WriteAllBytes((root / "many.gif").string(), std::vector<uint8_t>(bomb.begin(), bomb.end()));
    const CliResult r = RunCliIn(root, "-f webp -o out many.gif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "out" / "many.webp"));
}

// An APNG (made by Pillow) becomes a WebP animation of its frames and delays; a still PNG stays a
// still picture.
TEST(Animation, ApngFramesBecomeWebpAnimations)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "frames = [Image.new('RGBA', (24, 18), c) for c in [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 128)]]\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[100, 200, 500], loop=0)\n";
    const std::string made = PythonOutput(script, {(root / "moving.png").string()});
    ASSERT_TRUE(fs::exists(root / "moving.png")) << made;
    const CliResult r = RunCliIn(root, "-f webp --lossless -o out moving.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const WebpFrames w = DecodeWebp((root / "out" / "moving.webp").string());
    ASSERT_EQ(w.count, 3);
    EXPECT_EQ(w.durations, (std::vector<int>{100, 200, 500}));
    const auto pixel = [&](int f) { return std::vector<uint8_t>(&w.canvases[static_cast<size_t>(f)][0], &w.canvases[static_cast<size_t>(f)][4]); };
    EXPECT_EQ(pixel(0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(1), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Pillow's frames replace what was there (blend "source"): the blue keeps its transparency.
    EXPECT_EQ(pixel(2), (std::vector<uint8_t>{0, 0, 255, 128}));
    // Blended over the green instead, half of each.
    const std::string over = script;
    PythonOutput(std::string(over).replace(over.find("loop=0"), 6, "loop=0, blend=[0, 0, 1]"),
                 {(root / "over.png").string()});
    ASSERT_EQ(RunCliIn(root, "-f webp --lossless -o out over.png").status, 0);
    const WebpFrames o = DecodeWebp((root / "out" / "over.webp").string());
    ASSERT_EQ(o.count, 3);
    const uint8_t* blended = &o.canvases[2][0];
    EXPECT_NEAR(blended[1], 127, 2);
    EXPECT_NEAR(blended[2], 128, 2);
    EXPECT_EQ(blended[3], 255);
    CDib still;
    ASSERT_TRUE(still.Create(5, 4, 24, 0, nullptr));
    ASSERT_EQ(still.WritePng((root / "still.png").c_str()), 1);
    ASSERT_EQ(RunCliIn(root, "-f webp -o out still.png").status, 0);
    EXPECT_EQ(DecodeWebp((root / "out" / "still.webp").string()).count, 1);
}

// One rule for animations cut short, GIF and APNG alike, into WebP and GIF alike: the frames read
// are kept and the run warns. An APNG whose animation leaves out its default picture animates
// its own frames, even a single one; an acTL that declares fewer frames than follow is taken at
// its word.
TEST(Animation, CutShortOrOddlyDeclaredAnimations)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string script =
        "import sys, zlib\nfrom PIL import Image\n"
        "fr = [Image.new('RGB', (16, 12), (i * 20, 255 - i * 20, (i * 50) % 256)) for i in range(10)]\n"
        "fr[0].save('ten.gif', save_all=True, append_images=fr[1:], duration=100, loop=0)\n"
        "fr[0].save('ten.png', save_all=True, append_images=fr[1:], duration=100, loop=0)\n"
        "for name in ('ten.gif', 'ten.png'):\n"
        "    d = open(name, 'rb').read(); open('cut' + name[3:], 'wb').write(d[:int(len(d) * 0.6)])\n"
        "red = Image.new('RGBA', (16, 12), (255, 0, 0, 255)); blue = Image.new('RGBA', (16, 12), (0, 0, 255, 255))\n"
        "red.save('aside.png', save_all=True, append_images=[blue], default_image=True, duration=100)\n"
        "red.save('two.png', save_all=True, append_images=[blue], duration=[100, 200])\n"
        "d = bytearray(open('two.png', 'rb').read()); i = d.find(b'acTL'); d[i + 4:i + 8] = (1).to_bytes(4, 'big')\n"
        "d[i + 12:i + 16] = zlib.crc32(bytes(d[i:i + 12])).to_bytes(4, 'big'); open('declared.png', 'wb').write(d)\n";
    const std::string made = CommandOutput("cd '" + root.string() + "' && /usr/bin/python3 -c \"" + script + "\" 2>&1");
    ASSERT_TRUE(fs::exists(root / "declared.png")) << made;
    const struct {
        const char* source;
        int frames;  // in the output
        int red;  // of its first frame's first pixel
        bool warned;
    } cases[] = {
        {"cut.gif", 5, 0, true}, {"cut.png", 5, 0, true}, {"aside.png", 1, 0, false}, {"declared.png", 1, 255, false},
    };
    for (const auto& c : cases)
        for (const char* format : {"webp", "gif"}) {
            fs::remove_all(root / "out");
            const CliResult r = RunCliIn(root, std::string("-f ") + format + " --frames all -o out " + c.source);
            ASSERT_EQ(r.status, 0) << c.source << " " << format << r.err;
            EXPECT_EQ(r.err.find("the animation ends early; only its first 5 frames were kept") != std::string::npos,
                      c.warned)
                << c.source << " " << format << r.err;
            const std::string output = (root / "out" / (fs::path(c.source).stem().string() + "." + format)).string();
            const std::string seen = PythonOutput(
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                "print(getattr(im, 'n_frames', 1), im.convert('RGB').getpixel((0, 0))[0])",
                {output});
            int frames = 0, red = -1;
            std::sscanf(seen.c_str(), "%d %d", &frames, &red);
            EXPECT_EQ(frames, c.frames) << c.source << " " << format << ": " << seen;
            EXPECT_NEAR(red, c.red, 3) << c.source << " " << format << ": " << seen;
        }
}

// A GIF animation is written as the rectangles its frames change, so a frame that changes one
// pixel of a large canvas costs that pixel: every frame of the output shows what the source's
// does (as Pillow composes them), and no frame after the first is stored larger than it changed.
TEST(Animation, GifFramesAreWrittenAsWhatTheyChange)
{
    TempDir dir;
    const fs::path root = dir.Path();
    // Twelve frames on a 300 x 200 canvas: a red background, then one pixel, then a small square,
    // then a frame the same as the one before.
    std::vector<GifFrame> frames{{0, 0, 300, 200, 4, 1, -1, std::vector<uint8_t>(300 * 200, 1)}};
    for (int i = 0; i < 9; ++i)
        frames.push_back({(i * 37) % 300, (i * 53) % 200, 1, 1, 4, 1, -1, {static_cast<uint8_t>(2 + i % 2)}});
    frames.push_back({40, 50, 6, 4, 4, 1, -1, std::vector<uint8_t>(24, 3)});
    frames.push_back({40, 50, 6, 4, 4, 1, -1, std::vector<uint8_t>(24, 3)});
    const std::string gif = MakeGif(300, 200, frames);
    WriteAllBytes((root / "dots.gif").string(), std::vector<uint8_t>(gif.begin(), gif.end()));
    const CliResult r = RunCliIn(root, "-f gif --frames all -o out dots.gif");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string script =
        "import sys\nfrom PIL import Image\na, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
        "same = a.n_frames == b.n_frames\n"
        "for i in range(min(a.n_frames, b.n_frames)):\n"
        "    a.seek(i); b.seek(i)\n"
        "    same = same and list(a.convert('RGB').getdata()) == list(b.convert('RGB').getdata())\n"
        "sizes = []\n"
        "for i in range(1, b.n_frames):\n"
        "    b.seek(i); sizes.append(b.tile[0][1][2] - b.tile[0][1][0]) if b.tile else sizes.append(0)\n"
        "print(a.n_frames, b.n_frames, same, max(sizes))";
    const std::string seen = PythonOutput(script, {(root / "dots.gif").string(), (root / "out" / "dots.gif").string()});
    EXPECT_EQ(seen, "12 12 True 6\n");
}

// Frames that change little of a large canvas go into a WebP animation built from what they
// change: every frame decodes (libwebp) to the canvas the GIF makes, transparent where nothing
// was painted, and the file stays small.
TEST(Animation, SmallChangesMakeASmallWebpOfTheSameFrames)
{
    TempDir dir;
    const fs::path root = dir.Path();
    std::vector<GifFrame> frames{{20, 10, 10, 10, 4, 1, -1, std::vector<uint8_t>(100, 1)}};
    for (int i = 0; i < 11; ++i)
        frames.push_back({(i * 37) % 200, (i * 29) % 100, 1, 1, 4, 1, -1, {static_cast<uint8_t>(2 + i % 2)}});
    const std::string gif = MakeGif(200, 100, frames);
    WriteAllBytes((root / "dots.gif").string(), std::vector<uint8_t>(gif.begin(), gif.end()));
    const CliResult r = RunCliIn(root, "-f webp --lossless -o out dots.gif");
    ASSERT_EQ(r.status, 0) << r.err;
    const WebpFrames w = DecodeWebp((root / "out" / "dots.webp").string());
    ASSERT_EQ(w.count, 12);
    const uint8_t table[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::vector<uint8_t> canvas(200 * 100 * 4, 0);
    for (size_t k = 0; k < frames.size(); ++k) {
        const GifFrame& f = frames[k];
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                uint8_t* p = &canvas[4 * static_cast<size_t>((f.y + y) * 200 + f.x + x)];
                const uint8_t* c = table[f.pixels[static_cast<size_t>(y * f.w + x)]];
                p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
            }
        EXPECT_EQ(w.canvases[k], canvas) << "frame " << k;
    }
    EXPECT_LT(fs::file_size(root / "out" / "dots.webp"), 4000u);
}

// The same for an APNG (made by Pillow, which stores each frame as the rectangle it changes):
// every frame of the WebP is the APNG's as Pillow composes it.
TEST(Animation, SmallChangesOfAnApngToWebp)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "frames = []\nim = Image.new('RGBA', (300, 200), (0, 0, 0, 0))\n"
        "for i in range(40):\n    im = im.copy(); im.putpixel(((i * 37) % 300, (i * 29) % 200), (255, i * 6, 0, 255)); frames.append(im)\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=50, loop=0)\n";
    const std::string png = (root / "dots.png").string();
    ASSERT_TRUE(PythonOutput(script, {png}).empty());
    const CliResult r = RunCliIn(root, "-f webp --lossless -o out dots.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const WebpFrames w = DecodeWebp((root / "out" / "dots.webp").string());
    ASSERT_EQ(w.count, 40);
    const std::string compare =
        "import sys\nfrom PIL import Image\na = Image.open(sys.argv[1])\nout = []\n"
        "for i in range(a.n_frames):\n    a.seek(i); out.append(a.convert('RGBA').tobytes().hex())\n"
        "print(' '.join(out))";
    std::istringstream in(PythonOutput(compare, {png}));
    for (int k = 0; k < 40; ++k) {
        std::string hex;
        ASSERT_TRUE(static_cast<bool>(in >> hex)) << k;
        std::string seen;
        for (const uint8_t b : w.canvases[static_cast<size_t>(k)]) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            seen += two;
        }
        // Clear pixels' colours are nobody's: compare the alpha, and the colour where it shows.
        ASSERT_EQ(seen.size(), hex.size()) << k;
        for (size_t i = 0; i < seen.size(); i += 8) {
            const bool clear = hex.compare(i + 6, 2, "00") == 0;
            EXPECT_EQ(seen.substr(i + 6, 2), hex.substr(i + 6, 2)) << "frame " << k << " pixel " << i / 8;
            if (!clear) {
                EXPECT_EQ(seen.substr(i, 6), hex.substr(i, 6)) << "frame " << k << " pixel " << i / 8;
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
