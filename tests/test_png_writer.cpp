// The PNG writer's own parts: deflate streams joined bit for bit, and large pictures written in
// bands on several threads that libpng, Qt and a chunk-by-chunk check all read back exactly.

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <QImage>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <random>

#include "codecs/deflate_join.h"
#include "codecs/thread_budget.h"
#include "codecs/png_writer.h"
#include "dib_pixels.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/dib.h"
#include "test_util.h"

namespace {

// Where a raw deflate stream's bits end and its final block starts, as zlib reports them.
bool MeasureWithZlib(const std::vector<uint8_t>& data, DeflateShape& shape)
{
    z_stream s{};
    // Negative window bits tell zlib to expect raw deflate with a 32 KB window and no zlib header
    // or trailer, which is the form Deflate below produces.
    inflateInit2(&s, -15);
    s.next_in = const_cast<uint8_t*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    // Overwritten on each round: only the bit positions are wanted, so the inflated bytes are
    // never looked at.
    std::vector<uint8_t> sink(1 << 16);
    uint64_t blockStart = 0, lastEnd = 0;
    bool saw = false, ok = false;
    for (;;) {
        s.next_out = sink.data();
        s.avail_out = static_cast<uInt>(sink.size());
        // Z_BLOCK makes inflate return at each block boundary. The first block gives no stop
        // before it, so blockStart keeps its initial 0 when the stream is a single block.
        const int r = inflate(&s, Z_BLOCK);
        if (r == Z_STREAM_END) {
            shape = {lastEnd, blockStart};
            ok = saw;
            break;
        }
        if (r != Z_OK)
            break;
        // In data_type, 128 marks a stop just after a block's end, 64 says that block was the
        // final one, and the low three bits count the unused bits of the last byte taken. With 10
        // bytes taken and 3 bits unused the position is 10 * 8 - 3 = 77. The end of a block that
        // is not final is where the next header starts, so the last such value is the final
        // block's header.
        if (s.data_type & 128) {
            const uint64_t bit = uint64_t{s.total_in} * 8 - static_cast<uint64_t>(s.data_type & 7);
            if (s.data_type & 64) {
                lastEnd = bit;
                saw = true;
            } else {
                blockStart = bit;
            }
        } else if (s.avail_in == 0 && s.avail_out != 0) {
            // Input is used up while output space remains, so the stream was cut short and ok
            // stays false. With the sink full instead, the loop goes round again to drain what
            // zlib still holds.
            break;
        }
    }
    // Every way out of the loop is a break, so the inflate state is freed on failure as well.
    inflateEnd(&s);
    return ok;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // The bound is the worst case for this size, so the compressor cannot run out of room and
    // return 0; the resize then trims to the bytes really written.
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The data of every IDAT chunk, after checking that each chunk's CRC is right and the chunks
// run IHDR first, IEND last.
std::string ChunkProblems(const std::vector<uint8_t>& f, std::vector<uint8_t>& idat)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || std::memcmp(f.data(), signature, 8) != 0)
        return "signature";
    std::vector<std::string> types;
    // 12 is the smallest chunk: four bytes each of length, type and CRC, with no data.
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t length = static_cast<uint32_t>(f[at] << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3]);
        // Has to come before the CRC is computed, because the length is read from the file and the
        // reads below rely on it.
        if (at + 12 + length > f.size())
            return "a chunk runs past the end";
        // A chunk's CRC covers its type and data but not its length field, hence the start at at +
        // 4 and the count of length + 4.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + at + 4, length + 4));
        // Offset of the stored CRC. For IHDR at 8 with 13 bytes of data it is 8 + 8 + 13 = 29, and
        // the next chunk starts at 33.
        const size_t c = at + 8 + length;
        if (crc != static_cast<uint32_t>(f[c] << 24 | f[c + 1] << 16 | f[c + 2] << 8 | f[c + 3]))
            return "CRC of chunk " + std::to_string(types.size());
        const std::string type(f.begin() + static_cast<long>(at) + 4, f.begin() + static_cast<long>(at) + 8);
        // The zlib stream may be divided between IDAT chunks at any byte, so it can only be
        // inflated once their data is put end to end.
        if (type == "IDAT")
            idat.insert(idat.end(), f.begin() + static_cast<long>(at) + 8, f.begin() + static_cast<long>(c));
        types.push_back(type);
        at = c + 4;
    }
    if (types.empty() || types.front() != "IHDR" || types.back() != "IEND")
        return "chunk order";
    // An empty string means no problem was found; the caller compares against "".
    return {};
}

}  // namespace

