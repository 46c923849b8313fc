#include "codecs/webp.h"

#include <webp/encode.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/rgb_rows.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct PictureOwner {
    WebPPicture picture;
    PictureOwner() { WebPPictureInit(&picture); }
    ~PictureOwner() { WebPPictureFree(&picture); }
    PictureOwner(const PictureOwner&) = delete;
    PictureOwner& operator=(const PictureOwner&) = delete;
};

struct MemoryOwner {
    WebPMemoryWriter writer;
    MemoryOwner() { WebPMemoryWriterInit(&writer); }
    ~MemoryOwner() { WebPMemoryWriterClear(&writer); }
    MemoryOwner(const MemoryOwner&) = delete;
    MemoryOwner& operator=(const MemoryOwner&) = delete;
};

int Refuse(const std::string& why)
{
    NoteFailure(FailureStage::Write, FailureKind::Refused, why);
    return 0;
}

}  // namespace

int WriteWebpTo(const CDib& image, CSafeFile& file, int quality, bool lossless)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    const int depth = image.GetBitCount();
    if ((depth != 8 && depth != 24) || width < 1 || height < 1)
        return Refuse("the picture cannot be written as WebP");
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Refuse("WebP pictures are at most 16383 pixels on a side (this one is " + std::to_string(width) +
                      " x " + std::to_string(height) + ")");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Refuse("the WebP library does not match the one the program was built with");
    config.quality = static_cast<float>(quality);
    config.lossless = lossless ? 1 : 0;
    config.thread_level = 1;
    PictureOwner owner;
    WebPPicture& picture = owner.picture;
    picture.width = width;
    picture.height = height;
    picture.use_argb = lossless ? 1 : 0;
    // Imported a band at a time would need libwebp's internals; one RGB copy of the picture is
    // what its import takes.
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return Refuse("not enough memory for the picture");
    }
    for (int y = 0; y < height; ++y)
        RgbRow(image, y, rgb.data() + static_cast<size_t>(y) * width * 3);
    if (!WebPPictureImportRGB(&picture, rgb.data(), width * 3))
        return Refuse("not enough memory for the picture");
    std::vector<uint8_t>().swap(rgb);
    MemoryOwner memory;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory.writer;
    if (!WebPEncode(&config, &picture))
        return Refuse(picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? "not enough memory for the picture"
                                                                       : "the WebP encoder failed");
    return file.WriteAll(memory.writer.mem, memory.writer.size);
}
