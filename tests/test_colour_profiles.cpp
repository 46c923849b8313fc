// Colour profiles: a picture tagged Display P3 or Adobe RGB is brought to sRGB as lcms2 brings
// it, kept with its profile on request, and left alone when its profile is sRGB or none.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "io/failure.h"
#include "jpeg_fixture.h"
#include "jxl_encode.h"
#include "test_util.h"

namespace {

// A profile's bytes, the profile closed.
std::string SavedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string icc(size, '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
}

// An RGB profile of the given primaries (x, y of red, green, blue), D65 white, and the sRGB tone
// curve (gamma 0 for it) or a pure gamma.
std::string MakeProfile(const double (&primaries)[6], double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE p{{primaries[0], primaries[1], 1}, {primaries[2], primaries[3], 1}, {primaries[4], primaries[5], 1}};
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &p, curves);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}

const double kDisplayP3[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
const double kAdobeRgb[6] = {0.640, 0.330, 0.210, 0.710, 0.150, 0.060};
const double kSrgb[6] = {0.640, 0.330, 0.300, 0.600, 0.150, 0.060};

// A colourful picture: saturated ramps, where gamuts differ most.
void Colourful(CDib& dib)
{
    dib.Create(64, 48, 24, 0, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(255 - x * 2 - y);
        }
}

std::string WriteTaggedJpeg(const TempDir& dir, const std::string& name, const CDib& pixels, const std::string& icc)
{
    const std::string path = dir.File(name);
    return WriteJpegFixture(path, pixels, {.icc = icc}) ? path : std::string();
}

// The converted picture as a BMP read back.
bool ConvertTo(const TempDir& dir, const std::string& source, int rule, CDib& out)
{
    const std::string bmp = dir.File("out.bmp");
    std::remove(bmp.c_str());
    return ConvertImage(bmp.c_str(), FMT_BMP_FULLCOLOR, source.c_str(), {.colourProfile = rule}) == 1 &&
           out.ReadBmp(bmp.c_str()) == 1;
}

// The largest colour difference (CIE ΔE 2000) between two pictures of the same size.
double LargestDeltaE(const CDib& a, const CDib& b)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_BGR_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    double largest = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            cmsCIELab la, lb;
            cmsDoTransform(toLab, a.GetRowPtr(y) + 3 * x, &la, 1);
            cmsDoTransform(toLab, b.GetRowPtr(y) + 3 * x, &lb, 1);
            largest = std::max(largest, cmsCIE2000DeltaE(&la, &lb, 1, 1, 1));
        }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return largest;
}

std::string PngProfile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string icc;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_charp name = nullptr;
        int method = 0;
        png_bytep data = nullptr;
        png_uint_32 size = 0;
        if (png_get_iCCP(png, info, &name, &method, &data, &size))
            icc.assign(reinterpret_cast<const char*>(data), size);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return icc;
}

std::string JpegProfile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    std::string icc;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        JOCTET* data = nullptr;
        unsigned size = 0;
        if (jpeg_read_icc_profile(&info, &data, &size)) {
            icc.assign(reinterpret_cast<const char*>(data), size);
            std::free(data);
        }
    }
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return icc;
}

// A WebP file's ICCP chunk, by libwebpdemux.
std::string WebpProfile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    std::string icc;
    WebPChunkIterator chunk;
    if (demux && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return icc;
}

// lcms2's own transform of the stored pixels from the profile to sRGB (relative colorimetric,
// black-point compensation).
const CDib& LcmsToSrgb(const CDib& stored, const std::string& icc, CDib& expected)
{
    expected.Create(stored.GetWidth(), stored.GetHeight(), 24, 0, nullptr);
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(from, TYPE_BGR_8, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (int y = 0; y < expected.GetHeight(); ++y)
        cmsDoTransform(t, stored.GetRowPtr(y), expected.GetRowPtr(y), static_cast<cmsUInt32Number>(expected.GetWidth()));
    cmsDeleteTransform(t);
    cmsCloseProfile(to);
    cmsCloseProfile(from);
    return expected;
}

// The profile of a TIFF page (tag 34675), by libtiff.
std::string TiffProfile(const std::string& path)
{
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    uint32_t size = 0;
    void* data = nullptr;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &data))
        return {};
    return std::string(static_cast<char*>(data), size);
}

