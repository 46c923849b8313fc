// The picture module: Qt's image reader behind four C functions, loaded by CPictureLoader.

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdint>
#include <new>

#include "codecs/picture_loader.h"

namespace {

struct Picture {
    QImage image;  // premultiplied ARGB, upright
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* OrrisvanthelPictureOpen(const char* path)
{
    // Large pictures are what a batch converter is for: allow up to 2 GiB of decoded pixels.
    QImageReader::setAllocationLimit(2048);
    QImageReader reader(QString::fromLocal8Bit(path));
    reader.setDecideFormatFromContent(true);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return nullptr;
    // The picture crosses the module's C boundary as a plain pointer; Close deletes it.
    auto* picture = new (std::nothrow) Picture{image.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    if (picture && picture->image.isNull()) {
        delete picture;
        return nullptr;
    }
    return picture;
}

__attribute__((visibility("default"))) void OrrisvanthelPictureSize(const void* picture, int* width, int* height)
{
    const auto* p = static_cast<const Picture*>(picture);
    *width = p ? p->image.width() : 0;
    *height = p ? p->image.height() : 0;
}

// Composites the picture, scaled by nearest pixel, over the blue-green-red rows of an image.
__attribute__((visibility("default"))) void OrrisvanthelPictureRender(const void* picture, uint8_t* top, int stride,
                                                                      int imageWidth, int imageHeight, int x, int y,
                                                                      int width, int height)
{
    const auto* p = static_cast<const Picture*>(picture);
    if (!p || width <= 0 || height <= 0)
        return;
    const QImage& src = p->image;
    const QImage scaled = (src.width() == width && src.height() == height)
        ? src
        : src.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int j = 0; j < height; ++j) {
        const int dy = y + j;
        if (dy < 0 || dy >= imageHeight)
            continue;
        const auto* in = reinterpret_cast<const QRgb*>(scaled.constScanLine(j));
        uint8_t* out = top + static_cast<ptrdiff_t>(dy) * stride;
        for (int i = 0; i < width; ++i) {
            const int dx = x + i;
            if (dx < 0 || dx >= imageWidth)
                continue;
            const QRgb c = in[i];
            const int keep = 255 - qAlpha(c);
            uint8_t* px = out + 3 * dx;
            px[0] = static_cast<uint8_t>(qBlue(c) + (px[0] * keep + 127) / 255);
            px[1] = static_cast<uint8_t>(qGreen(c) + (px[1] * keep + 127) / 255);
            px[2] = static_cast<uint8_t>(qRed(c) + (px[2] * keep + 127) / 255);
        }
    }
}

__attribute__((visibility("default"))) void OrrisvanthelPictureClose(void* picture)
{
    delete static_cast<Picture*>(picture);
}
}
