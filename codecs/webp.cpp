#include "codecs/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/containers.h"
#include "codecs/frames.h"
#include "codecs/metadata.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// Frees the pixel planes that the import allocates inside the picture, on every way out of the
// writer. Copying is forbidden because two owners would free the same planes.
struct PictureOwner {
    WebPPicture picture;
    PictureOwner() { WebPPictureInit(&picture); }
    ~PictureOwner() { WebPPictureFree(&picture); }
    PictureOwner(const PictureOwner&) = delete;
    PictureOwner& operator=(const PictureOwner&) = delete;
};

// Holds the encoded file while the encoder makes it grow. Its buffer is lent to the muxer without
// a copy, so it must outlive WriteWithChunks.
struct MemoryOwner {
    WebPMemoryWriter writer;
    MemoryOwner() { WebPMemoryWriterInit(&writer); }
    ~MemoryOwner() { WebPMemoryWriterClear(&writer); }
    MemoryOwner(const MemoryOwner&) = delete;
    MemoryOwner& operator=(const MemoryOwner&) = delete;
};

int Refuse(const CReason& why)
{
    NoteFailure(FailureStage::Write, FailureKind::Refused, why);
    return 0;
}

ReadVerdict FailReading(ReadVerdict verdict, FailureKind kind, const CReason& why)
{
    NoteFailure(FailureStage::Read, kind, why);
    return verdict;
}

struct DecodedFree {
    void operator()(uint8_t* p) const { WebPFree(p); }
};
struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
// The iterators it is used on are local variables, so it gives back only what libwebp attached to
// them and does not delete the iterator itself.
struct FrameRelease {
    void operator()(WebPIterator* i) const { WebPDemuxReleaseIterator(i); }
};

// The rectangle that covers every frame of an animation.
struct CFrameArea {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// The smallest rectangle around the frames, gaps included: frames of 100 x 50 at (10, 10) and (60,
// 30) give 10 to 160 by 10 to 80, an area of 150 x 70 = 10500. A frame that cannot be fetched ends
// the walk, and the frames before it still count; if the first one fails, the area is 0.
CFrameArea PaintedArea(const WebPDemuxer* demux)
{
    CFrameArea area;
    const int frames = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
    // libwebp numbers frames from 1; asking for frame 0 would give the last one.
    for (int i = 1; i <= frames; ++i) {
        WebPIterator frame{};
        if (!WebPDemuxGetFrame(demux, i, &frame))
            break;
        const std::unique_ptr<WebPIterator, FrameRelease> owner(&frame);
        const CFrameArea f{frame.x_offset, frame.y_offset, int64_t{frame.x_offset} + frame.width,
                           int64_t{frame.y_offset} + frame.height};
        // The first frame replaces the zeros of the empty area. Merging it with them would stretch
        // every rectangle to the canvas corner.
        area = i == 1 ? f
                      : CFrameArea{std::min(area.left, f.left), std::min(area.top, f.top), std::max(area.right, f.right),
                                   std::max(area.bottom, f.bottom)};
    }
    return area;
}

// The first frame of an animation on the animation's canvas, which starts transparent, so what
// the frame leaves shows background. The frame is decoded alone: memory holds it and the
// picture, not the two canvases of four bytes a pixel that the animation decoder keeps.
ReadVerdict ReadFirstFrame(CDib& image, const std::string& bytes, uint32_t background, CDib* alpha)
{
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    WebPIterator frame{};
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &frame))
        return FailReading(ReadVerdict::Damaged, FailureKind::Damaged, "the WebP animation is damaged");
    const std::unique_ptr<WebPIterator, FrameRelease> owner(&frame);
    const auto canvasWidth = static_cast<int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const auto canvasHeight = static_cast<int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    // Its frames are WebP pictures, 16383 pixels a side at most; a canvas beyond that is held to
    // the same bound, so that a few bytes cannot ask for gigabytes of empty canvas.
    if (canvasWidth > WEBP_MAX_DIMENSION || canvasHeight > WEBP_MAX_DIMENSION || !DibSizeFits(canvasWidth, canvasHeight))
        return FailReading(ReadVerdict::TooLarge, FailureKind::Refused,
                           {"the animation's canvas is too large ({1} x {2})",
                            {std::to_string(canvasWidth), std::to_string(canvasHeight)}});
    // Nor may it be far larger than what its frames paint.
    const CFrameArea painted = PaintedArea(demux.get());
    if (!CanvasFits(canvasWidth, canvasHeight, (painted.right - painted.left) * (painted.bottom - painted.top)))
        return ReadVerdict::Damaged;
    int width = 0, height = 0;
    const std::unique_ptr<uint8_t, DecodedFree> pixels(
        WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &width, &height));
    if (!pixels || width != frame.width || height != frame.height)
        return FailReading(ReadVerdict::Damaged, FailureKind::Damaged, "the WebP animation's first frame is damaged");
    return FillCanvasFromRgbRows(image, static_cast<int>(canvasWidth), static_cast<int>(canvasHeight), frame.x_offset,
                                 frame.y_offset, pixels.get(), width, height, static_cast<size_t>(width) * 4, 4,
                                 background, alpha)
               ? ReadVerdict::Read
               : ReadVerdict::Damaged;
}

