// Animated GIF files written a frame at a time, with one palette for all frames or one for each.

#include "codecs/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "codecs/frames.h"
#include "codecs/gif.h"
#include "image/dib.h"
#include "image/quantize.h"
#include "io/failure.h"

namespace {

const uint8_t* IndexRow(uint32_t y, const void* dib) { return static_cast<const CDib*>(dib)->GetRowPtr(static_cast<int>(y)); }

// Squared distance of two blue-green-red colours.
int64_t Distance(const uint8_t* a, const RGBQUAD& b)
{
    const int db = a[0] - b.rgbBlue, dg = a[1] - b.rgbGreen, dr = a[2] - b.rgbRed;
    return int64_t{db} * db + int64_t{dg} * dg + int64_t{dr} * dr;
}

// The rectangle in which a frame differs from the one before (24-bit, the same size); the whole
// frame when there is none before; empty when they are the same.
CFrameRect ChangedRect(const CDib& frame, const CDib* before)
{
    const int width = frame.GetWidth(), height = frame.GetHeight();
    if (!before || before->GetWidth() != width || before->GetHeight() != height)
        return {0, 0, width, height};
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = frame.GetRowPtr(y);
        const uint8_t* b = before->GetRowPtr(y);
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        y0 = std::min(y0, y), y1 = y;
        int left = 0, right = width - 1;
        while (std::memcmp(a + 3 * left, b + 3 * left, 3) == 0)
            ++left;
        while (std::memcmp(a + 3 * right, b + 3 * right, 3) == 0)
            --right;
        x0 = std::min(x0, left), x1 = std::max(x1, right);
    }
    return y1 < 0 ? CFrameRect{} : CFrameRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Frames written as the rectangles in which they change, each left in place for the next to
// cover (the first whole): GIF89a with the plays (NETSCAPE2.0) and every frame's delay. The work
// follows what is encoded: a frame that changes one pixel of a large canvas costs a pixel, not
// the canvas. One palette serves every frame when the quantizer's error over a sample of them all
// stays within a tenth of what a palette for each frame gives (its table is written once, not once
// a frame); else each frame has its own.
class CGifAnimation : public IAnimationWriter {
public:
    CGifAnimation(IWriteTarget& target, const CWriteRequest& request, const CAnimationInfo& info)
        : m_target(target), m_fine(request.highQuality), m_info(info)
    {
    }
    bool Looks() const override { return true; }

    void WillChange(const CFrameRect& rect) override { m_hint = rect; }

    bool Look(const CDib& frame) override
    {
        const CFrameRect r = Changes(frame, m_lookedAt);
        if (!m_lookedAt.GetBits() && !m_hinted && !KeepAsBefore(m_lookedAt, frame))
            return false;
        if (r.w == 0)
            return true;
        CDib part, own;
        if (!Part(part, frame, r))
            return false;
        // A change of at most 256 pixels is its own palette, exactly: it goes to the sample
        // as it is, with no error, and nothing is quantized for it.
        if (int64_t{r.w} * r.h <= 256) {
            for (int y = 0; y < part.GetHeight(); ++y)
                m_sample.insert(m_sample.end(), part.GetRowPtr(y), part.GetRowPtr(y) + 3 * static_cast<size_t>(r.w));
            return true;
        }
        if (!Quantize(own, part))
            return false;
        // Every frame gives about the same number of pixels to the sample.
        const int64_t pixels = int64_t{part.GetWidth()} * part.GetHeight();
        const int64_t share = std::max<int64_t>(64, kSamplePixels / std::max(1, m_info.frames));
        const int step = static_cast<int>(std::max<int64_t>(1, pixels / share));
        int64_t n = 0;
        for (int y = 0; y < part.GetHeight(); ++y) {
            const uint8_t* row = part.GetRowPtr(y);
            const uint8_t* index = own.GetRowPtr(y);
            for (int x = 0; x < part.GetWidth(); ++x, ++n) {
                if (n % step != 0)
                    continue;
                m_sample.insert(m_sample.end(), row + 3 * x, row + 3 * x + 3);
                m_localError += Distance(row + 3 * x, own.GetPalette()[index[x]]);
            }
        }
        return true;
    }

