#include "codecs/heif.h"
#include "codecs/heif_sequence.h"
#include "image/bytes.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>
#include <memory>
#include <string>

#include "codecs/avif.h"
#include "codecs/colour_profile.h"
#include "codecs/containers.h"
#include "codecs/metadata.h"
#include "codecs/thread_budget.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "image/hdr.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct ImageRelease {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};

int Fail(FailureKind kind, const CReason& why, const std::string& detail = {})
{
    NoteFailure(FailureStage::Read, kind, why, detail);
    return 0;
}

// The telling part of libheif's message, past its category and subcategory ("Invalid input:
// Unexpected end of file: Extent in iloc box references data outside of file bounds").
std::string Telling(const char* message)
{
    const std::string text = message ? message : "";
    const size_t last = text.rfind(": ");
    return last == std::string::npos ? text : text.substr(last + 2);
}

// The refusal of a size libheif's message names ("Image size 65535x1 exceeds ..."), as "the
// picture is too large (65535 x 1)"; its whole message in the parentheses when it names none.
CReason DeclaredSize(const char* text)
{
    const std::string message = text ? text : "";
    const size_t at = message.find("Image size ");
    const size_t x = message.find('x', at == std::string::npos ? 0 : at);
    const size_t end = message.find(' ', at == std::string::npos ? 0 : at + 11);
    if (at == std::string::npos || x == std::string::npos || end == std::string::npos || x > end)
        return {"the picture is too large ({1})", {message}};
    return {"the picture is too large ({1} x {2})",
            {message.substr(at + 11, x - at - 11), message.substr(x + 1, end - x - 1)}};
}

// Damage and what libheif cannot decode are told apart, so the log says which it was.
int FailWith(const heif_error& error)
{
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        return Fail(FailureKind::Unsupported, "a HEIF picture this program cannot decode", Telling(error.message));
    if (error.code == heif_error_Memory_allocation_error && error.subcode == heif_suberror_Security_limit_exceeded)
        return Fail(FailureKind::Refused, DeclaredSize(error.message));
    if (error.code == heif_error_Memory_allocation_error)
        return Fail(FailureKind::Refused, "not enough memory for the picture");
    if (error.subcode == heif_suberror_End_of_data)
        return Fail(FailureKind::Damaged, "the file ends early", Telling(error.message));
    return Fail(FailureKind::Damaged, "the HEIF file is damaged", Telling(error.message));
}

// The nclx colours of a picture, when it gives them as numbers; null otherwise.
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)>;

NclxPtr NclxOf(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // libheif hands the block over even when it refuses its numbers.
    NclxPtr owner(nclx, heif_nclx_color_profile_free);
    if (error.code != heif_error_Ok)
        owner.reset();
    return owner;
}

// The xy coordinates of red, green, blue and white the numbers stand for; false when one is
// outside the chart.
bool NclxPrimaries(const heif_color_profile_nclx& nclx, double (&xy)[8])
{
    const double given[8] = {nclx.color_primary_red_x,   nclx.color_primary_red_y,  nclx.color_primary_green_x,
                             nclx.color_primary_green_y, nclx.color_primary_blue_x, nclx.color_primary_blue_y,
                             nclx.color_primary_white_x, nclx.color_primary_white_y};
    std::copy(std::begin(given), std::end(given), xy);
    return std::all_of(std::begin(xy), std::end(xy), [](double v) { return v > 0 && v < 1; });
}

// Colours given as numbers (nclx): a profile of their primaries with sRGB's tone curve, for the
// transfer curves that are sRGB's or close to it (BT.709, BT.601, BT.2020 SDR). Unspecified or
// BT.709 primaries are sRGB's: none. High dynamic range (PQ, HLG) and linear pictures are left
// as they are.
std::string NclxProfile(const heif_image_handle* handle)
{
    const NclxPtr nclx = NclxOf(handle);
    if (!nclx)
        return {};
    const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
    if (primaries == heif_color_primaries_ITU_R_BT_709_5 || primaries == heif_color_primaries_unspecified)
        return {};
    if (transfer != heif_transfer_characteristic_IEC_61966_2_1 && transfer != heif_transfer_characteristic_ITU_R_BT_709_5 &&
        transfer != heif_transfer_characteristic_unspecified && transfer != heif_transfer_characteristic_ITU_R_BT_601_6 &&
        transfer != heif_transfer_characteristic_ITU_R_BT_2020_2_10bit &&
        transfer != heif_transfer_characteristic_ITU_R_BT_2020_2_12bit)
        return {};
    double xy[8];
    return NclxPrimaries(*nclx, xy) ? SrgbCurveProfile(xy) : std::string();
}