struct MuxDelete {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Marks an extended file's canvas as transparent (VP8X's alpha flag): an animation whose cropped
// frames all hold opaque pixels still leaves the rest of the canvas transparent.
void MarkTransparent(WebPData& data)
{
    if (data.size > 20 && std::memcmp(data.bytes + 12, "VP8X", 4) == 0)
        const_cast<uint8_t*>(data.bytes)[20] |= 0x10;
}

// The picture with the profile and metadata chunks, assembled by libwebpmux.
int WriteWithChunks(CSafeFile& file, const WebPData& bitstream, const CEmbedded& embedded, int width, int height,
                    bool transparent = false)
{
    const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&bitstream, 0));
    if (!mux)
        return Refuse("not enough memory for the picture");
    const CKeptMetadata kept = MetadataForOutput(embedded, width, height);
    for (const auto& [fourcc, block] : {std::pair<const char*, const std::string*>{"ICCP", &embedded.icc},
                                        {"EXIF", &kept.exif}, {"XMP ", &kept.xmp}}) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(block->data()), block->size()};
        if (!block->empty() && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
            return Refuse("not enough memory for the picture");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return Refuse("not enough memory for the picture");
    if (transparent)
        MarkTransparent(assembled);
    const int written = file.WriteAll(assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    return written;
}

}  // namespace

