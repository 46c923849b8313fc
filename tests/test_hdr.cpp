// HDR sources (PQ and HLG) brought to SDR. The fixtures are made here from known SDR pictures
// by the standards' own formulas (sRGB's curve, the BT.709 to BT.2020 matrix of BT.2087, ST 2084,
// BT.2100's HLG), written with libheif as lossless 10-bit AVIF, so what comes back is held to
// the picture they were made from.

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dib_pixels.h"
#include "hdr_fixture.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "codecs/format.h"
#include "codecs/heif.h"
#include "image/dib.h"
#include "image/hdr.h"
#include "io/failure.h"
#include "io/file.h"
#include "test_util.h"

namespace {

// A 16-bit JPEG XL in BT.2020 primaries and PQ, lossless (stored in its own colours) or lossy
// (stored as XYB, which the decoder can give in any colours).
bool WritePqJxl(const std::string& path, int width, int height, bool lossless,
                const std::function<void(int x, int y, double (&signal)[3])>& signal)
{
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s[3];
            signal(x, y, s);
            for (int c = 0; c < 3; ++c)
                samples[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint16_t>(std::lround(std::clamp(s[c], 0.0, 1.0) * 65535));
        }
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width);
    info.ysize = static_cast<uint32_t>(height);
    info.bits_per_sample = 16;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    JxlColorEncoding colours{};
    colours.color_space = JXL_COLOR_SPACE_RGB;
    colours.white_point = JXL_WHITE_POINT_D65;
    colours.primaries = JXL_PRIMARIES_2100;
    colours.transfer_function = JXL_TRANSFER_FUNCTION_PQ;
    colours.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(encoder.get(), &colours) != JXL_ENC_SUCCESS)
        return false;
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, 0.3f);
    const JxlPixelFormat format{3, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size() * 2) != JXL_ENC_SUCCESS)
        return false;
    JxlEncoderCloseInput(encoder.get());
    std::vector<uint8_t> out(1 << 16);
    uint8_t* next = out.data();
    size_t left = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &left);
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return false;
        const size_t used = static_cast<size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        left = out.size() - used;
    }
    out.resize(static_cast<size_t>(next - out.data()));
    WriteAllBytes(path, out);
    return true;
}

// The known SDR picture: smooth gradients of every hue, white, black and greys.
Rgb8 Known(int x, int y)
{
    const double fx = x / 95.0, fy = y / 63.0;
    if (y < 4)
        return x < 48 ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0};
    return {static_cast<uint8_t>(std::lround(255 * fx)), static_cast<uint8_t>(std::lround(255 * fy)),
            static_cast<uint8_t>(std::lround(255 * (1 - fx) * (0.5 + 0.5 * std::sin(fy * 6))))};
}

// The SDR pixel as display light in cd/m², BT.2020 primaries, sRGB white at reference white; with
// a peak (times reference white), its brightest channel taken back through the tone curve, so
// that its whites reach the peak and the map should give the SDR pixel again.
void KnownLight(int x, int y, double (&nits)[3], double peak = 0)
{
    const Rgb8 p = Known(x, y);
    double linear[3] = {SrgbToLinear(p.r / 255.0), SrgbToLinear(p.g / 255.0), SrgbToLinear(p.b / 255.0)};
    const double m = std::max({linear[0], linear[1], linear[2]});
    if (peak > 1 && m > 0)
        for (double& v : linear)
            v *= UntonedLevel(m, peak) / m;
    To2020(linear, nits);
    for (double& v : nits)
        v *= 203;
}

bool ConvertedWith(const TempDir& dir, const std::string& source, int hdr, CDib& out)
{
    const std::string bmp = dir.File("out.bmp");
    std::filesystem::remove(bmp);
    return ConvertImage(bmp.c_str(), FMT_BMP_FULLCOLOR, source.c_str(), {.hdr = hdr}) == 1 &&
           out.ReadBmp(bmp.c_str()) == 1;
}

// The source decoded by libheif to 8 bits, its code values as they are.
bool EightBitDecode(const std::string& path, CDib& dib)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> h(handle, heif_image_handle_release);
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> i(image, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image, heif_channel_interleaved), ht = heif_image_get_height(image, heif_channel_interleaved);
    dib.Create(w, ht, 24, 0, nullptr);
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x)
            SetDibRgb(dib, x, y, plane[y * stride + 3 * x], plane[y * stride + 3 * x + 1], plane[y * stride + 3 * x + 2]);
    return true;
}

}  // namespace

