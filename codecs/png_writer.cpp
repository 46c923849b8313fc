#include "codecs/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include "codecs/deflate_join.h"
#include "codecs/metadata.h"
#include "image/bytes.h"
#include "codecs/thread_budget.h"
#include "codecs/rgb_rows.h"
#include "image/work_split.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/dib.h"
#include "io/failure.h"

namespace {

// libdeflate's levels for large pictures. Its level 6 makes photographs about 1 % smaller than
// libpng's defaults (zlib's level 6) at a quarter of zlib's time; but levels up to 6 search
// little for long repeats, so a flat or enlarged picture, or one without filters (palette and
// bilevel rows), can come out up to four times zlib's size. Level 9 finds them, and is smaller
// than zlib there, at several times level 6's cost (measured with bench/png_levels.sh).
constexpr int kFastLevel = 6;
constexpr int kThoroughLevel = 9;
// A small picture is compressed by libdeflate's level 5 and by zlib, and keeps the smaller.
constexpr int kSmallLevel = 5;
// Pictures below this many filtered bytes are compressed in one piece: joining pieces costs
// more than it saves.
constexpr size_t kPieceBytes = 4 << 20;


struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

bool WriteBytes(FILE* stream, const void* data, size_t size)
{
    if (size == 0 || std::fwrite(data, 1, size, stream) == size)
        return true;
    NoteSystemFailure(FailureStage::Write, errno ? errno : EIO);
    return false;
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(FILE* stream, const char type[4], const uint8_t* data, size_t size);

// iCCP: a name, the compression method (0, zlib) and the profile deflated.
bool WriteIccChunk(FILE* stream, const std::string& icc)
{
    static const char kName[] = "ICC Profile";
    uLongf packed = compressBound(static_cast<uLong>(icc.size()));
    std::vector<uint8_t> data(sizeof kName + 1 + packed);
    std::memcpy(data.data(), kName, sizeof kName);  // with its terminating zero
    data[sizeof kName] = 0;
    if (compress2(data.data() + sizeof kName + 1, &packed, reinterpret_cast<const Bytef*>(icc.data()),
                  static_cast<uLong>(icc.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    data.resize(sizeof kName + 1 + packed);
    return WriteChunk(stream, "iCCP", data.data(), data.size());
}

// The colour profile (an RGB one belongs to colour and palette pictures only), the resolution,
// EXIF and XMP, before the picture's data.
bool WriteEmbedded(FILE* stream, const CEmbedded& embedded, int width, int height, bool colour)
{
    if (!embedded.icc.empty() && colour && !WriteIccChunk(stream, embedded.icc))
        return false;
    const CPictureMetadata& m = embedded.metadata;
    if (m.dpiX > 0 && m.dpiY > 0) {
        uint8_t phys[9];
        PutBE32(phys, static_cast<uint32_t>(std::lround(std::min(m.dpiX, 1e6) / 0.0254)));
        PutBE32(phys + 4, static_cast<uint32_t>(std::lround(std::min(m.dpiY, 1e6) / 0.0254)));
        phys[8] = 1;  // per metre
        if (!WriteChunk(stream, "pHYs", phys, sizeof phys))
            return false;
    }
    const CKeptMetadata kept = MetadataForOutput(embedded, width, height);
    if (!kept.exif.empty() &&
        !WriteChunk(stream, "eXIf", reinterpret_cast<const uint8_t*>(kept.exif.data()), kept.exif.size()))
        return false;
    if (!kept.xmp.empty()) {
        // keyword, no compression, no language, no translated keyword, the packet
        static const char kKey[] = "XML:com.adobe.xmp";
        std::string itxt(kKey, sizeof kKey);
        itxt += std::string("\0\0\0\0", 4) + kept.xmp;
        if (!WriteChunk(stream, "iTXt", reinterpret_cast<const uint8_t*>(itxt.data()), itxt.size()))
            return false;
    }
    return true;
}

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

// --- Filters. Each turns a row of raw bytes into its filtered form, or only measures what that
// form would cost; a, b, c are the byte to the left, above and above-left. Plain loops the
// compiler turns into vector code.

inline uint32_t Magnitude(int v) { return static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<int8_t>(v)))); }

inline int PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The filtered value of byte i for filter F (0 none, 1 sub, 2 up, 3 average, 4 Paeth), given
// the byte to the left (a), above (b) and above-left (c).
template <int F>
inline int Filtered(int x, int a, int b, int c)
{
    if constexpr (F == 0)
        return x;
    else if constexpr (F == 1)
        return x - a;
    else if constexpr (F == 2)
        return x - b;
    else if constexpr (F == 3)
        return x - ((a + b) >> 1);
    else
        return x - PaethPredictor(a, b, c);
}

#if defined(__SSE2__)
// x minus its Paeth predictor, mod 256, in 16-bit lanes: the three distances and the choice as
// PaethPredictor makes it (a on the smallest, else b, else c).
inline __m128i PaethResidue(__m128i x, __m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c), sum = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i takeA = _mm_cmpeq_epi16(pa, smallest), takeB = _mm_cmpeq_epi16(pb, smallest);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    const __m128i predictor = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
    return _mm_and_si128(_mm_sub_epi16(x, predictor), _mm_set1_epi16(0xFF));
}

// Paeth over bytes from start (at least bpp) sixteen at a time, written or measured as
// ApplyFilter does; answers where it stopped. The compiler makes 32-bit lanes of the plain loop,
// and Paeth is the filter photographs choose most.
size_t PaethSixteens(const uint8_t* cur, const uint8_t* prev, size_t start, size_t n, size_t bpp, uint8_t* out,
                     uint64_t& sum)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    size_t i = start;
    for (; i + 16 <= n; i += 16) {
        const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i x = load(cur + i), a = load(cur + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
        const __m128i low = PaethResidue(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(a, zero),
                                         _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high = PaethResidue(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(a, zero),
                                          _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i residue = _mm_packus_epi16(low, high);
        if (out) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), residue);
        } else {
            // |residue| as a signed byte is the smaller of it and its negation, unsigned.
            const __m128i magnitude = _mm_min_epu8(residue, _mm_sub_epi8(zero, residue));
            total = _mm_add_epi64(total, _mm_sad_epu8(magnitude, zero));
        }
    }
    sum += static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    return i;
}
#endif

