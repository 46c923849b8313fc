// TIFFs as other programs write them, beyond what the program's own reader takes: LZW and Deflate,
// tiles, colour planes stored apart, 12 to 32-bit samples, CIELab, YCbCr, CMYK and transparency.
// Each is made by libtiff, converted by the program and read back by Pillow, pixel by pixel.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "image/dib.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// The small size keeps every formula in PixelAt within 0 to 255: red runs from 20 to 220, green
// from 10 to 190, blue from 75 to 255. It also fits inside a single 16 by 16 tile, which the tiled
// branch of WriteFixture relies on.
constexpr int kWidth = 6, kHeight = 4;

struct Rgba {
    int r, g, b, a;
};

// The picture every fixture stores: colours that differ in every channel, and an alpha that goes
// from clear to opaque.
Rgba PixelAt(int x, int y)
{
    // Alpha climbs by 51 a column: 0, 51, 102, 153, 204, 255. Every colour value is a multiple of
    // 5 and alpha is x fifths of 255, so multiplying a colour by its alpha gives a whole number.
    // Changing these steps would bring rounding into the associated-alpha fixtures.
    return {40 * x + 20, 60 * y + 10, 255 - 30 * x - 10 * y, x == 0 ? 0 : x == 5 ? 255 : 51 * x};
}

// How a fixture is stored.
struct Layout {
    // The defaults describe 8-bit RGB in LZW strips, so a case written as {} is a complete fixture
    // and the others name just what differs.
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t bits = 8;
    // Counts the alpha sample too: RGB with alpha needs 4 here as well as a nonzero alpha below.
    // It has to match the number of values that SamplesAt or the caller's own function returns,
    // since WriteFixture indexes them by it.
    uint16_t samples = 3;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_LZW;
    bool tiled = false;
    int alpha = 0;  // 0 none, EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
    uint16_t format = SAMPLEFORMAT_UINT;
};

// Stretches an 8-bit value to the full range of the given depth, rounding to nearest; doubling
// both sides lets 255 stand for half of the divisor 510. At 8 bits the value is unchanged, at 16
// bits it is multiplied by 257, and at 12 bits 20 becomes (20 * 4095 * 2 + 255) / 510 = 321. The
// 64-bit arithmetic is needed at 32 bits, where both the shift and the product outgrow 32 bits.
uint32_t Scaled(int v8, int bits)
{
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint32_t>((uint64_t(v8) * top * 2 + 255) / 510);
}

// The samples of pixel (x, y) as the layout stores them, before packing.
std::vector<uint32_t> SamplesAt(const Layout& l, int x, int y)
{
    // Grey keeps just the red channel, so the test compares all three output channels with red.
    // CMYK stores the complements of RGB with no black ink, so that 255 minus an ink gives the
    // colour back.
    const Rgba p = PixelAt(x, y);
    std::vector<int> v8;
    if (l.photometric == PHOTOMETRIC_MINISBLACK)
        v8 = {p.r};
    else if (l.photometric == PHOTOMETRIC_SEPARATED)
        v8 = {255 - p.r, 255 - p.g, 255 - p.b, 0};
    else
        v8 = {p.r, p.g, p.b};
    if (l.alpha) {
        // Associated alpha means the stored colour is already multiplied by alpha. At x = 1, y = 0
        // red is 60 and alpha 51, so (60 * 51 + 127) / 255 stores 12. At x = 0 alpha is 0, every
        // colour becomes 0 and cannot be recovered.
        if (l.alpha == EXTRASAMPLE_ASSOCALPHA)
            for (int& c : v8)
                c = (c * p.a + 127) / 255;
        // Alpha goes last and is not itself multiplied, as TIFF places extra samples after the
        // colour samples.
        v8.push_back(p.a);
    }
    // Scaling to the stored depth comes last, so the complement and the alpha product above are
    // worked out in 8-bit units whatever the depth.
    std::vector<uint32_t> out;
    for (const int v : v8)
        out.push_back(Scaled(v, l.bits));
    return out;
}

