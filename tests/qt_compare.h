#pragma once
// Compares a CDib with what Qt's own decoder makes of the same file.

#include <QImage>
#include <string>

#include "dib_pixels.h"

// An empty string when every pixel matches as red, green, blue; otherwise the first difference.
// With onlyDeclaredColours, pixels whose index lies past the file's colours-used count are not
// compared: the file leaves their colour open.
inline std::string CompareWithQt(const CDib& dib, const std::string& path, bool onlyDeclaredColours = false)
{
    QImage qt(QString::fromStdString(path));
    if (qt.isNull())
        return "Qt cannot read the file";
    qt = qt.convertToFormat(QImage::Format_RGB32);
    if (qt.width() != dib.GetWidth() || qt.height() != dib.GetHeight())
        return "size " + std::to_string(dib.GetWidth()) + "x" + std::to_string(dib.GetHeight()) + ", Qt " +
            std::to_string(qt.width()) + "x" + std::to_string(qt.height());
    for (int y = 0; y < qt.height(); ++y) {
        for (int x = 0; x < qt.width(); ++x) {
            if (onlyDeclaredColours && dib.GetColorsUsed() > 0 && DibPixelIndex(dib, x, y) >= dib.GetColorsUsed())
                continue;
            const QRgb q = qt.pixel(x, y);
            const Rgb8 ours = DibPixelRgb(dib, x, y);
            const Rgb8 theirs{static_cast<uint8_t>(qRed(q)), static_cast<uint8_t>(qGreen(q)),
                              static_cast<uint8_t>(qBlue(q))};
            if (!(ours == theirs))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": ours " + std::to_string(ours.r) +
                    "," + std::to_string(ours.g) + "," + std::to_string(ours.b) + ", Qt " + std::to_string(theirs.r) +
                    "," + std::to_string(theirs.g) + "," + std::to_string(theirs.b);
        }
    }
    return {};
}