    bool Add(const CDib& frame, const CDib* /*alpha*/, int delayMs) override
    {
        if (!m_begun && !Begin())
            return false;
        CFrameRect r = Changes(frame, m_added);
        if (!m_added.GetBits() && !m_hinted && !KeepAsBefore(m_added, frame))
            return Failed("not enough memory for the picture");
        // A frame the same as the one before still shows for its time: one pixel of it, as it is.
        if (r.w == 0)
            r = {0, 0, 1, 1};
        CDib part, indexed;
        if (!Part(part, frame, r))
            return Failed("not enough memory for the picture");
        const bool made = m_global ? indexed.Create(r.w, r.h, 8, 256, m_table) && indexed.CopyFrom(0, 0, r.w, r.h, part, 0, 0)
                                   : Quantize(indexed, part);
        if (!made)
            return Failed("not enough memory for the picture");
        // A delay is 16 bits of hundredths: a longer one is held at the longest, never wrapped.
        const int cs = static_cast<int>(std::clamp<int64_t>((int64_t{delayMs} + 5) / 10, 0, 0xFFFF));
        const uint8_t control[8] = {0x21, 0xF9, 4, 1 << 2, static_cast<uint8_t>(cs), static_cast<uint8_t>(cs >> 8), 0, 0};
        uint8_t image[10] = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        image[1] = static_cast<uint8_t>(r.x), image[2] = static_cast<uint8_t>(r.x >> 8);
        image[3] = static_cast<uint8_t>(r.y), image[4] = static_cast<uint8_t>(r.y >> 8);
        image[5] = static_cast<uint8_t>(r.w), image[6] = static_cast<uint8_t>(r.w >> 8);
        image[7] = static_cast<uint8_t>(r.h), image[8] = static_cast<uint8_t>(r.h >> 8);
        image[9] = m_global ? 0 : 0x87;  // a local table of 256 entries
        if (!Put(control, sizeof control) || !Put(image, sizeof image) ||
            (!m_global && !PutTable(indexed.GetPalette())))
            return Failed({});
        CLzwEncoder encoder;
        encoder.SetOutput(CGifOutputBuffer::Put, m_out.get());
        encoder.SetPixelRows(IndexRow, &indexed, 8);
        return encoder.Encode(8, static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h)) || Failed({});
    }

    bool Finish() override { return (m_begun || Begin()) && Put("\x3B", 1) && m_out->Flush() != 0; }

private:
    static constexpr int64_t kSamplePixels = 1 << 18;

