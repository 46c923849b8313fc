/*
 * Turns a 24-bit picture into a 1-bit one, row by row, judging the sum of the three channels. Each
 * pixel adds the error its visited neighbours left for it, then picks black or white. Its own
 * error is shared out over two rolling rows, here and next.
 */
#include "image/dither.h"

#include <vector>

#include "image/dib.h"

namespace {

// The plain conversion's rule: white when red + green + blue reaches 383.
constexpr int kWhiteSum = 765;
constexpr int kThreshold = 383;

}  // namespace

bool DiffuseToBilevel(CDib& dst, const CDib& src)
{
    if (src.GetBitCount() != 24 || !src.GetBits())
        return false;
    const int w = src.GetWidth(), h = src.GetHeight();
    if (!dst.Create(w, h, 1, 0, nullptr))
        return false;
    const RGBQUAD* table = dst.GetPalette();
    const int whiteBit = table[1].rgbRed + table[1].rgbGreen + table[1].rgbBlue >
            table[0].rgbRed + table[0].rgbGreen + table[0].rgbBlue
        ? 1
        : 0;
    // Errors in sixteenths, for this row and the next, with a guard cell at each end.
    std::vector<int32_t> here(static_cast<size_t>(w) + 2, 0), next(static_cast<size_t>(w) + 2, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = src.GetRowPtr(y);
        uint8_t* out = dst.GetRowPtr(y);
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = forward ? i : w - 1 - i;
            int32_t* at = here.data() + x + 1;
            int32_t* below = next.data() + x + 1;
            const int sum = in[3 * x] + in[3 * x + 1] + in[3 * x + 2];
            // Rounds sixteenths to the nearest whole, halves upwards: 8 gives 1, -8 gives 0.
            const int wanted = sum + (*at >= 0 ? *at + 8 : *at - 7) / 16;
            const bool white = wanted >= kThreshold;
            // Bits are only set, never cleared, so the row must start at zero.
            if (white == (whiteBit == 1))
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            // A sum of 400 turns white with error -365; the next pixel receives -2555 sixteenths,
            // or -160, so another 400 there drops to 240 and turns black.
            const int error = wanted - (white ? kWhiteSum : 0);
            at[step] += error * 7;
            below[-step] += error * 3;
            below[0] += error * 5;
            below[step] += error * 1;
        }
        here.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
    return true;
}