// Filter F over a row: written into out when it is given, else only measured by the sum of the
// filtered bytes taken as signed, the usual measure of a filter's promise. The first pixel has
// nothing to its left; the rest run in a loop without branches, which the compiler vectorises.
template <int F>
uint64_t ApplyFilter(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out)
{
    const size_t head = std::min(bpp, n);
    uint64_t sum = 0;
    size_t from = head;
#if defined(__SSE2__)
    if constexpr (F == 4)
        from = PaethSixteens(cur, prev, head, n, bpp, out, sum);
#endif
    if (out) {
        for (size_t i = 0; i < head; ++i)
            out[i] = static_cast<uint8_t>(Filtered<F>(cur[i], 0, prev[i], 0));
        for (size_t i = from; i < n; ++i)
            out[i] = static_cast<uint8_t>(Filtered<F>(cur[i], cur[i - bpp], prev[i], prev[i - bpp]));
        return 0;
    }
    for (size_t i = 0; i < head; ++i)
        sum += Magnitude(Filtered<F>(cur[i], 0, prev[i], 0));
    // 32-bit partial sums keep the vector lanes wide; a stretch of 2^24 bytes of at most 128
    // each cannot overflow one.
    constexpr size_t kStretch = size_t{1} << 24;
    for (size_t start = from; start < n; start += kStretch) {
        const size_t end = std::min(n, start + kStretch);
        uint32_t part = 0;
        for (size_t i = start; i < end; ++i)
            part += Magnitude(Filtered<F>(cur[i], cur[i - bpp], prev[i], prev[i - bpp]));
        sum += part;
    }
    return sum;
}

using FilterFn = uint64_t (*)(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*);
constexpr FilterFn kFilters[5] = {ApplyFilter<0>, ApplyFilter<1>, ApplyFilter<2>, ApplyFilter<3>, ApplyFilter<4>};

