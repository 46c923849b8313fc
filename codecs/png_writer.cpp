#include "codecs/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "image/dib.h"
#include "io/failure.h"

namespace {

// libdeflate's level 5 makes files as small as zlib's level 7 at about twice zlib's level 6
// speed on photographs (measured on bench/peers.sh's photos).
constexpr int kLevel = 5;
// Pictures below this many filtered bytes are compressed in one piece: joining pieces costs
// more than it saves.
constexpr size_t kPieceBytes = 4 << 20;

std::atomic<int> g_threads{1};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool WriteBytes(FILE* stream, const void* data, size_t size)
{
    if (size == 0 || std::fwrite(data, 1, size, stream) == size)
        return true;
    NoteSystemFailure(FailureStage::Write, errno ? errno : EIO);
    return false;
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(FILE* stream, const char type[4], const uint8_t* data, size_t size)
{
    uint8_t head[8];
    PutBE32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, type, 4);
    // libdeflate answers the initial value for a null buffer, so an empty chunk skips the call.
    if (size > 0)
        crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    PutBE32(tail, crc);
    return WriteBytes(stream, head, 8) && WriteBytes(stream, data, size) && WriteBytes(stream, tail, 4);
}

// --- Filters. Each turns a row of raw bytes into its filtered form; a, b, c are the byte to the
// left, above and above-left. Plain loops the compiler turns into vector code.

void FilterSub(const uint8_t* cur, size_t n, size_t bpp, uint8_t* out)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = cur[i];
    for (size_t i = bpp; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - cur[i - bpp]);
}

void FilterUp(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
}

void FilterAverage(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
    for (size_t i = bpp; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
}

void FilterPaeth(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
    for (size_t i = bpp; i < n; ++i) {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(cur[i] - predictor);
    }
}

// The bytes taken as signed, summed by size: the usual measure of a filter's promise.
uint64_t SumOfMagnitudes(const uint8_t* v, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(v[i]))));
    return sum;
}

// The image's rows as PNG stores them, unfiltered.
class CRawRows {
public:
    CRawRows(const CDib& image, bool invert) : m_image(image), m_invert(invert)
    {
        const int depth = image.GetBitCount();
        m_bytes = static_cast<size_t>((int64_t{image.GetWidth()} * depth + 7) / 8);
        m_bpp = depth == 24 ? 3 : 1;
    }
    size_t Bytes() const { return m_bytes; }
    size_t Bpp() const { return m_bpp; }
    // Row y into out: red, green, blue for 24 bits; indices or grey bits, inverted when asked.
    void Row(int y, uint8_t* out) const
    {
        const uint8_t* src = m_image.GetRowPtr(y);
        if (m_bpp == 3) {
            for (size_t i = 0; i + 2 < m_bytes; i += 3) {
                out[i] = src[i + 2];
                out[i + 1] = src[i + 1];
                out[i + 2] = src[i];
            }
        } else if (m_invert) {
            for (size_t i = 0; i < m_bytes; ++i)
                out[i] = static_cast<uint8_t>(~src[i]);
        } else {
            std::memcpy(out, src, m_bytes);
        }
    }

private:
    const CDib& m_image;
    bool m_invert;
    size_t m_bytes = 0, m_bpp = 1;
};

// Filters rows [first, last) into out, one filter byte and the row each. Colour rows take the
// filter whose bytes are smallest; palette and grey-bit rows, as most writers do, none.
void FilterRows(const CRawRows& rows, int first, int last, bool adaptive, uint8_t* out)
{
    const size_t n = rows.Bytes(), bpp = rows.Bpp();
    std::vector<uint8_t> prev(n, 0), cur(n), candidate[4];
    if (first > 0)
        rows.Row(first - 1, prev.data());
    if (adaptive)
        for (auto& c : candidate)
            c.resize(n);
    for (int y = first; y < last; ++y, out += n + 1) {
        rows.Row(y, cur.data());
        if (!adaptive) {
            out[0] = 0;
            std::memcpy(out + 1, cur.data(), n);
            prev.swap(cur);
            continue;
        }
        FilterSub(cur.data(), n, bpp, candidate[0].data());
        FilterUp(cur.data(), prev.data(), n, candidate[1].data());
        FilterAverage(cur.data(), prev.data(), n, bpp, candidate[2].data());
        FilterPaeth(cur.data(), prev.data(), n, bpp, candidate[3].data());
        const uint8_t* best = cur.data();
        int filter = 0;
        uint64_t smallest = SumOfMagnitudes(cur.data(), n);
        for (int f = 0; f < 4; ++f) {
            const uint64_t sum = SumOfMagnitudes(candidate[f].data(), n);
            if (sum < smallest) {
                smallest = sum;
                best = candidate[f].data();
                filter = f + 1;
            }
        }
        out[0] = static_cast<uint8_t>(filter);
        std::memcpy(out + 1, best, n);
        prev.swap(cur);
    }
}