// PQ and HLG pictures made from a known SDR picture (its white at reference white, or taken back
// through the tone curve to highlights of 1000 cd/m²) come back as that picture: AVIF at 10
// bits, JPEG XL at 16 in its own colours and as XYB. Kept as they are,
// they are what the code values look like as sRGB (grey and flat, far from it), for AVIF byte
// for byte libheif's own 8-bit decode.
TEST(Hdr, PqAndHlgMapBackToTheirSdrPicture)
{
    TempDir dir;
    CDib known;
    known.Create(96, 64, 24, 0, nullptr);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const Rgb8 p = Known(x, y);
            SetDibRgb(known, x, y, p.r, p.g, p.b);
        }
    struct Case {
        const char* name;
        int transfer;
        double floor;  // dB against the known picture
        double peak = 0;  // of the highlights, times reference white; 0: none
    } cases[] = {{"pq.avif", 16, 48},
                 {"hlg.avif", 18, 54},
                 {"pq.jxl", 16, 55},
                 {"pq-xyb.jxl", 16, 38},
                 {"pq-1000.avif", 16, 48, 1000 / 203.0},
                 {"hlg-1000.avif", 18, 50, 1000 / 203.0}};
    for (const Case& c : cases) {
        const std::string source = dir.File(c.name);
        const auto signal = [&](int x, int y, double (&s)[3]) {
            double nits[3];
            KnownLight(x, y, nits, c.peak);
            if (c.transfer == 16)
                for (int k = 0; k < 3; ++k)
                    s[k] = Pq(nits[k]);
            else
                Hlg(nits, s);
        };
        const std::string name = c.name;
        if (name.ends_with(".jxl")) {
            ASSERT_TRUE(WritePqJxl(source, 96, 64, name == "pq.jxl", signal));
        } else {
            ASSERT_TRUE(WriteHdrAvif(source, 96, 64, c.transfer, signal));
        }
        for (const int rule : {kHdrMap, kHdrClip}) {
            if (c.peak > 0 && rule == kHdrClip)
                continue;
            CDib got;
            ASSERT_TRUE(ConvertedWith(dir, source, rule, got)) << c.name << ": " << NotedFailure().why;
            EXPECT_GE(Psnr(got, known), c.floor) << c.name << " rule " << rule;
        }
        CDib kept;
        ASSERT_TRUE(ConvertedWith(dir, source, kHdrKeep, kept)) << c.name;
        // (A picture stored as XYB is asked of libjxl in sRGB then, which it renders without
        // mapping: 25 dB here.)
        EXPECT_LT(Psnr(kept, known), 30) << c.name;
        if (name.ends_with(".jxl"))
            continue;
        CDib asStored;
        ASSERT_TRUE(EightBitDecode(source, asStored));
        for (int y = 0; y < 64; ++y)
            ASSERT_EQ(std::memcmp(kept.GetRowPtr(y), asStored.GetRowPtr(y), 96 * 3), 0) << c.name << " row " << y;
    }
}