// The image's rows as PNG stores them, unfiltered.
class CRawRows {
public:
    CRawRows(const CDib& image, bool invert, const CDib* alpha) : m_image(image), m_invert(invert), m_alpha(alpha)
    {
        const int depth = image.GetBitCount();
        m_bytes = static_cast<size_t>((int64_t{image.GetWidth()} * (alpha ? 32 : depth) + 7) / 8);
        m_bpp = alpha ? 4 : depth == 24 ? 3 : 1;
        const int used = static_cast<int>((int64_t{image.GetWidth()} * depth) % 8);
        m_lastMask = used == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - used));
    }
    size_t Bytes() const { return m_bytes; }
    size_t Bpp() const { return m_bpp; }
    // Row y into out: red, green, blue (and alpha) for 24 bits; indices or grey bits, inverted
    // when asked.
    void Row(int y, uint8_t* out) const
    {
        const uint8_t* src = m_image.GetRowPtr(y);
        if (m_alpha) {
            RgbaRow(m_image, *m_alpha, y, out);
        } else if (m_bpp == 3) {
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
        // The bits after a row's last pixel are zero, as they compress best.
        if (m_bytes > 0)
            out[m_bytes - 1] &= m_lastMask;
    }

private:
    const CDib& m_image;
    bool m_invert;
    const CDib* m_alpha;
    size_t m_bytes = 0, m_bpp = 1;
    uint8_t m_lastMask = 0xFF;
};

// Filters rows [first, last) into out, one filter byte and the row each. Colour rows take the
// filter whose bytes are smallest; palette and grey-bit rows, as most writers do, none.
void FilterRows(const CRawRows& rows, int first, int last, bool adaptive, uint8_t* out)
{
    const size_t n = rows.Bytes(), bpp = rows.Bpp();
    std::vector<uint8_t> prev(n, 0), cur(n);
    if (first > 0)
        rows.Row(first - 1, prev.data());
    for (int y = first; y < last; ++y, out += n + 1) {
        rows.Row(y, cur.data());
        // Each filter is measured without being stored; only the chosen one is written.
        int filter = 0;
        if (adaptive) {
            uint64_t smallest = UINT64_MAX;
            for (int f = 0; f < 5; ++f) {
                const uint64_t sum = kFilters[f](cur.data(), prev.data(), n, bpp, nullptr);
                if (sum < smallest) {
                    smallest = sum;
                    filter = f;
                }
            }
        }
        out[0] = static_cast<uint8_t>(filter);
        kFilters[filter](cur.data(), prev.data(), n, bpp, out + 1);
        prev.swap(cur);
    }
}

// Large buffers kept from one picture to the next, so each picture does not pay again for
// fresh pages (and their zeroing) as big as itself.
class CBufferPool {
public:
    std::vector<uint8_t> Acquire()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_free.empty())
            return {};
        std::vector<uint8_t> b = std::move(m_free.back());
        m_free.pop_back();
        return b;
    }
    void Release(std::vector<uint8_t>&& b)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_free.size() < 8)
            m_free.push_back(std::move(b));
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_free;
};

CBufferPool& Pool()
{
    static CBufferPool pool;
    return pool;
}

// Pictures of this many filtered bytes or more are compressed in bands of kBandBytes (whole
// rows), on as many threads as are free, and the bands' deflate data joined into one stream. The
// bands follow from the picture alone, so its bytes are the same whatever the threads.
constexpr size_t kBandBytes = kPieceBytes / 2;

// The compressors: libdeflate's fast and thorough levels, and zlib's default level with the
// strategy it takes for filtered rows, which small pictures are also tried with.
enum class Coder { Small, Fast, Thorough, Zlib };

// Raw deflate (zlib false) or a whole zlib stream of data; empty on failure.
std::vector<uint8_t> Deflate(Coder coder, bool zlib, bool adaptive, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out = Pool().Acquire();
    if (coder != Coder::Zlib) {
        Compressor c(libdeflate_alloc_compressor(coder == Coder::Small  ? kSmallLevel
                                                 : coder == Coder::Fast ? kFastLevel
                                                                        : kThoroughLevel));
        if (!c)
            return {};
        out.resize(zlib ? libdeflate_zlib_compress_bound(c.get(), size) : libdeflate_deflate_compress_bound(c.get(), size));
        out.resize(zlib ? libdeflate_zlib_compress(c.get(), data, size, out.data(), out.size())
                        : libdeflate_deflate_compress(c.get(), data, size, out.data(), out.size()));
        return out;
    }
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, zlib ? 15 : -15, 8,
                     adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    out.resize(deflateBound(&s, static_cast<uLong>(size)));
    s.next_in = const_cast<uint8_t*>(data);
    s.avail_in = static_cast<uInt>(size);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? s.total_out : 0);
    deflateEnd(&s);
    return out;
}

