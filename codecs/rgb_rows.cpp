/*
 * Converts between an image's rows, stored as blue, green, red, and the red, green, blue order of
 * the web formats. RgbRow and RgbaRow go outwards, a row at a time. Inwards, the canvas filler
 * creates the image and the rectangle updater changes one that exists; both send each row to
 * SplitSpan when an alpha plane takes the transparency, or to CompositeSpan when it is blended
 * into the background. The whole-picture filler is the canvas filler with a frame as large as its
 * canvas.
 */
#include "codecs/rgb_rows.h"

#include <cstring>
#include <string>

#include "codecs/size_bounds.h"
#include "image/alpha.h"
#include "image/dib.h"
#include "io/failure.h"

void RgbRow(const CDib& image, int y, uint8_t* out)
{
    const int width = image.GetWidth();
    const uint8_t* row = image.GetRowPtr(y);
    if (image.GetBitCount() == 8) {
        const RGBQUAD* table = image.GetPalette();
        for (int x = 0; x < width; ++x, out += 3) {
            const RGBQUAD& q = table[row[x]];
            out[0] = q.rgbRed;
            out[1] = q.rgbGreen;
            out[2] = q.rgbBlue;
        }
        return;
    }
    // Any depth but 8 is taken as 24 bits, 3 bytes a pixel.
    for (int x = 0; x < width; ++x, out += 3, row += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

void RgbaRow(const CDib& image, const CDib& alpha, int y, uint8_t* out)
{
    const uint8_t* row = image.GetRowPtr(y);
    const uint8_t* a = alpha.GetRowPtr(y);
    const int width = image.GetWidth();
    for (int x = 0; x < width; ++x, out += 4, row += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        out[3] = a[x];
    }
}

void PaintPixels(uint8_t* row, int count, uint32_t colour)
{
    // Blue goes first in memory: 0x00FF8000 gives the bytes FF, 80, 00.
    const uint8_t bgr[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
    for (int x = 0; x < count; ++x)
        std::memcpy(row + 3 * static_cast<size_t>(x), bgr, 3);
}

namespace {

// width pixels of 3 or 4 bytes (red, green, blue, alpha) composited onto bg (red, green, blue)
// into blue, green, red.
void CompositeSpan(const uint8_t* in, uint8_t* out, int width, int channels, const int (&bg)[3])
{
    for (int x = 0; x < width; ++x, in += channels, out += 3) {
        const int a = channels == 4 ? in[3] : 255;
        // Most pixels are opaque (or clear): what the blend gives them is known without it.
        if (a == 255) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
            continue;
        }
        if (a == 0) {
            out[0] = static_cast<uint8_t>(bg[2]), out[1] = static_cast<uint8_t>(bg[1]), out[2] = static_cast<uint8_t>(bg[0]);
            continue;
        }
        // Adding 127 before dividing by 255 rounds to nearest: 200 at alpha 128 over 255 is (25600
        // + 32385 + 127) / 255 = 227. The index 2 - c turns the order round to blue first.
        for (int c = 0; c < 3; ++c)
            out[2 - c] = static_cast<uint8_t>((in[c] * a + bg[c] * (255 - a) + 127) / 255);
    }
}

// width pixels of red, green, blue, alpha into blue, green, red and the alpha plane's bytes.
void SplitSpan(const uint8_t* in, uint8_t* out, uint8_t* alpha, int width)
{
    // The colour isn't multiplied by its alpha, so even a fully transparent pixel keeps it.
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        alpha[x] = in[3];
    }
}

}  // namespace

bool FillCanvasFromRgbRows(CDib& image, int canvasWidth, int canvasHeight, int left, int top, const uint8_t* pixels,
                           int width, int height, size_t stride, int channels, uint32_t background, CDib* alpha)
{
    // Three-channel rows carry no alpha, so the caller's plane is left untouched and the rows are
    // stored as opaque.
    if (channels != 4)
        alpha = nullptr;
    if (canvasWidth < 1 || canvasHeight < 1 || !DibSizeFits(canvasWidth, canvasHeight)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused,
                    {"the picture is too large ({1} x {2})", {std::to_string(canvasWidth), std::to_string(canvasHeight)}});
        return false;
    }
    // A size the program takes, but more than the memory left.
    if (!image.Create(canvasWidth, canvasHeight, 24, 0, nullptr) ||
        (alpha && !CreateAlphaPlane(*alpha, canvasWidth, canvasHeight))) {
        // The image may already exist when the plane's allocation fails, so it is released here.
        image.Destroy();
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return false;
    }
    // The sums are made in 64 bits, as an int could overflow before the comparison. Past this
    // check left + width and top + height fit an int. An empty frame passes and leaves only
    // background.
    if (left < 0 || top < 0 || width < 0 || height < 0 || int64_t{left} + width > canvasWidth ||
        int64_t{top} + height > canvasHeight) {
        image.Destroy();
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture's frame lies outside its canvas");
        return false;
    }
    // Unpacked red first, to match the channel order of the incoming pixels.
    const int bg[3] = {int(background & 0xFF), int((background >> 8) & 0xFF), int((background >> 16) & 0xFF)};
    for (int y = 0; y < canvasHeight; ++y) {
        uint8_t* out = image.GetRowPtr(y);
        uint8_t* shown = alpha ? alpha->GetRowPtr(y) : nullptr;
        // What the frame leaves is the background, or transparent.
        const auto leave = [&](int from, int count) {
            PaintPixels(out + 3 * static_cast<size_t>(from), count, background);
            if (shown)
                std::memset(shown + from, 0, static_cast<size_t>(count));
        };
        // Rows above and below the frame have no source row, so they must not reach the pointer
        // arithmetic below.
        if (y < top || y >= top + height) {
            leave(0, canvasWidth);
            continue;
        }
        leave(0, left);
        // Source rows count from the frame's top: with top 10, canvas row 12 reads source row 2.
        const uint8_t* in = pixels + static_cast<size_t>(y - top) * stride;
        if (shown)
            SplitSpan(in, out + 3 * static_cast<size_t>(left), shown + left, width);
        else
            CompositeSpan(in, out + 3 * static_cast<size_t>(left), width, channels, bg);
        // On a canvas 100 wide, a frame 50 wide at left 20 leaves 30 pixels from column 70.
        leave(left + width, canvasWidth - left - width);
    }
    // Opacity is known only once every row is in, margins included: a margin is transparent and so
    // keeps the plane.
    if (alpha && IsOpaque(*alpha))
        alpha->Destroy();
    return true;
}

