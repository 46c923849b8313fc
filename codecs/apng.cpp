// APNG animations: a PNG file whose acTL chunk (before its image data) declares frames, each
// described by an fcTL chunk (rectangle, delay, dispose and blend operations) and carried by the
// IDAT chunks (the first frame, when its fcTL comes before them) or fdAT chunks. Each frame is
// decoded by libpng as a PNG of its own (the file's header chunks with the frame's size and data)
// and drawn on one canvas.
//
// libpng reports errors by longjmp; the function that calls setjmp holds no object with a
// destructor.

#include "codecs/apng.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "codecs/frames.h"
#include "codecs/size_bounds.h"
#include "image/bytes.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct CApngFrame {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    int delayMs = 0;
    int dispose = 0;  // 0 none, 1 clear to transparent, 2 restore what was there
    int blend = 0;  // 0 replace, 1 over
    std::vector<std::pair<size_t, size_t>> data;  // offsets and sizes of its compressed data
};

struct CMemory {
    const uint8_t* data;
    size_t size, at;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* m = static_cast<CMemory*>(png_get_io_ptr(png));
    if (count > m->size - m->at)
        png_error(png, "the frame ends early");
    std::memcpy(out, m->data + m->at, count);
    m->at += count;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Decodes a PNG held in memory into rows of 8-bit red, green, blue and alpha.
bool DecodeRgba(const std::string& png, png_bytepp rows, uint32_t width, uint32_t height)
{
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!p)
        return false;
    png_infop info = png_create_info_struct(p);
    CMemory source{reinterpret_cast<const uint8_t*>(png.data()), png.size(), 0};
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(p, &source, ReadMemory);
    png_read_info(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    if (png_get_image_width(p, info) != width || png_get_image_height(p, info) != height ||
        png_get_rowbytes(p, info) != size_t{width} * 4)
        png_error(p, "the frame's size");
    png_read_image(p, rows);
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
    uint8_t length[4];
    PutBE32(length, static_cast<uint32_t>(data.size()));
    out.append(reinterpret_cast<const char*>(length), 4);
    out.append(type, 4);
    out += data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    uint8_t tail[4];
    PutBE32(tail, static_cast<uint32_t>(crc));
    out.append(reinterpret_cast<const char*>(tail), 4);
}

class CApngFrames : public IFrameReader {
public:
    explicit CApngFrames(std::string bytes) : m_bytes(std::move(bytes)) {}

