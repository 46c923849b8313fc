/*
 * Makes alpha planes and applies them to 24-bit colours. CreateAlphaPlane gives the opaque plane
 * that AlphaPlaneOf then overwrites with a grey picture's levels. Premultiply and Unpremultiply
 * share EachPixel, which pairs each colour pixel with its alpha byte; the first belongs before a
 * filter, the second after it.
 */
#include "image/alpha.h"

#include "image/dib.h"

namespace {

bool SameSize(const CDib& a, const CDib& b) { return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight(); }

// Every 24-bit pixel of colour with its alpha: f(pixel's three bytes, alpha).
template <class F> void EachPixel(CDib& colour, const CDib& alpha, F f)
{
    // A wrong depth or size leaves the colours as they were, and the caller is not told.
    if (colour.GetBitCount() != 24 || alpha.GetBitCount() != 8 || !SameSize(colour, alpha))
        return;
    for (int y = 0; y < colour.GetHeight(); ++y) {
        uint8_t* p = colour.GetRowPtr(y);
        const uint8_t* a = alpha.GetRowPtr(y);
        for (int x = 0; x < colour.GetWidth(); ++x, p += 3)
            f(p, a[x]);
    }
}

}  // namespace

bool CreateAlphaPlane(CDib& plane, int width, int height)
{
    RGBQUAD ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    if (!plane.Create(width, height, 8, 256, ramp))
        return false;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = plane.GetRowPtr(y);
        for (int x = 0; x < width; ++x)
            row[x] = 255;
    }
    return true;
}

bool IsOpaque(const CDib& plane)
{
    for (int y = 0; y < plane.GetHeight(); ++y) {
        const uint8_t* row = plane.GetRowPtr(y);
        for (int x = 0; x < plane.GetWidth(); ++x)
            if (row[x] != 255)
                return false;
    }
    return true;
}

bool AlphaPlaneOf(CDib& plane, const CDib& grey)
{
    const int depth = grey.GetBitCount();
    if ((depth != 8 && depth != 24) || !CreateAlphaPlane(plane, grey.GetWidth(), grey.GetHeight()))
        return false;
    const int width = grey.GetWidth();
    uint8_t levels[256];
    // Only an 8-bit picture is looked up in its table: its bytes are indices, which need not equal
    // the grey they stand for.
    for (int i = 0; i < 256 && depth == 8; ++i)
        levels[i] = grey.GetPalette()[i].rgbBlue;
    for (int y = 0; y < grey.GetHeight(); ++y) {
        const uint8_t* in = grey.GetRowPtr(y);
        uint8_t* out = plane.GetRowPtr(y);
        if (depth == 24)
            for (int x = 0; x < width; ++x)
                out[x] = in[3 * x];
        else
            for (int x = 0; x < width; ++x)
                out[x] = levels[in[x]];
    }
    return true;
}

void Premultiply(CDib& colour, const CDib& alpha)
{
    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
    EachPixel(colour, alpha, [](uint8_t* p, int a) {
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    });
}

void Unpremultiply(CDib& colour, const CDib& alpha)
{
    EachPixel(colour, alpha, [](uint8_t* p, int a) {
        // Alpha 0 would divide by zero, and 255 changes nothing.
        if (a == 0 || a == 255)
            return;
        for (int c = 0; c < 3; ++c) {
            // 100 at alpha 128 gives 25564 / 128 = 199. A filter can leave a colour above its
            // alpha, as 130 at 128, which gives 259 and is cut to 255.
            const int v = (p[c] * 255 + a / 2) / a;
            p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    });
}
