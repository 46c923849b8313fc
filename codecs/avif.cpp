#include "codecs/avif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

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

int Refuse(FailureKind kind, const std::string& why)
{
    NoteFailure(FailureStage::Write, kind, why);
    return 0;
}

// libheif hands the finished file over in one piece.
heif_error WriteToFile(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* file = static_cast<CSafeFile*>(userdata);
    if (file->WriteAll(data, size))
        return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file could not be written"};
}

// The RGB image libheif converts to the encoder's colours itself.
std::unique_ptr<heif_image, ImageRelease> InterleavedRgb(const CDib& image)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    heif_image* made = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &made).code !=
        heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image, ImageRelease> rgb(made);
    if (heif_image_add_plane(made, heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return nullptr;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    if (!plane)
        return nullptr;
    for (int y = 0; y < height; ++y)
        RgbRow(image, y, plane + static_cast<ptrdiff_t>(y) * stride);
    return rgb;
}

}  // namespace

int WriteAvifTo(const CDib& image, CSafeFile& file, int quality, int speed)
{
    const int depth = image.GetBitCount();
    if ((depth != 8 && depth != 24) || image.GetWidth() < 1 || image.GetHeight() < 1)
        return Refuse(FailureKind::Refused, "the picture cannot be written as AVIF");
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    std::unique_ptr<heif_context, ContextFree> context(ready ? heif_context_alloc() : nullptr);
    heif_encoder* found = nullptr;
    if (!context || heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found).code !=
                        heif_error_Ok)
        return Refuse(FailureKind::Unsupported, "no AV1 encoder is installed for libheif");
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(found);
    heif_encoder_set_lossy_quality(found, std::clamp(quality, 0, 100));
    heif_encoder_set_parameter_integer(found, "speed", std::clamp(speed, 0, 9));
    heif_encoder_set_parameter_integer(found, "threads",
                                       static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
    heif_encoder_set_parameter_string(found, "chroma", quality >= 90 ? "444" : "420");
    const auto rgb = InterleavedRgb(image);
    if (!rgb)
        return Refuse(FailureKind::Refused, "not enough memory for the picture");
    std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    const heif_error encoded = heif_context_encode_image(context.get(), rgb.get(), found, options.get(), nullptr);
    if (encoded.code != heif_error_Ok)
        return Refuse(FailureKind::Refused, std::string("the AV1 encoder failed: ") + encoded.message);
    heif_writer writer{1, WriteToFile};
    if (heif_context_write(context.get(), &writer, &file).code != heif_error_Ok)
        return NotedFailure().kind != FailureKind::None ? 0 : Refuse(FailureKind::System, "the file could not be written");
    return 1;
}
