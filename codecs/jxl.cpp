#include "codecs/jxl.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/picture_threads.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

int Fail(FailureKind kind, const std::string& why)
{
    NoteFailure(FailureStage::Read, kind, why);
    return 0;
}

// Without a wish, the decoder gives a picture stored as XYB whose original profile is an ICC one in
// linear sRGB, which eight bits cannot hold without banding: sRGB is asked for. Pictures stored in
// their own colours come out in them whatever is asked.
void AskForSrgb(JxlDecoder* decoder, const JxlBasicInfo& info)
{
    if (info.uses_original_profile)
        return;
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
    JxlDecoderSetPreferredColorProfile(decoder, &srgb);
}

// A decoder over the whole of an open file, with the events asked for.
struct CJxlInput {
    std::string bytes;
    JxlDecoderPtr decoder;
    bool Open(int fd, int events)
    {
        if (!ReadWholeFile(fd, bytes, kLargestPictureFile))
            return false;
        decoder = JxlDecoderMake(nullptr);
        if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
                JXL_DEC_SUCCESS)
            return false;
        JxlDecoderCloseInput(decoder.get());
        return true;
    }
};

}  // namespace

bool LooksLikeJxl(const uint8_t* head, size_t size)
{
    static const uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (size >= 2 && head[0] == 0xFF && head[1] == 0x0A) ||
           (size >= sizeof kContainer && std::memcmp(head, kContainer, sizeof kContainer) == 0);
}

int ReadJxlFd(CDib& image, int fd, uint32_t background)
{
    CJxlInput input;
    if (!input.Open(fd, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE))
        return Fail(FailureKind::Refused, "the file could not be read whole (larger than 1 GiB, or a read failed)");
    const JxlDecoderPtr& decoder = input.decoder;
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, static_cast<size_t>(std::max(1, PictureThreads())));
    if (!runner || JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        return Fail(FailureKind::Refused, "not enough memory for the picture");
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::vector<uint8_t> pixels;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return Fail(FailureKind::Damaged, "the JPEG XL file is damaged");
            // The picture is turned upright while decoded: a quarter turn swaps its sides.
            if (info.orientation > JXL_ORIENT_ROTATE_180)
                std::swap(info.xsize, info.ysize);
            if (!DibSizeFits(info.xsize, info.ysize))
                return Fail(FailureKind::Refused, "the picture is too large (" + std::to_string(info.xsize) + " x " +
                                                      std::to_string(info.ysize) + ")");
            break;
        }
        case JXL_DEC_COLOR_ENCODING: AskForSrgb(decoder.get(), info); break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
                size != size_t{info.xsize} * info.ysize * 4)
                return Fail(FailureKind::Damaged, "the JPEG XL file is damaged");
            try {
                pixels.resize(size);
            } catch (const std::bad_alloc&) {
                return Fail(FailureKind::Refused, "not enough memory for the picture");
            }
            if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), size) != JXL_DEC_SUCCESS)
                return Fail(FailureKind::Damaged, "the JPEG XL file is damaged");
            break;
        }
        case JXL_DEC_FULL_IMAGE:  // the first frame is the picture
        case JXL_DEC_SUCCESS:
            if (pixels.empty())
                return Fail(FailureKind::Damaged, "the JPEG XL file holds no picture");
            return FillFromRgbRows(image, pixels.data(), static_cast<int>(info.xsize), static_cast<int>(info.ysize),
                                   size_t{info.xsize} * 4, 4, background)
                       ? 1
                       : 0;
        case JXL_DEC_NEED_MORE_INPUT: return Fail(FailureKind::Damaged, "the file ends early");
        case JXL_DEC_ERROR:
        default: return Fail(FailureKind::Damaged, "the JPEG XL file is damaged");
        }
    }
}

std::string JxlIccProfile(int fd)
{
    CJxlInput input;
    if (!input.Open(fd, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING))
        return {};
    JxlDecoder* decoder = input.decoder.get();
    JxlBasicInfo info{};
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                return {};
            break;
        case JXL_DEC_COLOR_ENCODING: {
            AskForSrgb(decoder, info);
            size_t size = 0;
            if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
                size == 0 || size > kLargestPictureFile)
                return {};
            std::string icc(size, '\0');
            if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               reinterpret_cast<uint8_t*>(icc.data()), size) != JXL_DEC_SUCCESS)
                return {};
            return icc;
        }
        default: return {};
        }
    }
}

std::vector<std::pair<std::string, std::string>> JxlMetadataBoxes(int fd, size_t limit)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    CJxlInput input;
    if (!input.Open(fd, JXL_DEC_BOX) || JxlDecoderSetDecompressBoxes(input.decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
        return boxes;
    JxlDecoder* decoder = input.decoder.get();
    std::vector<uint8_t> buffer;
    std::string type;  // of the box being filled; empty when none is
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            const size_t filled = buffer.size() - JxlDecoderReleaseBoxBuffer(decoder);
            if (buffer.size() * 2 > limit)
                return boxes;
            buffer.resize(buffer.size() * 2);
            JxlDecoderSetBoxBuffer(decoder, buffer.data() + filled, buffer.size() - filled);
            continue;
        }
        if (status != JXL_DEC_BOX && status != JXL_DEC_SUCCESS)
            return boxes;
        if (!type.empty()) {
            const size_t size = buffer.size() - JxlDecoderReleaseBoxBuffer(decoder);
            boxes.emplace_back(type, std::string(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size)));
            type.clear();
        }
        if (status == JXL_DEC_SUCCESS)
            return boxes;
        JxlBoxType found{};
        if (JxlDecoderGetBoxType(decoder, found, JXL_TRUE) != JXL_DEC_SUCCESS)
            return boxes;
        const std::string name(found, 4);
        if (name != "Exif" && name != "xml ")
            continue;
        type = name;
        buffer.assign(std::min<size_t>(limit, 65536), 0);
        JxlDecoderSetBoxBuffer(decoder, buffer.data(), buffer.size());
    }
}
