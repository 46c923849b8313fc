/*
 * Runs whole conversions between files on disk and reads the results back to check their depth,
 * size and colours, and which requests are refused. Most tests take the same path: MakeSource
 * writes a BMP, ConvertImage or ConvertImageResized turns it into another file, and Inspect or a
 * CDib reader opens that file again. The expected depths are worked out here by ExpectedDepth,
 * apart from the engine, so a change to the engine's depth rules has to be made in both places.
 * Each test works in a temporary folder of its own. The last test leaves conversion aside and
 * checks how CDib::LoadFile picks a reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "codecs/picture_service.h"
#include "dib_pixels.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/file.h"
#include "test_util.h"
#include "tiff/tiff_reader.h"

namespace {

// A BMP source of the depth with random pixels and, when indexed, a random table.
std::string MakeSource(const TempDir& dir, int bits, int w = 20, int h = 10)
{
    CDib dib;
    EXPECT_TRUE(dib.Create(w, h, bits, 0, nullptr));
    // The seed depends only on depth and width, so the same request gives the same picture in
    // every run and a failure can be repeated.
    std::mt19937 rng(static_cast<uint32_t>(bits * 31 + w));
    for (int i = 0; i < dib.GetStride() * h; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(rng());
    // The table is drawn after the pixels from the same generator, so changing the pixel loop
    // changes the colours too.
    for (int i = 0; i < DibTableEntries(bits); ++i)
        dib.GetPalette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                               0};
    // Depth and size are part of the name, so sources of different shapes can live side by side in
    // one folder.
    const std::string path =
        dir.File("src" + std::to_string(bits) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(dib.WriteBmp(path.c_str()), 1);
    return path;
}

// Depth and size of a written file, read back by its own reader; depth 0 when unreadable.
struct Written {
    int depth = 0, width = 0, height = 0;
};
Written Inspect(const std::string& path)
{
    Written w;
    // The path must have a dot: without one rfind gives npos and substr throws.
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".gif") {
        const auto f = ReadAllBytes(path);
        // 13 bytes are the 6-byte signature and the 7-byte screen descriptor; the fields read
        // below all lie within them.
        if (f.size() > 13) {
            // The low three bits of the packed byte hold the colour table's size as bits less one:
            // 7 means 256 colours and depth 8, 3 means 16 colours and depth 4.
            w.depth = (f[10] & 7) + 1;
            w.width = GetLE16(&f[6]);
            w.height = GetLE16(&f[8]);
        }
        return w;
    }
    CDib dib;
    // LoadFile does not take .tif, so TIFF goes to its own reader, which is asked for page 1. The
    // two report success differently, hence the comparison with 1 on one side only.
    const bool ok = ext == ".tif" ? ReadTiff(&dib, path.c_str(), 1) : dib.LoadFile(path.c_str()) == 1;
    if (ok) {
        w.depth = dib.GetBitCount();
        w.width = dib.GetWidth();
        w.height = dib.GetHeight();
    }
    return w;
}

// Output kinds that share one depth rule; ExpectedDepth has a branch for each, with kFull as the
// default.
enum Group { kAsIs, kAsIsStorable, kBilevel, kIndexed, kPackBitsAsIs, kFull };
// The ways of sizing a conversion: none, stretched to the box, fitted inside it, or fitted and
// centred on a canvas that fills the box.
enum Mode { kNone, kStretch, kAspect, kMargins };

// The depth the kind writes, as the conversion's depth table gives it.
int ExpectedDepth(Group g, int src, Mode m)
{
    switch (g) {
    // Margins bring in a colour that the source's table may not hold, so the canvas is 24 bits
    // whatever the source was.
    case kAsIs: return m == kMargins ? 24 : src;
    // PNG and TIFF as is: 16 and 32 bits become 24, which holds all they do.
    case kAsIsStorable: return m == kMargins || src == 16 || src == 32 ? 24 : src;
    case kBilevel: return 1;
    // Without resizing even a 1-bit or 4-bit source is written as 8 bits, but resized without
    // margins it keeps its depth: 4 bits give 8 as they are, 4 stretched and 8 with margins.
    // Deeper sources give 8 in each mode.
    case kIndexed: return m == kNone || m == kMargins ? 8 : (src <= 8 ? src : 8);
    // Differs from kIndexed only when nothing is resized: a 4-bit source then stays at 4 bits
    // instead of going to 8.
    case kPackBitsAsIs: return m == kMargins ? 8 : (src <= 8 ? src : 8);
    default: return 24;
    }
}

// One row of the table. The depth expected from the group is looked up in writes, and a depth not
// listed there would mean that the conversion must fail.
struct Kind {
    uint32_t code;
    const char* ext;
    Group group;
    std::vector<int> writes;  // depths the writer takes
};

}  // namespace

TEST(Pipeline, DepthTable)
{
    TempDir dir;
    const Kind kinds[] = {
        {FMT_BMP_ASIS, ".bmp", kAsIs, {1, 4, 8, 16, 24, 32}},
        {FMT_BMP_BILEVEL, ".bmp", kBilevel, {1}},
        {FMT_BMP_INDEXED, ".bmp", kIndexed, {1, 4, 8}},
        {FMT_BMP_FULLCOLOR, ".bmp", kFull, {24}},
        {FMT_JPEG | 90, ".jpg", kFull, {24}},
        {FMT_PNG_ASIS, ".png", kAsIsStorable, {1, 4, 8, 24}},
        {FMT_PNG_BILEVEL, ".png", kBilevel, {1}},
        {FMT_PNG_INDEXED, ".png", kIndexed, {1, 4, 8}},
        {FMT_PNG_FULLCOLOR, ".png", kFull, {24}},
        {FMT_TIFF_ASIS, ".tif", kAsIsStorable, {1, 4, 8, 24}},
        {FMT_TIFF_ASIS | TIFF_COMP_G4, ".tif", kBilevel, {1}},
        {FMT_TIFF_ASIS | TIFF_COMP_PACKBITS, ".tif", kPackBitsAsIs, {1, 4, 8}},
        {FMT_TIFF_BILEVEL | TIFF_COMP_G4, ".tif", kBilevel, {1}},
        {FMT_TIFF_INDEXED | TIFF_COMP_G4, ".tif", kIndexed, {1, 4, 8}},
        {FMT_TIFF_FULLCOLOR | TIFF_COMP_PACKBITS, ".tif", kFull, {24}},
        {FMT_GIF, ".gif", kIndexed, {1, 4, 8}},
    };
    const int depths[] = {1, 4, 8, 16, 24, 32};
    std::map<int, std::string> sources;
    // The six sources are written once and shared by all 16 * 6 * 4 = 384 conversions, so no
    // conversion may change its source.
    for (int d : depths)
        sources[d] = MakeSource(dir, d);
    int n = 0;
    for (const auto& k : kinds) {
        for (int d : depths) {
            for (Mode m : {kNone, kStretch, kAspect, kMargins}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << k.code << std::dec << " from " << d << " bits, mode " << m);
                // A fresh number for each output keeps a file from an earlier round from being
                // inspected in place of a missing one.
                const std::string out = dir.File("out" + std::to_string(n++) + k.ext);
                int result;
                if (m == kNone)
                    result = ConvertImage(out.c_str(), k.code, sources[d].c_str());
                else
                    result = ConvertImageResized(out.c_str(), k.code,
                                                 m == kStretch      ? RESIZE_STRETCH
                                                     : m == kAspect ? 0
                                                                    : RESIZE_MARGINS | 0x00336699,
                                                 40, 40, sources[d].c_str());
                const int depth = ExpectedDepth(k.group, d, m);
                const bool writes = std::find(k.writes.begin(), k.writes.end(), depth) != k.writes.end();
                ASSERT_EQ(result, writes ? 1 : 0);
                if (!result)
                    continue;
                const Written w = Inspect(out);
                EXPECT_EQ(w.depth, depth);
                // The 20 x 10 source fitted into 40 x 40 grows to 40 x 20; stretching and margins
                // both fill the whole 40 x 40.
                const int ew = m == kNone ? 20 : 40, eh = m == kNone ? 10 : (m == kAspect ? 20 : 40);
                EXPECT_EQ(w.width, ew);
                EXPECT_EQ(w.height, eh);
            }
        }
    }
}

TEST(Pipeline, KeepAspectGeometry)
{
    TempDir dir;
    struct Case {
        int sw, sh, tw, th, ow, oh;
    };
    // The box is a limit in both directions: 200 x 100 shrinks to 100 x 50 in a box of 100 and
    // grows to 300 x 150 in one of 300. 1000 x 1 in a box of 10 would be a hundredth of a row
    // high, so it is refused, which an expected width of 0 stands for.
    const Case cases[] = {
        {200, 100, 100, 100, 100, 50},  {200, 100, 300, 300, 300, 150}, {100, 200, 100, 100, 50, 100},
        {300, 200, 150, 100, 150, 100}, {1000, 1, 10, 10, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string src = MakeSource(dir, 24, c.sw, c.sh);
        const std::string out = dir.File("g.bmp");
        // The cases share one output name, so the file of the case before has to go or the refused
        // one would seem to have written something.
        std::filesystem::remove(out);
        // Only colour bits are set in the word. Without the margin flag they have no effect on the
        // size, which stays that of the fitted picture and not of the box.
        const int result = ConvertImageResized(out.c_str(), FMT_BMP_ASIS, 0x00FFFFFF, c.tw, c.th, src.c_str());
        ASSERT_EQ(result, c.ow ? 1 : 0) << c.sw << "x" << c.sh;
        if (!c.ow) {
            EXPECT_FALSE(FileExists(out.c_str()));
            continue;
        }
        const Written w = Inspect(out);
        EXPECT_EQ(w.width, c.ow);
        EXPECT_EQ(w.height, c.oh);
    }
}

TEST(Pipeline, MarginCanvas)
{
    TempDir dir;
    CDib red;
    ASSERT_TRUE(red.Create(200, 100, 24, 0, nullptr));
    // Rows hold blue, green, red, so setting byte 2 of each pixel makes the picture pure red.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            red.GetRowPtr(y)[3 * x + 2] = 255;
    const std::string src = dir.File("red.bmp");
    ASSERT_EQ(red.WriteBmp(src.c_str()), 1);
    const std::string out = dir.File("m.bmp");
    // Margin colour 0x00FF0000 is blue in the 0x00BBGGRR layout.
    ASSERT_EQ(ConvertImageResized(out.c_str(), FMT_BMP_FULLCOLOR, RESIZE_MARGINS | 0x00FF0000, 100, 100, src.c_str()),
              1);
    CDib dib;
    ASSERT_EQ(dib.ReadBmp(out.c_str()), 1);
    for (int y = 0; y < 100; ++y) {
        // 200 x 100 fits the 100 x 100 box as 100 x 50; the 50 rows left over are split evenly, so
        // the picture covers rows 25 to 74.
        const bool picture = y >= 25 && y < 75;
        EXPECT_EQ(DibPixelRgb(dib, 50, y), picture ? (Rgb8{255, 0, 0}) : (Rgb8{0, 0, 255})) << y;
    }
    const uint8_t* row = dib.GetRowPtr(0);
    EXPECT_EQ(row[0], 255);  // blue byte first
    EXPECT_EQ(row[2], 0);

    // Stretch with the margin flag ignores the colour.
    ASSERT_EQ(ConvertImageResized(out.c_str(), FMT_BMP_FULLCOLOR, 0x11FFFFFF, 100, 100, src.c_str()), 1);
    ASSERT_EQ(dib.ReadBmp(out.c_str()), 1);
    // Row 0 was blue margin in the first output, so red here shows that the stretched picture
    // reaches the edge.
    EXPECT_EQ(DibPixelRgb(dib, 50, 0), (Rgb8{255, 0, 0}));
}

TEST(Pipeline, IndexedSourcesKeepTheirColours)
{
    TempDir dir;
    // A 4-bit image with its own table (colours-used 0): as GIF it becomes 8 bits of the same
    // colours; stretched it stays 4 bits.
    const std::string src = MakeSource(dir, 4, 16, 8);
    CDib in;
    ASSERT_EQ(in.ReadBmp(src.c_str()), 1);
    const std::string gif = dir.File("o.gif");
    ASSERT_EQ(ConvertImage(gif.c_str(), FMT_GIF, src.c_str()), 1);
    EXPECT_EQ(Inspect(gif).depth, 8);
    const std::string png = dir.File("o.png");
    ASSERT_EQ(ConvertImage(png.c_str(), FMT_PNG_INDEXED, src.c_str()), 1);
    CDib out;
    // The PNG stands in for the GIF in the pixel check, because CDib can read it back with its
    // table; of the GIF only the header is looked at.
    ASSERT_EQ(out.ReadPng(png.c_str()), 1);
    ASSERT_EQ(out.GetBitCount(), 8);
    // Colours are compared, not index values, so the 8-bit output is free to order its table
    // differently.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(DibPixelRgb(out, x, y), DibPixelRgb(in, x, y)) << x << "," << y;
    const std::string stretched = dir.File("s.gif");
    ASSERT_EQ(ConvertImageResized(stretched.c_str(), FMT_GIF, RESIZE_STRETCH, 32, 16, src.c_str()), 1);
    EXPECT_EQ(Inspect(stretched).depth, 4);
}

TEST(Pipeline, RequestsRefusedOrInterpreted)
{
    TempDir dir;
    const std::string src = MakeSource(dir, 24);
    // This name is used for outputs that must not appear, so it has to stay free through the whole
    // test.
    const std::string missing = dir.File("none.bmp");
    struct Case {
        uint32_t code;
        bool ok;
        int depth;
    };
    const Case cases[] = {
        {0x000D0000, false, 0}, {0x00100000, false, 0}, {0x00090003, false, 0}, {0x00090200, false, 0},
        {0xCDEF1234, true, 8},  {0x000B0001, true, 8},  {0x000C0102, true, 24}, {0x00090002, true, 8},
        {0x00090001, true, 1},  {0x00090000, true, 24},
    };
    for (const auto& c : cases) {
        std::string name = "r";
        name += std::to_string(c.code);
        // The extension decides how Inspect reads the file back, so the one code that yields a GIF
        // needs .gif and the others .tif.
        name += (c.code >> 16) == 0xCDEF ? ".gif" : ".tif";
        const std::string out = dir.File(name);
        EXPECT_EQ(ConvertImage(out.c_str(), c.code, src.c_str()), c.ok ? 1 : 0) << std::hex << c.code;
        // A refused code must not leave even an empty file behind.
        EXPECT_EQ(FileExists(out.c_str()), c.ok ? 1 : 0) << std::hex << c.code;
        if (c.ok) {
            EXPECT_EQ(Inspect(out).depth, c.depth) << std::hex << c.code;
        }
    }
    // 0x000B0101 and 0x000C0102 add pages to an existing file.
    const std::string pages = dir.File("pages.tif");
    // The first call finds no file and creates it and the second adds to it, so the count of 2
    // covers both cases.
    ASSERT_EQ(ConvertImage(pages.c_str(), 0x000B0101, src.c_str()), 1);
    ASSERT_EQ(ConvertImage(pages.c_str(), 0x000C0102, src.c_str()), 1);
    EXPECT_EQ(CountTiffPages(pages.c_str()), 2);

    struct Resize {
        uint32_t word;
        int w, h;
    };
    // Three words with high bits that are not accepted, then a width of 0 and a negative height
    // under a valid flag. All of them must fail before an output is made.
    for (const Resize r : {Resize{0x02000000, 10, 10}, Resize{0x20000000, 10, 10}, Resize{0xFF000000, 10, 10},
                           Resize{RESIZE_STRETCH, 0, 10}, Resize{RESIZE_STRETCH, 10, -5}}) {
        EXPECT_EQ(ConvertImageResized(missing.c_str(), FMT_BMP_ASIS, r.word, r.w, r.h, src.c_str()), 0);
        EXPECT_FALSE(FileExists(missing.c_str()));
    }
    // A source nothing reads: no output.
    const std::string text = dir.File("text.gif");
    // The extension promises a GIF but the three bytes are no picture, so neither the name nor the
    // content gives a reader anything to work with.
    WriteAllBytes(text, {'n', 'o', 't'});
    EXPECT_EQ(ConvertImage(missing.c_str(), FMT_BMP_ASIS, text.c_str()), 0);
    EXPECT_EQ(ConvertImage(missing.c_str(), FMT_BMP_ASIS, dir.File("absent.png").c_str()), 0);
    EXPECT_FALSE(FileExists(missing.c_str()));
}

TEST(Pipeline, PictureServiceInputs)
{
    const auto gif = CorpusDir("libtiff") / "palette-1c-8b.gif";
    const auto tif = CorpusDir("libtiff") / "palette-1c-8b.tiff";
    // The corpus is not part of every setup; without it the test is skipped rather than failed.
    if (!std::filesystem::exists(gif))
        GTEST_SKIP() << "no " << gif;
    TempDir dir;
    // A GIF comes through the picture service as 24 bits of its own size.
    const std::string out = dir.File("g.bmp");
    ASSERT_EQ(ConvertImage(out.c_str(), FMT_BMP_ASIS, gif.c_str()), 1);
    CDib viaService, reference;
    ASSERT_EQ(viaService.ReadBmp(out.c_str()), 1);
    EXPECT_EQ(viaService.GetBitCount(), 24);
    ASSERT_TRUE(ReadTiff(&reference, tif.c_str(), 1));  // the same picture as an 8-bit TIFF
    ASSERT_EQ(viaService.GetWidth(), reference.GetWidth());
    // The GIF's palette was rounded by the program that made it: within 2 of the TIFF's.
    for (int y = 0; y < reference.GetHeight(); y += 7) {
        for (int x = 0; x < reference.GetWidth(); x += 5) {
            const Rgb8 a = DibPixelRgb(viaService, x, y), b = DibPixelRgb(reference, x, y);
            // The limit is on the sum over the three channels: 2 for each makes 6.
            ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 6) << x << "," << y;
        }
    }

    // Transparent parts come out black; a JPEG named .jpeg is read too, by its content.
    const auto alpha = CorpusDir("pngsuite") / "tbbn3p08.png";
    CPictureLoader loader;
    EXPECT_EQ(loader.GetWidthPixels(), 0);
    // Open reports success as 0 and failure as a negative number, unlike the readers here that
    // return 1 for success. The canvas below takes its size from the loader, so this has to
    // succeed first.
    ASSERT_EQ(loader.Open(alpha.c_str()), 0);
    CDib canvas;
    ASSERT_TRUE(canvas.Create(loader.GetWidthPixels(), loader.GetHeightPixels(), 24, 0, nullptr));
    loader.Render(canvas, 0, 0, canvas.GetWidth(), canvas.GetHeight());
    EXPECT_EQ(DibPixelRgb(canvas, 0, 0), (Rgb8{0, 0, 0}));
    CDib small;
    ASSERT_TRUE(small.Create(17, 9, 24, 0, nullptr));
    small.GetRowPtr(0)[2] = 200;
    const std::string jpeg = dir.File("x.jpeg");
    ASSERT_EQ(small.WriteJpeg(jpeg.c_str(), 90, 0), 1);
    CDib byExtension;
    // LoadFile goes by extension and has no reader for .jpeg, so the conversion on the next line
    // can succeed only by looking at the content.
    EXPECT_EQ(byExtension.LoadFile(jpeg.c_str()), 0);
    EXPECT_EQ(ConvertImage(dir.File("j.bmp").c_str(), FMT_BMP_ASIS, jpeg.c_str()), 1);
    const std::string text = dir.File("x.gif");
    WriteAllBytes(text, {'t', 'e', 'x', 't'});
    EXPECT_LT(loader.Open(text.c_str()), 0);
    // The loader still held the PNG from above; a failed Open must drop that picture and not go on
    // reporting its size.
    EXPECT_EQ(loader.GetWidthPixels(), 0);

    // A 16-bit BMP stays 16 bits as a BMP and is quantized for GIF.
    const std::string sixteen = MakeSource(dir, 16);
    EXPECT_EQ(ConvertImage(dir.File("16.bmp").c_str(), FMT_BMP_ASIS, sixteen.c_str()), 1);
    EXPECT_EQ(Inspect(dir.File("16.bmp")).depth, 16);
    EXPECT_EQ(ConvertImage(dir.File("16.gif").c_str(), FMT_GIF, sixteen.c_str()), 1);
    EXPECT_EQ(Inspect(dir.File("16.gif")).depth, 8);
}

TEST(LoadFile, ChoosesTheReaderByExtension)
{
    TempDir dir;
    CDib jpegImage;
    ASSERT_TRUE(jpegImage.Create(8, 8, 24, 0, nullptr));
    ASSERT_EQ(jpegImage.WriteJpeg(dir.File("photo.Jpg").c_str(), 80, 0), 1);
    // The same JPEG bytes under another extension, so a different result can only come from the
    // name.
    std::filesystem::copy_file(dir.File("photo.Jpg"), dir.File("photo.png"));
    // A folder with a picture's extension and a file in it without one: a search for the last dot
    // in the whole path would wrongly find .png.
    std::filesystem::create_directories(dir.Path() / "a.png");
    std::filesystem::copy_file(dir.File("photo.Jpg"), dir.Path() / "a.png" / "b");
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {dir.File("photo.Jpg"), 1},  // the JPEG reader, whatever the case
        {dir.File("photo.png"), 0},  // JPEG data under .png: the PNG reader refuses it
        {(dir.Path() / "a.png" / "b").string(), 0},  // only the file name's dot counts
        {dir.File("scan.tiff"), 0},
        {dir.File("noext"), 0},
    };
    for (const auto& c : cases) {
        CDib dib;
        // Each case gets a new CDib, so a picture loaded by one case cannot affect the next.
        EXPECT_EQ(dib.LoadFile(c.path.c_str()), c.result) << c.path;
    }
}