// Which coder a picture takes. A small picture is compressed with libdeflate and zlib (it costs
// little) and keeps the smaller; for a larger one, a sample from its middle is compressed
// at both of libdeflate's levels, and the thorough one is paid for only where it finds the long
// repeats the fast one misses (a fifth smaller or more: never on photographs, where it saves a
// few percent at five times the cost).
constexpr size_t kBothWaysBytes = 1 << 20;
constexpr size_t kSampleBytes = 128 << 10;

Coder ChooseCoder(const uint8_t* sample, size_t size, bool adaptive)
{
    std::vector<uint8_t> fast = Deflate(Coder::Fast, false, adaptive, sample, size);
    std::vector<uint8_t> thorough = Deflate(Coder::Thorough, false, adaptive, sample, size);
    const bool thoroughWins = !thorough.empty() && (fast.empty() || thorough.size() * 100 < fast.size() * 80);
    Pool().Release(std::move(fast));
    Pool().Release(std::move(thorough));
    return thoroughWins ? Coder::Thorough : Coder::Fast;
}

// The rows in the middle of the picture that the sample takes: [first, first + count).
std::pair<int, int> SampleRows(int height, size_t rowBytes)
{
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(height), std::max<size_t>(1, kSampleBytes / rowBytes)));
    return {(height - count) / 2, count};
}

// IDAT chunks of at most 1 MiB, as readers that stream expect.
constexpr size_t kIdatBytes = 1 << 20;

// Writes the whole chunks that the bytes make; with all, the rest as a last, shorter chunk.
// Answers how many bytes were written.
std::optional<size_t> WriteIdatChunks(FILE* stream, const std::vector<uint8_t>& bytes, bool all)
{
    size_t at = 0;
    for (; at + kIdatBytes <= bytes.size() || (all && at < bytes.size()); at += kIdatBytes)
        if (!WriteChunk(stream, "IDAT", bytes.data() + at, std::min(kIdatBytes, bytes.size() - at)))
            return std::nullopt;
    return std::min(at, bytes.size());
}

// A picture of under kPieceBytes filtered bytes: filtered whole, then compressed in one piece, a
// small one both ways.
bool WriteImageDataWhole(FILE* stream, const CRawRows& rows, int height, bool adaptive)
{
    const size_t rowBytes = rows.Bytes() + 1;
    const size_t total = rowBytes * static_cast<size_t>(height);
    std::vector<uint8_t> filtered = Pool().Acquire();
    filtered.resize(total);
    FilterRows(rows, 0, height, adaptive, filtered.data());
    std::vector<uint8_t> zlibStream;
    if (total > kBothWaysBytes) {
        const auto [first, count] = SampleRows(height, rowBytes);
        const Coder coder = ChooseCoder(filtered.data() + rowBytes * static_cast<size_t>(first),
                                        rowBytes * static_cast<size_t>(count), adaptive);
        zlibStream = Deflate(coder, true, adaptive, filtered.data(), total);
    } else {
        zlibStream = Deflate(Coder::Small, true, adaptive, filtered.data(), total);
        std::vector<uint8_t> other = Deflate(Coder::Zlib, true, adaptive, filtered.data(), total);
        if (!other.empty() && (zlibStream.empty() || other.size() < zlibStream.size()))
            zlibStream.swap(other);
        Pool().Release(std::move(other));
    }
    Pool().Release(std::move(filtered));
    const bool written = !zlibStream.empty() && WriteIdatChunks(stream, zlibStream, true).has_value();
    Pool().Release(std::move(zlibStream));
    return written;
}

