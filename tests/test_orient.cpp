// Pictures turned upright by their stored orientation: the eight EXIF orientations of JPEG
// files, the TIFF Orientation tag, pictures of every depth, with and without resizing, and EXIF
// blocks that lie.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/exif.h"
#include "engine/formats.h"
#include "engine/load.h"
#include "engine/pipeline.h"
#include "engine/probe.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/dib.h"
#include "image/orient.h"
#include "cli_run.h"
#include "test_util.h"

namespace {

// A picture of w x h with a different value at every pixel, read and written through a callback
// that sees (x, y) from the top left.
using Pixel = uint32_t;
struct Grid {
    int w = 0, h = 0;
    std::vector<Pixel> p;
    Pixel At(int x, int y) const { return p[static_cast<size_t>(y * w + x)]; }
};

Grid Numbered(int w, int h)
{
    Grid g{w, h, std::vector<Pixel>(static_cast<size_t>(w * h))};
    for (size_t i = 0; i < g.p.size(); ++i)
        g.p[i] = static_cast<Pixel>(i);
    return g;
}

Grid Make(int w, int h, const std::function<Pixel(int, int)>& at)
{
    Grid g{w, h, std::vector<Pixel>(static_cast<size_t>(w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.p[static_cast<size_t>(y * w + x)] = at(x, y);
    return g;
}

// The two moves every orientation is made of.
Grid TurnClockwise(const Grid& g)
{
    return Make(g.h, g.w, [&](int x, int y) { return g.At(y, g.h - 1 - x); });
}
Grid MirrorLeftRight(const Grid& g)
{
    return Make(g.w, g.h, [&](int x, int y) { return g.At(g.w - 1 - x, y); });
}
Grid Turn(const Grid& g, int quarters)
{
    Grid r = g;
    for (int i = 0; i < quarters; ++i)
        r = TurnClockwise(r);
    return r;
}

// How a stored picture with an orientation is made upright, as EXIF defines the orientations:
// row 0 and column 0 of the stored picture are the visual top/left (1), top/right (2), bottom/right
// (3), bottom/left (4), left/top (5), right/top (6), right/bottom (7), left/bottom (8).
Grid Upright(const Grid& stored, int orientation)
{
    switch (orientation) {
    case 2: return MirrorLeftRight(stored);
    case 3: return Turn(stored, 2);
    case 4: return MirrorLeftRight(Turn(stored, 2));
    case 5: return MirrorLeftRight(Turn(stored, 1));
    case 6: return Turn(stored, 1);
    case 7: return MirrorLeftRight(Turn(stored, 3));
    case 8: return Turn(stored, 3);
    default: return stored;
    }
}

// A picture of the depth whose pixel values (indices, or bytes) come from the grid.
void Fill(CDib& dib, const Grid& g, int bits)
{
    ASSERT_TRUE(dib.Create(g.w, g.h, bits, 0, nullptr));
    const int mask = bits < 16 ? (1 << bits) - 1 : 0xFF;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            uint8_t* row = dib.GetRowPtr(y);
            const Pixel v = g.At(x, y) * 7 + 3;
            if (bits == 1)
                row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | ((v & 1) << (7 - (x & 7))));
            else if (bits == 4)
                row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | ((v & mask) << ((x & 1) ? 0 : 4)));
            else
                for (int b = 0; b < bits / 8; ++b)
                    row[x * (bits / 8) + b] = static_cast<uint8_t>((v >> (3 * b)) + b);
        }
}

Grid Read(const CDib& dib)
{
    const int bits = dib.GetBitCount();
    return Make(dib.GetWidth(), dib.GetHeight(), [&](int x, int y) -> Pixel {
        const uint8_t* row = dib.GetRowPtr(y);
        if (bits == 1)
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (bits == 4)
            return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
        Pixel v = 0;
        for (int b = 0; b < bits / 8; ++b)
            v = v << 8 | row[x * (bits / 8) + b];
        return v;
    });
}

void ExpectSame(const Grid& a, const Grid& b, const std::string& what)
{
    ASSERT_EQ(a.w, b.w) << what;
    ASSERT_EQ(a.h, b.h) << what;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            ASSERT_EQ(a.At(x, y), b.At(x, y)) << what << " at " << x << "," << y;
}

// An EXIF block (APP1) holding one IFD0 entry, in either byte order.
std::vector<uint8_t> ExifBlock(uint16_t tag, uint16_t type, uint32_t count, uint16_t value, bool bigEndian,
                               uint32_t ifdOffset = 8, uint16_t entries = 2)
{
    std::vector<uint8_t> tiff;
    auto u16 = [&](uint16_t v) {
        if (bigEndian)
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (bigEndian) {
            u16(static_cast<uint16_t>(v >> 16));
            u16(static_cast<uint16_t>(v));
        } else {
            u16(static_cast<uint16_t>(v));
            u16(static_cast<uint16_t>(v >> 16));
        }
    };
    const uint8_t order = bigEndian ? 'M' : 'I';
    tiff.push_back(order);
    tiff.push_back(order);
    u16(42);
    u32(ifdOffset);
    u16(entries);
    u16(0x0100);  // ImageWidth first, as cameras write it
    u16(4);
    u32(1);
    u32(640);
    u16(tag);
    u16(type);
    u32(count);
    u16(value);
    u16(0);
    u32(0);  // no next IFD
    const uint8_t head[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> block(sizeof head + tiff.size());
    std::copy(std::begin(head), std::end(head), block.begin());
    std::copy(tiff.begin(), tiff.end(), block.begin() + sizeof head);
    const size_t length = block.size() - 2;
    block[2] = static_cast<uint8_t>(length >> 8);
    block[3] = static_cast<uint8_t>(length);
    return block;
}

// The JPEG file with the block put right after its start marker.
std::string WithBlock(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& jpeg,
                      const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + 2);
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
    const std::string path = dir.File(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Converts to a 24-bit BMP and reads it back.
std::unique_ptr<CDib> ConvertToBmp(const TempDir& dir, const std::string& source, bool autoOrient, int w = 0, int h = 0)
{
    const std::string out = dir.File("out.bmp");
    std::remove(out.c_str());
    const CConvertMode mode{.autoOrient = autoOrient};
    const int ok = w ? ConvertImageResized(out.c_str(), FMT_BMP_FULLCOLOR, 0, w, h, source.c_str(), mode)
                     : ConvertImage(out.c_str(), FMT_BMP_FULLCOLOR, source.c_str(), mode);
    auto dib = std::make_unique<CDib>();
    if (!ok || !dib->ReadBmp(out.c_str()))
        return nullptr;
    return dib;
}

}  // namespace

TEST(Orient, EveryOrientationAtEveryDepth)
{
    const Grid upright = Numbered(5, 3);
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int orientation = 2; orientation <= 8; ++orientation) {
            // The picture as a camera held that way stores it: every move is its own inverse but
            // the quarter turns, which undo each other.
            const Grid stored = Upright(upright, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
            CDib src, out;
            Fill(src, stored, bits);
            ASSERT_TRUE(OrientDib(out, src, orientation));
            EXPECT_EQ(out.GetBitCount(), bits);
            CDib expected;
            Fill(expected, upright, bits);
            ExpectSame(Read(out), Read(expected), std::to_string(bits) + " bits, orientation " + std::to_string(orientation));
        }
    CDib src, out;
    Fill(src, upright, 24);
    for (int orientation : {0, 1, 9, -1})
        EXPECT_FALSE(OrientDib(out, src, orientation));
}

TEST(Orient, JpegExifOrientationsWithAndWithoutResizing)
{
    TempDir dir;
    // An asymmetric picture, stored as a JPEG; its decoded pixels are what every orientation turns.
    CDib picture;
    ASSERT_TRUE(picture.Create(24, 16, 24, 0, nullptr));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            uint8_t* p = picture.GetRowPtr(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 10), p[1] = static_cast<uint8_t>(y * 15), p[2] = x < 6 && y < 4 ? 255 : 0;
        }
    const std::string plain = dir.File("plain.jpg");
    ASSERT_EQ(picture.WriteJpeg(plain.c_str(), 95, 0), 1);
    const auto jpeg = ReadAllBytes(plain);
    const auto stored = ConvertToBmp(dir, plain, false);
    ASSERT_TRUE(stored);
    const Grid storedGrid = Read(*stored);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const bool big = orientation % 2 == 0;
        const std::string path = WithBlock(dir, "o" + std::to_string(orientation) + ".jpg", jpeg,
                                           ExifBlock(0x0112, 3, 1, static_cast<uint16_t>(orientation), big));
        const auto written = ReadAllBytes(path);
        EXPECT_EQ(ExifOrientation(written.data(), written.size()), orientation);
        const auto turned = ConvertToBmp(dir, path, true);
        ASSERT_TRUE(turned);
        ExpectSame(Read(*turned), Upright(storedGrid, orientation), "orientation " + std::to_string(orientation));
        // Off, the pixels stay as stored.
        const auto off = ConvertToBmp(dir, path, false);
        ASSERT_TRUE(off);
        ExpectSame(Read(*off), storedGrid, "off");
        // Keeping the aspect ratio fits the upright picture: 24 x 16 turned is 16 x 24.
        const auto fitted = ConvertToBmp(dir, path, true, 40, 40);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->GetWidth(), OrientationTurns(orientation) ? 26 : 40) << orientation;
        EXPECT_EQ(fitted->GetHeight(), OrientationTurns(orientation) ? 40 : 26) << orientation;
    }
}

