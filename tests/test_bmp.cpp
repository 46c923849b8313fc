#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "app/strings.h"
#include "codecs/bmp.h"
#include "engine/batch.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// A BMP file built field by field, for cases the writer never produces.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, uint32_t colorsUsed, uint32_t tableBytes,
                             uint32_t gap = 0, uint32_t compression = 0, uint32_t infoSize = 40)
{
    const uint32_t stride = static_cast<uint32_t>(DibStride(width, bits));
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const uint32_t offset = 14 + 40 + tableBytes + gap;
    std::vector<uint8_t> f(offset + stride * rows, 0);
    f[0] = 'B';
    f[1] = 'M';
    PutLE32(&f[2], static_cast<uint32_t>(f.size()));
    PutLE32(&f[10], offset);
    PutLE32(&f[14], infoSize);
    PutLE32(&f[18], static_cast<uint32_t>(width));
    PutLE32(&f[22], static_cast<uint32_t>(height));
    PutLE16(&f[26], 1);
    PutLE16(&f[28], static_cast<uint16_t>(bits));
    PutLE32(&f[30], compression);
    PutLE32(&f[46], colorsUsed);
    for (uint32_t i = 0; i < tableBytes; ++i)
        f[54 + i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = offset; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 13);
    return f;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

void FillRandom(CDib& dib, uint32_t seed)
{
    std::mt19937 rng(seed);
    const size_t size = static_cast<size_t>(dib.GetStride()) * static_cast<size_t>(dib.GetHeight());
    for (size_t i = 0; i < size; ++i)
        dib.GetBits()[i] = static_cast<uint8_t>(rng());
    const int entries = DibTableEntries(dib.GetBitCount());
    for (int i = 0; i < entries; ++i) {
        dib.GetPalette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                               0};
    }
}

}  // namespace

