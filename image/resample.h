#pragma once
// Filtered resampling of full-colour pictures, for the high-quality mode: every output pixel is a
// weighted sum of the source pixels under a kernel that is widened by the shrink factor, so a
// shrink averages every source pixel instead of sampling one. Separable: columns first, then rows.
// Pixel centres map onto pixel centres, so nothing shifts by half a pixel.

#include <cstdint>

class CDib;

enum class ResampleKernel {
    Lanczos3,  // sinc windowed by sinc, 3 lobes: sharp, with slight ringing
    Mitchell,  // cubic, B = C = 1/3: softer, no visible ringing
};

// The kernel the high-quality mode uses.
constexpr ResampleKernel kQualityKernel = ResampleKernel::Lanczos3;

// The part of a source that is drawn: the source's pixels stand for srcWidth x srcHeight units of
// the picture. They are its width and height, except for a picture decoded at a reduced scale,
// whose last column and row may stand for a fraction of a unit.
struct CResampleSource {
    const CDib* dib;
    double srcWidth, srcHeight;
};

// Draws a 24-bit source into the rectangle (x, y, w, h) of a 24-bit destination, which must lie
// inside it, with threads threads. False when a picture is not 24-bit or the rectangle is outside.
bool ResampleInto(CDib& dst, int x, int y, int w, int h, const CResampleSource& src, ResampleKernel kernel,
                  int threads = 1);

// Which code the resampler runs: the widest vector instructions the processor has (the default),
// SSE only, or plain loops. All three give the same bytes; tests and benchmarks choose.
enum class ResampleCode { Widest, Sse, Plain };
void SetResampleCode(ResampleCode code);
