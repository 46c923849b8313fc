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

#include "codecs/metadata.h"
#include "codecs/picture_threads.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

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

namespace {

// The "Exif" and "xml " boxes, filled as the decoder hands them over (Brotli-compressed ones
// inflated), each at most kLargestBox bytes.
class CBoxes {
public:
    static constexpr size_t kLargestBox = size_t{4} << 20;
    // At a new box: the one being filled is done; a box worth keeping gets a buffer.
    bool Next(JxlDecoder* decoder)
    {
        Done(decoder);
        JxlBoxType found{};
        if (JxlDecoderGetBoxType(decoder, found, JXL_TRUE) != JXL_DEC_SUCCESS)
            return false;
        const std::string name(found, 4);
        if (name != "Exif" && name != "xml ")
            return true;
        m_type = name;
        m_buffer.assign(65536, 0);
        return JxlDecoderSetBoxBuffer(decoder, m_buffer.data(), m_buffer.size()) == JXL_DEC_SUCCESS;
    }
    // The box is larger than its buffer: a larger one, up to the limit.
    bool Grow(JxlDecoder* decoder)
    {
        const size_t filled = m_buffer.size() - JxlDecoderReleaseBoxBuffer(decoder);
        if (m_buffer.size() * 2 > kLargestBox)
            return false;
        m_buffer.resize(m_buffer.size() * 2);
        return JxlDecoderSetBoxBuffer(decoder, m_buffer.data() + filled, m_buffer.size() - filled) == JXL_DEC_SUCCESS;
    }
    void Done(JxlDecoder* decoder)
    {
        if (m_type.empty())
            return;
        const size_t size = m_buffer.size() - JxlDecoderReleaseBoxBuffer(decoder);
        const std::string block(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(size));
        if (m_type == "Exif" && m_metadata.exif.empty())
            m_metadata.exif = ExifAfterOffset(block);
        else if (m_type == "xml " && m_metadata.xmp.empty())
            m_metadata.xmp = block;
        m_type.clear();
    }
    const CPictureMetadata& Metadata() const { return m_metadata; }

private:
    std::string m_type;  // of the box being filled; empty when none is
    std::vector<uint8_t> m_buffer;
    CPictureMetadata m_metadata;
};

ReadVerdict Failed(ReadVerdict verdict, FailureKind kind, const std::string& why)
{
    NoteFailure(FailureStage::Read, kind, why);
    return verdict;
}

// The first frame, the profile of the pixels it gives (the file's own for pictures stored in
// their colours, sRGB for those stored as XYB) and the metadata boxes, from one run of the
// decoder over the file read once.
ReadVerdict ReadJxlSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    CJxlInput input;
    if (!input.Open(source.fd, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) ||
        JxlDecoderSetDecompressBoxes(input.decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
        return Failed(ReadVerdict::TooLarge, FailureKind::Refused,
                      "the file could not be read whole (larger than 1 GiB, or a read failed)");
    JxlDecoder* decoder = input.decoder.get();
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, static_cast<size_t>(std::max(1, PictureThreads())));
    if (!runner || JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        return Failed(ReadVerdict::OutOfMemory, FailureKind::Refused, "not enough memory for the picture");
    // The decoder turns the picture as the file says.
    picture.turnedByDecoder = true;
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::vector<uint8_t> pixels;
    bool decoded = false;
    CBoxes boxes;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
            // The picture is turned upright while decoded: a quarter turn swaps its sides.
            if (info.orientation > JXL_ORIENT_ROTATE_180)
                std::swap(info.xsize, info.ysize);
            if (!DibSizeFits(info.xsize, info.ysize))
                return ReadVerdict::TooLarge;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            AskForSrgb(decoder, info);
            size_t size = 0;
            if (request.readsProfiles &&
                JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
                size > 0 && size <= CBoxes::kLargestBox) {
                std::string icc(size, '\0');
                if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   reinterpret_cast<uint8_t*>(icc.data()), size) == JXL_DEC_SUCCESS)
                    picture.icc = std::move(icc);
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS ||
                size != size_t{info.xsize} * info.ysize * 4)
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
            try {
                pixels.resize(size);
            } catch (const std::bad_alloc&) {
                return Failed(ReadVerdict::OutOfMemory, FailureKind::Refused, "not enough memory for the picture");
            }
            if (JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), size) != JXL_DEC_SUCCESS)
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; the rest of the file is read for its boxes alone.
            decoded = true;
            JxlDecoderSkipFrames(decoder, 0xFFFFFFFFu);
            break;
        case JXL_DEC_BOX:
            if (!boxes.Next(decoder))
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
            break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            if (!boxes.Grow(decoder))
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file's metadata is too large");
            break;
        case JXL_DEC_SUCCESS:
            boxes.Done(decoder);
            picture.metadata = boxes.Metadata();
            if (!decoded)
                return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file holds no picture");
            return FillFromRgbRows(*picture.pixels, pixels.data(), static_cast<int>(info.xsize),
                                   static_cast<int>(info.ysize), size_t{info.xsize} * 4, 4, request.background,
                                   AlphaPlaneFor(request, picture))
                       ? ReadVerdict::Read
                       : ReadVerdict::OutOfMemory;
        case JXL_DEC_NEED_MORE_INPUT:
            return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the file ends early");
        case JXL_DEC_ERROR:
        default: return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
        }
    }
}

constexpr const char* kJxlNames[] = {".jxl"};

namespace {

constexpr const char* kJxlExtensions[] = {"jxl"};

}  // namespace


}  // namespace

const CFormatModule kJxlModule = {
    .name = "jxl",
    .recognises = LooksLikeJxl,
    .extensions = kJxlExtensions,
    .nameExtensions = kJxlNames,
    .readsAnyName = true,
    .read = ReadJxlSource,
    .output = nullptr,
};