// Bytes of a box's content, read big-endian; 0 past its end.
uint32_t Be(std::string_view s, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = v << 8 | (at + i < s.size() ? static_cast<uint8_t>(s[at + i]) : 0u);
    return v;
}

// The pixels the pictures a derived primary picture is made of (a grid's tiles, an overlay's
// layers) paint, by their declared sizes; -1 when the primary picture is not derived, or the
// boxes that say so cannot be read.
int64_t DerivedPaintedPixels(std::string_view file)
{
    const std::string_view metaBox = IsoChild(IsoBoxes(file), "meta");
    const std::vector<CIsoBox> meta = IsoBoxes(metaBox.substr(std::min<size_t>(4, metaBox.size())));
    const std::string_view pitm = IsoChild(meta, "pitm"), iinf = IsoChild(meta, "iinf"), iref = IsoChild(meta, "iref");
    if (pitm.size() < 6 || iinf.size() < 6)
        return -1;
    const uint32_t primary = pitm[0] == 0 ? Be(pitm, 4, 2) : Be(pitm, 4, 4);
    // Item types (infe of version 2 or 3) of the primary picture.
    bool derived = false;
    for (const CIsoBox& infe : IsoBoxes(iinf.substr(std::min<size_t>(iinf[0] == 0 ? 6 : 8, iinf.size())))) {
        const uint8_t version = infe.content.empty() ? 0 : static_cast<uint8_t>(infe.content[0]);
        if (infe.type != FourCc("infe") || version < 2)
            continue;
        const uint32_t id = version == 2 ? Be(infe.content, 4, 2) : Be(infe.content, 4, 4);
        const uint32_t type = Be(infe.content, version == 2 ? 8 : 10, 4);
        if (id == primary)
            derived = type == FourCc("grid") || type == FourCc("iovl");
    }
    if (!derived || iref.size() < 4)
        return -1;
    // The pictures it is made of: its dimg references.
    const size_t idBytes = iref[0] == 0 ? 2 : 4;
    std::vector<uint32_t> parts;
    for (const CIsoBox& ref : IsoBoxes(iref.substr(4))) {
        if (ref.type != FourCc("dimg") || Be(ref.content, 0, idBytes) != primary)
            continue;
        const uint32_t count = Be(ref.content, idBytes, 2);
        for (uint32_t k = 0; k < count && idBytes + 2 + idBytes * (k + 1) <= ref.content.size(); ++k)
            parts.push_back(Be(ref.content, idBytes + 2 + idBytes * k, idBytes));
    }
    // Their sizes: the ispe property each is associated with.
    const std::vector<CIsoBox> iprp = IsoBoxes(IsoChild(meta, "iprp"));
    const std::vector<CIsoBox> properties = IsoBoxes(IsoChild(iprp, "ipco"));
    const std::string_view ipma = IsoChild(iprp, "ipma");
    if (ipma.size() < 8)
        return -1;
    const uint8_t version = static_cast<uint8_t>(ipma[0]);
    const bool wide = (Be(ipma, 1, 3) & 1) != 0;
    int64_t painted = 0;
    size_t at = 8;
    for (uint32_t e = 0, entries = Be(ipma, 4, 4); e < entries && at < ipma.size(); ++e) {
        const uint32_t item = Be(ipma, at, version < 1 ? 2 : 4);
        at += version < 1 ? 2 : 4;
        const uint32_t count = Be(ipma, at, 1);
        ++at;
        for (uint32_t k = 0; k < count; ++k, at += wide ? 2 : 1) {
            const uint32_t index = wide ? Be(ipma, at, 2) & 0x7FFF : Be(ipma, at, 1) & 0x7F;
            if (index == 0 || index > properties.size() || properties[index - 1].type != FourCc("ispe"))
                continue;
            const std::string_view ispe = properties[index - 1].content;
            painted += static_cast<int64_t>(std::count(parts.begin(), parts.end(), item)) * Be(ispe, 4, 4) *
                       int64_t{Be(ispe, 8, 4)};
        }
    }
    return painted;
}

}  // namespace

bool CHeifPrimary::Read(int fd) { return ReadWholeFile(fd, m_bytes, kLargestPictureFile); }

