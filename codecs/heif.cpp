#include "codecs/heif.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/colour_profile.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct ImageRelease {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};

int Fail(FailureKind kind, const std::string& why)
{
    NoteFailure(FailureStage::Read, kind, why);
    return 0;
}

// The size libheif's refusal of a declared size names ("Image size 65535x1 exceeds ..."), as
// "65535 x 1"; its whole message when it names none.
std::string DeclaredSize(const std::string& message)
{
    const size_t at = message.find("Image size ");
    const size_t x = message.find('x', at == std::string::npos ? 0 : at);
    const size_t end = message.find(' ', at == std::string::npos ? 0 : at + 11);
    if (at == std::string::npos || x == std::string::npos || end == std::string::npos || x > end)
        return message;
    return message.substr(at + 11, x - at - 11) + " x " + message.substr(x + 1, end - x - 1);
}

// Damage and what libheif cannot decode are told apart, so the log says which it was.
int FailWith(const heif_error& error)
{
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        return Fail(FailureKind::Unsupported, std::string("a HEIF picture this program cannot decode: ") + error.message);
    if (error.code == heif_error_Memory_allocation_error && error.subcode == heif_suberror_Security_limit_exceeded)
        return Fail(FailureKind::Refused, "the picture is too large (" + DeclaredSize(error.message) + ")");
    if (error.code == heif_error_Memory_allocation_error)
        return Fail(FailureKind::Refused, "not enough memory for the picture");
    return Fail(FailureKind::Damaged, std::string("the HEIF file is damaged: ") + error.message);
}

// Colours given as numbers (nclx): a profile of their primaries with sRGB's tone curve, for the
// transfer curves that are sRGB's or close to it (BT.709, BT.601, BT.2020 SDR). Unspecified or
// BT.709 primaries are sRGB's: none. High dynamic range (PQ, HLG) and linear pictures are left
// as they are.
std::string NclxProfile(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // libheif hands the block over even when it refuses its numbers.
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owner(
        nclx, heif_nclx_color_profile_free);
    if (error.code != heif_error_Ok || !nclx)
        return {};
    const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
    if (primaries == heif_color_primaries_ITU_R_BT_709_5 || primaries == heif_color_primaries_unspecified)
        return {};
    if (transfer != heif_transfer_characteristic_IEC_61966_2_1 && transfer != heif_transfer_characteristic_ITU_R_BT_709_5 &&
        transfer != heif_transfer_characteristic_unspecified && transfer != heif_transfer_characteristic_ITU_R_BT_601_6 &&
        transfer != heif_transfer_characteristic_ITU_R_BT_2020_2_10bit &&
        transfer != heif_transfer_characteristic_ITU_R_BT_2020_2_12bit)
        return {};
    const double xy[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,  nclx->color_primary_green_x,
                          nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                          nclx->color_primary_white_x, nclx->color_primary_white_y};
    for (const double v : xy)
        if (!(v > 0 && v < 1))
            return {};
    return SrgbCurveProfile(xy);
}

}  // namespace

bool CHeifPrimary::Read(int fd) { return ReadWholeFile(fd, m_bytes, kLargestPictureFile); }

heif_error CHeifPrimary::Parse()
{
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    m_context.reset(ready ? heif_context_alloc() : nullptr);
    if (!m_context)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no libheif context"};
    const heif_error read =
        heif_context_read_from_memory_without_copy(m_context.get(), m_bytes.data(), m_bytes.size(), nullptr);
    if (read.code != heif_error_Ok)
        return read;
    heif_image_handle* found = nullptr;
    const heif_error primary = heif_context_get_primary_image_handle(m_context.get(), &found);
    m_handle.reset(found);
    return primary;
}

bool LooksLikeHeif(const uint8_t* head, size_t size)
{
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                          "mif1", "msf1", "avif", "avis"};
    for (const char* brand : kBrands)
        if (std::memcmp(head + 8, brand, 4) == 0)
            return true;
    return false;
}

std::string HeifIccProfile(int fd)
{
    CHeifPrimary file;
    if (!file.Read(fd) || file.Parse().code != heif_error_Ok)
        return {};
    heif_image_handle* found = file.Handle();
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(found);
    if (type == heif_color_profile_type_nclx)
        return NclxProfile(found);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::string icc(heif_image_handle_get_raw_color_profile_size(found), '\0');
    if (icc.empty() || heif_image_handle_get_raw_color_profile(found, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

int ReadHeifFd(CDib& image, int fd, uint32_t background)
{
    CHeifPrimary file;
    if (!file.Read(fd))
        return Fail(FailureKind::Refused, "the file could not be read whole (larger than 1 GiB, or a read failed)");
    if (const heif_error e = file.Parse(); e.code != heif_error_Ok)
        return FailWith(e);
    heif_image_handle* found = file.Handle();
    // The size the picture will have, held to the program's limit before anything is decoded.
    const int width = heif_image_handle_get_width(found), height = heif_image_handle_get_height(found);
    if (width < 1 || height < 1 || !DibSizeFits(width, height))
        return Fail(FailureKind::Refused,
                    "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    const bool alpha = heif_image_handle_has_alpha_channel(found) != 0;
    heif_image* decoded = nullptr;
    if (const heif_error e = heif_decode_image(found, &decoded, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               nullptr);
        e.code != heif_error_Ok)
        return FailWith(e);
    const std::unique_ptr<heif_image, ImageRelease> picture(decoded);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decoded, heif_channel_interleaved);
    const int h = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || stride <= 0 || heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8)
        return Fail(FailureKind::Unsupported, "a HEIF picture this program cannot decode");
    return FillFromRgbRows(image, plane, w, h, static_cast<size_t>(stride), alpha ? 4 : 3, background) ? 1 : 0;
}