bool LooksLikeWebp(const uint8_t* head, size_t size)
{
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is not compared. The
    // length test comes first because the second comparison reads up to byte 11.
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

namespace {

// What the file's chunks carry besides the picture: the colour profile (ICCP, before the
// picture's data), EXIF and XMP.
void TakeChunks(const std::string& bytes, CSourcePicture& picture, bool profiles)
{
    bool beforePicture = true;
    ForEachWebpChunk(BytesOfBlock(bytes), [&](const CPiece& p) {
        // A chunk that claims to run past the end of the file gives an empty block: in a file of
        // 100 bytes, a chunk of 20 bytes at offset 90 would end at 110 and is dropped whole, not
        // cut.
        const auto piece = [&] {
            return p.offset + p.size <= bytes.size() ? bytes.substr(static_cast<size_t>(p.offset), p.size) : std::string();
        };
        // A profile after the picture's data, or one the request does not want, matches no branch
        // and is ignored. When a kind of chunk is repeated, the last one accepted replaces the
        // earlier ones.
        if (p.type == FourCc("ICCP") && profiles && beforePicture)
            picture.icc = piece();
        else if (p.type == FourCc("EXIF"))
            picture.metadata.exif = WithoutExifHeader(piece());
        else if (p.type == FourCc("XMP "))
            picture.metadata.xmp = piece();
        // Once a lossy or lossless picture chunk has passed, this stays false for the rest of the
        // file.
        beforePicture = beforePicture && p.type != FourCc("VP8 ") && p.type != FourCc("VP8L");
        return true;
    });
}

ReadVerdict ReadWebpSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    std::string bytes;
    if (!ReadWholeFile(source.fd, bytes, kLargestPictureFile))
        return FailReading(ReadVerdict::TooLarge, FailureKind::Refused,
                           "the file could not be read whole (larger than 1 GiB, or a read failed)");
    TakeChunks(bytes, picture, request.readsProfiles);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return FailReading(ReadVerdict::Damaged, FailureKind::Damaged, "the WebP file is damaged");
    if (!DibSizeFits(features.width, features.height))
        return ReadVerdict::TooLarge;
    if (request.admits && !request.admits(features.width, features.height))
        return ReadVerdict::TooLarge;
    CDib& image = *picture.pixels;
    if (features.has_animation)
        return ReadFirstFrame(image, bytes, request.background, AlphaPlaneFor(request, picture));
    const int channels = features.has_alpha ? 4 : 3;
    // Decoded at a reduced scale when the run asks for one that divides both sides, so each pixel
    // stands for exactly shrink x shrink of the picture's: libwebp averages them as it decodes.
    const int asked = request.shrinkFor ? request.shrinkFor(features.width, features.height) : 1;
    const int shrink = (asked == 2 || asked == 4 || asked == 8) && features.width % asked == 0 &&
                               features.height % asked == 0
                           ? asked
                           : 1;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return FailReading(ReadVerdict::OutOfMemory, FailureKind::Refused, "not enough memory for the picture");
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    if (shrink > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = features.width / shrink;
        config.options.scaled_height = features.height / shrink;
    }
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    const struct Release {
        WebPDecBuffer& buffer;
        ~Release() { WebPFreeDecBuffer(&buffer); }
    } release{config.output};
    if (status != VP8_STATUS_OK)
        return status == VP8_STATUS_OUT_OF_MEMORY
                   ? FailReading(ReadVerdict::OutOfMemory, FailureKind::Refused, "not enough memory for the picture")
                   : FailReading(ReadVerdict::Damaged, FailureKind::Damaged, "the WebP picture's data is damaged");
    picture.shrink = shrink;
    const WebPRGBABuffer& rgb = config.output.u.RGBA;
    return FillFromRgbRows(image, rgb.rgba, config.output.width, config.output.height, static_cast<size_t>(rgb.stride),
                           channels, request.background, AlphaPlaneFor(request, picture))
               ? ReadVerdict::Read
               : ReadVerdict::OutOfMemory;
}

// Encodes the imported picture into the file, with the chunks of what is kept.
int EncodeWebp(const WebPConfig& config, WebPPicture& picture, CSafeFile& file, const CEmbedded* embedded, int width,
               int height)
{
    MemoryOwner memory;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory.writer;
    if (!WebPEncode(&config, &picture))
        return Refuse(picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? CReason("not enough memory for the picture")
                                                                       : CReason("the WebP encoder failed"));
    if (!embedded)
        return file.WriteAll(memory.writer.mem, memory.writer.size);
    return WriteWithChunks(file, WebPData{memory.writer.mem, memory.writer.size}, *embedded, width, height);
}

}  // namespace

