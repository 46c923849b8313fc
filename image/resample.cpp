#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Output rows [top, bottom) of the rectangle: each row is first filtered down the columns of the
// whole source width, then along the row.
void ResampleRows(CDib& dst, int x, int y, int w, const CDib& src, const CTaps& rows, const CTaps& cols, int top,
                  int bottom)
{
    const size_t samples = static_cast<size_t>(src.GetWidth()) * 3;
    std::vector<int32_t> sum(samples);
    std::vector<int16_t> mid(samples);
    for (int j = top; j < bottom; ++j) {
        std::fill(sum.begin(), sum.end(), 0);
        const int16_t* weight = &rows.weights[static_cast<size_t>(j) * static_cast<size_t>(rows.stride)];
        for (int t = 0; t < rows.count[static_cast<size_t>(j)]; ++t) {
            const uint8_t* in = src.GetRowPtr(rows.first[static_cast<size_t>(j)] + t);
            const int32_t k = weight[t];
            int32_t* acc = sum.data();
            for (size_t s = 0; s < samples; ++s)
                acc[s] += k * in[s];
        }
        constexpr int shift = kWeightBits - kMidBits;
        for (size_t s = 0; s < samples; ++s)
            mid[s] = static_cast<int16_t>((sum[s] + (1 << (shift - 1))) >> shift);

        uint8_t* out = dst.GetRowPtr(y + j) + 3 * static_cast<size_t>(x);
        constexpr int shift2 = kWeightBits + kMidBits;
        for (int i = 0; i < w; ++i, out += 3) {
            const int16_t* k = &cols.weights[static_cast<size_t>(i) * static_cast<size_t>(cols.stride)];
            const int16_t* in = &mid[3 * static_cast<size_t>(cols.first[static_cast<size_t>(i)])];
            int32_t b = 0, g = 0, r = 0;
            for (int t = 0; t < cols.count[static_cast<size_t>(i)]; ++t, in += 3) {
                b += k[t] * in[0];
                g += k[t] * in[1];
                r += k[t] * in[2];
            }
            out[0] = ToByte((b + (1 << (shift2 - 1))) >> shift2);
            out[1] = ToByte((g + (1 << (shift2 - 1))) >> shift2);
            out[2] = ToByte((r + (1 << (shift2 - 1))) >> shift2);
        }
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
    threads = std::clamp(threads, 1, std::max(1, h / 16));
    SplitWork(threads, threads, [&](int t) {
        ResampleRows(dst, x, y, w, s, rows, cols, static_cast<int>(int64_t{h} * t / threads),
                     static_cast<int>(int64_t{h} * (t + 1) / threads));
    });
    return true;
}
