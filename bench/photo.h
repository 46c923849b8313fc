#pragma once
// A generated photo-like picture: smooth colour gradients with soft shapes and a little noise,
// so colour counts and runs resemble a real photograph's.

#include <cmath>
#include <cstdint>
#include <random>

#include "image/dib.h"

inline void MakePhoto(CDib& dib, int width, int height, int bits = 24)
{
    dib.Create(width, height, bits, 0, nullptr);
    std::mt19937 rng(12345);
    const int step = bits / 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = dib.GetRowPtr(y);
        for (int x = 0; x < width; ++x, p += step) {
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const double blob = std::sin(fx * 9.0 + std::cos(fy * 7.0)) * std::cos(fy * 11.0 - fx * 3.0);
            const int noise = static_cast<int>(rng() % 9) - 4;
            auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[2] = clamp(120 + 100 * blob + 60 * fx + noise);
            p[1] = clamp(90 + 80 * std::sin(fy * 5.0 + blob) + noise);
            p[0] = clamp(140 - 90 * fy + 50 * blob + noise);
        }
    }
}