// The profile of an AVIF file's picture, by libheif.
std::string AvifProfile(const std::string& path)
{
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> owner(handle, heif_image_handle_release);
    std::string icc(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (icc.empty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// The ink of an imaginary press: each ink takes its share of the light, darkened by dot gain, so
// its colours differ from the arithmetic rule of a file without a profile.
int PressSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab)
{
    double rgb[3];
    const double k = in[3] / 65535.0;
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::pow((1 - in[c] / 65535.0) * (1 - k), 1.6);
    cmsCIELab lab;
    cmsDoTransform(toLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// A CMYK input profile (AToB0 only) of that press.
std::string MakeCmykProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, PressSampler, toLab, 0);
    // Curves on both sides of the table, as the v4 lutAtoBType requires.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const std::string icc = SavedProfile(profile);
    cmsPipelineFree(lut);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return icc;
}

// A 64 x 48 CMYK JPEG as Adobe's programs write it: inverted values (255 minus the ink) and
// Adobe's marker, with the profile in APP2 when one is given. Its stored values, as libjpeg
// decodes them, go to stored.
std::string WriteCmykJpeg(const TempDir& dir, const std::string& name, const std::string& icc,
                          std::vector<uint8_t>& stored)
{
    const std::string path = dir.File(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 64;
    info.image_height = 48;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!icc.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned>(icc.size()));
    uint8_t row[64 * 4];
    while (info.next_scanline < 48) {
        const unsigned y = info.next_scanline;
        for (unsigned x = 0; x < 64; ++x) {
            const unsigned ink[4] = {x * 4, y * 5, 128, (x + y) * 2};
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = static_cast<uint8_t>(255 - ink[c]);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);

    file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct in{};
    in.err = jpeg_std_error(&err);
    jpeg_create_decompress(&in);
    jpeg_stdio_src(&in, file);
    jpeg_read_header(&in, TRUE);
    in.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&in);
    stored.assign(64 * 48 * 4, 0);
    while (in.output_scanline < 48) {
        JSAMPROW rows[1] = {stored.data() + 64 * 4 * in.output_scanline};
        jpeg_read_scanlines(&in, rows, 1);
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    std::fclose(file);
    return path;
}

}  // namespace

// Display P3 and Adobe RGB photos come out as lcms2 itself brings them to sRGB (relative
// colorimetric, black-point compensation); sRGB-tagged and untagged ones are left as they are.
TEST(ColourProfiles, WideGamutsBroughtToSrgb)
{
    TempDir dir;
    CDib pixels;
    Colourful(pixels);
    struct Case {
        const char* name;
        std::string icc;
        bool changes;
    } cases[] = {{"p3.jpg", MakeProfile(kDisplayP3, 0), true},
                 {"adobe.jpg", MakeProfile(kAdobeRgb, 563.0 / 256), true},
                 {"srgb.jpg", MakeProfile(kSrgb, 0), false},
                 {"none.jpg", std::string(), false}};
    for (const Case& c : cases) {
        const std::string source = WriteTaggedJpeg(dir, c.name, pixels, c.icc);
        ASSERT_FALSE(source.empty()) << c.name;
        CDib asStored, converted;
        ASSERT_TRUE(ConvertTo(dir, source, kProfileIgnore, asStored)) << c.name;
        ASSERT_TRUE(ConvertTo(dir, source, kProfileSrgb, converted)) << c.name;
        if (!c.changes) {
            EXPECT_EQ(LargestDeltaE(asStored, converted), 0) << c.name;
            continue;
        }
        CDib expected;
        EXPECT_LT(LargestDeltaE(converted, LcmsToSrgb(asStored, c.icc, expected)), 1.0) << c.name;
        EXPECT_GT(LargestDeltaE(converted, asStored), 3.0) << c.name << ": the gamut made no difference";
    }
}

// keep: the pixels as stored, the profile carried into JPEG, PNG and WebP (read back by libjpeg,
// libpng and libwebpdemux); a BMP, which cannot carry one, is converted instead.
TEST(ColourProfiles, KeptProfilesTravelWithThePixels)
{
    TempDir dir;
    CDib pixels;
    Colourful(pixels);
    const std::string icc = MakeProfile(kDisplayP3, 0);
    const std::string source = WriteTaggedJpeg(dir, "p3.jpg", pixels, icc);
    ASSERT_FALSE(source.empty());
    const std::string png = dir.File("kept.png"), jpg = dir.File("kept.jpg");
    ASSERT_EQ(ConvertImage(png.c_str(), FMT_PNG_FULLCOLOR, source.c_str(), {.colourProfile = kProfileKeep}), 1);
    ASSERT_EQ(ConvertImage(jpg.c_str(), FMT_JPEG | 90, source.c_str(), {.colourProfile = kProfileKeep}), 1);
    EXPECT_EQ(PngProfile(png), icc);
    EXPECT_EQ(JpegProfile(jpg), icc);
    const std::string webp = dir.File("kept.webp");
    ASSERT_EQ(ConvertImage(webp.c_str(), FMT_WEBP | 80, source.c_str(), {.colourProfile = kProfileKeep}), 1);
    EXPECT_EQ(WebpProfile(webp), icc);
    const std::string avif = dir.File("kept.avif");
    ASSERT_EQ(ConvertImage(avif.c_str(), FMT_AVIF | 60, source.c_str(), {.colourProfile = kProfileKeep}), 1);
    EXPECT_EQ(AvifProfile(avif), icc);
    // TIFF pages in colour carry it; a bilevel page, whose values are not RGB, does not.
    for (const uint32_t kind : {FMT_TIFF_FULLCOLOR, FMT_TIFF_INDEXED | TIFF_COMP_PACKBITS, FMT_TIFF_ASIS | TIFF_COMP_G4}) {
        const std::string tif = dir.File("kept" + std::to_string(kind) + ".tif");
        ASSERT_EQ(ConvertImage(tif.c_str(), kind, source.c_str(), {.colourProfile = kProfileKeep}), 1) << kind;
        EXPECT_EQ(TiffProfile(tif), (kind & 0xFF) == TIFF_COMP_G4 ? "" : icc) << kind;
        CDib back;
        EXPECT_TRUE(back.LoadFile(tif.c_str())) << kind;
    }
    const std::string plain = dir.File("srgb.png");
    ASSERT_EQ(ConvertImage(plain.c_str(), FMT_PNG_FULLCOLOR, source.c_str()), 1);
    EXPECT_EQ(PngProfile(plain), "");
    // Kept means kept: an sRGB profile travels too, though nothing converts through it.
    const std::string srgbIcc = SavedProfile(cmsCreate_sRGBProfile());
    const std::string tagged = WriteTaggedJpeg(dir, "srgb-tagged.jpg", pixels, srgbIcc);
    ASSERT_FALSE(tagged.empty());
    const std::string keptSrgb = dir.File("kept-srgb.png");
    ASSERT_EQ(ConvertImage(keptSrgb.c_str(), FMT_PNG_FULLCOLOR, tagged.c_str(), {.colourProfile = kProfileKeep}), 1);
    EXPECT_EQ(PngProfile(keptSrgb), srgbIcc);
    CDib kept, stored, bmpKept;
    ASSERT_TRUE(ConvertTo(dir, png, kProfileIgnore, kept));
    ASSERT_TRUE(ConvertTo(dir, source, kProfileIgnore, stored));
    EXPECT_EQ(LargestDeltaE(kept, stored), 0);
    ASSERT_TRUE(ConvertTo(dir, source, kProfileKeep, bmpKept));
    EXPECT_GT(LargestDeltaE(bmpKept, stored), 3.0);
}

// A HEIF picture whose colours are given as numbers (nclx: Display P3 primaries, sRGB curve), as
// phones write AVIF, comes out as lcms2 brings Display P3 to sRGB.
TEST(ColourProfiles, HeifNclxPrimariesBroughtToSrgb)
{
    TempDir dir;
    CDib pixels;
    Colourful(pixels);
    heif_init(nullptr);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 100);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_image* image = nullptr;
    const int w = pixels.GetWidth(), h = pixels.GetHeight();
    ASSERT_EQ(heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                plane[y * stride + 3 * x + c] = pixels.GetRowPtr(y)[3 * x + 2 - c];
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, heif_color_primaries_SMPTE_EG_432_1);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, heif_transfer_characteristic_IEC_61966_2_1);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, heif_matrix_coefficients_ITU_R_BT_601_6);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);  // libheif 1.15's AV1 path takes it from the image
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, options, nullptr).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_encoder_release(encoder);
    heif_image_release(image);
    const std::string source = dir.File("p3.avif");
    ASSERT_EQ(heif_context_write_to_file(context.get(), source.c_str()).code, heif_error_Ok);

    CDib asStored, converted;
    ASSERT_TRUE(ConvertTo(dir, source, kProfileIgnore, asStored));
    ASSERT_TRUE(ConvertTo(dir, source, kProfileSrgb, converted));
    CDib expected;
    EXPECT_LT(LargestDeltaE(converted, LcmsToSrgb(asStored, MakeProfile(kDisplayP3, 0), expected)), 1.0);
    EXPECT_GT(LargestDeltaE(converted, asStored), 3.0);
}