// Checks MeasureDeflate against zlib's own account of the same stream, obtained through
// MeasureWithZlib. The generator's seed is fixed, so a failing t can be run again with the same
// data.
TEST(DeflateJoin, WalkFindsTheBitsZlibFinds)
{
    std::mt19937 rng(5);
    for (int t = 0; t < 60; ++t) {
        const size_t n = 100 + rng() % 400000;
        std::vector<uint8_t> data(n);
        const int kind = t % 4;  // noise (stored blocks), runs, ramps, few values
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(kind == 0   ? rng()
                                           : kind == 1 ? i / 97
                                           : kind == 2 ? (i * i) >> 9
                                                       : rng() % 5);
        // Four kinds of data and nine levels share no factor, so the first 36 rounds already meet
        // every pairing of the two.
        const std::vector<uint8_t> packed = Deflate(data, 1 + t % 9);
        DeflateShape ours, zlib;
        ASSERT_TRUE(MeasureWithZlib(packed, zlib));
        ASSERT_TRUE(MeasureDeflate(packed.data(), packed.size(), ours)) << t;
        EXPECT_EQ(ours.endBit, zlib.endBit) << t;
        EXPECT_EQ(ours.lastHeaderBit, zlib.lastHeaderBit) << t;
        // A stream cut short is not whole.
        EXPECT_FALSE(MeasureDeflate(packed.data(), packed.size() / 2, ours)) << t;
    }
}

TEST(DeflateJoin, JoinedStreamsInflateToTheirData)
{
    std::mt19937 rng(8);
    std::vector<uint8_t> all, joined;
    // Bit position in joined, handed to each append together with it. It starts at 0 with joined
    // empty, and the two have to stay in step, since a piece may end in the middle of a byte.
    uint64_t at = 0;
    const int pieces = 5;
    for (int k = 0; k < pieces; ++k) {
        // Odd pieces are noise; even ones are runs of 3, 5 and 7 equal bytes for k = 0, 2 and 4,
        // so neighbouring streams differ in kind.
        std::vector<uint8_t> data(1000 + rng() % 60000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(k % 2 ? rng() : i / (k + 3));
        all.insert(all.end(), data.begin(), data.end());
        std::vector<uint8_t> packed = Deflate(data, 5);
        DeflateShape shape;
        ASSERT_TRUE(MeasureDeflate(packed.data(), packed.size(), shape));
        if (k + 1 < pieces) {
            // Clears the final-block flag, the first bit of the last block's header; left set, an
            // inflater would stop after this piece. Deflate fills bytes from the lowest bit, so
            // header bit 77 is bit 5 of byte 9.
            packed[shape.lastHeaderBit / 8] &= static_cast<uint8_t>(~(1u << (shape.lastHeaderBit & 7)));
            // Copies up to endBit only: the padding after it in the last byte would otherwise be
            // read as the next block's header.
            AppendBits(joined, at, packed.data(), shape.endBit);
            AppendEmptyStoredBlock(joined, at);
        } else {
            // The last piece keeps its final flag, which ends the joined stream, and goes in
            // whole, padding included.
            AppendBits(joined, at, packed.data(), uint64_t{packed.size()} * 8);
        }
    }
    // The 16 spare bytes let a stream that inflates to too much show up in total_out; they are
    // trimmed before the comparison.
    std::vector<uint8_t> back(all.size() + 16);
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = joined.data();
    s.avail_in = static_cast<uInt>(joined.size());
    s.next_out = back.data();
    s.avail_out = static_cast<uInt>(back.size());
    // One call with all the input and enough room has to reach the end; any other result means a
    // broken join or no final block.
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.total_out, all.size());
    inflateEnd(&s);
    back.resize(all.size());
    EXPECT_EQ(back, all);
}

