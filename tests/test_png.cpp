/*
 * Checks the PNG reader and writer against the PngSuite files, against Qt as an independent
 * decoder and against damaged or oversized input. CompareWithQt16 and PngKind do the checking: one
 * compares pixels, the other looks at the chunks of a written file. Tests that need the suite are
 * skipped when it is absent; the others make their own files in a temporary directory. Throughout,
 * a failed read has to return 0, and a failed write must leave neither a file nor a changed source
 * image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "dib_pixels.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// Files the reader refuses: corrupt ones (x*), alpha, 2-bit. The system picture loader reads
// the sound ones in a conversion.
const std::set<std::string> kRefused = {
    "basi0g02.png", "basi3p02.png", "basi4a08.png", "basi4a16.png", "basi6a08.png", "basi6a16.png", "basn0g02.png",
    "basn3p02.png", "basn4a08.png", "basn4a16.png", "basn6a08.png", "pp0n6a08.png", "basn6a16.png", "bgai4a08.png",
    "bgai4a16.png", "bgan6a08.png", "bgan6a16.png", "bgbn4a08.png", "bggn4a16.png", "bgwn6a08.png", "bgyn6a16.png",
    "s05i3p02.png", "s05n3p02.png", "s06i3p02.png", "s06n3p02.png", "s07i3p02.png", "s07n3p02.png", "s08i3p02.png",
    "s08n3p02.png", "s09i3p02.png", "s09n3p02.png", "tm3n3p02.png",
};

// Qt's decode reduced as the reader reduces: 16-bit samples keep their high byte. The reader
// ignores transparency (tRNS), where Qt applies it, so pixels that Qt makes transparent are not
// compared.
std::string CompareWithQt16(const CDib& dib, const std::string& path)
{
    // Returns an empty string on a match and otherwise the first difference in words, so comparing
    // the result with "" prints the cause in the test log.
    QImage qt(QString::fromStdString(path));
    if (qt.isNull())
        return "Qt cannot read it";
    // Brings each Qt format to 16 bits a channel. An 8-bit sample v becomes v * 257, so its high
    // byte is v again and one comparison serves both sample sizes: 0xE3E3 gives 0xE3, or 227.
    qt = qt.convertToFormat(QImage::Format_RGBA64);
    if (qt.width() != dib.GetWidth() || qt.height() != dib.GetHeight())
        return "size differs";
    for (int y = 0; y < qt.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgba64*>(qt.constScanLine(y));
        for (int x = 0; x < qt.width(); ++x) {
            // Skips partly transparent pixels as well, not only the fully transparent ones.
            if (!line[x].isOpaque())
                continue;
            const Rgb8 ours = DibPixelRgb(dib, x, y);
            const Rgb8 theirs{static_cast<uint8_t>(line[x].red() >> 8), static_cast<uint8_t>(line[x].green() >> 8),
                              static_cast<uint8_t>(line[x].blue() >> 8)};
            if (!(ours == theirs))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " ours " + std::to_string(ours.r) +
                    "," + std::to_string(ours.g) + "," + std::to_string(ours.b) + " Qt " + std::to_string(theirs.r) +
                    "," + std::to_string(theirs.g) + "," + std::to_string(theirs.b);
        }
    }
    return {};
}

// 16-bit RGB files with a tRNS key, which Qt decodes to other colours than the stored samples
// (its transparent pixels opaque, grey 0xE3E3 as white): checked against samples read off the
// file instead.
struct RawPixel {
    // x counts from the left and y from the top, as in DibPixelRgb.
    int x, y;
    Rgb8 colour;
};
const std::map<std::string, std::vector<RawPixel>> kQtMisreads = {
    {"tbbn2c16.png", {{12, 2, {255, 255, 255}}, {14, 2, {227, 227, 227}}}},
    {"tbgn2c16.png", {{12, 2, {255, 255, 255}}, {14, 2, {227, 227, 227}}}},
};

// Colour type byte of the IHDR chunk, and the length of the PLTE chunk (0 when absent).
std::pair<int, uint32_t> PngKind(const std::vector<uint8_t>& f)
{
    uint32_t plte = 0;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, which makes 12 + length to the next. The condition keeps length and
    // type inside the file.
    for (size_t pos = 8; pos + 8 <= f.size();) {
        const uint32_t length = GetBE32(&f[pos]);
        if (std::memcmp(&f[pos + 4], "PLTE", 4) == 0)
            plte = length;
        pos += 12 + length;
    }
    // IHDR comes first, so its fields have fixed places: width at 16, height at 20, bit depth at
    // 24 and colour type at 25.
    return {f[25], plte};
}

}  // namespace

TEST(Png, SuiteReadsLikeQtOrRefuses)
{
    const auto root = CorpusDir("pngsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no PngSuite at " << root;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().extension() == ".png")
            files.push_back(e.path());
    // Directory order is unspecified; sorting makes the messages come out in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    int read = 0;
    std::set<std::string> refused;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        CDib dib;
        if (!dib.ReadPng(path.c_str())) {
            // A refusal must not leave a half-decoded image behind.
            EXPECT_EQ(dib.GetBits(), nullptr) << name;
            // Corrupt files stay out of the set because kRefused names only the sound files, and
            // the two are compared in both directions below.
            if (name[0] != 'x')  // every corrupt file must be refused
                refused.insert(name);
            continue;
        }
        EXPECT_NE(name[0], 'x') << name << " is corrupt but read";
        ++read;
        const auto misread = kQtMisreads.find(name);
        // Most files are compared with Qt pixel by pixel; the listed few only at the coordinates
        // noted for them.
        if (misread == kQtMisreads.end()) {
            EXPECT_EQ(CompareWithQt16(dib, path.string()), "") << name;
            continue;
        }
        for (const RawPixel& p : misread->second)
            EXPECT_EQ(DibPixelRgb(dib, p.x, p.y), p.colour) << name << " " << p.x << "," << p.y;
    }
    // The two loops together demand equal sets. A file that is newly refused fails in the first
    // and one that is newly read fails in the second, so a change in what the reader supports has
    // to be entered in kRefused.
    for (const auto& name : refused)
        EXPECT_TRUE(kRefused.count(name)) << name << " is refused";
    for (const auto& name : kRefused)
        EXPECT_TRUE(refused.count(name)) << name << " is read";
    // The loops above say nothing of readable files that are absent from the directory; this
    // catches a suite that is only partly there.
    EXPECT_GT(read, 100);
}

TEST(Png, ReaderTables)
{
    const auto root = CorpusDir("pngsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no PngSuite at " << root;
    struct Case {
        const char* file;
        int bits;
        int entry, r, g, b;
    };
    // Grey files get a table that spreads the levels evenly over 0 to 255: with 4 bits, entry 3 is
    // 3 * 255 / 15 = 51 and entry 15 is 255. 16-bit grey is reduced to 8 bits. Entry -1 means
    // there is no table to check.
    const Case cases[] = {
        {"basn0g08.png", 8, 200, 200, 200, 200}, {"basn0g01.png", 1, 0, 0, 0, 0},
        {"basn0g01.png", 1, 1, 255, 255, 255},   {"basn0g04.png", 4, 15, 255, 255, 255},
        {"basn0g04.png", 4, 3, 51, 51, 51},      {"basn0g16.png", 8, 128, 128, 128, 128},
        {"basn2c16.png", 24, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CDib dib;
        ASSERT_EQ(dib.ReadPng((root / c.file).c_str()), 1) << c.file;
        EXPECT_EQ(dib.GetBitCount(), c.bits) << c.file;
        if (c.entry >= 0) {
            const RGBQUAD& q = dib.GetPalette()[c.entry];
            EXPECT_EQ((Rgb8{q.rgbRed, q.rgbGreen, q.rgbBlue}),
                      (Rgb8{static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)}))
                << c.file << " entry " << c.entry;
        }
    }
    // Interlaced files read into the same pixels as their plain twins.
    for (const char* pair : {"2c08", "3p08", "0g16", "0g01"}) {
        CDib plain, interlaced;
        ASSERT_EQ(plain.ReadPng((root / (std::string("basn") + pair + ".png")).c_str()), 1);
        ASSERT_EQ(interlaced.ReadPng((root / (std::string("basi") + pair + ".png")).c_str()), 1);
        // Must hold before the memory comparison, whose length is taken from the plain image and
        // would otherwise not fit the interlaced one.
        ASSERT_EQ(plain.GetStride(), interlaced.GetStride());
        EXPECT_EQ(std::memcmp(plain.GetBits(), interlaced.GetBits(),
                              static_cast<size_t>(plain.GetStride()) * plain.GetHeight()),
                  0)
            << pair;
    }
}

TEST(Png, RoundTrips)
{
    TempDir dir;
    std::mt19937 rng(9);
    struct Case {
        int bits;
        RGBQUAD table[2];
        int colourType;
    };
    // A 1-bit table of black and white, in either order, is written as grey (type 0); other tables
    // become a palette (type 3) and 24 bits become true colour (type 2). The reversed grey table
    // is the harder case, since PNG fixes 0 as black and the pixels have to come out with the same
    // colours.
    const Case cases[] = {
        {1, {{255, 255, 255, 0}, {0, 0, 0, 0}}, 0},  // bilevel conversion's table
        {1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 0},  // as read from a grey PNG
        {1, {{10, 20, 30, 0}, {200, 100, 0, 0}}, 3}, {8, {}, 3}, {24, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, colour type " << c.colourType);
        CDib src;
        // A width of 37 leaves an incomplete last byte at 1 bit and padding at the end of the row
        // at each depth: 37 bits, 37 bytes and 111 bytes are not multiples of 4.
        ASSERT_TRUE(src.Create(37, 11, c.bits, c.bits == 1 ? 2 : 0, c.table));
        for (int i = 0; i < src.GetStride() * 11; ++i)
            src.GetBits()[i] = static_cast<uint8_t>(rng());
        // Claims 16 colours while the random pixels use indices up to 255, so a writer that
        // trusted the field would cut the palette short.
        if (c.bits == 8)
            PutLE32(src.GetInfoHeader() + kBiClrUsed, 16);
        // The copy proves that writing leaves the source untouched, even if the writer has to
        // rearrange bytes on the way.
        std::vector<uint8_t> before(src.GetBits(), src.GetBits() + src.GetStride() * 11);
        const std::string path = dir.File("r.png");
        ASSERT_EQ(src.WritePng(path.c_str()), 1);
        EXPECT_EQ(std::memcmp(before.data(), src.GetBits(), before.size()), 0);

        const auto kind = PngKind(ReadAllBytes(path));
        EXPECT_EQ(kind.first, c.colourType);
        if (c.bits == 8) {
            // 256 entries of three bytes each.
            EXPECT_EQ(kind.second, 768u);  // all 256 entries whatever colours-used says
        }

        CDib back;
        ASSERT_EQ(back.ReadPng(path.c_str()), 1);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(DibPixelRgb(back, x, y), DibPixelRgb(src, x, y)) << x << "," << y;
        // Reading the file with Qt as well catches a mistake that the writer and the reader share,
        // which the round trip alone would not show.
        EXPECT_EQ(CompareWithQt16(src, path), "");
    }
}

TEST(Png, RefusalsAndFailures)
{
    TempDir dir;
    const std::string path = dir.File("x.png");
    // The writer refuses these depths itself; in a conversion they are turned into 24 bits
    // beforehand.
    for (int bits : {16, 32}) {
        CDib dib;
        ASSERT_TRUE(dib.Create(4, 4, bits, 0, nullptr));
        EXPECT_EQ(dib.WritePng(path.c_str()), 0);
        EXPECT_FALSE(FileExists(path.c_str())) << bits;
    }
    CDib empty;
    EXPECT_EQ(empty.WritePng(path.c_str()), 0);

    CDib src;
    ASSERT_TRUE(src.Create(300, 300, 24, 0, nullptr));
    // Random pixels hardly compress, so the file stays near 300 * 300 * 3 = 270000 bytes and runs
    // far past the limit of 4000.
    std::mt19937 rng(4);
    for (int i = 0; i < src.GetStride() * 300; ++i)
        src.GetBits()[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> before(src.GetBits(), src.GetBits() + src.GetStride() * 300);
    {
        // The limit lasts until the end of this block, because the same image has to be written in
        // full further down.
        FileSizeLimit limit(4000);
        EXPECT_EQ(src.WritePng(path.c_str()), 0);
    }
    EXPECT_FALSE(FileExists(path.c_str()));  // no partial file stays
    EXPECT_EQ(std::memcmp(before.data(), src.GetBits(), before.size()), 0);

    ASSERT_EQ(src.WritePng(path.c_str()), 1);
    auto bytes = ReadAllBytes(path);
    // Half the file keeps a valid signature and header, so the failure comes in the middle of
    // decoding, when memory for the image may already be in use.
    bytes.resize(bytes.size() / 2);
    WriteAllBytes(path, bytes);
    CDib dib;
    EXPECT_EQ(dib.ReadPng(path.c_str()), 0);
    EXPECT_EQ(dib.GetBits(), nullptr);
    // The same object is used again after a failed read; here the signature is already wrong, and
    // after that there is no file.
    WriteAllBytes(path, {'j', 'u', 'n', 'k'});
    EXPECT_EQ(dib.ReadPng(path.c_str()), 0);
    EXPECT_EQ(dib.ReadPng(dir.File("missing.png").c_str()), 0);
}

TEST(Png, ADeclaredSizeTheFileCannotHoldIsRefusedBeforeDecoding)
{
    TempDir dir;
    CDib small;
    ASSERT_TRUE(small.Create(8, 8, 24, 0, nullptr));
    const std::string path = dir.File("claims.png");
    ASSERT_EQ(small.WritePng(path.c_str()), 1);
    const auto original = ReadAllBytes(path);
    // The IHDR chunk's width and height, with its checksum made anew so libpng accepts them.
    auto withSize = [&](uint32_t w, uint32_t h) {
        auto f = original;
        for (int i = 0; i < 4; ++i) {
            // PNG numbers are big-endian: i = 0 shifts by 24 and stores the highest byte first.
            f[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
            f[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
        }
        uint32_t crc = 0xFFFFFFFF;
        // The checksum covers the chunk type and its 13 data bytes, 12 to 28, but not the length
        // before them; it is stored from 29 on.
        for (size_t i = 12; i < 29; ++i) {
            crc ^= f[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        crc ^= 0xFFFFFFFF;
        for (int i = 0; i < 4; ++i)
            f[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        return f;
    };
    // An 8 x 8 picture has 192 bytes of pixels, while these claim 2.7 billion, 2.43 billion and
    // 21.6 million. They cover both sides large, a very wide picture and a very tall one.
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{30000, 30000}, {900000, 900}, {8, 900000}}) {
        WriteAllBytes(path, withSize(w, h));
        ClearFailure();
        CDib dib;
        EXPECT_EQ(dib.ReadPng(path.c_str()), 0) << w << "x" << h;
        // The result 0 alone is not enough, since running out of data during decoding gives it
        // too. The reason shows that the size check refused the file.
        EXPECT_NE(NotedFailure().why.find("far more than the file holds"), std::string::npos) << NotedFailure().why;
    }
    // The counter-check: the true size put in the same way still reads, so the refusals above come
    // from the size and not from a bad checksum.
    WriteAllBytes(path, withSize(8, 8));
    CDib dib;
    EXPECT_EQ(dib.ReadPng(path.c_str()), 1);
}
