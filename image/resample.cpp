#include "image/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image/dib.h"
#include "image/work_split.h"

namespace {

// Weights are fixed point with 14 fraction bits; between the two passes a sample keeps 6
// fraction bits, and room for the overshoot of the kernel's negative lobes.
constexpr int kWeightBits = 14;
constexpr int kMidBits = 6;
constexpr int32_t kWeightOne = 1 << kWeightBits;

double Sinc(double x)
{
    if (x == 0)
        return 1;
    x *= M_PI;
    return std::sin(x) / x;
}

double KernelSupport(ResampleKernel kernel) { return kernel == ResampleKernel::Lanczos3 ? 3.0 : 2.0; }

double KernelAt(ResampleKernel kernel, double x)
{
    x = std::fabs(x);
    if (kernel == ResampleKernel::Lanczos3)
        return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    constexpr double b = 1.0 / 3, c = 1.0 / 3;
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    if (x < 2)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
    return 0;
}

// The taps of every output sample along one axis: output i takes count[i] source samples from
// first[i] on, weighted by weights[i * stride ...], which sum to exactly one.
struct CTaps {
    int stride = 0;
    std::vector<int32_t> first, count;
    std::vector<int16_t> weights;
};

CTaps PlanTaps(int outputs, int srcPixels, double srcExtent, ResampleKernel kernel)
{
    CTaps taps;
    const double scale = srcExtent / outputs;
    // Shrinking widens the kernel so that it covers every source pixel; enlarging interpolates.
    const double stretch = std::max(scale, 1.0);
    const double support = KernelSupport(kernel) * stretch;
    taps.stride = static_cast<int>(std::ceil(2 * support)) + 2;
    taps.first.resize(static_cast<size_t>(outputs));
    taps.count.resize(static_cast<size_t>(outputs));
    taps.weights.assign(static_cast<size_t>(outputs) * static_cast<size_t>(taps.stride), 0);
    std::vector<double> w(static_cast<size_t>(taps.stride));
    for (int i = 0; i < outputs; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int lo = std::max(0, static_cast<int>(std::ceil(centre - support)));
        int hi = std::min(srcPixels - 1, static_cast<int>(std::floor(centre + support)));
        if (lo > hi)  // a centre beyond the last pixel takes that pixel alone
            lo = hi = std::clamp(static_cast<int>(std::lround(centre)), 0, srcPixels - 1);
        hi = std::min(hi, lo + taps.stride - 1);
        double sum = 0;
        for (int j = lo; j <= hi; ++j)
            sum += w[static_cast<size_t>(j - lo)] = KernelAt(kernel, (j - centre) / stretch);
        if (!(std::fabs(sum) > 1e-9)) {  // nothing under the kernel: the nearest pixel
            std::fill(w.begin(), w.end(), 0.0);
            lo = hi = std::clamp(static_cast<int>(std::lround(centre)), 0, srcPixels - 1);
            w[0] = sum = 1;
        }
        // Rounded so that the weights add up to exactly one: a flat colour stays flat.
        int16_t* out = &taps.weights[static_cast<size_t>(i) * static_cast<size_t>(taps.stride)];
        double running = 0;
        int32_t given = 0;
        for (int j = lo; j <= hi; ++j) {
            running += w[static_cast<size_t>(j - lo)] / sum;
            const auto upTo = static_cast<int32_t>(std::lround(running * kWeightOne));
            out[j - lo] = static_cast<int16_t>(upTo - given);
            given = upTo;
        }
        out[hi - lo] = static_cast<int16_t>(out[hi - lo] + (kWeightOne - given));
        taps.first[static_cast<size_t>(i)] = lo;
        taps.count[static_cast<size_t>(i)] = hi - lo + 1;
    }
    return taps;
}

uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

constexpr int kDownShift = kWeightBits - kMidBits;
constexpr int kAcrossShift = kWeightBits + kMidBits;

// The weights of one axis in pairs, for the vector code's multiply-and-add of two taps at once:
// each output's taps rounded up to a whole number of pairs, and of pairs to an even number, the
// rest zero.
struct CPairs {
    int stride = 0;  // pairs per output
    std::vector<int32_t> pairs;
    // Each pair four times over, as the four-tap code loads them.
    std::vector<int32_t> spread;
};

int32_t Pair(int16_t first, int16_t second)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
}