TEST(Orient, TiffOrientationTag)
{
    // A minimal uncompressed 8-bit grey TIFF, 3 x 2, with an Orientation tag.
    TempDir dir;
    for (int orientation : {1, 3, 6, 8}) {
        std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const uint16_t tags[][3] = {{256, 3, 3}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                    {273, 4, 0}, {274, 3, static_cast<uint16_t>(orientation)},
                                    {277, 3, 1}, {278, 3, 2}, {279, 4, 6}};
        const uint32_t pixelsAt = 8 + 2 + 12 * 10 + 4;
        auto u16 = [&](uint32_t v) { f.insert(f.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
        u16(10);
        for (const auto& t : tags) {
            u16(t[0]);
            u16(t[1]);
            u16(1);
            u16(0);
            const uint32_t value = t[0] == 273 ? pixelsAt : t[2];
            u16(value & 0xFFFF);
            u16(value >> 16);
        }
        u16(0);
        u16(0);
        f.insert(f.end(), {10, 20, 30, 40, 50, 60});
        const std::string path = dir.File("o" + std::to_string(orientation) + ".tif");
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
        const auto stored = ConvertToBmp(dir, path, false);
        const auto turned = ConvertToBmp(dir, path, true);
        ASSERT_TRUE(stored && turned) << orientation;
        ExpectSame(Read(*turned), Upright(Read(*stored), orientation), "TIFF orientation " + std::to_string(orientation));
    }
}

TEST(Orient, DamagedExifChangesNothing)
{
    TempDir dir;
    CDib picture;
    ASSERT_TRUE(picture.Create(8, 4, 24, 0, nullptr));
    picture.GetRowPtr(0)[0] = 255;
    const std::string plain = dir.File("plain.jpg");
    ASSERT_EQ(picture.WriteJpeg(plain.c_str(), 90, 0), 1);
    const auto jpeg = ReadAllBytes(plain);
    const auto plainOut = ConvertToBmp(dir, plain, false);
    ASSERT_TRUE(plainOut);
    const Grid stored = Read(*plainOut);

    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases = {
        {"value 0", ExifBlock(0x0112, 3, 1, 0, false)},
        {"value 9", ExifBlock(0x0112, 3, 1, 9, true)},
        {"a LONG, not a SHORT", ExifBlock(0x0112, 4, 1, 6, false)},
        {"two values", ExifBlock(0x0112, 3, 2, 6, false)},
        {"IFD offset past the end", ExifBlock(0x0112, 3, 1, 6, false, 0xFFFFFFF0u)},
        {"IFD offset into its own header", ExifBlock(0x0112, 3, 1, 6, true, 0)},
        {"65535 entries", ExifBlock(0x0100, 3, 1, 6, false, 8, 0xFFFF)},
        {"another tag only", ExifBlock(0x0100, 3, 1, 6, true)},
    };
    // A block whose length runs past the file, and one cut short of its IFD.
    std::vector<uint8_t> longer = ExifBlock(0x0112, 3, 1, 6, false);
    longer[2] = 0xFF;
    cases.push_back({"length past the file", longer});
    std::vector<uint8_t> shorter = ExifBlock(0x0112, 3, 1, 6, false);
    shorter.resize(20);
    shorter[2] = 0, shorter[3] = 18;
    cases.push_back({"cut before the entry", shorter});
    cases.push_back({"not Exif", {0xFF, 0xE1, 0, 8, 'X', 'x', 'i', 'f', 0, 0}});
    cases.push_back({"length 0", {0xFF, 0xE1, 0, 0}});
    for (const Case& c : cases) {
        const std::string path = WithBlock(dir, "bad.jpg", jpeg, c.block);
        std::vector<uint8_t> bytes = ReadAllBytes(path);
        EXPECT_EQ(ExifOrientation(bytes.data(), bytes.size()), 0) << c.what;
        const auto out = ConvertToBmp(dir, path, true);
        if (out)  // a block that breaks the JPEG itself may make the file unreadable, never turned
            ExpectSame(Read(*out), stored, c.what);
        // Every prefix of the file, too.
        for (size_t n = 0; n < bytes.size() && n < 200; ++n)
            EXPECT_LE(ExifOrientation(bytes.data(), n), 8);
    }
    EXPECT_EQ(ExifOrientation(nullptr, 0), 0);
}

TEST(Orient, HighQualityShrinksTheUprightPicture)
{
    // 320 x 240 stored, turned a quarter: 240 x 320 upright, fitted to 45 x 60 and decoded at 1/2.
    TempDir dir;
    const auto jpeg = ReadAllBytes(TEST_DATA_DIR "/jpeg/texture-320x240.jpg");
    const std::string path = WithBlock(dir, "turned.jpg", jpeg, ExifBlock(0x0112, 3, 1, 6, false));
    for (bool hq : {false, true}) {
        const std::string out = dir.File("out.bmp");
        std::remove(out.c_str());
        const CConvertMode mode{.highQuality = hq, .autoOrient = true};
        ASSERT_EQ(ConvertImageResized(out.c_str(), FMT_BMP_FULLCOLOR, 0, 60, 60, path.c_str(), mode), 1);
        CDib dib;
        ASSERT_TRUE(dib.ReadBmp(out.c_str()));
        EXPECT_EQ(dib.GetWidth(), 45) << hq;
        EXPECT_EQ(dib.GetHeight(), 60) << hq;
    }
}

// A phone's portrait photo: stored 24 x 16 with orientation 6. With no settings file, every
// format's output stands upright; --no-auto-orient keeps the stored pixels.
TEST(Orient, PortraitPhotosComeOutUprightByDefault)
{
    TempDir dir;
    CDib stored;
    ASSERT_TRUE(stored.Create(24, 16, 24, 0, nullptr));
    const std::string plain = dir.File("plain.jpg");
    ASSERT_EQ(stored.WriteJpeg(plain.c_str(), 90, 0), 1);
    WithBlock(dir, "phone.jpg", ReadAllBytes(plain), ExifBlock(0x0112, 3, 1, 6, false));
    const auto sizeOf = [](const std::string& path) {
        CSourceProbe probe;
        CSourcePicture picture;
        if (!probe.Open(path.c_str()) || ReadSource(probe, {}, picture) != ReadVerdict::Read)
            return std::pair{0, 0};
        return std::pair{picture.pixels->GetWidth(), picture.pixels->GetHeight()};
    };
    for (const COutputFormat* format : OutputFormats()) {
        const std::string out = std::string("out-") + format->cliName;
        const CliResult r = RunCliIn(dir.Path(), std::string("-o ") + out + " -f " + format->cliName + " phone.jpg");
        ASSERT_EQ(r.status, 0) << format->name << r.err;
        EXPECT_EQ(sizeOf(dir.File(out + "/phone" + format->extension)), std::pair(16, 24)) << format->name;
    }
    const CliResult kept = RunCliIn(dir.Path(), "-o stored -f png --no-auto-orient phone.jpg");
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(sizeOf(dir.File("stored/phone.png")), std::pair(24, 16));
}