heif_error CHeifPrimary::Parse(int page)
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
    if (primary.code != heif_error_Ok)
        return primary;
    // The other pictures that stand on their own, in the file's order, after the primary.
    const int count = heif_context_get_number_of_top_level_images(m_context.get());
    std::vector<heif_item_id> ids(static_cast<size_t>(std::max(0, count)));
    heif_context_get_list_of_top_level_image_IDs(m_context.get(), ids.data(), count);
    const heif_item_id primaryId = heif_image_handle_get_item_id(found);
    std::erase(ids, primaryId);
    m_pictures = 1 + static_cast<int>(ids.size());
    if (page <= 1)
        return primary;
    if (static_cast<size_t>(page - 1) > ids.size())
        return {heif_error_Usage_error, heif_suberror_Nonexisting_item_referenced, "no such picture"};
    found = nullptr;
    const heif_error other = heif_context_get_image_handle(m_context.get(), ids[static_cast<size_t>(page - 2)], &found);
    m_handle.reset(found);
    return other;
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

namespace {

// The profile of the primary picture: its own ICC profile, or one made from its nclx colours
// when they are not sRGB's; empty for none.
std::string ProfileOf(const heif_image_handle* found)
{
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

// The EXIF block and XMP items of the primary picture.
CPictureMetadata MetadataOf(heif_image_handle* handle)
{
    constexpr size_t kLargestBlock = size_t{4} << 20;
    CPictureMetadata m;
    heif_item_id ids[16];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 16);
    for (int i = 0; i < count; ++i) {
        const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        if (size == 0 || size > kLargestBlock)
            continue;
        std::string block(size, '\0');
        if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code != heif_error_Ok)
            continue;
        const std::string type = heif_image_handle_get_metadata_type(handle, ids[i]);
        const std::string content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        if (type == "Exif")
            m.exif = ExifAfterOffset(block);
        else if (type == "mime" && content == "application/rdf+xml")
            m.xmp = block;
    }
    return m;
}

// The transfer and primaries of a picture in PQ or HLG, by its nclx colours (unspecified
// primaries taken as BT.2020's, as HDR pictures have them); a transfer of None for the rest.
CHdrColours HdrColoursOf(const heif_image_handle* handle)
{
    CHdrColours colours;
    const NclxPtr nclx = NclxOf(handle);
    if (!nclx)
        return colours;
    colours.transfer = HdrTransferOfNclx(nclx->transfer_characteristics);
    if (double xy[8]; nclx->color_primaries != heif_color_primaries_unspecified && NclxPrimaries(*nclx, xy))
        std::copy(std::begin(xy), std::end(xy), colours.primaries);
    return colours;
}

int FailVerdict(const heif_error& error, ReadVerdict& verdict)
{
    verdict = error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature
                  ? ReadVerdict::NotThisFormat
              : error.code == heif_error_Memory_allocation_error && error.subcode == heif_suberror_Security_limit_exceeded
                  ? ReadVerdict::TooLarge
              : error.code == heif_error_Memory_allocation_error ? ReadVerdict::OutOfMemory
                                                                 : ReadVerdict::Damaged;
    return FailWith(error);
}

// The primary picture decoded to interleaved rows of the chroma asked for, at the depth that
// chroma says (8 bits, or the picture's own up to 16).
struct CDecodedRows {
    std::unique_ptr<heif_image, ImageRelease> image;
    const uint8_t* plane = nullptr;
    int stride = 0, width = 0, height = 0, bits = 0;
};

ReadVerdict DecodeRows(heif_image_handle* found, heif_chroma chroma, CDecodedRows& rows)
{
    ReadVerdict verdict = ReadVerdict::Damaged;
    heif_image* decoded = nullptr;
    if (const heif_error e = heif_decode_image(found, &decoded, heif_colorspace_RGB, chroma, nullptr);
        e.code != heif_error_Ok) {
        FailVerdict(e, verdict);
        return verdict;
    }
    rows.image.reset(decoded);
    rows.plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &rows.stride);
    rows.width = heif_image_get_width(decoded, heif_channel_interleaved);
    rows.height = heif_image_get_height(decoded, heif_channel_interleaved);
    rows.bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    const bool wide = chroma == heif_chroma_interleaved_RRGGBB_LE || chroma == heif_chroma_interleaved_RRGGBBAA_LE;
    if (!rows.plane || rows.stride <= 0 || (wide ? rows.bits < 8 || rows.bits > 16 : rows.bits != 8)) {
        Fail(FailureKind::Unsupported, "a HEIF picture this program cannot decode");
        return ReadVerdict::NotThisFormat;
    }
    return ReadVerdict::Read;
}

