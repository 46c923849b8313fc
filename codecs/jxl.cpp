#include "codecs/jxl.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/jpeg.h"
#include "codecs/metadata.h"
#include "codecs/thread_budget.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "image/hdr.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

SourceBytesVerdict WriteJpegBytes(const CSourceFile& source, const CReadRequest& read,
                                  const CSourceBytesRequest& request, IWriteTarget& target);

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

// The colours of a picture encoded in PQ or HLG; a transfer of None for the rest.
CHdrColours HdrColoursOf(const JxlColorEncoding& encoding)
{
    CHdrColours colours;
    if (encoding.color_space != JXL_COLOR_SPACE_RGB)
        return colours;
    colours.transfer = HdrTransferOfNclx(encoding.transfer_function);
    // BT.2100's primaries and D65 unless the encoding names others.
    double* xy = colours.primaries;
    auto set = [](double* to, std::initializer_list<double> values) { std::copy(values.begin(), values.end(), to); };
    if (encoding.primaries == JXL_PRIMARIES_SRGB)
        set(xy, {0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    else if (encoding.primaries == JXL_PRIMARIES_P3)
        set(xy, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060});
    else if (encoding.primaries == JXL_PRIMARIES_CUSTOM)
        set(xy, {encoding.primaries_red_xy[0], encoding.primaries_red_xy[1], encoding.primaries_green_xy[0],
                 encoding.primaries_green_xy[1], encoding.primaries_blue_xy[0], encoding.primaries_blue_xy[1]});
    if (encoding.white_point == JXL_WHITE_POINT_DCI)
        set(xy + 6, {0.314, 0.351});
    else if (encoding.white_point == JXL_WHITE_POINT_E)
        set(xy + 6, {1.0 / 3, 1.0 / 3});
    else if (encoding.white_point == JXL_WHITE_POINT_CUSTOM)
        set(xy + 6, {encoding.white_point_xy[0], encoding.white_point_xy[1]});
    for (const double v : colours.primaries)
        if (!(v > 0 && v < 1))
            colours.transfer = HdrTransfer::None;
    return colours;
}

// For a picture in PQ or HLG that the run maps: its colours, the decoder asked to give its
// pixels in them (a picture stored as XYB can come out in any). A transfer of None otherwise,
// and the picture is decoded as any other.
CHdrColours HdrOutput(JxlDecoder* decoder, const JxlBasicInfo& info, const CReadRequest& request)
{
    JxlColorEncoding original{};
    if (request.hdr == kHdrKeep ||
        JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
            JXL_DEC_SUCCESS ||
        HdrColoursOf(original).transfer == HdrTransfer::None)
        return {};
    if (!info.uses_original_profile && JxlDecoderSetPreferredColorProfile(decoder, &original) != JXL_DEC_SUCCESS)
        return {};
    JxlColorEncoding data{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) != JXL_DEC_SUCCESS)
        return {};
    return HdrColoursOf(data);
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

ReadVerdict Failed(ReadVerdict verdict, FailureKind kind, const CReason& why)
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
    // The decoder turns the picture as the file says, and gives straight alpha also of a picture
    // stored premultiplied, as every output and the compositing onto the background take it.
    picture.turnedByDecoder = true;
    if (JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
        return Failed(ReadVerdict::Damaged, FailureKind::Damaged, "the JPEG XL file is damaged");
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    CHdrColours hdr;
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
            if (!DibSizeFits(info.xsize, info.ysize) || (request.admits && !request.admits(info.xsize, info.ysize)))
                return ReadVerdict::TooLarge;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            // HDR pictures are mapped from 16 bits in their own colours, so the pixels are sRGB's
            // in the end and no profile describes them.
            hdr = HdrOutput(decoder, info, request);
            if (hdr.transfer != HdrTransfer::None) {
                format = {4, JXL_TYPE_UINT16, JXL_LITTLE_ENDIAN, 0};
                break;
            }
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
                size != size_t{info.xsize} * info.ysize * 4 * (format.data_type == JXL_TYPE_UINT16 ? 2 : 1))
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
            if (hdr.transfer != HdrTransfer::None) {
                std::vector<uint8_t> sdr;
                if (!HdrToSdr(pixels.data(), static_cast<int>(info.xsize), static_cast<int>(info.ysize),
                              size_t{info.xsize} * 8, 4, 16, hdr, request.hdr, sdr, PictureThreads()))
                    return Failed(ReadVerdict::OutOfMemory, FailureKind::Refused, "not enough memory for the picture");
                pixels = std::move(sdr);
            }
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

namespace {

// The distance libjxl's butteraugli aims at for a quality, as cjxl maps one to the other: 1 at
// 90 (visually lossless), 0.1 + 0.09 per point below 100, and a steeper curve under 30.
float DistanceOf(int quality)
{
    if (quality >= 100)
        return 0.0f;
    if (quality >= 30)
        return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    const float q = static_cast<float>(quality);
    return 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
}

// The encoder's output, whole.
bool EncodedBytes(JxlEncoder* encoder, std::string& out)
{
    out.resize(1 << 16);
    size_t used = 0;
    for (;;) {
        auto* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        size_t avail = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &avail);
        used = out.size() - avail;
        if (status == JXL_ENC_SUCCESS) {
            out.resize(used);
            return true;
        }
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return false;
        out.resize(out.size() * 2);
    }
}

int Refuse(const CReason& why)
{
    NoteFailure(FailureStage::Write, FailureKind::Refused, why);
    return 0;
}

// An encoder on the cores no other file of the run is using.
struct CJxlEncoder {
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, static_cast<size_t>(std::max(1, PictureThreads())));
    bool Ready()
    {
        return encoder && runner &&
               JxlEncoderSetParallelRunner(encoder.get(), JxlThreadParallelRunner, runner.get()) == JXL_ENC_SUCCESS;
    }
};