// Packs samples of `bits` from the most significant bit on; 16 and 32 bits in the machine's order,
// as libtiff takes them.
void Put(std::vector<uint8_t>& row, uint64_t at, uint32_t v, int bits)
{
    // The position is counted in bits. For 16 and 32 bits it is a multiple of the sample size, so
    // dividing by 8 loses nothing; memcpy avoids any demand on alignment.
    if (bits == 16) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(&row[at / 8], &w, 2);
    } else if (bits == 32) {
        std::memcpy(&row[at / 8], &v, 4);
    } else {
        // Bits are set by OR and never cleared, so the row must start as zeros. In the 12-bit grey
        // fixture the first two samples of the top row, 0x141 and 0x3C4, pack into the bytes 14 13
        // C4, the middle byte being shared by both.
        for (int i = bits - 1; i >= 0; --i, ++at)
            if ((v >> i) & 1)
                row[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    }
}

// Stores the picture, or what samplesAt returns, in one TIFF directory and gives false if libtiff
// refuses to open or write. Values from samplesAt are taken as already being in the stored form:
// they pass through neither Scaled nor the alpha step.
bool WriteFixture(const std::string& path, const Layout& l,
                  const std::function<std::vector<uint32_t>(int, int)>& samplesAt = {})
{
    // TIFFClose runs on each way out and writes the directory that makes the file readable, so the
    // fixture is complete only once this function has returned.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
    if (!tif)
        return false;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.format);
    // Without this tag the TIFF default is chroma halved in both directions, and the data would
    // have to be packed in blocks. With 1, 1 each pixel has its own three samples, which is the
    // plain layout rowOf builds.
    if (l.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (l.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    // Tells the reader what the sample beyond the colours means, and whether the colours were
    // multiplied by it.
    if (l.alpha) {
        const uint16_t kind = static_cast<uint16_t>(l.alpha);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const bool apart = l.planar == PLANARCONFIG_SEPARATE;
    // Samples side by side in one row: all channels when they are interleaved, one when each plane
    // is stored apart. The number of planes below is the other half of the same choice.
    const int perPlane = apart ? 1 : l.samples;
    const size_t rowBytes = (size_t{kWidth} * perPlane * l.bits + 7) / 8;
    // The default function holds the layout by reference, which is sound because it is used only
    // during this call.
    const auto samples = samplesAt ? samplesAt : [&](int x, int y) { return SamplesAt(l, x, y); };
    // Whole rows of one plane.
    const auto rowOf = [&](int y, int plane, int width) {
        // Sized for the asked width plus 8 spare bytes, and zeroed as Put requires. For a tile the
        // width is 16, so columns 6 to 15 remain zero padding.
        std::vector<uint8_t> row((size_t(width) * perPlane * l.bits + 7) / 8 + 8, 0);
        for (int x = 0; x < std::min(width, kWidth); ++x) {
            const std::vector<uint32_t> s = samples(x, y);
            // Interleaved, k walks through the channels; apart, k is always 0 and the plane picks
            // the channel instead.
            for (int k = 0; k < perPlane; ++k)
                Put(row, (uint64_t(x) * perPlane + k) * l.bits, s[static_cast<size_t>(apart ? plane : k)], l.bits);
        }
        return row;
    };
    const int planes = apart ? l.samples : 1;
    if (l.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // Tiles are written whole, padding included. Interleaved 16-bit RGB gives 16 * 3 * 16 / 8
        // = 96 bytes a row and 1536 a tile; one plane of it gives 32 and 512.
        const size_t tileRow = (size_t{16} * perPlane * l.bits + 7) / 8;
        for (int plane = 0; plane < planes; ++plane) {
            std::vector<uint8_t> tile(tileRow * 16, 0);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&tile[size_t(y) * tileRow], rowOf(y, plane, 16).data(), tileRow);
            // The picture lies within the first tile of a plane, so one write per plane is enough.
            // TIFFComputeTile uses the plane number to find that tile when planes are stored
            // apart.
            if (TIFFWriteEncodedTile(t, TIFFComputeTile(t, 0, 0, 0, static_cast<uint16_t>(plane)), tile.data(),
                                     static_cast<tmsize_t>(tile.size())) < 0)
                return false;
        }
        return true;
    }
    // Two rows a strip split the four rows into two strips per plane, so the reader has to cross a
    // strip boundary.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // Planes on the outside and rows ascending within: compressed scanlines have to reach libtiff
    // in sequence. The temporary row lives until the write call has returned.
    for (int plane = 0; plane < planes; ++plane)
        for (int y = 0; y < kHeight; ++y)
            if (TIFFWriteScanline(t, rowOf(y, plane, kWidth).data(), static_cast<uint32_t>(y),
                                  static_cast<uint16_t>(plane)) < 0)
                return false;
    (void)rowBytes;
    return true;
}

// Every pixel of a PNG as Pillow reads it, "r g b a" each, row after row.
std::vector<Rgba> PillowPixels(const std::string& path)
{
    // The script stands in double quotes for the shell, so its own strings use single ones.
    // Converting to RGBA gives four numbers a pixel whatever mode the PNG has.
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                               "print(' '.join('%d %d %d %d' % p for p in im.getdata()))";
    std::istringstream in(CommandOutput("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1"));
    std::vector<Rgba> pixels;
    Rgba p{};
    // Reading stops at the first word that is not a number. Since standard error is merged in, a
    // Python failure yields too few pixels, and the callers' size check reports it.
    while (in >> p.r >> p.g >> p.b >> p.a)
        pixels.push_back(p);
    return pixels;
}

}  // namespace

