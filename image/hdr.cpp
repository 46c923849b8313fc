/*
 * Turns rows of PQ or HLG samples into 8-bit sRGB. HdrToSdr passes over bands of rows shared among
 * threads: under kHdrMap a first pass finds the brightest channel, then the last one decodes each
 * pixel, scales it and encodes it. CHdrDecoder takes samples to linear light where 1 is reference
 * white; CToneTable, filled from HdrToneCurve for the peak found, gives the scale. Decoder, tone
 * table and encoding table are complete before the threads read them, so they need no lock.
 */
#include "image/hdr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "image/work_split.h"

namespace {

// Reference white of BT.2408: where SDR white goes.
constexpr double kReferenceWhite = 203.0;

// SMPTE ST 2084.
constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 4096 * 128;
// kC1 equals kC3 - kC2 + 1, which makes a signal of 1 come out at 10000 cd/m² in PqToNits.
constexpr double kC1 = 3424.0 / 4096, kC2 = 2413.0 / 4096 * 32, kC3 = 2392.0 / 4096 * 32;

double PqToNits(double e)
{
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / kM2);
    return 10000 * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

double NitsToPq(double nits)
{
    const double p = std::pow(std::clamp(nits / 10000, 0.0, 1.0), kM1);
    return std::pow((kC1 + kC2 * p) / (1 + kC3 * p), kM2);
}

// ARIB STD-B67 (BT.2100 HLG): the signal's scene light, 0 to 1, and the display it is seen on, a
// nominal 1000 cd/m² one with its system gamma.
constexpr double kHlgA = 0.17883277, kHlgB = 1 - 4 * kHlgA;
// Chosen so that both branches of HlgToScene meet at a signal of 0.5, where each gives 1/12.
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);
constexpr double kHlgDisplayPeak = 1000.0, kHlgGamma = 1.2;

double HlgToScene(double e)
{
    e = std::clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12;
}

using Matrix = std::array<double, 9>;

// Matrices are stored row by row; the product applies b first, then a.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