int WriteEncoded(JxlEncoder* encoder, IWriteTarget& target)
{
    std::string bytes;
    if (!EncodedBytes(encoder, bytes))
        return Refuse("the JPEG XL encoder failed");
    CSafeFile file;
    return OpenTargetFile(target, file) && file.WriteAll(bytes.data(), bytes.size());
}

// A picture as JPEG XL: lossy at the quality's distance (stored as XYB), or lossless in its own
// colours; its profile (else sRGB), its transparency as an extra channel, and what is kept of its
// EXIF and XMP as Exif and xml boxes.
int WriteJxlKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    if ((image.GetBitCount() != 24 && image.GetBitCount() != 8) || width < 1 || height < 1)
        return Refuse("the picture cannot be written as JPEG XL");
    const bool lossless = request.Value(kJxlLossless) != 0 || (request.formatCode & 0xFFFF) >= 100;
    const CDib* alpha = image.GetBitCount() == 24 ? request.alpha : nullptr;
    CJxlEncoder made;
    if (!made.Ready())
        return Refuse("not enough memory for the picture");
    JxlEncoder* encoder = made.encoder.get();
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width);
    info.ysize = static_cast<uint32_t>(height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (alpha) {
        info.num_extra_channels = 1;
        info.alpha_bits = 8;
    }
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS)
        return Refuse("the picture cannot be written as JPEG XL");
    const CEmbedded* kept = request.kept;
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    const bool profiled = kept && !kept->icc.empty();
    if (profiled ? JxlEncoderSetICCProfile(encoder, reinterpret_cast<const uint8_t*>(kept->icc.data()),
                                           kept->icc.size()) != JXL_ENC_SUCCESS
                 : JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS)
        return Refuse("the colour profile could not be stored");
    if (kept && !kept->metadata.Empty()) {
        const CKeptMetadata blocks = MetadataForOutput(*kept, width, height);
        if (JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS)
            return Refuse("the metadata could not be stored");
        // An Exif box starts with the offset of the TIFF header in it.
        const std::string exif = blocks.exif.empty() ? std::string() : std::string(4, '\0') + blocks.exif;
        for (const auto& [type, box] : {std::pair<const char*, const std::string*>{"Exif", &exif}, {"xml ", &blocks.xmp}})
            if (!box->empty() && JxlEncoderAddBox(encoder, type, reinterpret_cast<const uint8_t*>(box->data()),
                                                  box->size(), JXL_FALSE) != JXL_ENC_SUCCESS)
                return Refuse("the metadata could not be stored");
        JxlEncoderCloseBoxes(encoder);
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, request.Value(kJxlEffort));
    if (lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, DistanceOf(static_cast<int>(request.formatCode & 0xFFFF)));
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(channels * static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return Refuse("not enough memory for the picture");
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + channels * static_cast<size_t>(width) * static_cast<size_t>(y);
        if (alpha)
            RgbaRow(image, *alpha, y, row);
        else
            RgbRow(image, y, row);
    }
    const JxlPixelFormat format{static_cast<uint32_t>(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
        return Refuse("the JPEG XL encoder failed");
    std::vector<uint8_t>().swap(pixels);
    JxlEncoderCloseInput(encoder);
    return WriteEncoded(encoder, target);
}

// Quality 90, cjxl's default: distance 1, visually lossless. Effort 7, cjxl's default (1 fastest
// to 9 smallest).
constexpr CFormatOption kJxlOptions[] = {
    {.key = kJxlQuality,
     .flag = false,
     .defaultValue = 90,
     .low = kMinQuality,
     .high = kMaxQuality,
     .what = "JPEG XL quality",
     .longFlag = "jxl-quality",
     .argument = "N",
     .help = "JPEG XL's quality, 25 to 100 (100, or --lossless: lossless; a JPEG\nsource at its own size is then recompressed, so that it can be rebuilt\nbit for bit)"},
    {.key = kJxlLossless,
     .flag = true,
     .longFlag = "lossless",  // shared with WebP's, whose help says it for both
     .noFlag = "no-lossless",
     // Settings written while WebP and JPEG XL shared one lossless key hold it there.
     .formerKey = "WEBPLOSSLESS"},
    {.key = kJxlEffort,
     .flag = false,
     .defaultValue = 7,
     .low = 1,
     .high = 9,
     .what = "JPEG XL effort",
     .longFlag = "jxl-effort",
     .argument = "N",
     .help = "JPEG XL's effort, 1 (fastest) to 9 (smallest)"},
};
constexpr COutputKind kJxlKinds[] = {{FMT_JXL, ColourTarget::FullColour, true, {}, true}};
constexpr COutputFormat kJxlOutput = {
    .index = 7,
    .name = "JPEG XL",
    .cliName = "jxl",
    .aliases = {},
    .extension = ".jxl",
    .logName = "JXL形式",
    .listed = true,
    .colourModes = false,
    .quality = true,
    .qualityKey = kJxlQuality,
    .alphaByDefault = true,
    .kinds = {FMT_JXL, FMT_JXL, FMT_JXL, FMT_JXL},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kJxlKinds,
    .write = WriteJxlKind,
    .options = kJxlOptions,
    .losslessKey = kJxlLossless,
    .writeSourceBytes = WriteJpegBytes,
};

}  // namespace


