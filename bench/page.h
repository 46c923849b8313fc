/*
 * Draws the page line by line with a generator of fixed seed, so each call gives the same picture.
 * Lines start 50 rows apart, words get 2 to 10 glyphs, and a glyph is a left and a top stroke plus
 * one of four further strokes.
 */
#pragma once
// A generated A4 page at 300 dpi (2480 x 3508, 1 bit) of text-like content: lines of small glyph
// shapes with word gaps, margins and paragraph breaks.

#include <random>

#include "image/dib.h"

inline void MakeTextPage(CDib& page)
{
    const int width = 2480, height = 3508;
    page.Create(width, height, 1, 0, nullptr);
    std::mt19937 rng(2024);
    // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
    auto set = [&](int x, int y) { page.GetRowPtr(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
    for (int line = 0, top = 300; top + 40 < height - 300; ++line, top += 50) {
        if (line % 12 == 11)
            continue;  // paragraph break
        int x = 250;
        while (x < width - 250) {
            const int word = 2 + static_cast<int>(rng() % 9);
            for (int g = 0; g < word && x < width - 250; ++g) {
                const int gw = 14 + static_cast<int>(rng() % 12);
                const int gh = 22 + static_cast<int>(rng() % 12);
                const int shape = static_cast<int>(rng() % 4);
                for (int dy = 0; dy < gh; ++dy)
                    for (int dx = 0; dx < gw; ++dx) {
                        const bool stroke = dx < 3 || dy < 3 || (shape == 0 && dx > gw - 4) ||
                            (shape == 1 && dy > gh - 4) || (shape == 2 && dx == dy / 2) ||
                            (shape == 3 && (dy > gh / 2 - 2 && dy < gh / 2 + 2));
                        // Whatever its height, a glyph ends on row top + 33, so the letters share
                        // a baseline.
                        if (stroke && x + dx < width)
                            set(x + dx, top + 34 - gh + dy);
                    }
                x += gw + 4;
            }
            // Added to the 4 after the last glyph, this makes 22 columns between words.
            x += 18;
        }
    }
}