int WriteWebpTo(const CDib& image, CSafeFile& file, int quality, bool lossless, const CEmbedded* embedded,
                const CDib* alpha, CDib* spent)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    const int depth = image.GetBitCount();
    if ((depth != 8 && depth != 24) || width < 1 || height < 1)
        return Refuse("the picture cannot be written as WebP");
    if (alpha && depth != 24)
        alpha = nullptr;
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Refuse({"WebP pictures are at most 16383 pixels on a side (this one is {1} x {2})",
                       {std::to_string(width), std::to_string(height)}});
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
    // A full-colour picture is imported from its own rows, which are stored bottom-up: from the
    // top row, a negative stride, which libwebp takes. Others go through one RGB (or RGBA) copy.
    if (!alpha && depth == 24) {
        if (!WebPPictureImportBGR(&picture, image.GetRowPtr(0), -image.GetStride()))
            return Refuse("not enough memory for the picture");
        // The encoder works from its import; image is not used after this.
        if (spent)
            spent->Destroy();
        return EncodeWebp(config, picture, file, embedded, width, height);
    }
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(static_cast<size_t>(width) * channels * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return Refuse("not enough memory for the picture");
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgb.data() + static_cast<size_t>(y) * width * channels;
        if (alpha)
            RgbaRow(image, *alpha, y, row);
        else
            RgbRow(image, y, row);
    }
    if (!(alpha ? WebPPictureImportRGBA(&picture, rgb.data(), width * 4)
                : WebPPictureImportRGB(&picture, rgb.data(), width * 3)))
        return Refuse("not enough memory for the picture");
    std::vector<uint8_t>().swap(rgb);
    if (spent)
        spent->Destroy();
    return EncodeWebp(config, picture, file, embedded, width, height);
}

namespace {

// The frames of an animated WebP file, composited by libwebpdemux's decoder, which keeps the
// canvas and the one before it.
class CWebpFrames : public IFrameReader {
public:
    explicit CWebpFrames(std::string bytes) : m_bytes(std::move(bytes)) {}
    ~CWebpFrames() override
    {
        if (m_decoder)
            WebPAnimDecoderDelete(m_decoder);
    }
    CWebpFrames(const CWebpFrames&) = delete;
    CWebpFrames& operator=(const CWebpFrames&) = delete;

    bool Open()
    {
        const WebPData data{reinterpret_cast<const uint8_t*>(m_bytes.data()), m_bytes.size()};
        // Its header and frames are checked by the same rules as a still picture's first frame.
        const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
        if (!demux)
            return false;
        const auto width = static_cast<int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
        const auto height = static_cast<int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
        const int frames = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
        if (frames < 2)
            return false;
        m_info = {static_cast<int>(width), static_cast<int>(height), frames,
                  static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT))};
        const CFrameArea painted = PaintedArea(demux.get());
        if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION || !DibSizeFits(width, height, 32) ||
            !AnimationFits(m_info) ||
            !CanvasFits(width, height, (painted.right - painted.left) * (painted.bottom - painted.top))) {
            m_verdict = ReadVerdict::TooLarge;
            return false;
        }
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return false;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        m_decoder = WebPAnimDecoderNew(&data, &options);
        return m_decoder != nullptr;
    }

    bool Next(const uint8_t*& rgba, int& delayMs) override
    {
        if (!WebPAnimDecoderHasMoreFrames(m_decoder))
            return false;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_decoder, &canvas, &timestamp)) {
            m_verdict = ReadVerdict::Damaged;
            NoteFailure(FailureStage::Read, FailureKind::Damaged, "the WebP animation is damaged");
            return false;
        }
        rgba = canvas;
        delayMs = timestamp - m_shown;
        m_shown = timestamp;
        return true;
    }

private:
    std::string m_bytes;
    WebPAnimDecoder* m_decoder = nullptr;
    int m_shown = 0;  // when the frame before ends
};

ReadVerdict OpenWebpFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader)
{
    std::string bytes;
    // A file too large to hold is left to the still picture's reader, which says so.
    if (!ReadWholeFile(source.fd, bytes, kLargestPictureFile))
        return ReadVerdict::NotThisFormat;
    auto frames = std::make_unique<CWebpFrames>(std::move(bytes));
    if (!frames->Open()) {
        if (frames->Verdict() == ReadVerdict::TooLarge)
            NoteFailure(FailureStage::Read, FailureKind::Refused, "the animation is too large");
        // Opened without a fault, it is one picture, not an animation.
        return frames->Verdict() == ReadVerdict::Read ? ReadVerdict::NotThisFormat : frames->Verdict();
    }
    reader = std::move(frames);
    return ReadVerdict::Read;
}