// Large pictures are written in bands, the same bytes on any number of threads, with either
// coder: noise, which takes the fast one, and repeats, which take zlib's.
TEST(PngWriter, LargePicturesInBandsReadBackExactly)
{
    for (const bool repeats : {false, true}) {
        TempDir dir;
        CDib photo;
        // Smooth areas, noise and hard edges, enough bytes to be split into bands.
        ASSERT_TRUE(photo.Create(1531, 1207, 24, 0, nullptr));
        std::mt19937 rng(3);
        for (int y = 0; y < photo.GetHeight(); ++y)
            for (int x = 0; x < photo.GetWidth(); ++x) {
                // Either noise is small, 0 to 10 or 0 to 8, so the sine value of 28 to 228 plus
                // noise stays at or below 238 and never leaves a byte's range.
                const int noise = repeats ? (x * 7 + y * 3) % 11 : static_cast<int>(rng() % 9);
                SetDibRgb(photo, x, y, static_cast<int>(128 + 100 * std::sin(x / 31.0)) + noise,
                          (x / 64 + y / 64) % 2 ? 200 : 40,
                          y < 600 && !repeats ? static_cast<int>(rng() & 255) : (x ^ y) & 255);
            }
        // pngcheck is optional: where the shell does not find it, only that check is left out.
        const bool pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
        std::vector<uint8_t> firstBytes;
        for (const int threads : {1, 2, 3, 7}) {
            SetPictureThreads(threads);
            const std::string path = dir.File("big" + std::to_string(threads) + ".png");
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(WritePngStream(photo, f), 1) << threads;
            // Closing flushes the buffered bytes, so it must succeed before the readers below open
            // the file by its path.
            ASSERT_EQ(std::fclose(f), 0);

            std::vector<uint8_t> idat;
            EXPECT_EQ(ChunkProblems(ReadAllBytes(path), idat), "") << threads;
            // The joined stream is one whole zlib stream holding every filtered row.
            std::vector<uint8_t> raw((1 + 3 * size_t{1531}) * 1207 + 1);
            // Goes in as the buffer's capacity and comes back as the length inflated. Each of the
            // 1207 rows is a filter byte plus 3 * 1531 bytes, 5544958 in all; the one spare byte
            // lets a longer stream be noticed.
            uLongf rawSize = static_cast<uLongf>(raw.size());
            // uncompress also verifies the Adler-32 at the end, so the checksum must be that of
            // all bands together.
            EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())), Z_OK) << threads;
            EXPECT_EQ(rawSize, raw.size() - 1) << threads;

            CDib viaLibpng;
            ASSERT_EQ(viaLibpng.ReadPng(path.c_str()), 1);
            const QImage viaQt = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(viaQt.isNull());
            // Samples every third row and every fifth column, comparing both decoders with the
            // source picture.
            for (int y = 0; y < photo.GetHeight(); y += 3)
                for (int x = 0; x < photo.GetWidth(); x += 5) {
                    const Rgb8 want = DibPixelRgb(photo, x, y);
                    ASSERT_EQ(DibPixelRgb(viaLibpng, x, y), want) << threads << " at " << x << "," << y;
                    const QRgb q = viaQt.pixel(x, y);
                    ASSERT_EQ((Rgb8{static_cast<uint8_t>(qRed(q)), static_cast<uint8_t>(qGreen(q)),
                                    static_cast<uint8_t>(qBlue(q))}),
                              want)
                        << threads << " at " << x << "," << y;
                }
            if (pngcheck) {
                EXPECT_EQ(std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()), 0) << threads;
            }
            // The bands follow from the picture alone.
            if (firstBytes.empty())
                firstBytes = ReadAllBytes(path);
            else
                EXPECT_TRUE(ReadAllBytes(path) == firstBytes) << threads << " threads give other bytes";
        }
        // The setting outlasts the loop, so it is put to one thread for whatever runs next in this
        // process.
        SetPictureThreads(1);
    }
}