// --- Joining raw deflate streams into one: every piece but the last loses its final-block
// flag, and each piece follows the previous one at the exact bit where it ended.

struct DeflateShape {
    uint64_t endBit = 0;          // bits of the stream, padding excluded
    uint64_t lastHeaderBit = 0;   // where the final block's header starts
};

// Walks a raw deflate stream block by block with zlib, which reports where each block ends.
bool MeasureDeflate(const uint8_t* data, size_t size, DeflateShape& shape)
{
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        return false;
    s.next_in = const_cast<uint8_t*>(data);
    s.avail_in = static_cast<uInt>(size);
    std::vector<uint8_t> sink(1 << 16);
    uint64_t blockStart = 0, lastEnd = 0;
    bool sawLastEnd = false, ok = false;
    for (;;) {
        s.next_out = sink.data();
        s.avail_out = static_cast<uInt>(sink.size());
        const int r = inflate(&s, Z_BLOCK);
        if (r == Z_STREAM_END) {
            shape = {lastEnd, blockStart};
            ok = sawLastEnd;
            break;
        }
        if (r != Z_OK || (s.avail_in == 0 && s.avail_out != 0))
            break;
        // Stopped just after a block's end-of-block code, before the padding of the last one is
        // dropped: either the next block starts here, or the stream's bits end here.
        if (s.data_type & 128) {
            const uint64_t bit = uint64_t{s.total_in} * 8 - static_cast<uint64_t>(s.data_type & 7);
            if (s.data_type & 64) {
                lastEnd = bit;
                sawLastEnd = true;
            } else {
                blockStart = bit;
            }
        }
    }
    inflateEnd(&s);
    return ok;
}

// Appends bits [0, bits) of src at bit position at of out (LSB first, as deflate packs them).
void AppendBits(std::vector<uint8_t>& out, uint64_t& at, const uint8_t* src, uint64_t bits)
{
    const unsigned shift = static_cast<unsigned>(at & 7);
    const size_t bytes = static_cast<size_t>((bits + 7) / 8);
    out.resize(static_cast<size_t>((at + bits + 7) / 8) + 1, 0);
    uint8_t* dst = out.data() + at / 8;
    if (shift == 0) {
        std::memcpy(dst, src, bytes);
    } else {
        for (size_t i = 0; i < bytes; ++i) {
            dst[i] = static_cast<uint8_t>(dst[i] | (src[i] << shift));
            dst[i + 1] = static_cast<uint8_t>(src[i] >> (8 - shift));
        }
    }
    at += bits;
    // Bits past the end belong to nobody: clear them for the next piece.
    const size_t last = static_cast<size_t>(at / 8);
    if (at & 7)
        out[last] = static_cast<uint8_t>(out[last] & ((1u << (at & 7)) - 1));
    out.resize(last + ((at & 7) ? 1 : 0));
}

struct Piece {
    std::vector<uint8_t> data;
    size_t size = 0;
    DeflateShape shape;
    bool ok = false;
};

// The zlib stream of the filtered rows: header, deflate data (in pieces compressed side by side
// when there are threads to spare), Adler-32.
bool Compress(const uint8_t* filtered, size_t size, std::vector<uint8_t>& zlibStream)
{
    const int threads = std::max(1, g_threads.load());
    const size_t count = size < kPieceBytes || threads == 1 ? 1 : std::min<size_t>(threads, size / (kPieceBytes / 2));
    if (count == 1) {
        Compressor c(libdeflate_alloc_compressor(kLevel));
        if (!c)
            return false;
        zlibStream.resize(libdeflate_zlib_compress_bound(c.get(), size));
        const size_t n = libdeflate_zlib_compress(c.get(), filtered, size, zlibStream.data(), zlibStream.size());
        zlibStream.resize(n);
        return n > 0;
    }
    std::vector<Piece> pieces(count);
    auto work = [&](size_t k) {
        Compressor c(libdeflate_alloc_compressor(kLevel));
        const size_t from = size * k / count, to = size * (k + 1) / count;
        Piece& p = pieces[k];
        if (!c)
            return;
        p.data.resize(libdeflate_deflate_compress_bound(c.get(), to - from));
        p.size = libdeflate_deflate_compress(c.get(), filtered + from, to - from, p.data.data(), p.data.size());
        p.ok = p.size > 0 && MeasureDeflate(p.data.data(), p.size, p.shape);
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < count; ++k)
        helpers.emplace_back(work, k);
    work(0);
    for (std::thread& t : helpers)
        t.join();

    zlibStream.assign({0x78, 0x5E});  // deflate, 32 KiB window, default-level flag; FCHECK fits
    uint64_t at = 16;
    for (size_t k = 0; k < count; ++k) {
        Piece& p = pieces[k];
        if (!p.ok)
            return false;
        if (k + 1 < count)
            p.data[p.shape.lastHeaderBit / 8] &= static_cast<uint8_t>(~(1u << (p.shape.lastHeaderBit & 7)));
        AppendBits(zlibStream, at, p.data.data(), p.shape.endBit);
    }
    uint8_t adler[4];
    PutBE32(adler, libdeflate_adler32(1, filtered, size));
    zlibStream.insert(zlibStream.end(), adler, adler + 4);
    return true;
}