CPairs PairsOf(const CTaps& taps)
{
    CPairs p;
    p.stride = ((taps.stride + 1) / 2 + 1) / 2 * 2;
    const size_t outputs = taps.first.size();
    p.pairs.assign(outputs * static_cast<size_t>(p.stride), 0);
    for (size_t i = 0; i < outputs; ++i) {
        const int16_t* k = &taps.weights[i * static_cast<size_t>(taps.stride)];
        for (int t = 0; t < taps.count[i]; t += 2)
            p.pairs[i * static_cast<size_t>(p.stride) + static_cast<size_t>(t / 2)] =
                Pair(k[t], t + 1 < taps.count[i] ? k[t + 1] : 0);
    }
    p.spread.resize(p.pairs.size() * 4);
    for (size_t n = 0; n < p.pairs.size(); ++n)
        std::fill_n(&p.spread[4 * n], 4, p.pairs[n]);
    return p;
}

// Room after a filtered row for the vector code's reads past its last pixel: the taps of a pair
// that is only half used, and a whole 16-byte load from the last pair.
constexpr size_t kMidPadding = 32;

// Down the columns: mid[s] is the weighted sum of rows[t][s] over the taps, with kMidBits
// fraction bits. Every path gives the same integers.
void FilterDownPlain(const uint8_t* const* rows, const int16_t* k, int taps, size_t from, size_t samples,
                     int16_t* mid)
{
    for (size_t s = from; s < samples; ++s) {
        int32_t sum = 0;
        for (int t = 0; t < taps; ++t)
            sum += k[t] * rows[t][s];
        mid[s] = static_cast<int16_t>((sum + (1 << (kDownShift - 1))) >> kDownShift);
    }
}

// Along the row: output pixel i of w from its taps of the mid row.
void FilterAcrossPlain(const int16_t* mid, const CTaps& cols, int from, int w, uint8_t* out)
{
    for (int i = from; i < w; ++i) {
        const int16_t* k = &cols.weights[static_cast<size_t>(i) * static_cast<size_t>(cols.stride)];
        const int16_t* in = &mid[3 * static_cast<size_t>(cols.first[static_cast<size_t>(i)])];
        int32_t b = 0, g = 0, r = 0;
        for (int t = 0; t < cols.count[static_cast<size_t>(i)]; ++t, in += 3) {
            b += k[t] * in[0];
            g += k[t] * in[1];
            r += k[t] * in[2];
        }
        uint8_t* o = out + 3 * static_cast<size_t>(i);
        o[0] = ToByte((b + (1 << (kAcrossShift - 1))) >> kAcrossShift);
        o[1] = ToByte((g + (1 << (kAcrossShift - 1))) >> kAcrossShift);
        o[2] = ToByte((r + (1 << (kAcrossShift - 1))) >> kAcrossShift);
    }
}

#if defined(__x86_64__)
// Sixteen samples down two rows at a time: bytes widened to 16 bits, the two rows' samples
// interleaved, and each pair multiplied by its pair of weights and added (pmaddwd). SSE2 is in
// every x86-64 processor.
size_t FilterDownSse2(const uint8_t* const* rows, const int32_t* pairs, int pairCount, size_t from, size_t samples,
                      int16_t* mid)
{
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << (kDownShift - 1));
    size_t s = from;
    for (; s + 16 <= samples; s += 16) {
        __m128i acc[4] = {round, round, round, round};
        for (int p = 0; p < pairCount; ++p) {
            const __m128i w = _mm_set1_epi32(pairs[p]);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + s));
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
            acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
            acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
            acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
        }
        const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(acc[0], kDownShift), _mm_srai_epi32(acc[1], kDownShift));
        const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(acc[2], kDownShift), _mm_srai_epi32(acc[3], kDownShift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + s), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + s + 8), hi);
    }
    return s;
}

