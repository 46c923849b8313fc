#pragma once
// Reads any pixel of a CDib as red, green, blue, for comparing decoders.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "image/dib.h"

struct Rgb8 {
    uint8_t r, g, b;
    bool operator==(const Rgb8&) const = default;
};

// The colour-table index of a pixel of a 1-, 4- or 8-bit image, else -1.
inline int DibPixelIndex(const CDib& dib, int x, int y)
{
    const uint8_t* row = dib.GetRowPtr(y);
    switch (dib.GetBitCount()) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    case 8: return row[x];
    default: return -1;
    }
}

inline Rgb8 DibPixelRgb(const CDib& dib, int x, int y)
{
    const uint8_t* row = dib.GetRowPtr(y);
    auto fromTable = [&](int index) {
        const RGBQUAD& q = dib.GetPalette()[index];
        return Rgb8{q.rgbRed, q.rgbGreen, q.rgbBlue};
    };
    switch (dib.GetBitCount()) {
    case 1:
    case 4:
    case 8: return fromTable(DibPixelIndex(dib, x, y));
    case 16: {
        // Five bits each of red, green and blue, widened by a shift as Qt's decoder does.
        const int v = row[2 * x] | (row[2 * x + 1] << 8);
        auto expand = [](int c) { return static_cast<uint8_t>(c << 3); };
        return {expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31)};
    }
    case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case 32: return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    default: return {0, 0, 0};
    }
}

// Sets pixel (x, y) of a 24- or 32-bit image.
inline void SetDibRgb(CDib& dib, int x, int y, int r, int g, int b)
{
    uint8_t* p = dib.GetRowPtr(y) + x * (dib.GetBitCount() / 8);
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
}

// The peak signal-to-noise ratio of two pictures of one size (any depth), in dB; 99 for the same.
inline double Psnr(const CDib& a, const CDib& b)
{
    double sum = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const Rgb8 p = DibPixelRgb(a, x, y), q = DibPixelRgb(b, x, y);
            sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
        }
    const double mse = sum / (3.0 * a.GetWidth() * a.GetHeight());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A photograph's kind of picture: smooth rings and ramps with a little noise.
inline void MakePhoto(CDib& dib, int w, int h)
{
    std::mt19937 rng(3);
    dib.Create(w, h, 24, 0, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            const double r = std::hypot(x - w / 2.0, y - h / 2.0);
            const int noise = static_cast<int>(rng() % 9) - 4;
            p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 90 * std::sin(r / 9)) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(y * 255 / h - noise, 0, 255));
        }
}