// An animated WebP file made by libwebpmux's encoder, which holds the canvas and the frames it
// has encoded, not their pixels; the profile and metadata go in as for a still picture.
class CWebpAnimation : public IAnimationWriter {
public:
    CWebpAnimation(IWriteTarget& target, const CWriteRequest& request, const CAnimationInfo& info)
        : m_target(target), m_kept(request.kept), m_width(info.width), m_height(info.height)
    {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&m_config))
            return;
        options.anim_params.loop_count = info.plays;
        m_loops = info.plays;
        m_config.quality = static_cast<float>(request.formatCode & 0xFFFF);
        m_config.lossless = request.Value(kWebpLossless) != 0 ? 1 : 0;
        m_encoder = WebPAnimEncoderNew(info.width, info.height, &options);
    }
    ~CWebpAnimation() override
    {
        if (m_encoder)
            WebPAnimEncoderDelete(m_encoder);
    }
    CWebpAnimation(const CWebpAnimation&) = delete;
    CWebpAnimation& operator=(const CWebpAnimation&) = delete;
    bool Ready() const { return m_encoder != nullptr; }

    void WillChange(const CFrameRect& rect) override { m_hint = rect; }
    // Told what every frame changes, the file is assembled from those rectangles alone: libwebp's
    // animation encoder would compare whole canvases for every frame to find them again.
    void WillBeTold() override { m_told = true; }

    // The encoder takes each frame whole and finds what changed itself; the canvas given to it is
    // kept from frame to frame, and only what a frame was told to change is written into it again.
    bool Add(const CDib& frame, const CDib* alpha, int delayMs) override
    {
        WebPPicture& picture = m_canvas.picture;
        CFrameRect r{0, 0, frame.GetWidth(), frame.GetHeight()};
        if (!picture.argb || picture.width != frame.GetWidth() || picture.height != frame.GetHeight()) {
            WebPPictureFree(&picture);
            picture.width = frame.GetWidth();
            picture.height = frame.GetHeight();
            picture.use_argb = 1;
            if (!WebPPictureAlloc(&picture))
                return Refuse("not enough memory for the picture") != 0;
        } else if (m_hint) {
            r = *m_hint;
        }
        m_hint.reset();
        for (int y = r.y; y < r.y + r.h; ++y) {
            const uint8_t* row = frame.GetRowPtr(y) + 3 * static_cast<size_t>(r.x);
            const uint8_t* a = alpha ? alpha->GetRowPtr(y) + r.x : nullptr;
            uint32_t* out = picture.argb + static_cast<size_t>(y) * static_cast<size_t>(picture.argb_stride) + r.x;
            for (int x = 0; x < r.w; ++x, row += 3)
                out[x] = uint32_t{a ? a[x] : uint8_t{255}} << 24 | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
        }
        m_transparent = m_transparent || alpha;
        if (m_told) {
            // The canvas starts clear: a first frame is what it shows of it.
            if (m_first && alpha)
                r = ShownPart(*alpha);
            m_first = false;
            return AddRectangle(r, std::max(0, delayMs));
        }
        if (!WebPAnimEncoderAdd(m_encoder, &picture, m_timestamp, &m_config))
            return Refuse({"the WebP encoder failed: {1}", {WebPAnimEncoderGetError(m_encoder)}}) != 0;
        m_timestamp += std::max(0, delayMs);
        return true;
    }

    bool Finish() override
    {
        WebPData assembled;
        WebPDataInit(&assembled);
        if (m_told) {
            if (!AssembleRectangles(assembled))
                return false;
        } else if (!WebPAnimEncoderAdd(m_encoder, nullptr, m_timestamp, nullptr) ||
                   !WebPAnimEncoderAssemble(m_encoder, &assembled)) {
            return Refuse({"the WebP encoder failed: {1}", {WebPAnimEncoderGetError(m_encoder)}}) != 0;
        }
        const struct Clear {
            WebPData& data;
            ~Clear() { WebPDataClear(&data); }
        } clear{assembled};
        // The encoder crops each frame to what it changes and marks the file transparent only
        // when a cropped frame holds transparent pixels; the canvas that a cropped first frame
        // leaves is transparent all the same, so a picture with transparency says so.
        if (m_transparent)
            MarkTransparent(assembled);
        CSafeFile file;
        if (!OpenTargetFile(m_target, file))
            return false;
        if (!m_kept)
            return file.WriteAll(assembled.bytes, assembled.size) != 0;
        return WriteWithChunks(file, assembled, *m_kept, m_width, m_height, m_transparent) != 0;
    }