TEST(TiffVariants, ReadAsTheirWritersMeantThem)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const struct Case {
        const char* name;
        Layout layout;
        // The greatest difference allowed per colour channel; alpha must match exactly. Associated
        // alpha gets 3 because dividing by alpha magnifies rounding: at alpha 51 one stored 8-bit
        // step is worth five levels of colour.
        int tolerance;
    } cases[] = {
        {"rgb-lzw", {}, 0},
        {"rgb16-deflate-tiled", {.bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true}, 0},
        {"rgb16-planar-strips", {.bits = 16, .planar = PLANARCONFIG_SEPARATE, .compression = COMPRESSION_NONE}, 0},
        {"rgb16-planar-tiled", {.bits = 16, .planar = PLANARCONFIG_SEPARATE, .tiled = true}, 0},
        {"grey12", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 12, .samples = 1}, 0},
        {"grey32", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 32, .samples = 1, .compression = COMPRESSION_NONE}, 0},
        {"cmyk16", {.photometric = PHOTOMETRIC_SEPARATED, .bits = 16, .samples = 4}, 1},
        {"rgba-unassociated", {.samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA}, 0},
        {"rgba-associated", {.samples = 4, .compression = COMPRESSION_NONE, .alpha = EXTRASAMPLE_ASSOCALPHA}, 3},
        {"rgba16-associated-planar",
         {.bits = 16, .samples = 4, .planar = PLANARCONFIG_SEPARATE, .alpha = EXTRASAMPLE_ASSOCALPHA}, 3},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ".tif";
        ASSERT_TRUE(WriteFixture((root / name).string(), c.layout)) << c.name;
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, "-f png --alpha keep -o out " + name);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        const std::vector<Rgba> seen = PillowPixels((root / "out" / (std::string(c.name) + ".png")).string());
        ASSERT_EQ(seen.size(), size_t{kWidth * kHeight}) << c.name;
        const bool grey = c.layout.photometric == PHOTOMETRIC_MINISBLACK;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgba e = PixelAt(x, y), s = seen[size_t(y * kWidth + x)];
                // A fixture without alpha must come out fully opaque, whatever alpha PixelAt
                // gives.
                const int a = c.layout.alpha ? e.a : 255;
                EXPECT_EQ(s.a, a) << c.name << " at " << x << "," << y;
                // The alphas are multiples of 51, so this leaves out just the column x = 0, after
                // its alpha has been checked. The unassociated cases skip it too.
                if (a < 32)
                    continue;  // a premultiplied colour this clear holds little of it
                EXPECT_NEAR(s.r, e.r, c.tolerance) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(s.g, grey ? e.r : e.g, c.tolerance) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(s.b, grey ? e.r : e.b, c.tolerance) << c.name << " at " << x << "," << y;
            }
    }
}