    bool Quantize(CDib& out, const CDib& frame) const
    {
        return m_fine ? QuantizeDibFinely(&out, &frame, 256) : QuantizeDib(&out, &frame, 256, nullptr);
    }
    // The rectangle of a 24-bit frame as a picture of its own.
    static bool Part(CDib& part, const CDib& frame, const CFrameRect& r)
    {
        return part.Create(r.w, r.h, 24, 0, nullptr) && part.CopyFrom(0, 0, r.w, r.h, frame, r.x, r.y);
    }
    // What the frame changes of the one before: as the reader told it, else by comparing it with
    // the frame kept (which is then this one). Told, nothing is compared or kept.
    CFrameRect Changes(const CDib& frame, CDib& before)
    {
        m_hinted = m_hint.has_value();
        if (m_hint) {
            const CFrameRect r = *m_hint;
            m_hint.reset();
            before.Destroy();  // no longer the frame before
            return r;
        }
        const CFrameRect r = ChangedRect(frame, before.GetBits() ? &before : nullptr);
        if (before.GetBits() && !KeepAsBefore(before, frame))
            before.Destroy();
        return r;
    }
    // The frame, kept to be told apart from the next.
    static bool KeepAsBefore(CDib& kept, const CDib& frame)
    {
        if (!kept.GetBits() || kept.GetWidth() != frame.GetWidth() || kept.GetHeight() != frame.GetHeight())
            if (!kept.Create(frame.GetWidth(), frame.GetHeight(), 24, 0, nullptr))
                return false;
        for (int y = 0; y < frame.GetHeight(); ++y)
            std::memcpy(kept.GetRowPtr(y), frame.GetRowPtr(y), 3 * static_cast<size_t>(frame.GetWidth()));
        return true;
    }
    bool Put(const void* bytes, size_t count)
    {
        return CGifOutputBuffer::Put(static_cast<const uint8_t*>(bytes), count, m_out.get()) != 0;
    }
    // A write's own failure is noted where it fails: why is none then.
    bool Failed(const CReason& why)
    {
        if (why.Known())
            NoteFailure(FailureStage::Write, FailureKind::Refused, why);
        return false;
    }
    bool PutTable(const RGBQUAD* table)
    {
        uint8_t bytes[3 * 256];
        for (int i = 0; i < 256; ++i)
            bytes[3 * i] = table[i].rgbRed, bytes[3 * i + 1] = table[i].rgbGreen, bytes[3 * i + 2] = table[i].rgbBlue;
        return Put(bytes, sizeof bytes);
    }
    // Chooses the palettes from what was looked at, and writes the screen.
    bool Begin()
    {
        m_begun = true;
        if (!OpenTargetFile(m_target, m_file))
            return false;
        m_out = std::make_unique<CGifOutputBuffer>(m_file);
        if (!m_sample.empty()) {
            const int n = static_cast<int>(m_sample.size() / 3);
            CDib sample, palette;
            if (sample.Create(n, 1, 24, 0, nullptr) && (std::memcpy(sample.GetRowPtr(0), m_sample.data(), m_sample.size()), true) &&
                Quantize(palette, sample)) {
                std::memcpy(m_table, palette.GetPalette(), sizeof m_table);
                int64_t globalError = 0;
                for (int i = 0; i < n; ++i) {
                    int64_t best = INT64_MAX;
                    for (const RGBQUAD& q : m_table)
                        best = std::min(best, Distance(&m_sample[3 * static_cast<size_t>(i)], q));
                    globalError += best;
                }
                m_global = globalError * 10 <= m_localError * 11;
            }
        }
        std::vector<uint8_t>().swap(m_sample);
        const int w = m_info.width, h = m_info.height;
        const uint8_t screen[13] = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                    static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                                    static_cast<uint8_t>(m_global ? 0xF7 : 0x70), 0, 0};
        if (!Put(screen, sizeof screen) || (m_global && !PutTable(m_table)))
            return false;
        if (m_info.plays != 1) {
            const int repeats = m_info.plays == 0 ? 0 : std::min(m_info.plays - 1, 0xFFFF);
            const uint8_t loop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                                      static_cast<uint8_t>(repeats), static_cast<uint8_t>(repeats >> 8), 0};
            if (!Put(loop, sizeof loop))
                return false;
        }
        return true;
    }

    IWriteTarget& m_target;
    bool m_fine;
    CAnimationInfo m_info;
    CSafeFile m_file;
    std::unique_ptr<CGifOutputBuffer> m_out;
    bool m_begun = false;
    std::vector<uint8_t> m_sample;  // colours from every frame
    int64_t m_localError = 0;  // theirs under each frame's own palette
    bool m_global = false;
    RGBQUAD m_table[256] = {};
    CDib m_lookedAt, m_added;  // the frame before, in each pass
    std::optional<CFrameRect> m_hint;  // what the next frame changes, as told
    bool m_hinted = false;  // the frame in hand came with one
};

}  // namespace

std::unique_ptr<IAnimationWriter> OpenGifAnimation(IWriteTarget& target, const CWriteRequest& request,
                                                   const CAnimationInfo& info)
{
    if (info.width < 1 || info.height < 1 || info.width > 0xFFFF || info.height > 0xFFFF) {
        NoteFailure(FailureStage::Convert, FailureKind::Refused, "GIF pictures are at most 65535 pixels on a side");
        return nullptr;
    }
    return std::make_unique<CGifAnimation>(target, request, info);
}