private:
    // A frame of the rectangles' file: its coded picture, where it goes and how long it shows.
    struct CPending {
        std::string bytes;
        int x = 0, y = 0, duration = 0;
    };

    // The canvas's rectangle r (offsets made even, as WebP frames take them) coded as a frame that
    // replaces what was there; a frame that changes nothing lengthens the one before.
    bool AddRectangle(CFrameRect r, int duration)
    {
        if (r.w <= 0 || r.h <= 0) {
            if (m_pending)
                m_pending->duration += duration;
            return m_pending || AddRectangle({0, 0, 1, 1}, duration);
        }
        const int x1 = r.x + r.w, y1 = r.y + r.h;
        r.x &= ~1, r.y &= ~1;
        r.w = x1 - r.x, r.h = y1 - r.y;
        PictureOwner view;
        MemoryOwner memory;
        if (!WebPPictureView(&m_canvas.picture, r.x, r.y, r.w, r.h, &view.picture))
            return Refuse("not enough memory for the picture") != 0;
        view.picture.writer = WebPMemoryWrite;
        view.picture.custom_ptr = &memory.writer;
        if (!WebPEncode(&m_config, &view.picture))
            return Refuse(view.picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY
                              ? CReason("not enough memory for the picture")
                              : CReason("the WebP encoder failed")) != 0;
        if (!PushPending())
            return false;
        m_pending = CPending{std::string(reinterpret_cast<const char*>(memory.writer.mem), memory.writer.size), r.x, r.y,
                             duration};
        return true;
    }

    // The smallest rectangle holding every pixel of the plane that is not clear; empty for none.
    static CFrameRect ShownPart(const CDib& alpha)
    {
        int x0 = alpha.GetWidth(), x1 = -1, y0 = alpha.GetHeight(), y1 = -1;
        for (int y = 0; y < alpha.GetHeight(); ++y) {
            const uint8_t* a = alpha.GetRowPtr(y);
            for (int x = 0; x < alpha.GetWidth(); ++x)
                if (a[x]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
        return x1 < 0 ? CFrameRect{} : CFrameRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    bool PushPending()
    {
        if (!m_pending)
            return true;
        if (!m_mux) {
            m_mux.reset(WebPMuxNew());
            if (!m_mux)
                return Refuse("not enough memory for the picture") != 0;
        }
        WebPMuxFrameInfo frame{};
        frame.bitstream = {reinterpret_cast<const uint8_t*>(m_pending->bytes.data()), m_pending->bytes.size()};
        frame.x_offset = m_pending->x;
        frame.y_offset = m_pending->y;
        frame.duration = m_pending->duration;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        const bool pushed = WebPMuxPushFrame(m_mux.get(), &frame, 1) == WEBP_MUX_OK;
        m_pending.reset();
        return pushed || Refuse("the WebP frames could not be put together") != 0;
    }

    bool AssembleRectangles(WebPData& assembled)
    {
        if (!PushPending() || !m_mux)
            return m_mux ? false : Refuse("the animation has no frame") != 0;
        const WebPMuxAnimParams params{0, m_loops};
        if (WebPMuxSetCanvasSize(m_mux.get(), m_width, m_height) != WEBP_MUX_OK ||
            WebPMuxSetAnimationParams(m_mux.get(), &params) != WEBP_MUX_OK ||
            WebPMuxAssemble(m_mux.get(), &assembled) != WEBP_MUX_OK)
            return Refuse("the WebP frames could not be put together") != 0;
        return true;
    }

    IWriteTarget& m_target;
    const CEmbedded* m_kept;
    int m_width, m_height;
    WebPConfig m_config{};
    WebPAnimEncoder* m_encoder = nullptr;
    int m_timestamp = 0;
    bool m_transparent = false;  // a frame added had transparency
    PictureOwner m_canvas;  // the frames' canvas as the encoder takes it
    std::optional<CFrameRect> m_hint;  // what the next frame changes, as told
    bool m_told = false;  // every frame after the first comes told: the file is assembled here
    bool m_first = true;
    int m_loops = 0;
    std::unique_ptr<WebPMux, MuxDelete> m_mux;
    std::optional<CPending> m_pending;  // the last frame, until it is known how long it shows
};

std::unique_ptr<IAnimationWriter> OpenWebpAnimation(IWriteTarget& target, const CWriteRequest& request,
                                                    const CAnimationInfo& info)
{
    if (info.width > WEBP_MAX_DIMENSION || info.height > WEBP_MAX_DIMENSION) {
        Refuse("WebP pictures are at most 16383 pixels on a side");
        return nullptr;
    }
    auto writer = std::make_unique<CWebpAnimation>(target, request, info);
    if (!writer->Ready()) {
        Refuse("not enough memory for the picture");
        return nullptr;
    }
    return writer;
}

int WriteWebpKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    CSafeFile file;
    return OpenTargetFile(target, file) &&
           WriteWebpTo(image, file, static_cast<int>(request.formatCode & 0xFFFF), request.Value(kWebpLossless) != 0,
                       request.kept, request.alpha, request.spent);
}

// Quality 80: cwebp's default (75) and a little more; a default WebP of a camera's JPEG is a third
// to two thirds of its size, with a higher PSNR than cwebp's default gives (bench/default_quality.sh).
constexpr CFormatOption kWebpOptions[] = {{
    .key = kWebpQuality,
    .flag = false,
    .defaultValue = 80,
    .low = kMinQuality,
    .high = kMaxQuality,
    .what = "WebP quality",
    .longFlag = "webp-quality",
    .argument = "N",
    .help = "WebP quality, 25 to 100",
}, {
    .key = kWebpLossless,
    .flag = true,
    .longFlag = "lossless",
    .help = "WebP and JPEG XL output lossless (WebP's quality is then the effort\nspent on a smaller file; a JPEG source of JPEG XL output is recompressed\nto be rebuilt bit for bit)",
    .noFlag = "no-lossless",
    .noHelp = "WebP and JPEG XL output lossy",
    .logNote = "{1} (lossless)",
    .label = "ロスレス",
}};
constexpr COutputKind kWebpKinds[] = {{FMT_WEBP, ColourTarget::FullColour, true, {}, true}};
constexpr COutputFormat kWebpOutput = {
    .index = 5,
    .name = "WebP",
    .cliName = "webp",
    .aliases = {},
    .extension = ".webp",
    .logName = "WEBP形式",
    .listed = true,
    .colourModes = false,
    .quality = true,
    .qualityKey = kWebpQuality,
    .alphaByDefault = true,
    .kinds = {FMT_WEBP, FMT_WEBP, FMT_WEBP, FMT_WEBP},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kWebpKinds,
    .write = WriteWebpKind,
    .options = kWebpOptions,
    .openAnimation = OpenWebpAnimation,
    .animatesByDefault = true,
    .losslessKey = kWebpLossless,
    .maxSide = WEBP_MAX_DIMENSION,
};
// These names carry the dot, while those in kWebpExtensions do not; the module table takes each
// list in a different field.
constexpr const char* kWebpNames[] = {".webp"};

namespace {

constexpr const char* kWebpExtensions[] = {"webp"};

}  // namespace


}  // namespace

const CFormatModule kWebpModule = {
    .name = "webp",
    .recognises = LooksLikeWebp,
    .extensions = kWebpExtensions,
    .nameExtensions = kWebpNames,
    .readsAnyName = true,
    .read = ReadWebpSource,
    .output = &kWebpOutput,
    .openFrames = OpenWebpFrames,
};