TEST(Bmp, RoundTripEveryDepth)
{
    TempDir dir;
    struct Case {
        int width, height, bits;
    };
    const Case cases[] = {{1, 1, 1},   {10, 3, 1}, {33, 7, 1}, {5, 4, 4},   {1, 1, 4}, {7, 5, 8},
                          {256, 2, 8}, {3, 3, 16}, {1, 2, 24}, {17, 9, 24}, {5, 3, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDib src;
        ASSERT_TRUE(src.Create(c.width, c.height, c.bits, 0, nullptr));
        FillRandom(src, static_cast<uint32_t>(c.width * 1000 + c.bits));
        const std::string path = dir.File("round.bmp");
        ASSERT_EQ(src.WriteBmp(path.c_str()), 1);

        const auto bytes = ReadAllBytes(path);
        const size_t header = DibHeaderBlockSize(c.bits);
        const size_t pixels = static_cast<size_t>(src.GetStride() * c.height);
        ASSERT_EQ(bytes.size(), header + pixels);
        EXPECT_EQ(std::memcmp(bytes.data(), src.GetFileHeader(), header), 0);
        EXPECT_EQ(GetLE32(&bytes[10]), header);

        CDib back;
        ASSERT_EQ(back.ReadBmp(path.c_str()), 1);
        EXPECT_EQ(back.GetWidth(), c.width);
        EXPECT_EQ(back.GetHeight(), c.height);
        EXPECT_EQ(back.GetBitCount(), c.bits);
        EXPECT_EQ(std::memcmp(back.GetFileHeader(), src.GetFileHeader(), header), 0);
        EXPECT_EQ(std::memcmp(back.GetBits(), src.GetBits(), pixels), 0);
    }
}

TEST(Bmp, WriteLayout)
{
    TempDir dir;
    CDib tall;
    ASSERT_TRUE(tall.Create(1, 2, 24, 0, nullptr));
    tall.GetRowPtr(0)[0] = 0x11;  // top row is written last
    ASSERT_EQ(tall.WriteBmp(dir.File("a.bmp").c_str()), 1);
    const auto a = ReadAllBytes(dir.File("a.bmp"));
    ASSERT_EQ(a.size(), 62u);
    EXPECT_EQ(GetLE32(&a[2]), 62u);
    EXPECT_EQ(a[58], 0x11);

    CDib wide;
    ASSERT_TRUE(wide.Create(10, 1, 1, 0, nullptr));
    ASSERT_EQ(wide.WriteBmp(dir.File("b.bmp").c_str()), 1);
    const auto b = ReadAllBytes(dir.File("b.bmp"));
    EXPECT_EQ(GetLE32(&b[10]), 62u);
    EXPECT_EQ(b.size(), 66u);
}

TEST(Bmp, ReadsTableSizesAndOffsetsAsDeclared)
{
    TempDir dir;
    const std::string path = dir.File("t.bmp");

    // 1 bit with one colour used: both entries are still read.
    WriteAllBytes(path, MakeBmp(9, 2, 1, 1, 8));
    CDib dib;
    ASSERT_EQ(dib.ReadBmp(path.c_str()), 1);
    EXPECT_EQ(dib.GetPalette()[1].rgbBlue, 4 * 7 + 1);

    // 8 bits with sixteen colours: 64 table bytes read, the rest static; written back whole.
    WriteAllBytes(path, MakeBmp(5, 3, 8, 16, 64));
    ASSERT_EQ(dib.ReadBmp(path.c_str()), 1);
    EXPECT_EQ(dib.GetPalette()[15].rgbReserved, static_cast<uint8_t>(63 * 7 + 1));
    EXPECT_EQ(dib.GetPalette()[16].rgbRed, 0);
    EXPECT_EQ(dib.GetPalette()[255].rgbRed, 255);
    const auto pixels = ReadAllBytes(path);
    EXPECT_EQ(std::memcmp(dib.GetBits(), &pixels[54 + 64], 8 * 3), 0);
    ASSERT_EQ(dib.WriteBmp(dir.File("out.bmp").c_str()), 1);
    const auto out = ReadAllBytes(dir.File("out.bmp"));
    EXPECT_EQ(out.size(), 1078u + 8 * 3);
    EXPECT_EQ(GetLE32(&out[10]), 1078u);
    EXPECT_EQ(GetLE32(&out[46]), 16u);

    // A gap between the table and the pixels: the rows come from the declared offset.
    const auto gapped = MakeBmp(4, 2, 24, 0, 0, 10);
    WriteAllBytes(path, gapped);
    ASSERT_EQ(dib.ReadBmp(path.c_str()), 1);
    EXPECT_EQ(std::memcmp(dib.GetBits(), &gapped[64], 24), 0);

    // The signature is not examined.
    auto unsigned_ = MakeBmp(2, 2, 24, 0, 0);
    unsigned_[0] = 'Q';
    WriteAllBytes(path, unsigned_);
    EXPECT_EQ(dib.ReadBmp(path.c_str()), 1);
}

TEST(Bmp, RefusedFilesLeaveTheImageEmpty)
{
    TempDir dir;
    const std::string path = dir.File("bad.bmp");
    auto cut = MakeBmp(5, 4, 24, 0, 0);
    cut.resize(cut.size() - 3);
    auto pastEnd = MakeBmp(5, 4, 24, 0, 0);
    PutLE32(&pastEnd[10], 0xFFFFFFF0);
    auto huge = MakeBmp(5, 4, 24, 0, 0);
    PutLE32(&huge[18], 0x7FFFFFFF);
    PutLE32(&huge[22], 0x7FFFFFFF);
    auto bigDepth = MakeBmp(5, 4, 24, 0, 0);
    PutLE16(&bigDepth[28], 0xFFFF);
    PutLE32(&bigDepth[18], 0x7FFFFFFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"top-down", MakeBmp(4, -3, 24, 0, 0)},
        {"last row cut short", cut},
        {"pixel offset past the end", pastEnd},
        {"dimensions larger than the file", huge},
        {"absurd depth and width", bigDepth},
        {"run-length compressed", MakeBmp(4, 3, 8, 0, 1024, 0, 1)},
        {"bit fields", MakeBmp(4, 3, 32, 0, 0, 12, 3)},
        {"V5 header", MakeBmp(4, 3, 24, 0, 0, 84, 0, 124)},
        {"OS/2 header", MakeBmp(4, 3, 24, 0, 0, 0, 0, 12)},
        {"17 colours at 4 bits", MakeBmp(4, 3, 4, 17, 68)},
        {"257 colours at 8 bits", MakeBmp(4, 3, 8, 257, 1028)},
        {"depth 2", MakeBmp(4, 3, 2, 0, 16)},
        {"zero width", MakeBmp(0, 3, 24, 0, 0)},
        {"table cut short", Truncated(MakeBmp(4, 3, 8, 0, 1024), 300)},
        {"header only", Truncated(MakeBmp(4, 3, 24, 0, 0), 30)},
        {"empty file", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAllBytes(path, c.bytes);
        CDib dib;
        ASSERT_TRUE(dib.Create(2, 2, 24, 0, nullptr));
        EXPECT_EQ(dib.ReadBmp(path.c_str()), 0);
        // Failures before the headers were accepted may keep the old image; after, it is empty.
        if (dib.GetBits()) {
            EXPECT_EQ(dib.GetWidth(), 2);
        }
    }
    CDib dib;
    EXPECT_EQ(dib.ReadBmp(dir.File("missing.bmp").c_str()), 0);
    EXPECT_EQ(dib.ReadBmp(dir.Path().c_str()), 0);

    // A file cut inside its last row empties an image that held one.
    WriteAllBytes(path, cut);
    ASSERT_TRUE(dib.Create(2, 2, 24, 0, nullptr));
    EXPECT_EQ(dib.ReadBmp(path.c_str()), 0);
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), -1);
}