// A PQ or HLG picture decoded at its own depth (10 to 16 bits, so the mapping does not band) and
// brought to sRGB as the request's rule says.
ReadVerdict ReadHdrPicture(heif_image_handle* found, const CHdrColours& colours, bool alpha, const CReadRequest& request,
                           CSourcePicture& picture)
{
    CDecodedRows rows;
    if (const ReadVerdict v = DecodeRows(found, alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE, rows);
        v != ReadVerdict::Read)
        return v;
    const int w = rows.width, h = rows.height;
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> sdr;
    if (!HdrToSdr(rows.plane, w, h, static_cast<size_t>(rows.stride), channels, rows.bits, colours, request.hdr, sdr,
                  PictureThreads())) {
        Fail(FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    // The pixels are sRGB's now, whatever the file's colours said.
    picture.icc.clear();
    return FillFromRgbRows(*picture.pixels, sdr.data(), w, h, static_cast<size_t>(w) * channels, channels,
                           request.background, AlphaPlaneFor(request, picture))
               ? ReadVerdict::Read
               : ReadVerdict::OutOfMemory;
}

// The primary picture, its profile and its metadata, from one reading and parsing of the file.
ReadVerdict ReadHeifSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    ReadVerdict verdict = ReadVerdict::Damaged;
    CHeifPrimary file;
    if (!file.Read(source.fd)) {
        Fail(FailureKind::Refused, "the file could not be read whole (larger than 1 GiB, or a read failed)");
        return ReadVerdict::TooLarge;
    }
    heif_error parsed = file.Parse(request.page);
    // An image sequence alone: libheif reads no tracks, so its first frame is read as a still
    // picture of its own.
    if (parsed.code != heif_error_Ok && IsSequenceAlone(file.Bytes())) {
        std::string still = FirstFrameAsStill(file.Bytes());
        if (still.empty()) {
            Fail(FailureKind::Unsupported, "an image sequence without a still picture whose first frame cannot be "
                                           "found");
            return ReadVerdict::Damaged;
        }
        file.Take(std::move(still));
        parsed = file.Parse(request.page);
        if (parsed.code == heif_error_Ok)
            NoteWarning("the file is an image sequence; only its first frame was converted");
    }
    if (parsed.code != heif_error_Ok) {
        FailVerdict(parsed, verdict);
        return verdict;
    }
    heif_image_handle* found = file.Handle();
    picture.pages = file.Pictures();
    // The decoder turns the picture as the file says.
    picture.turnedByDecoder = true;
    if (request.readsProfiles)
        picture.icc = ProfileOf(found);
    picture.metadata = MetadataOf(found);
    // The size the picture will have, held to the program's limit before anything is decoded,
    // and, for a grid or an overlay, to what its pictures paint.
    const int width = heif_image_handle_get_width(found), height = heif_image_handle_get_height(found);
    if (width < 1 || height < 1 || !DibSizeFits(width, height)) {
        Fail(FailureKind::Refused, {"the picture is too large ({1} x {2})", {std::to_string(width), std::to_string(height)}});
        return ReadVerdict::TooLarge;
    }
    if (request.admits && !request.admits(width, height))
        return ReadVerdict::TooLarge;
    if (const int64_t painted = DerivedPaintedPixels(file.Bytes()); painted >= 0 && !CanvasFits(width, height, painted))
        return ReadVerdict::Damaged;
    const bool alpha = heif_image_handle_has_alpha_channel(found) != 0;
    if (const CHdrColours hdr = HdrColoursOf(found); hdr.transfer != HdrTransfer::None && request.hdr != kHdrKeep)
        return ReadHdrPicture(found, hdr, alpha, request, picture);
    CDecodedRows rows;
    if (const ReadVerdict v = DecodeRows(found, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, rows);
        v != ReadVerdict::Read)
        return v;
    return FillFromRgbRows(*picture.pixels, rows.plane, rows.width, rows.height, static_cast<size_t>(rows.stride),
                           alpha ? 4 : 3, request.background,
                           AlphaPlaneFor(request, picture))
               ? ReadVerdict::Read
               : ReadVerdict::OutOfMemory;
}

constexpr const char* kHeifNames[] = {".heic", ".heif", ".hif", ".avif"};

}  // namespace

namespace {

constexpr const char* kHeifExtensions[] = {"heic", "heif", "hif", "avif"};

}  // namespace


// HEIC and HEIF from phones and AVIF, whatever their names; AVIF is written.
namespace {

// A collection's pictures that stand on their own; 1 when the file cannot be parsed.
int CountHeifPictures(const CSourceFile& source)
{
    CHeifPrimary file;
    return file.Read(source.fd) && file.Parse().code == heif_error_Ok ? file.Pictures() : 1;
}

}  // namespace

const CFormatModule kHeifModule = {
    .name = "heif",
    .recognises = LooksLikeHeif,
    .extensions = kHeifExtensions,
    .nameExtensions = kHeifNames,
    .readsAnyName = true,
    .read = ReadHeifSource,
    .output = &kAvifOutput,
    .countPages = CountHeifPictures,
};
