/*
 * Encodes a picture through libheif and stores the result in a CSafeFile. WriteHeifTo copies the
 * pixels into a libheif image, attaches the colour profile, encodes, adds EXIF and XMP to the
 * encoded picture, and then has libheif pass the finished bytes to a callback that writes them.
 * The order matters: the profile belongs to the image before encoding, the metadata to the handle
 * that encoding returns. Failures return 0 through a shared helper that notes the reason, and
 * owning pointers release the libheif objects on each early return.
 */
#include "codecs/heif_writer.h"

#include "codecs/thread_budget.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "codecs/metadata.h"
#include "codecs/rgb_rows.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderRelease {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};

// Returns 0, so a caller can note the reason and leave in one statement.
int Refuse(FailureKind kind, const CReason& why)
{
    NoteFailure(FailureStage::Write, kind, why);
    return 0;
}

// Where libheif hands the finished file over, in one piece, and whether writing it failed (the
// write's own reason is noted).
struct COutput {
    CSafeFile* file;
    // Lets WriteHeifTo tell a failed write from an error of libheif's own, so that the reason
    // noted first is not replaced by a general one.
    bool failed = false;
};

// heif_context_write calls this with the COutput it was given as userdata. The messages are
// literals, so their pointers stay valid after the return.
heif_error WriteToFile(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<COutput*>(userdata);
    if (out->file->WriteAll(data, size))
        return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    out->failed = true;
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file could not be written"};
}

// The RGB image libheif converts to the encoder's colours itself.
std::unique_ptr<heif_image, ImageRelease> InterleavedRgb(const CDib& image, const CDib* alpha)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    heif_image* made = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &made)
            .code != heif_error_Ok)
        return nullptr;
    // Owned before the plane is added, so a failure below still releases the image.
    std::unique_ptr<heif_image, ImageRelease> rgb(made);
    if (heif_image_add_plane(made, heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return nullptr;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    if (!plane)
        return nullptr;
    // Rows are found by libheif's stride, which can be wider than the pixels. The product is made
    // in ptrdiff_t because it can pass an int: row 40000 at a stride of 60000 starts at byte
    // 2,400,000,000.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
        if (alpha)
            RgbaRow(image, *alpha, y, row);
        else
            RgbRow(image, y, row);
    }
    return rgb;
}

// The EXIF block and XMP of what the output keeps, as metadata items of the picture.
bool AddMetadata(heif_context* context, const heif_image_handle* handle, int width, int height, const CEmbedded& kept)
{
    const CKeptMetadata blocks = MetadataForOutput(kept, width, height);
    const std::string& exif = blocks.exif;
    const std::string& xmp = blocks.xmp;
    // An empty block counts as stored and is not added; when EXIF fails, XMP is not tried.
    return (exif.empty() || heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()))
                                    .code == heif_error_Ok) &&
           (xmp.empty() ||
            heif_context_add_XMP_metadata(context, handle, xmp.data(), static_cast<int>(xmp.size())).code == heif_error_Ok);
}

}  // namespace

// At quality 90 the answer is "444" for any source. At 75 a Halved source gives "422", while
// Quartered and Unknown both give "420".
const char* ChromaFor(int quality, ChromaDetail source)
{
    if (quality >= 90 || source == ChromaDetail::Whole)
        return "444";
    return source == ChromaDetail::Halved ? "422" : "420";
}

namespace {

// Whether libheif's plugin folders hold a plugin of one of the names (libheif-NAME.so).
bool PluginNamed(std::initializer_list<const char*> names)
{
    const char* const* folders = heif_get_plugin_directories();
    bool found = false;
    for (int i = 0; folders && folders[i] && !found; ++i) {
        std::error_code ec;
        // With the error code given, a folder that cannot be opened yields no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folders[i], ec)) {
            const std::string file = entry.path().filename().string();
            // Searching backwards from position 0 matches only at the start, so
            // "libheif-x265.so.1" counts too.
            for (const char* name : names)
                found = found || file.rfind(std::string("libheif-") + name + ".so", 0) == 0;
        }
    }
    heif_free_plugin_directories(folders);
    return found;
}

}  // namespace

bool HeifEncoderInstalled(heif_compression_format compression)
{
    // Told from the plugins' names where it can be, so that asking (as the window does when it
    // opens) loads no encoder into the process; else libheif is asked, which loads its plugins.
    if (compression == heif_compression_HEVC ? PluginNamed({"x265", "kvazaar"})
                                              : compression == heif_compression_AV1 && PluginNamed({"aomenc", "rav1e", "svtenc"}))
        return true;
    // Initialised once per process; a failure is remembered and not tried again.
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    return ready && heif_have_encoder_for_format(compression);
}

int WriteHeifTo(const CDib& image, CSafeFile& file, const CHeifEncoding& how, const CEmbedded* embedded,
                const CDib* alpha, CDib* spent)
{
    // Taken now because the metadata step needs them after spent may have emptied the image.
    const int width = image.GetWidth(), height = image.GetHeight();
    const int depth = image.GetBitCount();
    if ((depth != 8 && depth != 24) || image.GetWidth() < 1 || image.GetHeight() < 1)
        return Refuse(FailureKind::Refused, how.cannotWrite);
    if (depth != 24)
        alpha = nullptr;
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    std::unique_ptr<heif_context, ContextFree> context(ready ? heif_context_alloc() : nullptr);
    heif_encoder* found = nullptr;
    if (!context || heif_context_get_encoder_for_format(context.get(), how.compression, &found).code != heif_error_Ok)
        return Refuse(FailureKind::Unsupported, how.noEncoder);
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(found);
    heif_encoder_set_lossy_quality(found, std::clamp(how.quality, 0, 100));
    // Runs after the quality is set, so the encoder's own parameters can override it.
    if (how.tune)
        how.tune(found);
    const auto rgb = InterleavedRgb(image, alpha);
    if (!rgb)
        return Refuse(FailureKind::Refused, "not enough memory for the picture");
    // The encoder works from its copy; image is not used after this.
    if (spent)
        spent->Destroy();
    if (embedded && !embedded->icc.empty() &&
        heif_image_set_raw_color_profile(rgb.get(), "prof", embedded->icc.data(), embedded->icc.size()).code !=
            heif_error_Ok)
        return Refuse(FailureKind::Refused, "the colour profile could not be stored");
    std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    heif_image_handle* made = nullptr;
    const heif_error encoded = heif_context_encode_image(context.get(), rgb.get(), found, options.get(), &made);
    // Owned before the error is checked; a null handle is simply not released.
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(made, heif_image_handle_release);
    if (encoded.code != heif_error_Ok)
        return Refuse(FailureKind::Refused, {how.encoderFailed, {encoded.message ? encoded.message : ""}});
    if (embedded && !AddMetadata(context.get(), handle.get(), width, height, *embedded))
        return Refuse(FailureKind::Refused, "the metadata could not be stored");
    heif_writer writer{1, WriteToFile};
    COutput output{&file};
    // When the callback failed, its write has already noted the reason, so only 0 is returned.
    if (heif_context_write(context.get(), &writer, &output).code != heif_error_Ok)
        return output.failed ? 0 : Refuse(FailureKind::System, "the file could not be written");
    return 1;
}

