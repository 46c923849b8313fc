#pragma once
// HDR fixtures made from SDR pictures by the standards' own formulas, written here apart from the
// program's: sRGB's curve, the BT.709 to BT.2020 matrix of BT.2087, ST 2084 (PQ) and BT.2100's
// HLG, and a writer of 10-bit AVIF through libheif. Used by the HDR tests and bench/make_hdr.

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "image/hdr.h"

inline double SrgbToLinear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// ST 2084's inverse EOTF: cd/m² to the signal.
inline double Pq(double nits)
{
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(std::clamp(nits / 10000, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

// BT.2100 HLG: display light (cd/m², BT.2020 primaries, on the nominal 1000 cd/m² display) to
// the signal, through the inverse of the display's OOTF and then the OETF.
inline void Hlg(const double (&display)[3], double (&signal)[3])
{
    const double yd = 0.2627 * display[0] + 0.6780 * display[1] + 0.0593 * display[2];
    const double ys = std::pow(yd / 1000, 1 / 1.2);
    for (int c = 0; c < 3; ++c) {
        const double e = ys > 0 ? display[c] / 1000 / std::pow(ys, 0.2) : 0;
        const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
        signal[c] = e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + cc;
    }
}

// BT.2087: linear BT.709 (sRGB) to linear BT.2020.
inline void To2020(const double (&in)[3], double (&out)[3])
{
    static const double m[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195, 0.0114, 0.0164, 0.0880, 0.8956};
    for (int r = 0; r < 3; ++r)
        out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
}

// A 10-bit AVIF of width x height whose pixels signal() gives as 0..1 signals, tagged with
// BT.2020 primaries and the transfer (16 PQ, 18 HLG); lossless (4:4:4 RGB) at quality 100; with
// alpha() (0 to 1), transparent as it says.
inline bool WriteHdrAvif(const std::string& path, int width, int height, int transfer,
                         const std::function<void(int x, int y, double (&signal)[3])>& signal, int quality = 100,
                         const std::function<double(int x, int y)>& alpha = {})
{
    heif_init(nullptr);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &encoder).code != heif_error_Ok)
        return false;
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> owner(encoder, heif_encoder_release);
    const bool lossless = quality >= 100;
    heif_encoder_set_lossy_quality(encoder, std::min(quality, 100));
    if (lossless) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
    }
    heif_image* made = nullptr;
    const int channels = alpha ? 4 : 3;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE, &made).code !=
        heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(made, heif_image_release);
    heif_image_add_plane(made, heif_channel_interleaved, width, height, 10);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s[3];
            signal(x, y, s);
            const double a = alpha ? alpha(x, y) : 1;
            for (int c = 0; c < channels; ++c) {
                const auto v = static_cast<uint16_t>(std::lround(std::clamp(c < 3 ? s[c] : a, 0.0, 1.0) * 1023));
                plane[y * stride + 2 * (channels * x + c)] = static_cast<uint8_t>(v);
                plane[y * stride + 2 * (channels * x + c) + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(heif_nclx_color_profile_alloc(),
                                                                                       heif_nclx_color_profile_free);
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
    nclx->matrix_coefficients = lossless ? heif_matrix_coefficients_RGB_GBR
                                         : heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(made, nclx.get());
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                    heif_encoding_options_free);
    options->output_nclx_profile = nclx.get();
    return heif_context_encode_image(context.get(), made, encoder, options.get(), nullptr).code == heif_error_Ok &&
           heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

// The level of the brightest channel that the tone curve of the map brings to m (0 to 1), for a
// picture whose brightest pixel is peak times reference white: the curve taken back.
inline double UntonedLevel(double m, double peak)
{
    double low = 0, high = peak;
    for (int i = 0; i < 60; ++i)
        (HdrToneCurve((low + high) / 2, peak) < m ? low : high) = (low + high) / 2;
    return high;
}
