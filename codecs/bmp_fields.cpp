/*
 * Decodes a BMP by its header fields into top-down RGBA rows, then hands those to FillFromRgbRows
 * with the background and alpha plane the request calls for. Headers come first, then masks or
 * colour table, then the whole pixel block, each checked against the file before it is used.
 * CField turns a mask into a shift and a width, so 16- and 32-bit pixels share one path. The two
 * verdict helpers also serve the other BMP readers, so a failure reads the same whichever one met
 * it.
 */
#include "codecs/bmp_fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"

namespace {

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
// Where the larger headers keep their masks, colour space and profile, from the header's start.
constexpr size_t kMasksAt = 40, kCsTypeAt = 56, kProfileDataAt = 112, kProfileSizeAt = 116;

// One channel's mask: where its bits start and how many there are.
struct CField {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit CField(uint32_t m = 0) : mask(m)
    {
        // An absent mask keeps 0 bits, which Of and the alpha tests take as "no such channel".
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    // The channel's value brought to 8 bits, rounded.
    uint8_t Of(uint32_t pixel) const
    {
        // Without this, top would be 0 and the division below would fail.
        if (!bits)
            return 0;
        const uint64_t v = (pixel & mask) >> shift;
        const uint64_t top = bits >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << bits) - 1;
        // Adding top / 2 rounds to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132. A mask
        // with gaps can shift down to more than its bit count holds, so the value is capped at
        // top.
        return static_cast<uint8_t>((std::min(v, top) * 255 + top / 2) / top);
    }
};

ReadVerdict EndsEarly() { return BmpEndsEarly(); }
ReadVerdict NotTaken() { return BmpNotTaken(); }

}  // namespace

ReadVerdict BmpEndsEarly()
{
    NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
    return ReadVerdict::Damaged;
}

// ReadBmpSource goes on to its next reader on this verdict, while Damaged ends the attempt.
ReadVerdict BmpNotTaken()
{
    NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a BMP file this reader takes");
    return ReadVerdict::NotThisFormat;
}

