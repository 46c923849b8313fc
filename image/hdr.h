#pragma once
// High dynamic range pictures (PQ, SMPTE ST 2084, and HLG, ARIB STD-B67) brought to sRGB: the
// code values through their transfer function to display light, the primaries to sRGB's, and the
// luminance to the range of an SDR screen, reference white (203 cd/m²) at white, the highlights
// above it rolled off by the EETF of BT.2390 on the brightest channel, which keeps each colour's
// hue and saturation.

#include <cstddef>
#include <cstdint>
#include <vector>

// What a run does with HDR sources: map them to SDR (0, the default), only clip what lies above
// reference white (1), or keep their code values as if they were sRGB's (2).
enum HdrRule { kHdrMap = 0, kHdrClip, kHdrKeep };

enum class HdrTransfer { None, Pq, Hlg };

// The colours of an HDR picture: its transfer and its primaries and white (CIE xy of red, green,
// blue, white).
struct CHdrColours {
    HdrTransfer transfer = HdrTransfer::None;
    double primaries[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};  // BT.2020
};

// The nclx transfer characteristics of PQ and HLG; None for the rest.
HdrTransfer HdrTransferOfNclx(int transferCharacteristics);

// Rows of 16-bit samples (red, green, blue, and alpha with channels 4, little-endian, of `bits`
// significant bits) as 8-bit sRGB rows of the same channels (alpha scaled), width x channels
// bytes a row, top row first. The roll-off (kHdrMap) is fitted to the picture's own brightest
// pixel, so a picture with nothing above reference white is only converted. Bands of rows are
// shared by up to `threads` threads. False when memory is short.
bool HdrToSdr(const uint8_t* rows, int width, int height, size_t stride, int channels, int bits,
              const CHdrColours& colours, int rule, std::vector<uint8_t>& out, int threads = 1);

// The SDR level (0 to 1, linear) the map gives a pixel as bright as `relative` times reference
// white, for a picture whose brightest pixel is `peak` times reference white.
double HdrToneCurve(double relative, double peak);
