/*
 * Turns ICC profile bytes into decisions and conversions by way of zlib and lcms2. A profile
 * travels as plain bytes in a std::string, and each function that examines or applies one opens it
 * afresh; the one thing kept between calls is the transform inside CCmykToSrgb. IsSoundProfile
 * does the thorough checking of the byte layout, while the converting functions only look at the
 * colour space and at whether lcms2 gives them a transform. lcms2 handles sit in unique_ptrs, so
 * early returns release them.
 */
#include "codecs/colour_profile.h"

#include <lcms2.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codecs/containers.h"
#include "codecs/thread_budget.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "image/ifd.h"
#include "image/work_split.h"

namespace {

// Profiles are small; anything claiming more is damaged.
constexpr size_t kLargestProfile = size_t{16} << 20;

// lcms2 hands out profiles and transforms alike as void pointers. Two deleter types keep them
// apart, so that neither is released with the other's function.
struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

Profile OpenProfile(const std::string& icc)
{
    return Profile(icc.empty() ? nullptr : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

bool Near(const cmsCIEXYZ* a, const cmsCIEXYZ* b)
{
    // A tag the profile lacks arrives as null and counts as different. The tolerance holds for
    // each coordinate alone: X of 0.436 against 0.443 passes, against 0.450 it does not.
    return a && b && std::fabs(a->X - b->X) < 0.01 && std::fabs(a->Y - b->Y) < 0.01 && std::fabs(a->Z - b->Z) < 0.01;
}

bool SameCurve(const cmsToneCurve* a, const cmsToneCurve* b)
{
    if (!a || !b)
        return false;
    // The curves are compared by what they yield, since one may be stored as a formula and the
    // other as a table. At 0.5 sRGB gives about 0.214; a plain power of 1.8 gives 0.287 there and
    // is told apart.
    for (const float x : {0.05f, 0.2f, 0.5f, 0.8f})
        if (std::fabs(cmsEvalToneCurveFloat(a, x) - cmsEvalToneCurveFloat(b, x)) > 0.01f)
            return false;
    return true;
}

}  // namespace

std::string Inflated(const uint8_t* data, size_t size, size_t limit)
{
    std::string out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    char buffer[16384];
    int status = Z_OK;
    // The limit is tested between buffers, so out outgrows it by at most one buffer before the
    // loop ends. Input that stops early makes inflate report Z_BUF_ERROR once it can get no
    // further, which ends the loop too.
    while (status == Z_OK && out.size() <= limit) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && out.size() <= limit ? out : std::string();
}

std::string GlueIccPieces(const std::vector<std::string>& segments)
{
    // "ICC_PROFILE\0", sequence number, count, data.
    std::map<int, std::string> pieces;
    // The map puts the pieces in order of their number byte, whatever order the segments came in;
    // of two with the same number the later one stays. The count byte is skipped unchecked, so a
    // missing piece shows only in the glued length.
    for (const std::string& data : segments)
        if (data.size() > 14 && std::memcmp(data.data(), "ICC_PROFILE", 12) == 0)
            pieces[static_cast<uint8_t>(data[12])] = data.substr(14);
    std::string icc;
    for (const auto& [sequence, piece] : pieces)
        if (icc.size() + piece.size() <= kLargestProfile)
            icc += piece;
    return icc;
}

std::string SrgbCurveProfile(const double (&xy)[8])
{
    const cmsCIExyY white{xy[6], xy[7], 1};
    const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1}, {xy[2], xy[3], 1}, {xy[4], xy[5], 1}};
    // lcms2's type 4 takes these as g, a, b, c, d: (a*x + b)^g from d upwards, c*x below it. So
    // 0.5 gives (0.555 / 1.055)^2.4, about 0.214, and 0.02 gives 0.02 / 12.92, about 0.0015.
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile holds its own copies of the curve, so this one can go before the checks that may
    // return early.
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // The first save, without a buffer, only tells the size; the second one fills a string of that
    // size.
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    std::string icc(size, '\0');
    return cmsSaveProfileToMem(profile.get(), icc.data(), &size) ? icc : std::string();
}