// A JPEG XL picture tagged Display P3: stored in its own colours it is converted by lcms2 like any
// other; stored as XYB it comes out of the decoder in sRGB, not in the linear light the decoder
// gives when asked for nothing.
TEST(ColourProfiles, JxlProfilesAreFollowed)
{
    TempDir dir;
    CDib pixels;
    Colourful(pixels);
    const std::string p3 = MakeProfile(kDisplayP3, 0);
    CDib expected;
    LcmsToSrgb(pixels, p3, expected);
    struct Case {
        const char* name;
        bool lossless;
        double within;  // ΔE 2000 from lcms2's transform of the original pixels
    } cases[] = {{"lossless.jxl", true, 1.0}, {"xyb.jxl", false, 2.0}};
    for (const Case& c : cases) {
        const std::string source = dir.File(c.name);
        const std::string file = EncodeJxl(pixels, p3, c.lossless);
        ASSERT_FALSE(file.empty()) << c.name;
        WriteAllBytes(source, std::vector<uint8_t>(file.begin(), file.end()));
        CDib asStored, converted;
        ASSERT_TRUE(ConvertTo(dir, source, kProfileIgnore, asStored)) << c.name;
        ASSERT_TRUE(ConvertTo(dir, source, kProfileSrgb, converted)) << c.name;
        EXPECT_LT(LargestDeltaE(converted, expected), c.within) << c.name;
        if (c.lossless) {
            EXPECT_GT(LargestDeltaE(converted, asStored), 3.0) << c.name << ": the profile made no difference";
        }
    }
}

