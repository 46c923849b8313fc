// Draws the small sample pictures that ./run.sh converts, one or two in every input format,
// with the project's own writers where it has them and Qt's for the rest. Run once; the
// pictures are committed under samples/.
//   make_samples SAMPLES_DIR

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdio>
#include <string>

#include "image/dib.h"
#include "image/quantize.h"
#include "tiff/tiff_writer.h"

namespace {

// Paints a glow centred 60% across and 40% down, over green that rises downwards and blue that
// rises to the right. The distance d is in picture widths, so red falls from 250 at the centre to
// 100 half a width away.
void Photo(CDib& dib, int w, int h)
{
    dib.Create(w, h, 24, 0, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            const double d = std::hypot(x - w * 0.6, y - h * 0.4) / w;
            p[2] = static_cast<uint8_t>(std::clamp(250 - 300 * d, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(90 + 120.0 * y / h, 0.0, 255.0));
            p[0] = static_cast<uint8_t>(std::clamp(60 + 160.0 * x / w - 80 * d, 0.0, 255.0));
        }
}

// Imitates lines of text: each takes 14 rows and marks 8 of them, leaving out every fifth 7-pixel
// block as a gap that shifts from line to line. A height of 140 gives 8 lines.
void Page(CDib& dib, int w, int h)
{
    dib.Create(w, h, 1, 0, nullptr);
    for (int line = 0; line * 14 + 20 < h - 10; ++line)
        for (int x = 12; x < w - 12; ++x)
            if ((x / 7 + line) % 5 != 0)
                for (int y = line * 14 + 12; y < line * 14 + 20; ++y)
                    if ((x + y) % 3 != 0)
                        dib.GetRowPtr(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples SAMPLES_DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    CDib photo, indexed, page;
    Photo(photo, 160, 120);
    QuantizeDib(&indexed, &photo, 256, nullptr);
    Page(page, 200, 140);
    // The chain stops at the first writer that fails; the two Qt pictures below are still tried.
    bool ok = photo.WriteBmp((dir + "sunset.bmp").c_str()) && indexed.WriteBmp((dir + "sunset-256.bmp").c_str()) &&
        photo.WriteJpeg((dir + "sunset.jpg").c_str(), 85, 0) && photo.WritePng((dir + "sunset.png").c_str()) &&
        page.WriteTiff((dir + "letter-g4.tif").c_str(), TIFF_COMP_G4) &&
        indexed.WriteTiff((dir + "sunset-packbits.tif").c_str(), TIFF_COMP_PACKBITS) &&
        indexed.WriteGif((dir + "sunset.gif").c_str());

    // A PNG with transparency and a PPM, which the picture service reads.
    QImage badge(64, 64, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the transparent ground must be filled in.
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 120, 220));
    painter.setPen(QPen(QColor(250, 250, 250), 4));
    painter.drawEllipse(6, 6, 52, 52);
    // Painting must end before the image is saved.
    painter.end();
    ok = badge.save(QString::fromStdString(dir + "badge-alpha.png")) && ok;
    QImage ppm(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            ppm.setPixel(x, y, qRgb(x * 5, y * 8, 128));
    ok = ppm.save(QString::fromStdString(dir + "stripes.ppm")) && ok;
    return ok ? 0 : 1;
}