bool IsSoundProfile(const std::string& icc)
{
    constexpr size_t kHeader = 128;
    const auto* b = reinterpret_cast<const uint8_t*>(icc.data());
    if (icc.size() < kHeader + 4 || std::memcmp(b + 36, "acsp", 4) != 0)
        return false;
    const uint64_t declared = GetBE32(b);
    const uint64_t tags = GetBE32(b + kHeader);
    // The order matters: declared is known to be at least 132 before 132 is taken from it, so the
    // subtraction cannot wrap. A declared size of 300 has room for (300 - 132) / 12 = 14 tags, and
    // 15 are refused. Bytes beyond the declared size are tolerated.
    if (declared > icc.size() || declared < kHeader + 4 || tags > (declared - kHeader - 4) / 12)
        return false;
    for (uint64_t t = 0; t < tags; ++t) {
        const uint8_t* entry = b + kHeader + 4 + 12 * t;
        const uint64_t offset = GetBE32(entry + 4), size = GetBE32(entry + 8);
        // offset is held to declared first, so that declared - offset cannot wrap.
        if (offset < kHeader + 4 || offset > declared || size > declared - offset)
            return false;
    }
    // lcms2 reads the tags a transform needs only when it makes one.
    const Profile profile = OpenProfile(icc);
    if (!profile)
        return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    const cmsUInt32Number format = space == cmsSigRgbData    ? TYPE_RGB_8
                                   : space == cmsSigGrayData ? TYPE_GRAY_8
                                   : space == cmsSigCmykData ? TYPE_CMYK_8
                                                             : 0;
    if (format == 0)
        return true;  // colours no transform here uses: the picture is left as it is
    const Profile srgb(cmsCreate_sRGBProfile());
    // A trial run: the transform is dropped again. It uses the same intent as ConvertToSrgb and
    // CCmykToSrgb::Open.
    const std::unique_ptr<void, TransformDelete> transform(
        cmsCreateTransform(profile.get(), format, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
    return transform != nullptr;
}

bool IsSrgbProfile(const std::string& icc)
{
    const Profile profile = OpenProfile(icc);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        return true;
    const Profile srgb(cmsCreate_sRGBProfile());
    // cmsReadTag returns pointers that belong to the profile, so they are not freed here and both
    // profiles must stay open. An RGB profile without these tags, such as one built on lookup
    // tables alone, is answered with false.
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
        if (!Near(static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), tag)),
                  static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tag))))
            return false;
    for (const cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        if (!SameCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), tag)),
                       static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), tag))))
            return false;
    return true;
}

bool ConvertToSrgb(CDib& image, const std::string& icc)
{
    const Profile from = OpenProfile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!from || !srgb || cmsGetColorSpace(from.get()) != cmsSigRgbData)
        return false;
    // Blue comes first on both sides, as in the picture's memory, and equal layouts let every
    // pixel be converted in place.
    const std::unique_ptr<void, TransformDelete> transform(
        cmsCreateTransform(from.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION));
    if (!transform)
        return false;
    if (image.GetBitCount() <= 8) {
        RGBQUAD* table = image.GetPalette();
        // Only the colour table changes; the pixels keep their indices. A 4-bit picture has 16
        // entries to convert.
        for (int i = 0; table && i < (1 << image.GetBitCount()); ++i) {
            uint8_t bgr[3] = {table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
            cmsDoTransform(transform.get(), bgr, bgr, 1);
            table[i] = {bgr[0], bgr[1], bgr[2], table[i].rgbReserved};
        }
        return true;
    }
    if (image.GetBitCount() != 24)
        return false;
    // Bands of rows on every core the picture threads may use; a transform is shared safely.
    const int height = image.GetHeight(), width = image.GetWidth();
    constexpr int kBand = 64;
    // The division rounds up: 130 rows make 3 bands, 0 to 63, 64 to 127 and 128 to 129. No row is
    // in two bands, so the threads never write to the same one.
    SplitWork((height + kBand - 1) / kBand, std::max(1, PictureThreads()), [&](int band) {
        for (int y = band * kBand; y < std::min(height, (band + 1) * kBand); ++y)
            cmsDoTransform(transform.get(), image.GetRowPtr(y), image.GetRowPtr(y), static_cast<cmsUInt32Number>(width));
    });
    return true;
}

bool IsCmykProfile(const std::string& icc)
{
    const Profile profile = OpenProfile(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData;
}

void CCmykToSrgb::Delete::operator()(void* transform) const { cmsDeleteTransform(transform); }

bool CCmykToSrgb::Open(const std::string& icc, bool inverted)
{
    const Profile from = OpenProfile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!from || !srgb || cmsGetColorSpace(from.get()) != cmsSigCmykData)
        return false;
    // The reversed format has lcms2 read 255 as no ink and 0 as full ink, so Row needs no
    // inverting pass of its own. The earlier refusal leaves a transform from a former Open in
    // place; a failure here clears it.
    m_transform.reset(cmsCreateTransform(from.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(), TYPE_BGR_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION));
    return m_transform != nullptr;
}

// Needs an Open that returned true. Reads 4 bytes and writes 3 for each pixel, with no padding
// added at the row's end.
void CCmykToSrgb::Row(const uint8_t* cmyk, uint8_t* bgr, int width) const
{
    cmsDoTransform(m_transform.get(), cmyk, bgr, static_cast<cmsUInt32Number>(width));
}