constexpr const char* kJxlNames[] = {".jxl"};

namespace {

constexpr const char* kJxlExtensions[] = {"jxl"};

}  // namespace


}  // namespace

namespace {

// What a JPEG's frame header says: its SOF marker, sample precision and component count; and
// whether the file ends with its EOI. False when no frame header comes before the first scan.
struct CJpegFrame {
    uint8_t marker = 0;
    int precision = 0, components = 0;
    bool ended = false;
};

bool ReadJpegFrame(const std::string& jpeg, CJpegFrame& frame)
{
    const auto* b = reinterpret_cast<const uint8_t*>(jpeg.data());
    const size_t n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    frame.ended = b[n - 2] == 0xFF && b[n - 1] == 0xD9;
    for (size_t at = 2; at + 4 <= n;) {
        if (b[at] != 0xFF)
            return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > n || marker == 0xDA)
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8)
                return false;
            frame.marker = marker;
            frame.precision = b[at + 4];
            frame.components = b[at + 9];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

namespace {

// Whether libjxl can keep the JPEG's bytes so that a decoder rebuilds them bit for bit, judged
// from its frame header and its end (libjxl says why not only on standard error).
bool JxlKeepsJpeg(const std::string& jpeg)
{
    // libjxl keeps 8-bit Huffman-coded JPEGs (baseline, extended or progressive) of one or three
    // components, whole to their EOI; arithmetic coding, lossless, hierarchical, 12-bit, CMYK
    // and a file cut short it cannot rebuild.
    CJpegFrame frame;
    return ReadJpegFrame(jpeg, frame) && frame.ended && frame.marker <= 0xC2 && frame.precision == 8 &&
           (frame.components == 1 || frame.components == 3);
}

bool IsCmykJpeg(const std::string& jpeg)
{
    CJpegFrame frame;
    return ReadJpegFrame(jpeg, frame) && frame.components == 4;
}

int WriteJxlFromJpeg(const std::string& jpeg, IWriteTarget& target, int effort)
{
    if (!JxlKeepsJpeg(jpeg))
        return Refuse("the JPEG file cannot be recompressed as JPEG XL");
    CJxlEncoder made;
    if (!made.Ready())
        return Refuse("not enough memory for the picture");
    JxlEncoder* encoder = made.encoder.get();
    // The JPEG's EXIF and XMP go into boxes of their own too, where readers look for them.
    if (JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS || JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE) != JXL_ENC_SUCCESS)
        return Refuse("the JPEG XL encoder failed");
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort);
    if (JxlEncoderAddJPEGFrame(settings, reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()) != JXL_ENC_SUCCESS)
        return Refuse("the JPEG file cannot be recompressed as JPEG XL");
    JxlEncoderCloseInput(encoder);
    return WriteEncoded(encoder, target);
}