bool UpdateFromRgbaRows(CDib& image, const uint8_t* pixels, size_t stride, int x, int y, int w, int h,
                        uint32_t background, CDib* alpha)
{
    // Everything is checked before the first write, so a refusal changes nothing. The plane must
    // match the image's size because both are indexed by the same row and column.
    if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t{x} + w > image.GetWidth() || int64_t{y} + h > image.GetHeight() ||
        image.GetBitCount() != 24 || (alpha && (alpha->GetWidth() != image.GetWidth() || alpha->GetHeight() != image.GetHeight())))
        return false;
    const int bg[3] = {int(background & 0xFF), int((background >> 8) & 0xFF), int((background >> 16) & 0xFF)};
    for (int row = y; row < y + h; ++row) {
        // pixels starts at the whole picture's first row, not at the rectangle's: x = 3, row = 5
        // reads from 5 * stride + 12 and writes 9 bytes into image row 5.
        const uint8_t* in = pixels + static_cast<size_t>(row) * stride + 4 * static_cast<size_t>(x);
        uint8_t* out = image.GetRowPtr(row) + 3 * static_cast<size_t>(x);
        if (alpha)
            SplitSpan(in, out, alpha->GetRowPtr(row) + x, w);
        else
            CompositeSpan(in, out, w, 4, bg);
    }
    return true;
}

bool FillFromRgbRows(CDib& image, const uint8_t* pixels, int width, int height, size_t stride, int channels,
                     uint32_t background, CDib* alpha)
{
    return FillCanvasFromRgbRows(image, width, height, 0, 0, pixels, width, height, stride, channels, background,
                                 alpha);
}
