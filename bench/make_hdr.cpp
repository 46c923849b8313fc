// Makes an HDR AVIF from an SDR picture, the way the HDR tests do: its light to BT.2020, the
// brightest channel of each pixel taken back through the program's tone curve so that its whites
// reach 1000 cd/m² (reference white, 203 cd/m², below them), encoded in PQ or HLG at 10 bits.
// Mapped back, it should give the SDR picture again; kept as it is, it shows what PQ or HLG code
// values look like when read as sRGB.
//   make_hdr SOURCE.bmp OUTPUT.avif pq|hlg [QUALITY]   (24-bit BMP; quality 90 by default, 100
//   lossless)

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "image/dib.h"
#include "image/hdr.h"

namespace {

double SrgbToLinear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

double Pq(double nits)
{
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(std::clamp(nits / 10000, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

void Hlg(const double (&display)[3], double (&signal)[3])
{
    const double yd = 0.2627 * display[0] + 0.6780 * display[1] + 0.0593 * display[2];
    const double ys = std::pow(yd / 1000, 1 / 1.2);
    for (int c = 0; c < 3; ++c) {
        const double e = ys > 0 ? display[c] / 1000 / std::pow(ys, 0.2) : 0;
        const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
        signal[c] = e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + cc;
    }
}

// The level of the brightest channel that the tone curve brings to m, by bisection, from a table.
class CInverseCurve {
public:
    explicit CInverseCurve(double peak) : m_peak(peak)
    {
        for (int i = 0; i <= 1024; ++i) {
            const double m = i / 1024.0;
            double low = 0, high = peak;
            for (int k = 0; k < 50; ++k)
                (HdrToneCurve((low + high) / 2, peak) < m ? low : high) = (low + high) / 2;
            m_levels[i] = high;
        }
    }
    double operator()(double m) const
    {
        const double at = std::clamp(m, 0.0, 1.0) * 1024;
        const int i = std::min(static_cast<int>(at), 1023);
        return m_levels[i] + (m_levels[i + 1] - m_levels[i]) * (at - i);
    }

private:
    double m_peak;
    double m_levels[1025]{};
};

}  // namespace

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
    const int width = sdr.GetWidth(), height = sdr.GetHeight();
    heif_init(nullptr);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &encoder).code != heif_error_Ok)
        return 1;
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> owner(encoder, heif_encoder_release);
    const bool lossless = quality >= 100;
    heif_encoder_set_lossy_quality(encoder, std::min(quality, 100));
    if (lossless) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
    }
    heif_image* made = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &made).code !=
        heif_error_Ok)
        return 1;
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(made, heif_image_release);
    heif_image_add_plane(made, heif_channel_interleaved, width, height, 10);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    const double peak = 1000 / 203.0;
    const CInverseCurve inverse(peak);
    static const double to2020[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195, 0.0114, 0.0164, 0.0880, 0.8956};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = sdr.GetRowPtr(y);
        for (int x = 0; x < width; ++x) {
            double linear[3] = {SrgbToLinear(row[3 * x + 2] / 255.0), SrgbToLinear(row[3 * x + 1] / 255.0),
                                SrgbToLinear(row[3 * x] / 255.0)};
            const double m = std::max({linear[0], linear[1], linear[2]});
            if (m > 0)
                for (double& v : linear)
                    v *= inverse(m) / m;
            double nits[3], signal[3];
            for (int r = 0; r < 3; ++r)
                nits[r] = 203 * (to2020[3 * r] * linear[0] + to2020[3 * r + 1] * linear[1] + to2020[3 * r + 2] * linear[2]);
            if (pq)
                for (int c = 0; c < 3; ++c)
                    signal[c] = Pq(nits[c]);
            else
                Hlg(nits, signal);
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<uint16_t>(std::lround(std::clamp(signal[c], 0.0, 1.0) * 1023));
                plane[y * stride + 6 * x + 2 * c] = static_cast<uint8_t>(v);
                plane[y * stride + 6 * x + 2 * c + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(heif_nclx_color_profile_alloc(),
                                                                                       heif_nclx_color_profile_free);
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    nclx->transfer_characteristics = pq ? heif_transfer_characteristic_ITU_R_BT_2100_0_PQ
                                        : heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
    nclx->matrix_coefficients = lossless ? heif_matrix_coefficients_RGB_GBR
                                         : heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(made, nclx.get());
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                    heif_encoding_options_free);
    options->output_nclx_profile = nclx.get();
    if (heif_context_encode_image(context.get(), made, encoder, options.get(), nullptr).code != heif_error_Ok ||
        heif_context_write_to_file(context.get(), argv[2]).code != heif_error_Ok) {
        std::fprintf(stderr, "make_hdr: %s could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