TEST(Bmp, FailedWritesLeaveNoFile)
{
    TempDir dir;
    CDib empty;
    const std::string path = dir.File("none.bmp");
    EXPECT_EQ(empty.WriteBmp(path.c_str()), 0);
    EXPECT_FALSE(FileExists(path.c_str()));

    CDib dib;
    ASSERT_TRUE(dib.Create(100, 100, 24, 0, nullptr));
    EXPECT_EQ(dib.WriteBmp(dir.File("no/such/folder.bmp").c_str()), 0);
    {
        FileSizeLimit limit(1000);  // the pixels stop half-way
        EXPECT_EQ(dib.WriteBmp(path.c_str()), 0);
    }
    EXPECT_FALSE(FileExists(path.c_str()));
    EXPECT_EQ(dib.WriteBmp(path.c_str()), 1);
}

TEST(Bmp, OneBitTablesHoldTwoEntriesWhateverColoursUsedSays)
{
    TempDir dir;
    const std::string path = dir.File("one.bmp");
    for (const uint32_t used : {1u, 2u, 3u, 16u, 256u}) {
        // Two entries: a dark green the twenty-colour table lacks, and white.
        auto f = MakeBmp(16, 4, 1, used, 8);
        const uint8_t table[8] = {0, 100, 0, 0, 255, 255, 255, 0};
        std::memcpy(&f[54], table, 8);
        for (size_t i = 62; i < f.size(); ++i)
            f[i] = 0xA5;  // both colours in every row
        WriteAllBytes(path, f);
        CDib dib;
        ASSERT_EQ(dib.ReadBmp(path.c_str()), 1) << used;
        // The field no longer asks other readers for entries that are not there.
        EXPECT_EQ(dib.GetColorsUsed(), used == 2 ? 2 : 0) << used;

        // Widened to 8 bits, each pixel keeps exactly its own colour.
        const std::string out = dir.File("wide.bmp");
        std::filesystem::remove(out);
        ASSERT_EQ(ConvertImage(out.c_str(), FMT_BMP_INDEXED, path.c_str()), 1) << used;
        CDib wide;
        ASSERT_EQ(wide.ReadBmp(out.c_str()), 1);
        ASSERT_EQ(wide.GetBitCount(), 8);
        for (int x = 0; x < 16; ++x) {
            const RGBQUAD& q = wide.GetPalette()[wide.GetRowPtr(0)[x]];
            const bool white = (0xA5 >> (7 - x % 8)) & 1;
            EXPECT_EQ(q.rgbGreen, white ? 255 : 100) << used << " at " << x;
            EXPECT_EQ(q.rgbRed, white ? 255 : 0) << used << " at " << x;
        }
        // As it is, the file keeps both entries and reads back the same.
        const std::string same = dir.File("same.bmp");
        std::filesystem::remove(same);
        ASSERT_EQ(ConvertImage(same.c_str(), FMT_BMP_ASIS, path.c_str()), 1);
        const auto written = ReadAllBytes(same);
        EXPECT_EQ(GetLE32(&written[46]), used == 2 ? 2u : 0u);
        EXPECT_EQ(GetLE32(&written[10]), 62u);
    }
}