ReadVerdict ReadBmpFields(CSafeFile& file, const CReadRequest& request, CSourcePicture& picture)
{
    int64_t fileLength = 0;
    // Zeroed and sized for the longest header accepted, 124 bytes; the size field is checked
    // before the rest is read into it.
    std::array<uint8_t, kFileHeaderSize + 124> head{};
    if (!file.SeekTo(0, 2, &fileLength) || !file.SeekTo(0, 0) || !file.ReadExact(head.data(), kFileHeaderSize + 4))
        return EndsEarly();
    const uint8_t* info = head.data() + kFileHeaderSize;
    const uint32_t headerSize = GetLE32(info);
    if (headerSize < kInfoHeaderSize || headerSize > 124 || !file.ReadExact(head.data() + kFileHeaderSize + 4, headerSize - 4))
        return headerSize < kInfoHeaderSize || headerSize > 124 ? NotTaken() : EndsEarly();
    const int64_t width = GetLE32s(info + kBiWidth), storedHeight = GetLE32s(info + kBiHeight);
    const int bitCount = GetLE16(info + kBiBitCount);
    const uint32_t compression = GetLE32(info + kBiCompression);
    const bool topDown = storedHeight < 0;
    // Negated in 64 bits, so the lowest 32-bit height has a positive counterpart too.
    const int64_t height = topDown ? -storedHeight : storedHeight;
    const bool fields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    // Tested ahead of the general check so that the user gets this particular reason.
    if (bitCount == 64) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "a BMP of 64-bit pixels, which this program cannot read");
        return ReadVerdict::Damaged;
    }
    if (width < 1 || height < 1 || (compression != kBiRgb && !fields) ||
        (fields ? bitCount != 16 && bitCount != 32 : bitCount != 1 && bitCount != 4 && bitCount != 8 &&
                                                          bitCount != 16 && bitCount != 24 && bitCount != 32))
        return NotTaken();
    // Bounds the sides before any buffer is sized from them.
    if (!DibSizeFits(width, height))
        return ReadVerdict::TooLarge;

    // The masks: after a 40-byte header (three, or four with alpha), else in the header itself.
    std::array<uint32_t, 4> masks{};
    if (fields) {
        if (headerSize == kInfoHeaderSize) {
            std::array<uint8_t, 16> m{};
            // The file stands just past the 40-byte header here. With only 12 bytes read the
            // fourth mask stays 0, meaning no alpha.
            if (!file.ReadExact(m.data(), compression == kBiAlphaBitfields ? 16 : 12))
                return EndsEarly();
            for (size_t i = 0; i < 4; ++i)
                masks[i] = GetLE32(m.data() + 4 * i);
        } else {
            // A mask counts only if the header reaches its end: 52 bytes hold red, green and blue,
            // 56 hold alpha as well.
            for (size_t i = 0; i < 4; ++i)
                masks[i] = headerSize >= kMasksAt + 4 * (i + 1) ? GetLE32(info + kMasksAt + 4 * i) : 0;
        }
    } else if (bitCount == 16) {
        // Five bits a channel; the top bit is ignored.
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (bitCount == 32) {
        // The fourth byte is not taken as alpha without a mask, so these pixels come out opaque.
        masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }
    const CField red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

    // The colour table of the smaller depths follows the header (and any masks).
    std::array<RGBQUAD, 256> table{};
    if (bitCount <= 8) {
        const uint32_t used = GetLE32(info + kBiClrUsed);
        const int most = 1 << bitCount;
        // A count of 0, or one above what the depth can index, means the full table. Pixels that
        // index past a shorter table come out black.
        const int entries = used == 0 || used > static_cast<uint32_t>(most) ? most : static_cast<int>(used);
        std::array<uint8_t, 256 * 4> raw{};
        if (!file.SeekTo(static_cast<int64_t>(kFileHeaderSize) + headerSize, 0) ||
            !file.ReadExact(raw.data(), 4 * static_cast<size_t>(entries)))
            return EndsEarly();
        for (int i = 0; i < entries; ++i)
            table[static_cast<size_t>(i)] = {raw[4 * static_cast<size_t>(i)], raw[4 * static_cast<size_t>(i) + 1],
                                             raw[4 * static_cast<size_t>(i) + 2], 0};
    }

    const int64_t stride = DibStride(width, bitCount);
    const uint32_t pixelOffset = GetLE32(head.data() + kBfOffBits);
    // Dividing first shows that stride * height fits in the file, so the subtraction cannot go
    // below zero and the buffer below is no larger than the file.
    if (stride > fileLength / height || pixelOffset > fileLength - stride * height)
        return EndsEarly();
    std::vector<uint8_t> rows(static_cast<size_t>(stride * height));
    if (!file.SeekTo(pixelOffset, 0) || !file.ReadExact(rows.data(), rows.size()))
        return EndsEarly();

    std::vector<uint8_t> rgba(static_cast<size_t>(width * height * 4));
    bool anyAlpha = false;
    for (int64_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up unless the height was negative; output row 0 is the top one
        // either way.
        const uint8_t* row = rows.data() + (topDown ? y : height - 1 - y) * stride;
        uint8_t* out = rgba.data() + y * width * 4;
        for (int64_t x = 0; x < width; ++x, out += 4) {
            if (bitCount <= 8) {
                const int perByte = 8 / bitCount;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = 8 - bitCount * (1 + static_cast<int>(x % perByte));
                const RGBQUAD& q = table[(row[x / perByte] >> shift) & ((1 << bitCount) - 1)];
                out[0] = q.rgbRed, out[1] = q.rgbGreen, out[2] = q.rgbBlue, out[3] = 255;
                continue;
            }
            if (bitCount == 24) {
                out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x], out[3] = 255;
                continue;
            }
            const uint32_t pixel = bitCount == 16 ? GetLE16(row + 2 * x) : GetLE32(row + 4 * x);
            out[0] = red.Of(pixel), out[1] = green.Of(pixel), out[2] = blue.Of(pixel);
            out[3] = alpha.bits ? alpha.Of(pixel) : 255;
            anyAlpha = anyAlpha || out[3] != 0;
        }
    }
    // An alpha mask over nothing but zeros is a field no writer filled: the picture is opaque.
    if (alpha.bits && !anyAlpha)
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;

    // A V5 header's own profile lies after the header, at an offset from its start.
    if (request.readsProfiles && headerSize >= kProfileSizeAt + 4 && GetLE32(info + kCsTypeAt) == kEmbeddedProfile) {
        // Summed in 64 bits, so a huge offset cannot wrap round and pass the bounds check.
        const uint64_t at = uint64_t{kFileHeaderSize} + GetLE32(info + kProfileDataAt);
        const uint32_t size = GetLE32(info + kProfileSizeAt);
        if (size > 0 && at + size <= static_cast<uint64_t>(fileLength)) {
            std::string icc(size, '\0');
            // A profile that cannot be read is left out and the picture still succeeds.
            if (file.SeekTo(static_cast<int64_t>(at), 0) && file.ReadExact(icc.data(), size))
                picture.icc = std::move(icc);
        }
    }
    // The first touch of picture.pixels here: a refusal above leaves it as this function found it.
    if (!FillFromRgbRows(*picture.pixels, rgba.data(), static_cast<int>(width), static_cast<int>(height),
                         static_cast<size_t>(width) * 4, 4, request.background, AlphaPlaneFor(request, picture)))
        return ReadVerdict::OutOfMemory;
    return ReadVerdict::Read;
}
