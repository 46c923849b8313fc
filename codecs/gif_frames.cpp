// GIF animations read: the frames of a GIF file decoded here (LZW, local and global tables,
// transparency, interlace, the three disposals) onto one canvas.

#include "codecs/gif_frames.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <vector>

#include "codecs/frames.h"
#include "codecs/gif.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

bool Damaged(const CReason& why)
{
    NoteFailure(FailureStage::Read, FailureKind::Damaged, why);
    return false;
}

// What a graphic control extension says of the image after it.
struct CControl {
    int delayMs = 0;
    int transparent = -1;
    int disposal = 0;  // 0, 1: leave it; 2: clear its rectangle; 3: restore what was there
};

struct CRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The bytes of a GIF file and a cursor through its blocks, every read checked against its end.
// A GIF's XMP application extension holds the packet as raw bytes (its "sub-blocks" are the
// packet's own bytes, ended by a trailer that makes them parse): the packet up to its end mark.
std::string XmpPacketOf(const std::string& data)
{
    const size_t end = data.find("<?xpacket end=");
    const size_t close = end == std::string::npos ? std::string::npos : data.find("?>", end);
    if (close != std::string::npos)
        return data.substr(0, close + 2);
    const size_t meta = data.find("</x:xmpmeta>");
    return meta == std::string::npos ? std::string() : data.substr(0, meta + 12);
}

class CGifBlocks {
public:
    explicit CGifBlocks(std::string bytes) : m_bytes(std::move(bytes)) {}
    size_t At() const { return m_at; }
    // The bytes from offset at on.
    std::string From(size_t at) const { return at < m_bytes.size() ? m_bytes.substr(at) : std::string(); }
    void Seek(size_t at) { m_at = at; }
    bool Has(size_t n) const { return m_at <= m_bytes.size() && m_bytes.size() - m_at >= n; }
    int Byte() { return Has(1) ? static_cast<uint8_t>(m_bytes[m_at++]) : -1; }
    int Word()
    {
        if (!Has(2))
            return -1;
        const int v = static_cast<uint8_t>(m_bytes[m_at]) | static_cast<uint8_t>(m_bytes[m_at + 1]) << 8;
        m_at += 2;
        return v;
    }
    const uint8_t* Take(size_t n)
    {
        if (!Has(n))
            return nullptr;
        const auto* p = reinterpret_cast<const uint8_t*>(m_bytes.data() + m_at);
        m_at += n;
        return p;
    }
    // Skips data sub-blocks up to and with the empty one, counting their bytes into skipped;
    // false when the file ends first.
    bool SkipSubBlocks(size_t* skipped = nullptr)
    {
        for (;;) {
            const int n = Byte();
            if (n <= 0)
                return n == 0;
            if (!Take(static_cast<size_t>(n)))
                return false;
            if (skipped)
                *skipped += static_cast<size_t>(n);
        }
    }
    // Appends the data sub-blocks to out; false when the file ends before the empty one.
    bool ReadSubBlocks(std::vector<uint8_t>& out)
    {
        for (int n; (n = Byte()) != 0;) {
            if (n < 0)
                return false;
            const uint8_t* p = Take(static_cast<size_t>(n));
            if (!p)
                return false;
            out.insert(out.end(), p, p + n);
        }
        return true;
    }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

// LZW codes of a GIF image into colour indices; answers how many pixels it gave (fewer than
// asked when the data is cut short or damaged).
size_t DecodeLzw(const std::vector<uint8_t>& data, int minimumSize, uint8_t* out, size_t pixels)
{
    if (minimumSize < 2 || minimumSize > 8)
        return 0;
    const int clear = 1 << minimumSize, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack(4097);
    for (int i = 0; i < clear; ++i)
        suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    int codeSize = minimumSize + 1, next = end + 1, old = -1;
    uint8_t first = 0;
    uint32_t bits = 0;
    int held = 0;
    size_t in = 0, made = 0;
    while (made < pixels) {
        while (held < codeSize && in < data.size()) {
            bits |= uint32_t{data[in++]} << held;
            held += 8;
        }
        if (held < codeSize)
            break;
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
            codeSize = minimumSize + 1;
            next = end + 1;
            old = -1;
            continue;
        }
        if (code == end)
            break;
        if (old < 0) {
            if (code >= clear)
                break;
            first = static_cast<uint8_t>(code);
            out[made++] = first;
            old = code;
            continue;
        }
        int c = code;
        size_t depth = 0;
        if (code >= next) {
            if (code > next)
                break;  // a code not made yet: damaged
            stack[depth++] = first;
            c = old;
        }
        while (c >= clear && depth < 4096) {
            stack[depth++] = suffix[static_cast<size_t>(c)];
            c = prefix[static_cast<size_t>(c)];
        }
        if (c >= clear)
            break;
        first = static_cast<uint8_t>(c);
        stack[depth++] = first;
        while (depth > 0 && made < pixels)
            out[made++] = stack[--depth];
        if (next < 4096) {
            prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(old);
            suffix[static_cast<size_t>(next)] = first;
            ++next;
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        old = code;
    }
    return made;
}

// The most pixels that many bytes of LZW codes can give: a code of 3 bits or more, at most 4096
// pixels each.
size_t Reachable(size_t bytes) { return (bytes * 8 / 3 + 1) * size_t{4096}; }

// The rows of an interlaced image in the order they are stored.
std::vector<int> StoredRowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

class CGifFrames : public IFrameReader {
public:
    // still: its first picture is all that is wanted, so one frame is enough.
    CGifFrames(std::string bytes, bool still) : m_file(std::move(bytes)), m_still(still) {}