// CIELab and YCbCr pages are brought to RGB (white stays white, not red or green); a kind no
// reader here takes (floating-point samples) is refused as what it is.
TEST(TiffVariants, OtherColourSpacesAndRefusals)
{
    TempDir dir;
    const fs::path root = dir.Path();
    // CIELab: L* 0..100 in 0..255, a* and b* signed around 0.
    const Layout lab{.photometric = PHOTOMETRIC_CIELAB, .compression = COMPRESSION_NONE};
    // L* 255 with a* and b* at 0 is white, and L* 0 is black. Columns 0 to 2 are white and 3 to 5
    // black, so the samples at 0, 2 and 4 expect white, white, black.
    ASSERT_TRUE(WriteFixture((root / "lab.tif").string(), lab, [](int x, int) {
        return x < 3 ? std::vector<uint32_t>{255, 0, 0} : std::vector<uint32_t>{0, 0, 0};
    }));
    // YCbCr, full range: white, black and a pure red.
    const Layout ycc{.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_NONE};
    // The last triple is red by the usual equations: red = 76 + 1.402 * (255 - 128), about 254,
    // while green and blue come out near 0. That is why 254 and not 255 is expected below.
    ASSERT_TRUE(WriteFixture((root / "ycc.tif").string(), ycc, [](int x, int) {
        return x < 2 ? std::vector<uint32_t>{255, 128, 128} : x < 4 ? std::vector<uint32_t>{0, 128, 128}
                                                             : std::vector<uint32_t>{76, 85, 255};
    }));
    const struct {
        const char* name;
        std::vector<Rgba> columns;  // expected at x = 0, 2, 4 of the top row
    } colours[] = {
        {"lab", {{255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"ycc", {{255, 255, 255, 255}, {0, 0, 0, 255}, {254, 0, 0, 255}}},
    };
    for (const auto& c : colours) {
        const CliResult r = RunCliIn(root, std::string("-f png -o out ") + c.name + ".tif");
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        const std::vector<Rgba> seen = PillowPixels((root / "out" / (std::string(c.name) + ".png")).string());
        ASSERT_EQ(seen.size(), size_t{kWidth * kHeight}) << c.name;
        for (int k = 0; k < 3; ++k) {
            const Rgba s = seen[size_t(2 * k)], e = c.columns[size_t(k)];
            EXPECT_NEAR(s.r, e.r, 3) << c.name << " column " << 2 * k;
            EXPECT_NEAR(s.g, e.g, 3) << c.name << " column " << 2 * k;
            EXPECT_NEAR(s.b, e.b, 3) << c.name << " column " << 2 * k;
        }
    }
    // The 32-bit samples are given as raw bit patterns, which Put copies unchanged; the sample
    // format tag alone marks them as floating point.
    const Layout floats{.photometric = PHOTOMETRIC_MINISBLACK, .bits = 32, .samples = 1,
                        .compression = COMPRESSION_NONE, .format = SAMPLEFORMAT_IEEEFP};
    ASSERT_TRUE(WriteFixture((root / "float.tif").string(), floats, [](int, int) { return std::vector<uint32_t>{0x3F000000}; }));
    const CliResult r = RunCliIn(root, "-f png -o out float.tif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a TIFF of floating-point samples, which this program cannot read"), std::string::npos)
        << r.err;
    // A refusal must leave no output behind, and its message must be the program's own words, with
    // no libtiff function name in it.
    EXPECT_FALSE(fs::exists(root / "out" / "float.png"));
    EXPECT_EQ(r.err.find("TIFFRead"), std::string::npos) << r.err;
}

namespace {

// A TIFF of pages of grey, each of its own size and shade; a page of floating-point samples
// where asked (one no reader here takes).
bool WritePages(const std::string& path, int pages, int floatPage = 0)
{
    // Pages count from 1, so a floatPage of 0 means none. Page p is 10 + p by 8 + p pixels with
    // shade 60 * p: page 1 is 11 by 9 at 60, page 3 is 13 by 11 at 180. The shade has to fit a
    // byte, so beyond four pages it would wrap.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
    if (!tif)
        return false;
    TIFF* t = tif.get();
    for (int p = 1; p <= pages; ++p) {
        const int w = 10 + p, h = 8 + p;
        const bool floats = p == floatPage;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 8);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p - 1, pages);
        // A floating-point page needs four bytes a pixel. Its content is merely the shade byte
        // repeated, as the tests expect the page to be refused.
        std::vector<uint8_t> row(size_t(w) * (floats ? 4 : 1), static_cast<uint8_t>(p * 60));
        for (int y = 0; y < h; ++y)
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0)
                return false;
        // Ends this page and starts an empty directory, which is why all the tags are set again
        // for every page.
        if (!TIFFWriteDirectory(t))
            return false;
    }
    return true;
}