// A large picture's image data, written as it is made: its rows in bands of kBandBytes, as many
// side by side as threads are free, each filtered into a buffer of its own and compressed, then
// joined in order into the one zlib stream and written out in IDAT chunks. Memory holds a few
// bands, never the picture's filtered rows or its compressed stream whole; the bands follow from
// the picture alone, so its bytes are the same whatever the threads. The coder is chosen from a
// sample of rows from the middle, filtered apart.
bool WriteImageDataInBands(FILE* stream, const CRawRows& rows, int height, bool adaptive)
{
    const size_t rowBytes = rows.Bytes() + 1;
    const int bandRows = static_cast<int>(std::max<size_t>(1, kBandBytes / rowBytes));
    const int count = (height + bandRows - 1) / bandRows;
    Coder coder;
    {
        const auto [first, rowsInSample] = SampleRows(height, rowBytes);
        std::vector<uint8_t> sample(rowBytes * static_cast<size_t>(rowsInSample));
        FilterRows(rows, first, first + rowsInSample, adaptive, sample.data());
        coder = ChooseCoder(sample.data(), sample.size(), adaptive);
    }
    const int window = std::max(1, PictureThreads());
    CDeflateJoiner joiner;
    std::vector<uint8_t> out;
    uint64_t at = 0;
    joiner.Begin(out, at);
    for (int start = 0; start < count; start += window) {
        const int n = std::min(window, count - start);
        std::vector<CDeflatePiece> pieces(static_cast<size_t>(n));
        std::atomic<bool> ok{true};
        SplitWork(n, window, [&](int j) {
            const int k = start + j;
            const int first = k * bandRows, last = std::min(height, (k + 1) * bandRows);
            CDeflatePiece& p = pieces[static_cast<size_t>(j)];
            std::vector<uint8_t> filtered = Pool().Acquire();
            filtered.resize(rowBytes * static_cast<size_t>(last - first));
            FilterRows(rows, first, last, adaptive, filtered.data());
            p.rawBytes = filtered.size();
            p.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
            // Every band but the last is walked to find where its bits end.
            p.data = Deflate(coder, false, adaptive, filtered.data(), filtered.size());
            if (p.data.empty() || (k + 1 < count && !MeasureDeflate(p.data.data(), p.data.size(), p.shape)))
                ok = false;
            Pool().Release(std::move(filtered));
        });
        if (!ok)
            return false;
        for (int j = 0; j < n; ++j) {
            joiner.Append(pieces[static_cast<size_t>(j)], start + j + 1 == count, out, at);
            Pool().Release(std::move(pieces[static_cast<size_t>(j)].data));
        }
        // Whole chunks go out; after a band that is not the last, the stream is on a byte
        // boundary and what is left stays for the next chunk.
        if (start + n < count) {
            const auto written = WriteIdatChunks(stream, out, false);
            if (!written)
                return false;
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*written));
            at = uint64_t{out.size()} * 8;
        }
    }
    joiner.End(out, at);
    return WriteIdatChunks(stream, out, true).has_value();
}

bool IsGrey(const RGBQUAD& q, int v) { return q.rgbRed == v && q.rgbGreen == v && q.rgbBlue == v; }

}  // namespace


int WritePngStream(const CDib& image, FILE* stream, const CEmbedded* embedded, const CDib* alpha)
{
    const int depth = image.GetBitCount();
    const int width = image.GetWidth(), height = image.GetHeight();
    if ((depth != 1 && depth != 4 && depth != 8 && depth != 24) || !stream || !image.GetBits() || width < 1 ||
        height < 1)
        return 0;
    if (depth != 24)
        alpha = nullptr;
    const RGBQUAD* table = image.GetPalette();

    // Colour type and palette. A white/black or black/white 1-bit table is grey, with the bits
    // turned over for white first, since grey 0 is black.
    uint8_t colourType = 3;
    int entries = 0;
    bool invert = false;
    if (depth == 24) {
        colourType = alpha ? 6 : 2;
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

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!WriteBytes(stream, signature, 8) || !WriteChunk(stream, "IHDR", ihdr, sizeof ihdr))
        return 0;
    if (embedded && !WriteEmbedded(stream, *embedded, width, height, colourType != 0))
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
    const CRawRows rows(image, invert, alpha);
    // Colour rows take the best of the five filters; palette and grey-bit rows, as most writers
    // do, none.
    const bool adaptive = depth == 24;
    const uint64_t filtered = (uint64_t{rows.Bytes()} + 1) * static_cast<uint64_t>(height);
    const bool ok = filtered < kPieceBytes ? WriteImageDataWhole(stream, rows, height, adaptive)
                                           : WriteImageDataInBands(stream, rows, height, adaptive);
    if (!ok) {
        // Writing says why it failed; a compressor fails only when it finds no memory for itself.
        NoteFailureUnlessNoted(FailureStage::Write, FailureKind::Refused, "not enough memory for the picture");
        return 0;
    }
    return WriteChunk(stream, "IEND", nullptr, 0) ? 1 : 0;
}