// A CMYK JPEG that embeds its profile comes out as lcms2 brings its stored inks to sRGB through
// it, Adobe's inverted values understood; without a profile, or with profiles ignored, the
// arithmetic rule of before stands.
TEST(ColourProfiles, CmykJpegsThroughTheirProfile)
{
    TempDir dir;
    const std::string icc = MakeCmykProfile();
    ASSERT_FALSE(icc.empty());
    std::vector<uint8_t> stored;
    const std::string tagged = WriteCmykJpeg(dir, "tagged.jpg", icc, stored);
    CDib expected;
    expected.Create(64, 48, 24, 0, nullptr);
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8_REV, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (int y = 0; y < 48; ++y)
        cmsDoTransform(t, stored.data() + 64 * 4 * y, expected.GetRowPtr(y), 64);
    cmsDeleteTransform(t);
    cmsCloseProfile(to);
    cmsCloseProfile(from);

    CDib converted, ignored, untagged;
    ASSERT_TRUE(ConvertTo(dir, tagged, kProfileSrgb, converted));
    EXPECT_LT(LargestDeltaE(converted, expected), 1.0);
    ASSERT_TRUE(ConvertTo(dir, tagged, kProfileIgnore, ignored));
    EXPECT_GT(LargestDeltaE(ignored, expected), 3.0) << "the profile made no difference";
    const std::string plain = WriteCmykJpeg(dir, "plain.jpg", std::string(), stored);
    ASSERT_TRUE(ConvertTo(dir, plain, kProfileSrgb, untagged));
    EXPECT_EQ(LargestDeltaE(untagged, ignored), 0);
}