Matrix Inverse(const Matrix& m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // Primaries on one line have no inverse; the identity is answered instead of dividing by zero.
    if (std::abs(det) < 1e-12)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

std::array<double, 3> XyzOf(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// Linear RGB of these primaries to CIE XYZ, white at Y = 1.
Matrix RgbToXyz(const double (&xy)[8])
{
    Matrix p{};
    for (int i = 0; i < 3; ++i) {
        const auto xyz = XyzOf(xy[2 * i], xy[2 * i + 1]);
        for (int r = 0; r < 3; ++r)
            p[r * 3 + i] = xyz[static_cast<size_t>(r)];
    }
    const auto white = XyzOf(xy[6], xy[7]);
    // Column i holds primary i at Y = 1. The inverse is taken before the columns change, and tells
    // how much of each primary makes up the white; scaled by that, RGB 1, 1, 1 gives the white
    // itself.
    const Matrix inverse = Inverse(p);
    for (int i = 0; i < 3; ++i) {
        const double s = inverse[i * 3] * white[0] + inverse[i * 3 + 1] * white[1] + inverse[i * 3 + 2] * white[2];
        for (int r = 0; r < 3; ++r)
            p[r * 3 + i] *= s;
    }
    return p;
}

// Bradford adaptation from a white to D65 (DCI-P3's white is not D65).
Matrix AdaptToD65(double x, double y)
{
    const Matrix bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const auto from = XyzOf(x, y), to = XyzOf(0.3127, 0.3290);
    Matrix scale{};
    for (int i = 0; i < 3; ++i) {
        const double f = bradford[i * 3] * from[0] + bradford[i * 3 + 1] * from[1] + bradford[i * 3 + 2] * from[2];
        const double t = bradford[i * 3] * to[0] + bradford[i * 3 + 1] * to[1] + bradford[i * 3 + 2] * to[2];
        // Each cone response is scaled on its own; i * 4 walks the diagonal. From a white of D65
        // each ratio is 1 and the matrix changes nothing.
        scale[i * 4] = t / f;
    }
    return Multiply(Inverse(bradford), Multiply(scale, bradford));
}

constexpr double kSrgbPrimaries[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

// Linear light, 0 to 1 in 65536 steps, as 8-bit sRGB.
const std::array<uint8_t, 65536>& SrgbEncoding()
{
    // Built once, on the first call, which HdrToSdr makes before its encoding pass starts.
    static const auto table = [] {
        std::array<uint8_t, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double v = static_cast<double>(i) / 65535;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
        return t;
    }();
    return table;
}

// The tone curve sampled over 0 to the peak, for interpolation.
class CToneTable {
public:
    CToneTable(double peak, bool rollsOff) : m_peak(peak), m_rollsOff(rollsOff && peak > 1)
    {
        // The levels stay zero here, as ScaleFor then answers 1 without reading them.
        if (!m_rollsOff)
            return;
        for (size_t i = 0; i < m_levels.size(); ++i)
            m_levels[i] = HdrToneCurve(m_peak * static_cast<double>(i) / (m_levels.size() - 1), m_peak);
    }

    // The factor the channels of a pixel whose brightest channel is m are scaled by.
    double ScaleFor(double m) const
    {
        if (!m_rollsOff || m <= 0)
            return 1;
        const double at = std::min(m / m_peak, 1.0) * static_cast<double>(m_levels.size() - 1);
        // At m = m_peak, at is 4096; holding i to 4095 keeps i + 1 in the table, and f = 1 then
        // picks the last level.
        const size_t i = std::min(static_cast<size_t>(at), m_levels.size() - 2);
        const double f = at - static_cast<double>(i);
        // One factor for all three channels keeps their ratios, and so the colour's hue.
        return (m_levels[i] * (1 - f) + m_levels[i + 1] * f) / m;
    }

private:
    double m_peak;
    bool m_rollsOff;
    std::array<double, 4097> m_levels{};
};

// Samples of one picture to sRGB-primaried linear light, reference white at 1.
class CHdrDecoder {
public:
    CHdrDecoder(const CHdrColours& colours, int bits) : m_transfer(colours.transfer), m_codes(1u << bits)
    {
        const Matrix source = RgbToXyz(colours.primaries);
        m_luminance = {source[3], source[4], source[5]};
        // Read from the right: source RGB to XYZ, its white to D65, then to linear sRGB.
        m_toSrgb = Multiply(Inverse(RgbToXyz(kSrgbPrimaries)),
                            Multiply(AdaptToD65(colours.primaries[6], colours.primaries[7]), source));
        m_levels.resize(m_codes);
        for (uint32_t c = 0; c < m_codes; ++c) {
            const double e = static_cast<double>(c) / (m_codes - 1);
            // PQ levels are finished here, with 203 cd/m² at 1; HLG levels are still scene light,
            // since their gain depends on all three channels and waits for Decode.
            m_levels[c] = static_cast<float>(m_transfer == HdrTransfer::Hlg ? HlgToScene(e)
                                                                            : PqToNits(e) / kReferenceWhite);
        }
    }

    // One pixel's three samples.
    void Decode(const uint8_t* samples, double (&rgb)[3]) const
    {
        double v[3];
        // Samples are 16-bit, low byte first; a code above the bit depth takes the top level
        // instead of reading past the table.
        for (int c = 0; c < 3; ++c)
            v[c] = m_levels[std::min<uint32_t>(samples[2 * c] | uint32_t{samples[2 * c + 1]} << 8, m_codes - 1)];
        if (m_transfer == HdrTransfer::Hlg) {
            // The display's light: its system gamma on the scene's luminance.
            const double ys = m_luminance[0] * v[0] + m_luminance[1] * v[1] + m_luminance[2] * v[2];
            // A grey signal of 0.75 is scene light 0.265, shown at about 203 cd/m², so it comes
            // out near 1; full signal gives 1000 / 203, about 4.93.
            const double gain = ys > 0 ? kHlgDisplayPeak * std::pow(ys, kHlgGamma - 1) / kReferenceWhite : 0;
            for (double& s : v)
                s *= gain;
        }
        // Colours outside sRGB can turn negative here; HdrToSdr clamps them when it encodes.
        for (int r = 0; r < 3; ++r)
            rgb[r] = m_toSrgb[r * 3] * v[0] + m_toSrgb[r * 3 + 1] * v[1] + m_toSrgb[r * 3 + 2] * v[2];
    }

private:
    HdrTransfer m_transfer;
    uint32_t m_codes;
    std::array<double, 3> m_luminance{};
    Matrix m_toSrgb{};
    std::vector<float> m_levels;
};

}  // namespace

HdrTransfer HdrTransferOfNclx(int transferCharacteristics)
{
    return transferCharacteristics == 16 ? HdrTransfer::Pq
           : transferCharacteristics == 18 ? HdrTransfer::Hlg
                                           : HdrTransfer::None;
}

double HdrToneCurve(double relative, double peak)
{
    if (relative <= 0)
        return 0;
    // A peak of 1 would also put the knee at 1, and 1 - ks, a divisor below, at 0.
    if (peak <= 1)
        return std::min(relative, 1.0);
    // BT.2390's EETF in the PQ domain, the source's range 0 to its peak, the target's 0 to
    // reference white.
    const double top = NitsToPq(peak * kReferenceWhite);
    const double e1 = NitsToPq(std::min(relative, peak) * kReferenceWhite) / top;
    const double maxLum = NitsToPq(kReferenceWhite) / top;
    // The knee: at a peak of 1000 cd/m², maxLum is about 0.77 and ks 0.66; signals up to ks pass
    // unchanged.
    const double ks = 1.5 * maxLum - 0.5;
    double e2 = e1;
    if (e1 > ks) {
        const double t = (e1 - ks) / (1 - ks), t2 = t * t, t3 = t2 * t;
        // A Hermite curve from ks, with slope 1 so that it joins the straight part smoothly, to
        // maxLum, reached flat at the peak.
        e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
    }
    return std::min(PqToNits(e2 * top) / kReferenceWhite, 1.0);
}

bool HdrToSdr(const uint8_t* rows, int width, int height, size_t stride, int channels, int bits,
              const CHdrColours& colours, int rule, std::vector<uint8_t>& out, int threads)
{
    // Keeps the decoder's table between 256 and 65536 entries.
    bits = std::clamp(bits, 8, 16);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    try {
        out.assign(rowBytes * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const CHdrDecoder decoder(colours, bits);
    const size_t pixelBytes = 2 * static_cast<size_t>(channels);
    // Bands of rows, taken by the threads in turn.
    constexpr int kBandRows = 32;
    const int bands = (height + kBandRows - 1) / kBandRows;
    auto rowsOf = [&](int band, auto&& row) {
        for (int y = band * kBandRows; y < std::min(height, (band + 1) * kBandRows); ++y)
            row(y, rows + stride * static_cast<size_t>(y));
    };
    // The roll-off is fitted to the brightest channel of the picture.
    std::vector<double> peaks(static_cast<size_t>(bands), 1.0);
    if (rule == kHdrMap)
        SplitWork(bands, threads, [&](int band) {
            // Each band writes only its own slot, so the threads need no lock. The slots start at
            // 1, so a picture no brighter than reference white gets no roll-off.
            double& peak = peaks[static_cast<size_t>(band)];
            rowsOf(band, [&](int, const uint8_t* p) {
                for (int x = 0; x < width; ++x, p += pixelBytes) {
                    double rgb[3];
                    decoder.Decode(p, rgb);
                    peak = std::max({peak, rgb[0], rgb[1], rgb[2]});
                }
            });
        });
    // Without kHdrMap the peaks are still 1 and ScaleFor answers 1, so what is brighter than
    // reference white is clipped by the clamp below.
    const CToneTable tone(*std::max_element(peaks.begin(), peaks.end()), rule == kHdrMap);
    const auto& encode = SrgbEncoding();
    const uint32_t top = (1u << bits) - 1;
    SplitWork(bands, threads, [&](int band) {
        rowsOf(band, [&](int y, const uint8_t* p) {
            uint8_t* o = out.data() + rowBytes * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x, p += pixelBytes, o += channels) {
                double rgb[3];
                decoder.Decode(p, rgb);
                const double scale = tone.ScaleFor(std::max({rgb[0], rgb[1], rgb[2]}));
                for (int c = 0; c < 3; ++c)
                    o[c] = encode[static_cast<size_t>(std::clamp(rgb[c] * scale, 0.0, 1.0) * 65535 + 0.5)];
                if (channels == 4) {
                    // Alpha is rescaled straight, with no curve: 512 at 10 bits gives 131071 /
                    // 1023 = 128.
                    const uint32_t a = std::min<uint32_t>(p[6] | uint32_t{p[7]} << 8, top);
                    o[3] = static_cast<uint8_t>((a * 255 + top / 2) / top);
                }
            }
        });
    });
    return true;
}
