#include "codecs/rgb_rows.h"

#include <string>

#include "codecs/size_bounds.h"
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
    for (int x = 0; x < width; ++x, out += 3, row += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

bool FillFromRgbRows(CDib& image, const uint8_t* pixels, int width, int height, size_t stride, int channels,
                     uint32_t background)
{
    if (width < 1 || height < 1 || !DibSizeFits(width, height) || !image.Create(width, height, 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused,
                    "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        return false;
    }
    const int bg[3] = {int(background & 0xFF), int((background >> 8) & 0xFF), int((background >> 16) & 0xFF)};
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + static_cast<size_t>(y) * stride;
        uint8_t* out = image.GetRowPtr(y);
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            const int a = channels == 4 ? in[3] : 255;
            for (int c = 0; c < 3; ++c)
                out[2 - c] = static_cast<uint8_t>((in[c] * a + bg[c] * (255 - a) + 127) / 255);
        }
    }
    return true;
}