struct Page {
    int width, height, compression, bits;
    int shade;  // the first pixel's grey (of 8 bits), -1 for a bilevel page
};

// Reads a TIFF back through libtiff, independently of the program. A file that cannot be opened
// gives an empty list, which the caller's page count check catches.
std::vector<Page> PagesOf(const std::string& path)
{
    std::vector<Page> pages;
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif)
        return pages;
    // TIFFOpen has already loaded the first directory, so the loop body runs before
    // TIFFReadDirectory moves on; that call returns 0 after the last page.
    do {
        Page p{};
        uint32_t w = 0, h = 0;
        uint16_t c = 0, b = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
        // The defaulted form fills in the standard value where a writer left the tag out.
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &c);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &b);
        p.width = static_cast<int>(w), p.height = static_cast<int>(h), p.compression = c, p.bits = b;
        std::vector<uint32_t> raster(size_t(w) * h);
        // Asking for a top-left origin makes raster[0] the first pixel of the top row; libtiff
        // otherwise starts at the bottom. Green serves as the grey because the channels are equal.
        // A bilevel page thus gives 0 or 255, and -2 marks a page that failed to decode.
        p.shade = TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)
                      ? static_cast<int>(TIFFGetG(raster[0]))
                      : -2;
        pages.push_back(p);
    } while (TIFFReadDirectory(tif.get()));
    return pages;
}

}  // namespace