    // Walks the chunks once: the header, the frames' rectangles and where their data lies.
    bool Open()
    {
        if (m_bytes.size() < 8 || std::memcmp(m_bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
            return false;
        bool animated = false, seenData = false, defaultShown = false;
        uint32_t declared = 0;
        m_cut = true;  // until IEND is found
        for (size_t at = 8; at + 12 <= m_bytes.size();) {
            const uint32_t length = GetBE32(Bytes(at));
            // A file cut short keeps the frames whose data is whole.
            if (length > m_bytes.size() - at - 12)
                break;
            const std::string type = m_bytes.substr(at + 4, 4);
            const size_t data = at + 8;
            at = data + length + 4;
            if (type == "IHDR" && length == 13) {
                m_header = m_bytes.substr(data, length);
            } else if (type == "acTL" && length == 8 && !seenData) {
                animated = true;
                declared = GetBE32(Bytes(data));
                const uint32_t plays = GetBE32(Bytes(data + 4));
                m_info.plays = static_cast<int>(std::min<uint32_t>(plays, 0xFFFF));
            } else if (type == "PLTE" || type == "tRNS") {
                m_tableChunks.emplace_back(type, m_bytes.substr(data, length));
            } else if (type == "fcTL" && length == 26 && animated) {
                const uint8_t* f = Bytes(data);
                CApngFrame frame;
                frame.w = GetBE32(f + 4), frame.h = GetBE32(f + 8), frame.x = GetBE32(f + 12), frame.y = GetBE32(f + 16);
                const unsigned num = GetBE16(f + 20), den = GetBE16(f + 22);
                frame.delayMs = static_cast<int>(uint64_t{num} * 1000 / (den == 0 ? 100 : den));
                frame.dispose = f[24] <= 2 ? f[24] : 0;
                frame.blend = f[25] == 1 ? 1 : 0;
                m_frames.push_back(frame);
                if (m_frames.size() > static_cast<size_t>(kMostFrames))
                    break;
            } else if (type == "IDAT") {
                seenData = true;
                // Part of the animation only when a frame's control came before it.
                if (animated && !m_frames.empty() && m_frames.size() == 1 && m_fdats == 0)
                    m_frames.back().data.emplace_back(data, length);
                defaultShown = defaultShown || !m_frames.empty();
            } else if (type == "fdAT" && length > 4 && !m_frames.empty()) {
                ++m_fdats;
                m_frames.back().data.emplace_back(data + 4, length - 4);
            } else if (type == "IEND") {
                m_cut = false;
                break;
            }
        }
        // As many frames as the animation control declares, and a frame whose data did not
        // arrive is none; one frame is an animation of its own when the default picture, which
        // still readers show, is not part of it.
        if (declared > 0 && m_frames.size() > declared)
            m_frames.resize(declared);
        if (m_cut)
            while (!m_frames.empty() && m_frames.back().data.empty())
                m_frames.pop_back();
        if (!animated || m_header.size() != 13 || m_frames.size() < (defaultShown ? 2u : 1u))
            return false;
        const uint32_t width = GetBE32(Bytes(m_header)), height = GetBE32(Bytes(m_header) + 4);
        m_info.width = static_cast<int>(std::min<uint32_t>(width, 1u << 30));
        m_info.height = static_cast<int>(std::min<uint32_t>(height, 1u << 30));
        m_info.frames = static_cast<int>(m_frames.size());
        int64_t painted = 0;
        const int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const int colourType = static_cast<uint8_t>(m_header[9]), depth = static_cast<uint8_t>(m_header[8]);
        const int bitsPerPixel = (colourType < 7 ? channels[colourType] : 4) * std::max(1, depth);
        for (const CApngFrame& f : m_frames) {
            if (f.w < 1 || f.h < 1 || uint64_t{f.x} + f.w > width || uint64_t{f.y} + f.h > height || f.data.empty())
                return Damaged();
            // Deflate inflates a byte to at most 1032: a frame larger than its data can make is
            // refused before room is made for it.
            int64_t bytes = 0;
            for (const auto& piece : f.data)
                bytes += static_cast<int64_t>(piece.second);
            if (!PngSizeFits(f.w, f.h, bitsPerPixel, bytes)) {
                m_verdict = ReadVerdict::TooLarge;
                return false;
            }
            painted += int64_t{f.w} * f.h;
        }
        if (!DibSizeFits(m_info.width, m_info.height, 32) || !AnimationFits(m_info) ||
            !CanvasFits(m_info.width, m_info.height, std::min<int64_t>(painted, int64_t{m_info.width} * m_info.height))) {
            m_verdict = ReadVerdict::TooLarge;
            return false;
        }
        m_canvas.assign(4 * static_cast<size_t>(m_info.width) * static_cast<size_t>(m_info.height), 0);
        // Frames that paint a sixteenth of the canvas or less, on the average.
        m_smallChanges = painted * 16 <= int64_t{m_info.frames} * m_info.width * m_info.height;
        return true;
    }

    bool TellsChanges() const override { return m_smallChanges; }

    bool Changed(CFrameRect& rect) const override
    {
        if (m_next < 2)
            return false;
        rect = m_changed;
        return true;
    }

    bool Next(const uint8_t*& rgba, int& delayMs) override
    {
        if (m_next >= m_frames.size()) {
            // What followed the frames read was cut off.
            if (m_cut) {
                m_verdict = ReadVerdict::Damaged;
                NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
            }
            return false;
        }
        // What this frame changes: what the one before disposed of, and what it draws.
        m_changed = m_dispose != 0 ? CFrameRect{static_cast<int>(m_rect.x), static_cast<int>(m_rect.y),
                                                static_cast<int>(m_rect.w), static_cast<int>(m_rect.h)}
                                   : CFrameRect{};
        Dispose();
        const CApngFrame& f = m_frames[m_next];
        {
            const int x0 = static_cast<int>(f.x), y0 = static_cast<int>(f.y);
            const int x1 = static_cast<int>(f.x + f.w), y1 = static_cast<int>(f.y + f.h);
            if (m_changed.w == 0 || m_changed.h == 0)
                m_changed = {x0, y0, x1 - x0, y1 - y0};
            else
                m_changed = {std::min(m_changed.x, x0), std::min(m_changed.y, y0),
                             std::max(m_changed.x + m_changed.w, x1) - std::min(m_changed.x, x0),
                             std::max(m_changed.y + m_changed.h, y1) - std::min(m_changed.y, y0)};
        }
        std::vector<uint8_t> pixels(4 * size_t{f.w} * f.h);
        std::vector<png_bytep> rows(f.h);
        for (uint32_t y = 0; y < f.h; ++y)
            rows[y] = pixels.data() + 4 * size_t{f.w} * y;
        if (!DecodeRgba(FramePng(f), rows.data(), f.w, f.h)) {
            m_verdict = ReadVerdict::Damaged;
            NoteFailure(FailureStage::Read, FailureKind::Damaged, "the APNG animation's frame is damaged");
            return false;
        }
        const size_t stride = 4 * static_cast<size_t>(m_info.width);
        // A first frame that restores what was there restores the empty canvas.
        m_dispose = m_next == 0 && f.dispose == 2 ? 1 : f.dispose;
        m_rect = f;
        if (m_dispose == 2) {
            m_saved.resize(4 * size_t{f.w} * f.h);
            for (uint32_t y = 0; y < f.h; ++y)
                std::memcpy(&m_saved[4 * size_t{f.w} * y], &m_canvas[stride * (f.y + y) + 4 * size_t{f.x}], 4 * size_t{f.w});
        }
        for (uint32_t y = 0; y < f.h; ++y) {
            uint8_t* to = &m_canvas[stride * (f.y + y) + 4 * size_t{f.x}];
            const uint8_t* from = rows[y];
            for (uint32_t x = 0; x < f.w; ++x, to += 4, from += 4) {
                if (f.blend == 0 || from[3] == 255) {
                    std::memcpy(to, from, 4);
                } else if (from[3] > 0) {
                    // Over, in straight alpha: the colours weighed by what each covers.
                    const int a = from[3], b = to[3] * (255 - a) / 255, out = a + b;
                    for (int c = 0; c < 3; ++c)
                        to[c] = static_cast<uint8_t>((from[c] * a + to[c] * b) / out);
                    to[3] = static_cast<uint8_t>(out);
                }
            }
        }
        ++m_next;
        rgba = m_canvas.data();
        delayMs = f.delayMs;
        return true;
    }

private:
    const uint8_t* Bytes(size_t at) const { return reinterpret_cast<const uint8_t*>(m_bytes.data()) + at; }
    static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
    bool Damaged()
    {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the APNG animation is damaged");
        return false;
    }

    // A PNG of the frame alone: the file's header at the frame's size, its tables, its data.
    std::string FramePng(const CApngFrame& f) const
    {
        std::string png("\x89PNG\r\n\x1a\n", 8), header = m_header;
        PutBE32(reinterpret_cast<uint8_t*>(header.data()), f.w);
        PutBE32(reinterpret_cast<uint8_t*>(header.data()) + 4, f.h);
        PutChunk(png, "IHDR", header);
        for (const auto& [type, data] : m_tableChunks)
            PutChunk(png, type.c_str(), data);
        std::string data;
        for (const auto& [at, size] : f.data)
            data.append(m_bytes, at, size);
        PutChunk(png, "IDAT", data);
        PutChunk(png, "IEND", {});
        return png;
    }

    // What the frame before asked to be done with its rectangle.
    void Dispose()
    {
        if (m_dispose == 0)
            return;
        const size_t stride = 4 * static_cast<size_t>(m_info.width);
        for (uint32_t y = 0; y < m_rect.h; ++y) {
            uint8_t* row = &m_canvas[stride * (m_rect.y + y) + 4 * size_t{m_rect.x}];
            if (m_dispose == 1)
                std::fill_n(row, 4 * size_t{m_rect.w}, uint8_t{0});
            else
                std::memcpy(row, &m_saved[4 * size_t{m_rect.w} * y], 4 * size_t{m_rect.w});
        }
        m_dispose = 0;
    }

    std::string m_bytes, m_header;
    std::vector<std::pair<std::string, std::string>> m_tableChunks;
    std::vector<CApngFrame> m_frames;
    size_t m_fdats = 0, m_next = 0;
    bool m_cut = false;  // the file ends before IEND
    CFrameRect m_changed;  // what the last frame changed
    bool m_smallChanges = false;  // its frames paint little of the canvas
    std::vector<uint8_t> m_canvas, m_saved;
    CApngFrame m_rect;
    int m_dispose = 0;
};

}  // namespace

ReadVerdict OpenApngFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader)
{
    std::string bytes;
    // A file too large to hold is left to the still picture's reader, which says so.
    if (!ReadWholeFile(source.fd, bytes, kLargestPictureFile))
        return ReadVerdict::NotThisFormat;
    auto frames = std::make_unique<CApngFrames>(std::move(bytes));
    if (!frames->Open()) {
        if (frames->Verdict() == ReadVerdict::TooLarge)
            NoteFailure(FailureStage::Read, FailureKind::Refused, "the animation is too large");
        // Opened without a fault, it is one picture, not an animation.
        return frames->Verdict() == ReadVerdict::Read ? ReadVerdict::NotThisFormat : frames->Verdict();
    }
    reader = std::move(frames);
    return ReadVerdict::Read;
}