namespace {

class RecordingRunHost : public IBatchHost {
public:
    CSettings options;
    std::string log;
    CSettings ReadOptions() override { return options; }
    void AppendLog(const std::string& text) override { log += text; }
    void SetProgress(int) override { }
    void PumpMessages() override { }
    bool AbortRequested() override { return false; }
};

// The picture's colours, blue-green-red, row by row from the top, whatever its depth.
std::vector<uint8_t> PixelsOf(const CDib& dib)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            const uint8_t* row = dib.GetRowPtr(y);
            if (dib.GetBitCount() == 24) {
                out.insert(out.end(), row + 3 * x, row + 3 * x + 3);
            } else {
                const int bits = dib.GetBitCount();
                const int index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1);
                const RGBQUAD q = dib.GetPalette()[index];
                out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
            }
        }
    return out;
}

}  // namespace

// OS/2 1.x headers (a short table of three-byte entries among them) and run-length coded files
// give the picture that the plain file of the same picture holds.
TEST(BmpVariants, ReadAsThePlainFileOfTheirPicture)
{
    const auto root = CorpusDir("bmpsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no BMP Suite at " << root;
    const struct {
        const char* file;
        const char* plain;
    } cases[] = {
        {"q/pal8os2sp.bmp", "g/pal8.bmp"}, {"g/pal8os2.bmp", "g/pal8.bmp"}, {"q/pal8os2-hs.bmp", "g/pal8.bmp"},
        {"q/pal8os2-sz.bmp", "g/pal8.bmp"}, {"g/pal8rle.bmp", "g/pal8.bmp"}, {"g/pal4rle.bmp", "g/pal4.bmp"},
    };
    for (const auto& c : cases) {
        CDib plain, variant;
        ASSERT_TRUE(plain.ReadBmp((root / c.plain).c_str())) << c.plain;
        ClearFailure();
        ASSERT_TRUE(ReadBmpVariant(variant, (root / c.file).c_str())) << c.file << ": " << NotedFailure().why;
        EXPECT_EQ(variant.GetBitCount(), 24) << c.file;
        EXPECT_EQ(PixelsOf(variant), PixelsOf(plain)) << c.file;
        // Through the whole conversion too: the file is whole, so it converts.
        TempDir dir;
        ClearFailure();
        EXPECT_EQ(ConvertImage(dir.File("out.bmp").c_str(), FMT_BMP_FULLCOLOR, (root / c.file).c_str()), 1)
            << c.file << ": " << NotedFailure().why;
    }
}

// Pixels a run-length stream skips (moves, early row and picture ends) or never reaches take the
// first table entry, so the same file converts to the same bytes every time: side by side in one
// run, and one at a time.
TEST(BmpVariants, SkippedPixelsAreTheFirstEntryEveryTime)
{
    const auto root = CorpusDir("bmpsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no BMP Suite at " << root;
    const char* const files[] = {"b/badrle.bmp",      "b/badrle4.bmp",     "b/badrle4bis.bmp", "b/badrle4ter.bmp",
                                 "b/badrlebis.bmp",   "b/badrleter.bmp",   "q/pal4rlecut.bmp", "q/pal8rlecut.bmp",
                                 "q/pal4rletrns.bmp", "q/pal8rletrns.bmp"};
    TempDir dir;
    RecordingRunHost host;
    host.options.desFolder = AddPathSeparator(dir.Path().string());
    host.options.desFormat = OutputFormatIndex("bmp");
    std::vector<SourceRow> rows;
    for (int round = 0; round < 2; ++round)
        for (const char* f : files)
            rows.push_back(MakeSourceRow((root / f).string(), "/"));
    const CBatchResult result = RunBatch(host, rows, {.jobs = 2});
    EXPECT_EQ(result.converted, 20) << host.log;
    for (const char* f : files) {
        const std::string base = SourceBaseName(f);
        const auto first = ReadAllBytes(dir.File(base + ".bmp"));
        ASSERT_FALSE(first.empty()) << f;
        EXPECT_EQ(ReadAllBytes(dir.File(base + "_1.bmp")), first) << f;
        ASSERT_EQ(ConvertImage(dir.File(base + "-alone.bmp").c_str(), FMT_BMP_ASIS, (root / f).c_str()), 1) << f;
        EXPECT_EQ(ReadAllBytes(dir.File(base + "-alone.bmp")), first) << f;
    }
    // The transparent-looking parts of these two are moves over the picture: first entry there,
    // the picture's own colours everywhere else.
    for (const auto& [file, plain] : {std::pair{"q/pal8rletrns.bmp", "g/pal8.bmp"}, {"q/pal4rletrns.bmp", "g/pal4.bmp"}}) {
        CDib reference, variant;
        ASSERT_TRUE(reference.ReadBmp((root / plain).c_str()));
        ASSERT_TRUE(ReadBmpVariant(variant, (root / file).c_str()));
        const auto want = PixelsOf(reference), got = PixelsOf(variant);
        ASSERT_EQ(got.size(), want.size());
        // The file's own table: its first entry is what a skipped pixel shows.
        const auto bytes = ReadAllBytes((root / file).string());
        const uint8_t first[3] = {bytes[54], bytes[55], bytes[56]};
        int skipped = 0;
        for (size_t i = 0; i < got.size(); i += 3) {
            if (std::equal(got.begin() + static_cast<ptrdiff_t>(i), got.begin() + static_cast<ptrdiff_t>(i) + 3,
                           want.begin() + static_cast<ptrdiff_t>(i)))
                continue;
            EXPECT_TRUE(std::equal(first, first + 3, got.begin() + static_cast<ptrdiff_t>(i))) << file << " at " << i / 3;
            ++skipped;
        }
        EXPECT_GT(skipped, 100) << file;
    }
}

// A run-length header that claims far more pixels than its stream could make is refused before
// the picture's memory is had; a stream that stops before its end mark is a cut file.
TEST(BmpVariants, RefusesWhatTheStreamCannotHold)
{
    TempDir dir;
    auto huge = MakeBmp(4, 4, 8, 0, 1024, 0, 1);
    PutLE32(&huge[18], 30000);
    PutLE32(&huge[22], 30000);
    huge.resize(54 + 1024 + 4);
    WriteAllBytes(dir.File("huge.bmp"), huge);
    CDib dib;
    ClearFailure();
    EXPECT_EQ(ReadBmpVariant(dib, dir.File("huge.bmp").c_str()), 0);
    EXPECT_NE(NotedFailure().why.find("far more than the file holds"), std::string::npos) << NotedFailure().why;

    std::vector<uint8_t> cut = MakeBmp(4, 2, 8, 0, 1024, 0, 1);
    cut.resize(54 + 1024);
    const std::vector<uint8_t> runs = {4, 7, 0, 0, 3, 9};  // one row and part of the next, no end mark
    cut.insert(cut.end(), runs.begin(), runs.end());
    WriteAllBytes(dir.File("cut.bmp"), cut);
    ClearFailure();
    EXPECT_EQ(ReadBmpVariant(dib, dir.File("cut.bmp").c_str()), 0);
    EXPECT_EQ(NotedFailure().why, "the file ends early");
}

// Runs that leave the picture (past a row's end, a move past its edge) mark the file as damaged:
// it converts, with a warning, as a damaged JPEG does; whole streams, cut ones among them, say
// nothing.
TEST(BmpVariants, DamagedRunsConvertWithAWarning)
{
    const auto root = CorpusDir("bmpsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no BMP Suite at " << root;
    const struct {
        const char* file;
        bool damaged;
    } cases[] = {
        {"b/badrle.bmp", true},      {"b/badrle4.bmp", true},     {"b/badrle4bis.bmp", true},
        {"b/badrle4ter.bmp", true},  {"b/badrlebis.bmp", true},   {"b/badrleter.bmp", true},
        {"g/pal8rle.bmp", false},    {"g/pal4rle.bmp", false},    {"q/pal4rlecut.bmp", false},
        {"q/pal8rlecut.bmp", false}, {"q/pal8rletrns.bmp", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        ClearFailure();
        ASSERT_EQ(ConvertImage(dir.File("out.bmp").c_str(), FMT_BMP_FULLCOLOR, (root / c.file).c_str()), 1) << c.file;
        EXPECT_EQ(NotedWarning(), c.damaged ? "the picture's data is damaged; what it puts outside the picture was left out" : "")
            << c.file;
    }
}