// Whether the run asks for a JPEG source's own bytes in a lossless JPEG XL file, rebuilt bit for
// bit by a JPEG XL decoder: at its own size, upright as stored, its colours as they are (no
// profile to bring to sRGB), and with what it carries kept, or nothing to keep (the rebuilt JPEG
// holds its EXIF and XMP: under a rule that leaves them out, the pixels are written instead). A
// CMYK JPEG is asked for too, though it can never be kept so.
bool AsksForJpegBytes(const CSourceBytesRequest& request, const CSourcePicture& picture)
{
    const bool lossless = request.values->Get(kJxlLossless) != 0 || (request.formatCode & 0xFFFF) >= 100;
    const bool carriesAll = request.keepsAllMetadata || (picture.metadata.exif.empty() && picture.metadata.xmp.empty());
    const bool coloursAsStored = !request.bringsToSrgb || picture.icc.empty() || IsSrgbProfile(picture.icc) ||
                                 IsCmykProfile(picture.icc);
    const int orientation = request.turnsUpright ? picture.orientation : 1;
    return lossless && orientation == 1 && carriesAll && coloursAsStored;
}

// A JPEG source written into a lossless JPEG XL file as its own bytes, when the run asks for them
// (judged from its header and markers, read without decoding it) and libjxl can keep them; else
// the pixels are to be written, with a warning when the bytes were asked for but this JPEG
// cannot be kept so (arithmetic coding, CMYK, cut short).
SourceBytesVerdict WriteJpegBytes(const CSourceFile& source, const CReadRequest& read,
                                  const CSourceBytesRequest& request, IWriteTarget& target)
{
    if (request.module != &kJpegModule)
        return SourceBytesVerdict::Pixels;
    // What reading the markers, or a try that fails, notes is not the conversion's: its pixels
    // are read and written again.
    const CHarmlessStep harmless;
    CSourcePicture header;
    CReadRequest markers = read;
    markers.pixels = false;
    int width = 0, height = 0;
    markers.shrinkFor = [&](int w, int h) {
        width = w, height = h;
        return 1;
    };
    kJpegModule.read(source, markers, header);
    std::string jpeg;
    // A CMYK JPEG is not read as far as its size here: the picture service or its profile decode it.
    if (!AsksForJpegBytes(request, header) || !ReadWholeFile(source.fd, jpeg, kLargestPictureFile) ||
        (width <= 0 && !IsCmykJpeg(jpeg)))
        return SourceBytesVerdict::Pixels;
    if (width > 0 && !IsCmykJpeg(jpeg) && !header.alpha) {
        target.Describe({width, height, &header.metadata.exif});
        if (WriteJxlFromJpeg(jpeg, target, request.values->Get(kJxlEffort)))
            return SourceBytesVerdict::Written;
    }
    NoteWarning("this JPEG cannot be kept bit for bit in JPEG XL; its pixels were kept losslessly");
    return SourceBytesVerdict::Pixels;
}

}  // namespace

const CFormatModule kJxlModule = {
    .name = "jxl",
    .recognises = LooksLikeJxl,
    .extensions = kJxlExtensions,
    .nameExtensions = kJxlNames,
    .readsAnyName = true,
    .read = ReadJxlSource,
    .output = &kJxlOutput,
};
