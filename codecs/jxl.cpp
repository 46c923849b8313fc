#include "codecs/jxl.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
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

}  // namespace

bool LooksLikeJxl(const uint8_t* head, size_t size)
{
    static const uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (size >= 2 && head[0] == 0xFF && head[1] == 0x0A) ||
           (size >= sizeof kContainer && std::memcmp(head, kContainer, sizeof kContainer) == 0);
}

int ReadJxlFd(CDib& image, int fd, uint32_t background)
{
    std::string bytes;
    if (!ReadWholeFile(fd, bytes, kLargestPictureFile))
        return Fail(FailureKind::Refused, "the file could not be read whole (larger than 1 GiB, or a read failed)");
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, static_cast<size_t>(std::max(1, PictureThreads())));
    if (!decoder || !runner ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        return Fail(FailureKind::Refused, "not enough memory for the picture");
    JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    JxlDecoderCloseInput(decoder.get());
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