// The same, thirty-two samples at a time.
__attribute__((target("avx2"))) size_t FilterDownAvx2(const uint8_t* const* rows, const int32_t* pairs,
                                                      int pairCount, size_t samples, int16_t* mid)
{
    const __m256i round = _mm256_set1_epi32(1 << (kDownShift - 1));
    size_t s = 0;
    for (; s + 32 <= samples; s += 32) {
        __m256i acc[4] = {round, round, round, round};
        for (int p = 0; p < pairCount; ++p) {
            const __m256i w = _mm256_set1_epi32(pairs[p]);
            const __m256i a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + s)));
            const __m256i a1 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + s + 16)));
            const __m256i b0 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + s)));
            const __m256i b1 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + s + 16)));
            // Within each 128-bit lane: samples 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
            acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), w));
            acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), w));
            acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), w));
            acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), w));
        }
        // packs works within lanes, which puts the samples back in order.
        const __m256i first = _mm256_packs_epi32(_mm256_srai_epi32(acc[0], kDownShift), _mm256_srai_epi32(acc[1], kDownShift));
        const __m256i second = _mm256_packs_epi32(_mm256_srai_epi32(acc[2], kDownShift), _mm256_srai_epi32(acc[3], kDownShift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + s), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + s + 16), second);
    }
    return s;
}

// Two taps of one output pixel at a time: the 16-bit samples of two neighbouring pixels
// (b0 g0 r0 b1 g1 r1) gathered into pairs per colour (b0 b1, g0 g1, r0 r1) and multiplied by the
// pair of weights; four 32-bit sums, the fourth unused.
__attribute__((target("ssse3"))) int FilterAcrossSsse3(const int16_t* mid, const CTaps& cols, const CPairs& pairs,
                                                       int w, uint8_t* out)
{
    const __m128i gather = _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    const __m128i round = _mm_set1_epi32(1 << (kAcrossShift - 1));
    // The last pixel is written three bytes at a time; the others four, the fourth overwritten
    // by the next.
    int i = 0;
    for (; i + 1 < w; ++i) {
        const int32_t* k = &pairs.pairs[static_cast<size_t>(i) * static_cast<size_t>(pairs.stride)];
        const int16_t* in = &mid[3 * static_cast<size_t>(cols.first[static_cast<size_t>(i)])];
        const int used = (cols.count[static_cast<size_t>(i)] + 1) / 2;
        __m128i sum = round;
        for (int p = 0; p < used; ++p, in += 6) {
            const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), gather);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_set1_epi32(k[p])));
        }
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(sum, kAcrossShift), sum), sum);
        const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(out + 3 * static_cast<size_t>(i), &bgr, 4);
    }
    return i;
}

// Four taps of a pixel: pixels in[0..3] gathered into colour pairs, times their spread weights.
__attribute__((target("avx2"))) inline __m256i FourTaps(const int16_t* in, const int32_t* k, __m256i gather)
{
    const __m256i v = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 6), reinterpret_cast<const __m128i*>(in)), gather);
    return _mm256_madd_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k)));
}

// The same, four taps at a time: two pairs side by side in the register's two halves, each
// pair's weights spread over its half ahead of time, and two sums so that one multiply need not
// wait for the last.
__attribute__((target("avx2"))) int FilterAcrossAvx2(const int16_t* mid, const CTaps& cols, const CPairs& pairs,
                                                     int w, uint8_t* out)
{
    const __m256i gather = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1, 0, 1, 6, 7, 2, 3,
                                            8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    const __m128i round = _mm_set1_epi32(1 << (kAcrossShift - 1));
    int i = 0;
    for (; i + 1 < w; ++i) {
        const int32_t* k = &pairs.spread[static_cast<size_t>(i) * static_cast<size_t>(pairs.stride) * 4];
        const int16_t* in = &mid[3 * static_cast<size_t>(cols.first[static_cast<size_t>(i)])];
        const int used = (cols.count[static_cast<size_t>(i)] + 3) / 4;
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        int q = 0;
        for (; q + 2 <= used; q += 2, in += 24, k += 16) {
            a = _mm256_add_epi32(a, FourTaps(in, k, gather));
            b = _mm256_add_epi32(b, FourTaps(in + 12, k + 8, gather));
        }
        if (q < used)
            a = _mm256_add_epi32(a, FourTaps(in, k, gather));
        const __m256i sum = _mm256_add_epi32(a, b);
        const __m128i total =
            _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)), round);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(total, kAcrossShift), total), total);
        const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(out + 3 * static_cast<size_t>(i), &bgr, 4);
    }
    return i;
}