// Every page of a multi-page source goes into a TIFF output, each converted as the first (its
// colour mode, size and compression), and the log says how many; any other output gets the first
// page with a warning (none when only the first is asked for); a page that cannot be read leaves
// the pages before it, said.
TEST(TiffVariants, EveryPageOfAMultiPageSource)
{
    TempDir dir;
    const fs::path root = dir.Path();
    ASSERT_TRUE(WritePages((root / "letter.tif").string(), 3));
    ASSERT_TRUE(WritePages((root / "cut.tif").string(), 3, 3));
    // Kept in a named string because the table holds just a pointer to its characters.
    const std::string firstOnly = "warning: only the first of 3 pages was converted";
    // The expected values follow from WritePages: sizes 11 by 9, 12 by 10 and 13 by 11, shades 60,
    // 120 and 180. In bilevel the first two turn black and the third white. A source cut short at
    // page 3 still ends with status 0, unlike the same file under --pages all further down.
    const struct {
        const char* args;
        const char* output;
        std::vector<Page> pages;  // of a TIFF output; empty: another format
        const char* logged;
        const char* warning;  // on standard error; "" none
    } cases[] = {
        {"-f tif -c bilevel -t g4 letter.tif", "letter.tif",
         {{11, 9, COMPRESSION_CCITTFAX4, 1, 0}, {12, 10, COMPRESSION_CCITTFAX4, 1, 0}, {13, 11, COMPRESSION_CCITTFAX4, 1, 255}},
         "letter.tif -> letter.tif (3ﾍﾟｰｼﾞ)\n", ""},
        {"-f tif -s 20x16 -m stretch --no-shrink-only letter.tif", "letter.tif",
         {{20, 16, COMPRESSION_NONE, 8, 60}, {20, 16, COMPRESSION_NONE, 8, 120}, {20, 16, COMPRESSION_NONE, 8, 180}},
         "letter.tif -> letter.tif (3ﾍﾟｰｼﾞ)\n", ""},
        {"-f png letter.tif", "letter.png", {}, "letter.tif -> letter.png\n", firstOnly.c_str()},
        {"-f png --pages first letter.tif", "letter.png", {}, "letter.tif -> letter.png\n", ""},
        {"-f tif --pages first letter.tif", "letter.tif", {{11, 9, COMPRESSION_NONE, 8, 60}}, "letter.tif -> letter.tif\n", ""},
        {"-f tif cut.tif", "cut.tif", {{11, 9, COMPRESSION_NONE, 8, 60}, {12, 10, COMPRESSION_NONE, 8, 120}},
         "cut.tif -> cut.tif (2ﾍﾟｰｼﾞ)\n",
         "warning: only the first 2 of 3 pages were converted (page 3: a TIFF of floating-point samples"},
    };
    for (const auto& c : cases) {
        // Several cases write the same name, and a leftover could be mistaken for this case's
        // result.
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, std::string("-o out ") + c.args);
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        EXPECT_NE(r.out.find(c.logged), std::string::npos) << c.args << r.out;
        // An empty entry is a check too: no warning at all may appear on standard error.
        if (*c.warning)
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.args << r.err;
        else
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.args << r.err;
        ASSERT_TRUE(fs::exists(root / "out" / c.output)) << c.args;
        if (c.pages.empty())
            continue;
        const std::vector<Page> seen = PagesOf((root / "out" / c.output).string());
        ASSERT_EQ(seen.size(), c.pages.size()) << c.args;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].width, c.pages[k].width) << c.args << " page " << k + 1;
            EXPECT_EQ(seen[k].height, c.pages[k].height) << c.args << " page " << k + 1;
            EXPECT_EQ(seen[k].compression, c.pages[k].compression) << c.args << " page " << k + 1;
            EXPECT_EQ(seen[k].bits, c.pages[k].bits) << c.args << " page " << k + 1;
            EXPECT_EQ(seen[k].shade, c.pages[k].shade) << c.args << " page " << k + 1;
        }
    }

    // --pages all: each page a file of its own, {page} naming it (by default name-page); a page
    // that cannot be read fails alone.
    CDib single;
    // A source of a single page, to show that it keeps its plain name, one.png, beside the
    // numbered pages of letter.tif.
    ASSERT_TRUE(single.Create(5, 4, 24, 0, nullptr));
    ASSERT_EQ(single.WriteBmp((root / "one.bmp").c_str()), 1);
    const struct {
        const char* args;
        int status;
        std::vector<std::pair<const char*, int>> made;  // name and width
    } each[] = {
        {"-f png --pages all letter.tif one.bmp", 0, {{"letter-1.png", 11}, {"letter-2.png", 12}, {"letter-3.png", 13}, {"one.png", 5}}},
        {"-f tif --pages all --name '{name}_p{page:02}' letter.tif", 0,
         {{"letter_p01.tif", 11}, {"letter_p02.tif", 12}, {"letter_p03.tif", 13}}},
        {"-f png --pages all cut.tif", 1, {{"cut-1.png", 11}, {"cut-2.png", 12}}},
    };
    for (const auto& c : each) {
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, std::string("-o out ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << r.err;
        // Counting the files catches any that were made beyond those listed, such as one for the
        // unreadable page of cut.tif.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "out"))
            ++files;
        EXPECT_EQ(files, c.made.size()) << c.args << r.out;
        for (const auto& [name, width] : c.made) {
            // The closing newline makes the log line end right after the name, so no page count
            // may follow it here.
            EXPECT_NE(r.out.find(std::string(" -> ") + name + "\n"), std::string::npos) << c.args << r.out;
            CDib back;
            ASSERT_TRUE(back.LoadFile((root / "out" / name).c_str())) << c.args << " " << name;
            // Each page has its own width, so the width proves that the number in the name belongs
            // to the right page: letter-2.png must be 12 wide.
            EXPECT_EQ(back.GetWidth(), width) << c.args << " " << name;
        }
    }
}
