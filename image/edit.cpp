/*
 * Copies a rectangle out of a picture, finds the rectangle inside its plain border, and sharpens a
 * picture in place. TrimmedRectangle answers in the coordinates CropDib takes, so what it finds
 * can be handed on. SharpenDib blurs with the weights of GaussianKernel, in bands of rows shared
 * among threads, and gathers the result in a buffer of its own before it touches the picture.
 */
#include "image/edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/dib.h"
#include "image/work_split.h"

bool CropDib(const CDib& src, int64_t x, int64_t y, int64_t w, int64_t h, CDib& out)
{
    const int64_t sw = src.GetWidth(), sh = src.GetHeight();
    // Past this test each value lies within the picture's int dimensions, so the casts below lose
    // nothing.
    if (!src.GetBits() || w < 1 || h < 1 || x < 0 || y < 0 || x + w > sw || y + h > sh)
        return false;
    const int bits = src.GetBitCount();
    if (!out.Create(static_cast<int>(w), static_cast<int>(h), bits, src.GetColorsUsed(), src.GetPalette()))
        return false;
    for (int64_t row = 0; row < h; ++row) {
        const uint8_t* from = src.GetRowPtr(static_cast<int>(y + row));
        uint8_t* to = out.GetRowPtr(static_cast<int>(row));
        if (bits >= 8) {
            const size_t bytes = static_cast<size_t>(bits / 8);
            std::memcpy(to, from + static_cast<size_t>(x) * bytes, static_cast<size_t>(w) * bytes);
            continue;
        }
        // 1 and 4 bits: pixel by pixel, most significant bits first.
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        // The pixels are ORed in below, so the row has to start at zero; this also clears the
        // unused bits and padding at its end.
        std::memset(to, 0, static_cast<size_t>(out.GetStride()));
        for (int64_t i = 0; i < w; ++i) {
            const int64_t s = x + i;
            // At 4 bits, s = 3 takes byte 1 shifted by 0, its low half; at 1 bit, s = 10 takes
            // byte 1 shifted by 5. Source and target need separate shifts, as x need not start on
            // a byte boundary.
            const int value = (from[s / perByte] >> ((perByte - 1 - s % perByte) * bits)) & mask;
            to[i / perByte] = static_cast<uint8_t>(to[i / perByte] | (value << ((perByte - 1 - i % perByte) * bits)));
        }
    }
    return true;
}

namespace {

// A pixel's blue, green and red, whatever the depth (a colour table looked up, 16 bits as 5-5-5).
void ColourAt(const CDib& dib, int x, int y, int bits, uint8_t bgr[3])
{
    const uint8_t* row = dib.GetRowPtr(y);
    if (bits >= 24) {
        const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
        bgr[0] = p[0], bgr[1] = p[1], bgr[2] = p[2];
        return;
    }
    if (bits == 16) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        // Five bits are spread over the full range: 31 gives 255 and 16 gives 131.
        bgr[0] = static_cast<uint8_t>((v & 31) * 255 / 31);
        bgr[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
        bgr[2] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
        return;
    }
    const int perByte = 8 / bits, mask = (1 << bits) - 1;
    const int index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & mask;
    const RGBQUAD& q = dib.GetPalette()[index];
    bgr[0] = q.rgbBlue, bgr[1] = q.rgbGreen, bgr[2] = q.rgbRed;
}

}  // namespace

void TrimmedRectangle(const CDib& src, double fuzz, int64_t& x, int64_t& y, int64_t& w, int64_t& h)
{
    const int width = src.GetWidth(), height = src.GetHeight(), bits = src.GetBitCount();
    // This 1 x 1 answer stands for a picture of one colour and also for an empty one, which
    // CropDib then refuses.
    x = y = 0;
    w = h = 1;
    if (!src.GetBits() || width < 1 || height < 1)
        return;
    uint8_t border[3], c[3];
    ColourAt(src, 0, 0, bits, border);
    // A fuzz of 0.02 allows 5 steps of 255 on each channel.
    const int tolerance = static_cast<int>(std::lround(std::clamp(fuzz, 0.0, 1.0) * 255));
    // The bounds start inside out, so the first pixel that differs sets all four; right stays -1
    // when none does.
    int left = width, right = -1, top = height, bottom = -1;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            ColourAt(src, col, row, bits, c);
            // Each pixel is held against the corner, not its neighbour, so a slow gradient cannot
            // creep past the tolerance.
            if (std::abs(c[0] - border[0]) <= tolerance && std::abs(c[1] - border[1]) <= tolerance &&
                std::abs(c[2] - border[2]) <= tolerance)
                continue;
            left = std::min(left, col), right = std::max(right, col);
            top = std::min(top, row), bottom = std::max(bottom, row);
        }
    if (right < 0)
        return;
    x = left, y = top, w = right - left + 1, h = bottom - top + 1;
}

