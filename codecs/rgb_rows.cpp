#include "codecs/rgb_rows.h"

#include "image/dib.h"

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
