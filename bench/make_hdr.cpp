// Makes an HDR AVIF from an SDR picture, the way the HDR tests do: its light to BT.2020, the
// brightest channel of each pixel taken back through the program's tone curve so that its whites
// reach 1000 cd/m² (reference white, 203 cd/m², below them), encoded in PQ or HLG at 10 bits.
// Mapped back, it should give the SDR picture again; kept as it is, it shows what PQ or HLG code
// values look like when read as sRGB.
//   make_hdr SOURCE.bmp OUTPUT.avif pq|hlg [QUALITY]   (24-bit BMP; quality 90 by default, 100
//   lossless)

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/dib.h"
#include "tests/hdr_fixture.h"

int main(int argc, char** argv)
{
    if (argc < 4 || (std::string(argv[3]) != "pq" && std::string(argv[3]) != "hlg")) {
        std::fprintf(stderr, "usage: make_hdr SOURCE.bmp OUTPUT.avif pq|hlg [QUALITY]\n");
        return 2;
    }
    const bool pq = std::string(argv[3]) == "pq";
    const int quality = argc > 4 ? std::atoi(argv[4]) : 90;
    CDib sdr;
    if (sdr.ReadBmp(argv[1]) != 1 || sdr.GetBitCount() != 24) {
        std::fprintf(stderr, "make_hdr: %s is not a 24-bit BMP\n", argv[1]);
        return 1;
    }
    // The curve taken back, once for each of 1025 levels, interpolated between them.
    const double peak = 1000 / 203.0;
    std::array<double, 1025> untoned{};
    for (size_t i = 0; i < untoned.size(); ++i)
        untoned[i] = UntonedLevel(static_cast<double>(i) / 1024, peak);
    auto untone = [&](double m) {
        const double at = std::clamp(m, 0.0, 1.0) * 1024;
        const size_t i = std::min<size_t>(static_cast<size_t>(at), 1023);
        return untoned[i] + (untoned[i + 1] - untoned[i]) * (at - static_cast<double>(i));
    };
    heif_init(nullptr);
    const int height = sdr.GetHeight();
    const bool written = WriteHdrAvif(argv[2], sdr.GetWidth(), height, pq ? 16 : 18, [&](int x, int y, double (&s)[3]) {
        // Blue, green, red.
        const uint8_t* p = sdr.GetRowPtr(y) + 3 * x;
        double linear[3] = {SrgbToLinear(p[2] / 255.0), SrgbToLinear(p[1] / 255.0), SrgbToLinear(p[0] / 255.0)};
        const double m = std::max({linear[0], linear[1], linear[2]});
        if (m > 0)
            for (double& v : linear)
                v *= untone(m) / m;
        double nits[3];
        To2020(linear, nits);
        for (double& v : nits)
            v *= 203;
        if (pq)
            for (int c = 0; c < 3; ++c)
                s[c] = Pq(nits[c]);
        else
            Hlg(nits, s);
    }, quality);
    if (!written) {
        std::fprintf(stderr, "make_hdr: %s could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