    // Reads the screen and walks every block once, counting the frames and finding the plays,
    // the area they paint and whether they fit; nothing is decoded.
    bool Open()
    {
        const uint8_t* head = m_file.Take(6);
        if (!head || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0))
            return false;
        const int width = m_file.Word(), height = m_file.Word(), packed = m_file.Byte();
        if (width < 1 || height < 1 || packed < 0 || m_file.Byte() < 0 || m_file.Byte() < 0)
            return Broken("the GIF file's screen is damaged");
        if (packed & 0x80) {
            m_globalCount = 2 << (packed & 7);
            const uint8_t* table = m_file.Take(3 * static_cast<size_t>(m_globalCount));
            if (!table)
                return Broken("the GIF file's colour table is cut short");
            std::memcpy(m_global, table, 3 * static_cast<size_t>(m_globalCount));
        }
        m_info = {width, height, 0, 1};
        m_first = m_file.At();
        int64_t painted = 0;
        m_cut = true;  // until the trailer is found
        for (;;) {
            const int kind = m_file.Byte();
            if (kind == 0x3B)
                m_cut = false;
            if (kind == 0x3B || kind < 0)
                break;
            if (kind == 0x21) {
                const int label = m_file.Byte();
                if (label == 0xFF) {
                    const int n = m_file.Byte();
                    const uint8_t* name = n > 0 ? m_file.Take(static_cast<size_t>(n)) : nullptr;
                    const size_t data = m_file.At();
                    if (name && n == 11 && (std::memcmp(name, "NETSCAPE2.0", 11) == 0 || std::memcmp(name, "ANIMEXTS1.0", 11) == 0) &&
                        m_file.Byte() == 3 && m_file.Byte() == 1) {
                        const int loops = m_file.Word();
                        // The extension counts the repeats after the first play.
                        m_info.plays = loops == 0 ? 0 : std::min(loops + 1, 0xFFFF);
                    } else if (name && n == 11 && std::memcmp(name, "XMP DataXMP", 11) == 0 && m_xmp.empty()) {
                        m_xmp = XmpPacketOf(m_file.From(data));
                    } else if (name && n == 11 && std::memcmp(name, "ICCRGBG1012", 11) == 0 && m_icc.empty()) {
                        std::vector<uint8_t> icc;
                        if (m_file.ReadSubBlocks(icc))
                            m_icc.assign(icc.begin(), icc.end());
                    }
                    m_file.Seek(data);
                }
                if (label < 0 || !m_file.SkipSubBlocks())
                    break;
                continue;
            }
            if (kind != 0x2C)
                break;
            const int x = m_file.Word(), y = m_file.Word(), w = m_file.Word(), h = m_file.Word(), p = m_file.Byte();
            if (p < 0)
                break;
            if ((p & 0x80) && !m_file.Take(3 * (size_t{2} << (p & 7))))
                break;
            size_t bytes = 0;
            if (m_file.Byte() < 0 || !m_file.SkipSubBlocks(&bytes))
                break;
            ++m_info.frames;
            // What a frame paints is what its codes can make, whatever its rectangle says.
            const CRect r = Clipped({x, y, w, h});
            painted += std::min<int64_t>(int64_t{r.w} * r.h, static_cast<int64_t>(Reachable(bytes)));
            if (m_info.frames > kMostFrames)
                break;
        }
        if (m_info.frames < (m_still ? 1 : 2))
            return m_still ? Damaged("the GIF file holds no picture") : false;
        if (!DibSizeFits(width, height, 32) || !AnimationFits(m_info) ||
            !CanvasFits(width, height, std::min<int64_t>(painted, int64_t{width} * height)))
            return Refused();
        // Frames that paint a sixteenth of the canvas or less, on the average.
        m_smallChanges = painted * 16 <= int64_t{m_info.frames} * width * height;
        try {
            m_canvas.assign(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
            m_verdict = ReadVerdict::OutOfMemory;
            return false;
        }
        m_file.Seek(m_first);
        return true;
    }