namespace {

std::vector<float> GaussianKernel(double sigma)
{
    // Three sigma to each side, at least one pixel: sigma 1 gives radius 3 and 7 weights. Sigma
    // must be above 0, which SharpenDib checks first.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<size_t>(i + radius)] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
    // The weights must add up to 1, or flat areas would turn brighter or darker.
    for (float& k : kernel)
        k = static_cast<float>(k / sum);
    return kernel;
}

}  // namespace

bool SharpenDib(CDib& picture, const CSharpen& sharpen)
{
    const int bits = picture.GetBitCount();
    if (!picture.GetBits() || (bits != 24 && bits != 32))
        return false;
    if (sharpen.amount <= 0 || sharpen.sigma <= 0)
        return true;
    const int w = picture.GetWidth(), h = picture.GetHeight(), step = bits / 8;
    const std::vector<float> kernel = GaussianKernel(sharpen.sigma);
    const int radius = static_cast<int>(kernel.size() / 2);
    const size_t rowValues = static_cast<size_t>(w) * 3;
    // The sharpened colours, put in place once every band has read the rows around it.
    std::vector<uint8_t> sharpened(rowValues * static_cast<size_t>(h));
    const int threads = std::min(AvailableCores(), 8);
    const int bands = std::max(1, std::min(h, 4 * threads));
    const double threshold = sharpen.threshold * 255;
    SplitWork(bands, threads, [&](int band) {
        // Rounding down at both ends leaves no gap: 10 rows in 4 bands start at 0, 2, 5 and 7.
        const int y0 = band * h / bands, y1 = (band + 1) * h / bands;
        // The column pass reaches radius rows beyond the band, so neighbouring bands each blur the
        // rows they share and need not wait for each other.
        const int top = std::max(0, y0 - radius), bottom = std::min(h, y1 + radius);
        // Across each row the band needs, the edges repeated; then down each column.
        std::vector<float> across(rowValues * static_cast<size_t>(bottom - top));
        for (int y = top; y < bottom; ++y) {
            const uint8_t* row = picture.GetRowPtr(y);
            float* out = &across[static_cast<size_t>(y - top) * rowValues];
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    float sum = 0;
                    for (int k = -radius; k <= radius; ++k)
                        sum += kernel[static_cast<size_t>(k + radius)] * row[std::clamp(x + k, 0, w - 1) * step + c];
                    out[3 * x + c] = sum;
                }
        }
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = picture.GetRowPtr(y);
            uint8_t* out = &sharpened[static_cast<size_t>(y) * rowValues];
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    float blur = 0;
                    // The row is clamped to the picture before top is taken off, because across
                    // begins at row top, not at row 0.
                    for (int k = -radius; k <= radius; ++k)
                        blur += kernel[static_cast<size_t>(k + radius)] *
                                across[static_cast<size_t>(std::clamp(y + k, 0, h - 1) - top) * rowValues +
                                       static_cast<size_t>(3 * x + c)];
                    const int value = row[x * step + c];
                    const double difference = value - blur;
                    // With amount 0.5 and threshold 0.1 (25.5), 120 over a blur of 100 differs by
                    // 20; twice that reaches the threshold and gives 130. A difference of 12
                    // doubles to 24 and leaves the value alone.
                    out[3 * x + c] = std::fabs(2 * difference) < threshold
                                         ? static_cast<uint8_t>(value)
                                         : static_cast<uint8_t>(std::clamp(std::lround(value + sharpen.amount * difference), 0L, 255L));
                }
        }
    });
    for (int y = 0; y < h; ++y) {
        uint8_t* row = picture.GetRowPtr(y);
        const uint8_t* from = &sharpened[static_cast<size_t>(y) * rowValues];
        // Three bytes a pixel, so the fourth of a 32-bit picture survives.
        for (int x = 0; x < w; ++x)
            std::memcpy(row + x * step, from + 3 * x, 3);
    }
    return true;
}