namespace {

// What the libpng callbacks below get as their io pointer. Reading moves at through bytes; writing
// only appends and leaves at alone.
struct MemoryPng {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// png_error does not return: it jumps to the reader's setjmp in LibpngDefaultSize. Since at moves
// only after this check, it never passes the end and the subtraction cannot wrap.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* m = static_cast<MemoryPng*>(png_get_io_ptr(png));
    if (m->bytes.size() - m->at < n)
        png_error(png, "ends early");
    std::memcpy(out, m->bytes.data() + m->at, n);
    m->at += n;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t n)
{
    auto* m = static_cast<MemoryPng*>(png_get_io_ptr(png));
    m->bytes.insert(m->bytes.end(), data, data + n);
}

// Given to libpng because without a flush function it falls back to its default, which treats the
// io pointer as a FILE.
void FlushNothing(png_structp) { }

// The size libpng makes of the same picture with its defaults (adaptive filters where it uses
// them, zlib's default level), header and palette as they stand: what the writer replaced.
// 0 when the file does not read.
size_t LibpngDefaultSize(const std::vector<uint8_t>& file)
{
    MemoryPng in{file, 0}, out;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop readInfo = png_create_info_struct(reader);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop writeInfo = png_create_info_struct(writer);
    // Volatile because it is changed after setjmp: a plain local could hold anything after a jump
    // back. It stays 0 unless the write completes.
    volatile size_t size = 0;
    if (setjmp(png_jmpbuf(reader)) == 0) {
        png_set_read_fn(reader, &in, ReadFromMemory);
        png_read_png(reader, readInfo, PNG_TRANSFORM_IDENTITY, nullptr);
        // The writer has its own jump buffer. An error on either side skips the rest and falls
        // through to the destroy calls at the end.
        if (setjmp(png_jmpbuf(writer)) == 0) {
            png_uint_32 w = 0, h = 0;
            int depth = 0, type = 0;
            png_get_IHDR(reader, readInfo, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
            png_set_write_fn(writer, &out, WriteToMemory, FlushNothing);
            png_set_IHDR(writer, writeInfo, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_colorp palette = nullptr;
            int entries = 0;
            // Only files with a palette return nonzero here; libpng refuses to write an indexed
            // picture without one.
            if (png_get_PLTE(reader, readInfo, &palette, &entries))
                png_set_PLTE(writer, writeInfo, palette, entries);
            // The rows are borrowed from the reader's info struct, not copied, so the reader must
            // live until png_write_png has returned.
            png_set_rows(writer, writeInfo, png_get_rows(reader, readInfo));
            png_write_png(writer, writeInfo, PNG_TRANSFORM_IDENTITY, nullptr);
            size = out.bytes.size();
        }
    }
    png_destroy_write_struct(&writer, &writeInfo);
    png_destroy_read_struct(&reader, &readInfo, nullptr);
    return size;
}

}  // namespace

// Every PngSuite picture as bilevel, indexed and full colour, at its own size and stretched to
// 640 x 480: no file is more than 1 % larger than libpng's defaults make of the same picture,
// and all of them together are no larger.
TEST(PngWriter, NoLargerThanLibpngDefaults)
{
    const auto root = CorpusDir("pngsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no PngSuite at " << root;
    std::vector<std::filesystem::path> files;
    // PngSuite's names starting with x are its deliberately corrupt files, which have no picture
    // to compare.
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().extension() == ".png" && e.path().filename().string()[0] != 'x')
            files.push_back(e.path());
    // Directory order is unspecified; sorting makes failures come in the same order on each run.
    std::sort(files.begin(), files.end());
    TempDir dir;
    const std::string out = dir.File("out.png");
    uint64_t ours = 0, theirs = 0;
    int compared = 0;
    for (const auto& path : files)
        for (const uint32_t kind : {FMT_PNG_BILEVEL, FMT_PNG_INDEXED, FMT_PNG_FULLCOLOR})
            for (const bool resized : {false, true}) {
                const int ok = resized ? ConvertImageResized(out.c_str(), kind, RESIZE_STRETCH, 640, 480, path.c_str())
                                       : ConvertImage(out.c_str(), kind, path.c_str());
                // A conversion that fails is passed over, not counted as an error; the minimum on
                // compared below keeps the test from passing with hardly anything converted.
                if (!ok)
                    continue;
                const auto bytes = ReadAllBytes(out);
                // The reference is made from the file just written, so depth, colour type, palette
                // and pixels are identical and only the filtering and compression differ.
                const size_t reference = LibpngDefaultSize(bytes);
                ASSERT_GT(reference, 0u) << path;
                // The 1 % allowance in whole numbers: against a reference of 1000 bytes, 1010
                // passes and 1011 fails.
                EXPECT_LE(bytes.size() * 100, reference * 101)
                    << path.filename() << " kind " << std::hex << kind << std::dec << (resized ? " resized" : "") << ": "
                    << bytes.size() << " bytes, libpng " << reference;
                ours += bytes.size();
                theirs += reference;
                ++compared;
            }
    EXPECT_GT(compared, 500);
    // Stricter than the check on each file: a small excess on one has to be won back on others.
    EXPECT_LE(ours, theirs);
    std::printf("PngSuite x (bilevel, indexed, full) x (own size, 640x480): %d files, %llu bytes, libpng %llu\n",
                compared, static_cast<unsigned long long>(ours), static_cast<unsigned long long>(theirs));
}