bool IsGrey(const RGBQUAD& q, int v) { return q.rgbRed == v && q.rgbGreen == v && q.rgbBlue == v; }

}  // namespace

void SetPngWriterThreads(int threads) { g_threads = std::max(1, threads); }

int WritePngStream(const CDib& image, FILE* stream)
{
    const int depth = image.GetBitCount();
    const int width = image.GetWidth(), height = image.GetHeight();
    if ((depth != 1 && depth != 4 && depth != 8 && depth != 24) || !stream || !image.GetBits() || width < 1 ||
        height < 1)
        return 0;
    const RGBQUAD* table = image.GetPalette();

    // Colour type and palette. A white/black or black/white 1-bit table is grey, with the bits
    // turned over for white first, since grey 0 is black.
    uint8_t colourType = 3;
    int entries = 0;
    bool invert = false;
    if (depth == 24) {
        colourType = 2;
    } else if (depth == 1 && ((IsGrey(table[0], 255) && IsGrey(table[1], 0)) || (IsGrey(table[0], 0) && IsGrey(table[1], 255)))) {
        colourType = 0;
        invert = IsGrey(table[0], 255);
    } else {
        entries = DibTableEntries(depth);
        const int used = image.GetColorsUsed();
        // A 4-bit picture says how many of its sixteen entries it uses.
        if (depth == 4 && used > 0 && used < entries)
            entries = used;
    }

    uint8_t ihdr[13];
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = static_cast<uint8_t>(depth == 24 ? 8 : depth);
    ihdr[9] = colourType;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace

    const CRawRows rows(image, invert);
    const size_t stride = rows.Bytes() + 1;
    const size_t filteredSize = stride * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[filteredSize]);
    if (!filtered) {
        NoteFailure(FailureStage::Write, FailureKind::System, "not enough memory");
        return 0;
    }
    // Filtering is row by row, so the rows are shared out over the threads too.
    const bool adaptive = depth == 24;
    const int threads = std::min(std::max(1, g_threads.load()), std::max(1, height / 64));
    {
        std::vector<std::thread> helpers;
        for (int k = 1; k < threads; ++k)
            helpers.emplace_back([&, k] {
                const int first = height * k / threads, last = height * (k + 1) / threads;
                FilterRows(rows, first, last, adaptive, filtered.get() + stride * static_cast<size_t>(first));
            });
        FilterRows(rows, 0, height / threads, adaptive, filtered.get());
        for (std::thread& t : helpers)
            t.join();
    }
    std::vector<uint8_t> idat;
    if (!Compress(filtered.get(), filteredSize, idat)) {
        NoteFailure(FailureStage::Write, FailureKind::System, "the picture could not be compressed");
        return 0;
    }
    filtered.reset();

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!WriteBytes(stream, signature, 8) || !WriteChunk(stream, "IHDR", ihdr, sizeof ihdr))
        return 0;
    if (entries > 0) {
        uint8_t plte[3 * 256];
        for (int i = 0; i < entries; ++i) {
            plte[3 * i] = table[i].rgbRed;
            plte[3 * i + 1] = table[i].rgbGreen;
            plte[3 * i + 2] = table[i].rgbBlue;
        }
        if (!WriteChunk(stream, "PLTE", plte, 3 * static_cast<size_t>(entries)))
            return 0;
    }
    // IDAT chunks of at most 1 MiB, as readers that stream expect.
    constexpr size_t kIdatBytes = 1 << 20;
    for (size_t at = 0; at < idat.size(); at += kIdatBytes)
        if (!WriteChunk(stream, "IDAT", idat.data() + at, std::min(kIdatBytes, idat.size() - at)))
            return 0;
    return WriteChunk(stream, "IEND", nullptr, 0) ? 1 : 0;
}