    const std::string& Xmp() const { return m_xmp; }
    const std::string& Icc() const { return m_icc; }

    bool TellsChanges() const override { return m_smallChanges; }

    bool Changed(CFrameRect& rect) const override
    {
        if (m_read < 2)
            return false;
        rect = m_changed;
        return true;
    }

    bool Next(const uint8_t*& rgba, int& delayMs) override
    {
        Dispose();
        CControl control;
        for (;;) {
            const int kind = m_file.Byte();
            if (kind == 0x3B)
                return false;
            // The file ends before its trailer: what follows the frames read is lost.
            if (kind < 0 || m_read >= m_info.frames)
                return kind < 0 || m_cut ? Cut() : false;
            if (kind == 0x21) {
                const int label = m_file.Byte();
                if (label == 0xF9) {
                    const size_t at = m_file.At();
                    if (m_file.Byte() == 4) {
                        const int flags = m_file.Byte(), delay = m_file.Word(), index = m_file.Byte();
                        control.disposal = (flags >> 2) & 7;
                        control.delayMs = delay > 0 ? 10 * delay : 0;
                        control.transparent = (flags & 1) && index >= 0 ? index : -1;
                    }
                    m_file.Seek(at);
                }
                if (label < 0 || !m_file.SkipSubBlocks())
                    return false;
                continue;
            }
            if (kind != 0x2C)
                return false;
            if (!DrawImage(control))
                return Cut();
            ++m_read;
            rgba = m_canvas.data();
            delayMs = control.delayMs;
            return true;
        }
    }

private:
    bool Broken(const CReason& why)
    {
        m_verdict = ReadVerdict::Damaged;
        return Damaged(why);
    }
    bool Refused()
    {
        m_verdict = ReadVerdict::TooLarge;
        return false;
    }
    bool Cut()
    {
        if (!m_still) {
            NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
            m_verdict = ReadVerdict::Damaged;
        }
        return false;
    }
    CRect Clipped(CRect r) const
    {
        const int x0 = std::clamp(r.x, 0, m_info.width), y0 = std::clamp(r.y, 0, m_info.height);
        const int x1 = std::clamp(r.x + r.w, 0, m_info.width), y1 = std::clamp(r.y + r.h, 0, m_info.height);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // What the last frame asked to be done with its rectangle before the next is drawn.
    void Dispose()
    {
        const size_t stride = 4 * static_cast<size_t>(m_info.width);
        const CRect& r = m_lastRect;
        m_changed = m_lastDisposal == 2 || m_lastDisposal == 3 ? CFrameRect{r.x, r.y, r.w, r.h} : CFrameRect{};
        for (int y = r.y; y < r.y + r.h; ++y) {
            uint8_t* row = &m_canvas[stride * static_cast<size_t>(y) + 4 * static_cast<size_t>(r.x)];
            if (m_lastDisposal == 2)
                std::fill_n(row, 4 * static_cast<size_t>(r.w), uint8_t{0});
            else if (m_lastDisposal == 3 && !m_saved.empty())
                std::memcpy(row, &m_saved[4 * static_cast<size_t>(r.w) * static_cast<size_t>(y - r.y)],
                            4 * static_cast<size_t>(r.w));
        }
        m_lastDisposal = 0;
    }

    bool DrawImage(const CControl& control)
    {
        const int x = m_file.Word(), y = m_file.Word(), w = m_file.Word(), h = m_file.Word(), p = m_file.Byte();
        if (p < 0)
            return Damaged("the GIF file ends early");
        const uint8_t* table = m_global;
        int count = m_globalCount;
        if (p & 0x80) {
            count = 2 << (p & 7);
            table = m_file.Take(3 * static_cast<size_t>(count));
            if (!table)
                return Damaged("the GIF file ends early");
        }
        const int minimumSize = m_file.Byte();
        std::vector<uint8_t> data;
        const bool whole = m_file.ReadSubBlocks(data);
        // What the data cannot reach is not made room for.
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        const size_t reachable = std::min(pixels, Reachable(data.size()));
        std::vector<uint8_t> indices(reachable, 0);
        const size_t made = minimumSize < 0 ? 0 : DecodeLzw(data, minimumSize, indices.data(), reachable);
        if (made < pixels || !whole)
            NoteWarning("the file ends early; the missing rows are grey");
        const CRect r = Clipped({x, y, w, h});
        const size_t stride = 4 * static_cast<size_t>(m_info.width);
        // What a frame that restores what was there saves: nothing when it paints nothing.
        if (control.disposal == 3 && r.w > 0 && r.h > 0) {
            m_saved.resize(4 * static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
            for (int row = 0; row < r.h; ++row)
                std::memcpy(&m_saved[4 * static_cast<size_t>(r.w) * static_cast<size_t>(row)],
                            &m_canvas[stride * static_cast<size_t>(r.y + row) + 4 * static_cast<size_t>(r.x)],
                            4 * static_cast<size_t>(r.w));
        }
        const std::vector<int> order = StoredRowOrder(h, (p & 0x40) != 0);
        for (size_t k = 0; k < order.size(); ++k) {
            const int cy = y + order[k];
            if (cy < r.y || cy >= r.y + r.h)
                continue;
            const bool decoded = (k + 1) * static_cast<size_t>(w) <= made;
            for (int i = 0; i < w; ++i) {
                const int cx = x + i;
                if (cx < r.x || cx >= r.x + r.w)
                    continue;
                uint8_t* px = &m_canvas[stride * static_cast<size_t>(cy) + 4 * static_cast<size_t>(cx)];
                if (!decoded) {  // what the data lacks shows grey, as in a still picture
                    px[0] = px[1] = px[2] = 128;
                    px[3] = 255;
                    continue;
                }
                const int index = indices[k * static_cast<size_t>(w) + static_cast<size_t>(i)];
                if (index == control.transparent)
                    continue;
                if (index < count) {
                    px[0] = table[3 * index], px[1] = table[3 * index + 1], px[2] = table[3 * index + 2];
                } else {
                    px[0] = px[1] = px[2] = 0;
                }
                px[3] = 255;
            }
        }
        m_lastRect = r;
        m_lastDisposal = control.disposal;
        // What this frame drew joins what the one before disposed of.
        if (r.w > 0 && r.h > 0) {
            if (m_changed.w == 0 || m_changed.h == 0) {
                m_changed = {r.x, r.y, r.w, r.h};
            } else {
                const int x0 = std::min(m_changed.x, r.x), y0 = std::min(m_changed.y, r.y);
                const int x1 = std::max(m_changed.x + m_changed.w, r.x + r.w), y1 = std::max(m_changed.y + m_changed.h, r.y + r.h);
                m_changed = {x0, y0, x1 - x0, y1 - y0};
            }
        }
        return true;
    }

    CGifBlocks m_file;
    bool m_still;
    std::string m_xmp, m_icc;  // the file's XMP packet and colour profile
    int m_read = 0;  // frames given
    bool m_cut = false;  // the file ends before its trailer
    bool m_smallChanges = false;  // its frames paint little of the canvas
    size_t m_first = 0;
    uint8_t m_global[3 * 256] = {};
    int m_globalCount = 0;
    std::vector<uint8_t> m_canvas, m_saved;
    CRect m_lastRect;
    int m_lastDisposal = 0;
    CFrameRect m_changed;  // what the last frame changed
};

}  // namespace

ReadVerdict OpenGifFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader)
{
    std::string bytes;
    // A file too large to hold is left to the still picture's reader, which says so.
    if (!ReadWholeFile(source.fd, bytes, kLargestPictureFile))
        return ReadVerdict::NotThisFormat;
    auto frames = std::make_unique<CGifFrames>(std::move(bytes), false);
    if (!frames->Open()) {
        if (frames->Verdict() == ReadVerdict::TooLarge)
            NoteFailure(FailureStage::Read, FailureKind::Refused, "the animation is too large");
        // Opened without a fault, it is one picture, not an animation.
        return frames->Verdict() == ReadVerdict::Read ? ReadVerdict::NotThisFormat : frames->Verdict();
    }
    reader = std::move(frames);
    return ReadVerdict::Read;
}

namespace {

ReadVerdict ReadGifPictureUnguarded(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    // The logical screen's size, the picture's, is in the first bytes.
    if (request.admits && source.headSize >= 10 &&
        !request.admits(source.head[6] | (source.head[7] << 8), source.head[8] | (source.head[9] << 8)))
        return ReadVerdict::TooLarge;
    std::string bytes;
    if (!ReadWholeFile(source.fd, bytes, kLargestPictureFile)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "the picture is too large");
        return ReadVerdict::TooLarge;
    }
    CGifFrames frames(std::move(bytes), true);
    const uint8_t* rgba = nullptr;
    int delay = 0;
    if (!frames.Open() || !frames.Next(rgba, delay)) {
        const ReadVerdict verdict = frames.Verdict() == ReadVerdict::Read ? ReadVerdict::Damaged : frames.Verdict();
        if (verdict == ReadVerdict::TooLarge)
            NoteFailure(FailureStage::Read, FailureKind::Refused, "the picture is too large");
        else
            NoteFailureUnlessNoted(FailureStage::Read, FailureKind::Damaged, "the picture is damaged or ends early");
        return verdict;
    }
    const CAnimationInfo& info = frames.Info();
    picture.metadata.xmp = frames.Xmp();
    if (request.readsProfiles)
        picture.icc = frames.Icc();
    return FillFromRgbRows(*picture.pixels, rgba, info.width, info.height, 4 * static_cast<size_t>(info.width), 4,
                           request.background, AlphaPlaneFor(request, picture))
               ? ReadVerdict::Read
               : ReadVerdict::OutOfMemory;
}

}  // namespace

ReadVerdict ReadGifPicture(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    // The file, the canvas and the picture are each had whole: memory running out on the way
    // fails this picture alone.
    try {
        return ReadGifPictureUnguarded(source, request, picture);
    } catch (const std::bad_alloc&) {
        picture.pixels->Destroy();
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
}