#endif

std::atomic<ResampleCode> g_code{ResampleCode::Widest};

bool HasAvx2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && g_code == ResampleCode::Widest;
#else
    return false;
#endif
}
bool HasSsse3()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && g_code != ResampleCode::Plain;
#else
    return false;
#endif
}
bool HasSse2() { return g_code != ResampleCode::Plain; }

// Output rows [top, bottom) of the rectangle: each row is first filtered down the columns of the
// whole source width, then along the row.
void ResampleRows(CDib& dst, int x, int y, int w, const CDib& src, const CTaps& rows, const CTaps& cols,
                  const CPairs& downPairs, const CPairs& acrossPairs, int top, int bottom)
{
    const size_t samples = static_cast<size_t>(src.GetWidth()) * 3;
    std::vector<int16_t> mid(samples + kMidPadding, 0);
    std::vector<const uint8_t*> taps(static_cast<size_t>(rows.stride) + 4);
    for (int j = top; j < bottom; ++j) {
        const size_t jj = static_cast<size_t>(j);
        const int count = rows.count[jj];
        const int16_t* weight = &rows.weights[jj * static_cast<size_t>(rows.stride)];
        // A pair's second row beyond the taps has the weight 0: any row will do.
        for (int t = 0; t < static_cast<int>(taps.size()); ++t)
            taps[static_cast<size_t>(t)] = src.GetRowPtr(rows.first[jj] + std::min(t, count - 1));
        size_t done = 0;
#if defined(__x86_64__)
        const int32_t* pairs = &downPairs.pairs[jj * static_cast<size_t>(downPairs.stride)];
        const int pairCount = (count + 1) / 2;
        if (HasAvx2())
            done = FilterDownAvx2(taps.data(), pairs, pairCount, samples, mid.data());
        if (HasSse2())
            done = FilterDownSse2(taps.data(), pairs, pairCount, done, samples, mid.data());
#endif
        FilterDownPlain(taps.data(), weight, count, done, samples, mid.data());

        uint8_t* out = dst.GetRowPtr(y + j) + 3 * static_cast<size_t>(x);
        int across = 0;
#if defined(__x86_64__)
        if (HasAvx2())
            across = FilterAcrossAvx2(mid.data(), cols, acrossPairs, w, out);
        else if (HasSsse3())
            across = FilterAcrossSsse3(mid.data(), cols, acrossPairs, w, out);
#endif
        FilterAcrossPlain(mid.data(), cols, across, w, out);
    }
}

}  // namespace

bool ResampleInto(CDib& dst, int x, int y, int w, int h, const CResampleSource& src, ResampleKernel kernel,
                  int threads)
{
    const CDib& s = *src.dib;
    if (dst.GetBitCount() != 24 || s.GetBitCount() != 24 || !dst.GetBits() || !s.GetBits() || w < 1 || h < 1 ||
        x < 0 || y < 0 || int64_t{x} + w > dst.GetWidth() || int64_t{y} + h > dst.GetHeight() ||
        !(src.srcWidth > 0) || !(src.srcHeight > 0) || src.srcWidth > s.GetWidth() || src.srcHeight > s.GetHeight())
        return false;
    const CTaps cols = PlanTaps(w, s.GetWidth(), src.srcWidth, kernel);
    const CTaps rows = PlanTaps(h, s.GetHeight(), src.srcHeight, kernel);
    const CPairs downPairs = PairsOf(rows), acrossPairs = PairsOf(cols);
    threads = std::clamp(threads, 1, std::max(1, h / 16));
    SplitWork(threads, threads, [&](int t) {
        ResampleRows(dst, x, y, w, s, rows, cols, downPairs, acrossPairs, static_cast<int>(int64_t{h} * t / threads),
                     static_cast<int>(int64_t{h} * (t + 1) / threads));
    });
    return true;
}

void SetResampleCode(ResampleCode code) { g_code = code; }