namespace {

// A Display P3 profile with a private tag of `padding` bytes, so it needs several APP2 segments.
std::string LargeProfile(size_t padding)
{
    const std::string small = MakeProfile(kDisplayP3, 0);
    cmsHPROFILE profile = cmsOpenProfileFromMem(small.data(), static_cast<cmsUInt32Number>(small.size()));
    const std::string filler(padding, 'p');
    cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x70616464), filler.data(), static_cast<cmsUInt32Number>(filler.size()));
    return SavedProfile(profile);
}

// A JPEG file's bytes without its n-th APP2 segment (from 0).
std::vector<uint8_t> WithoutApp2(const std::vector<uint8_t>& jpeg, int n)
{
    size_t at = 2;
    for (int seen = 0; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE2 && seen++ == n) {
            std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(at));
            cut.insert(cut.end(), jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length), jpeg.end());
            return cut;
        }
        at += 2 + length;
    }
    return jpeg;
}

}  // namespace

// A profile that is not whole (a tag outside it, cut short, one of its APP2 segments missing) is
// neither used nor kept: the picture is taken as sRGB, with a warning; a whole one of the same
// size is used and kept.
TEST(ColourProfiles, DamagedProfilesAreNeitherUsedNorKept)
{
    TempDir dir;
    CDib pixels;
    Colourful(pixels);
    const std::string p3 = MakeProfile(kDisplayP3, 0);
    std::string tagOutside = p3;
    // The first tag's offset points past the profile's end.
    const uint32_t past = static_cast<uint32_t>(p3.size() + 64);
    for (int i = 0; i < 4; ++i)
        tagOutside[128 + 4 + 4 + static_cast<size_t>(i)] = static_cast<char>(past >> (24 - 8 * i));
    const std::string cut = p3.substr(0, p3.size() - 40);
    const std::string large = LargeProfile(150000);
    const std::string whole = WriteTaggedJpeg(dir, "whole.jpg", pixels, large);
    ASSERT_FALSE(whole.empty());
    const std::string split = dir.File("split.jpg");
    WriteAllBytes(split, WithoutApp2(ReadAllBytes(whole), 1));
    ASSERT_LT(ReadAllBytes(split).size() + 60000, ReadAllBytes(whole).size());

    struct Case {
        const char* name;
        std::string path;
        bool damaged;
    } cases[] = {
        {"tag outside", WriteTaggedJpeg(dir, "outside.jpg", pixels, tagOutside), true},
        {"cut short", WriteTaggedJpeg(dir, "cut.jpg", pixels, cut), true},
        {"segment missing", split, true},
        {"whole, in three segments", whole, false},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty()) << c.name;
        CDib asStored, converted;
        ASSERT_TRUE(ConvertTo(dir, c.path, kProfileIgnore, asStored)) << c.name;
        ASSERT_TRUE(ConvertTo(dir, c.path, kProfileSrgb, converted)) << c.name;
        EXPECT_EQ(NotedWarning().find("the colour profile is damaged") != std::string::npos, c.damaged) << c.name;
        EXPECT_EQ(std::memcmp(asStored.GetBits(), converted.GetBits(), static_cast<size_t>(asStored.GetStride()) * asStored.GetHeight()) == 0,
                  c.damaged) << c.name;
        const std::string png = dir.File("kept.png");
        std::remove(png.c_str());
        ASSERT_EQ(ConvertImage(png.c_str(), FMT_PNG_FULLCOLOR, c.path.c_str(), {.colourProfile = kProfileKeep}), 1);
        EXPECT_EQ(PngProfile(png).empty(), c.damaged) << c.name;
    }
}