// Highlights above reference white: mapped, they roll off smoothly to white at the picture's
// brightest pixel (rising all the way, white only near the peak, where the roll-off flattens
// below a level of 8 bits; hue kept: a warm highlight stays as warm); clipped, everything above
// reference white is white; far below, the two agree.
TEST(Hdr, HighlightsRollOffOrClip)
{
    TempDir dir;
    const std::string source = dir.File("highlights.avif");
    // Row 0: grey from 0 to 1000 cd/m²; row 1: a warm colour (red : green : blue = 1 : 0.5 : 0.25
    // in light) as bright.
    const int width = 256;
    auto nitsAt = [](int x) { return 1000.0 * x / 255; };
    ASSERT_TRUE(WriteHdrAvif(source, width, 2, 16, [&](int x, int y, double (&s)[3]) {
        const double n = nitsAt(x);
        const double linear[3] = {n, y == 0 ? n : n * 0.5, y == 0 ? n : n * 0.25};
        double bt2020[3];
        To2020(linear, bt2020);
        for (int k = 0; k < 3; ++k)
            s[k] = Pq(bt2020[k]);
    }));
    CDib mapped, clipped;
    ASSERT_TRUE(ConvertedWith(dir, source, kHdrMap, mapped));
    ASSERT_TRUE(ConvertedWith(dir, source, kHdrClip, clipped));
    int previous = -1, distinctAboveWhite = 0;
    for (int x = 0; x < width; ++x) {
        const int level = DibPixelRgb(mapped, x, 0).g;
        EXPECT_GE(level, previous) << "x " << x;
        if (nitsAt(x) > 203 && level != previous)
            ++distinctAboveWhite;
        if (nitsAt(x) < 500) {
            EXPECT_LT(level, 255) << "white too early, at x " << x;
        }
        previous = level;
        // Clipped: at or above reference white, white.
        if (nitsAt(x) >= 204) {
            EXPECT_EQ(DibPixelRgb(clipped, x, 0).g, 255) << "x " << x;
        }
        // Far below the roll-off, the two are the same.
        if (nitsAt(x) < 40) {
            EXPECT_NEAR(DibPixelRgb(clipped, x, 0).g, level, 1) << "x " << x;
        }
    }
    EXPECT_EQ(previous, 255);
    EXPECT_GE(distinctAboveWhite, 20);
    // The warm highlight keeps its proportions in light.
    for (const int x : {128, 200, 255}) {
        const Rgb8 p = DibPixelRgb(mapped, x, 1);
        ASSERT_GT(p.r, 0);
        EXPECT_NEAR(SrgbToLinear(p.g / 255.0) / SrgbToLinear(p.r / 255.0), 0.5, 0.03) << "x " << x;
        EXPECT_NEAR(SrgbToLinear(p.b / 255.0) / SrgbToLinear(p.r / 255.0), 0.25, 0.03) << "x " << x;
    }
}

// A PQ picture with transparency: its colours are mapped as an opaque one's, and its alpha comes
// through, flattened onto the background or kept apart.
TEST(Hdr, TransparencyComesThrough)
{
    TempDir dir;
    const std::string source = dir.File("alpha.avif");
    // Reference white on the left half, opaque; the right half transparent, and one column of it
    // half so.
    ASSERT_TRUE(WriteHdrAvif(
        source, 16, 8, 16, [](int, int, double (&s)[3]) { s[0] = s[1] = s[2] = Pq(203); }, 100,
        [](int x, int) { return x < 8 ? 1.0 : x == 12 ? 0.5 : 0.0; }));
    const std::string bmp = dir.File("out.bmp");
    ASSERT_EQ(ConvertImage(bmp.c_str(), FMT_BMP_FULLCOLOR, source.c_str(), {.background = 0x0000FF}), 1)
        << NotedFailure().why;
    CDib flat;
    ASSERT_EQ(flat.ReadBmp(bmp.c_str()), 1);
    EXPECT_EQ(DibPixelRgb(flat, 2, 3), (Rgb8{255, 255, 255}));
    EXPECT_EQ(DibPixelRgb(flat, 14, 3), (Rgb8{255, 0, 0}));
    const Rgb8 half = DibPixelRgb(flat, 12, 3);
    EXPECT_EQ(half.r, 255);
    EXPECT_NEAR(half.g, 128, 2);
    // Kept apart, as for an output that carries it: the reader's own alpha plane.
    CSafeFile file;
    ASSERT_TRUE(file.OpenRead(source.c_str()));
    const std::vector<uint8_t> head = ReadBytesAt(file.Fd(), 0, 16);
    CSourcePicture picture;
    ASSERT_EQ(kHeifModule.read({.fd = file.Fd(), .path = source.c_str(), .head = head.data(), .headSize = head.size()},
                               {.keepsAlpha = true, .hdr = kHdrMap}, picture),
              ReadVerdict::Read);
    ASSERT_TRUE(picture.alpha && picture.alpha->GetWidth() == 16);
    EXPECT_EQ(picture.alpha->GetRowPtr(3)[2], 255);
    EXPECT_EQ(picture.alpha->GetRowPtr(3)[14], 0);
    EXPECT_NEAR(picture.alpha->GetRowPtr(3)[12], 128, 1);
    EXPECT_EQ(DibPixelRgb(*picture.pixels, 2, 3), (Rgb8{255, 255, 255}));
}
