/*
 * Loads skin bitmaps and derives window shapes from them. LoadBitmap copies a resource into a
 * 24-bit CDib, and BitmapToRegion gathers the pixels that match, or do not match, a key colour
 * into a QRegion. CSkinDib keeps that region beside its pixels, and RenderedAt stretches both to a
 * wanted size, remembering the last one.
 */
#include "ui/skin_region.h"

#include <QFile>

#include "io/language.h"
#include <QTransform>

#include <vector>

#include "image/transfer.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the unnamed
// one.
static void InitSkinResources() { Q_INIT_RESOURCE(skin); }

namespace {

constexpr int kBatchRects = 2000;

// The key as blue, green, red bytes: the lowest byte is compared with blue.
struct Key {
    uint8_t b, g, r;
};

}  // namespace

CSkinDib::~CSkinDib() { DeleteRegion(); }

// Returns null when there are no pixels or the copy fails, but an empty region when no pixel
// belongs. With exclude set, the pixels that differ from the key are gathered.
std::unique_ptr<QRegion> BitmapToRegion(const CDib& bitmap, uint32_t key, bool exclude)
{
    if (!bitmap.GetBits())
        return nullptr;
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // A 32-bit copy, so every pixel is one four-byte cell whatever the picture's depth.
    CDib cells;
    if (!cells.Create(width, height, 32, 0, nullptr) || !cells.CopyFrom(0, 0, width, height, bitmap, 0, 0))
        return nullptr;
    // A key of 0xFF8000 gives blue 0x00, green 0x80 and red 0xFF; the bits above the lowest 24 are
    // ignored.
    const Key k{static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key >> 16)};
    auto belongs = [&](const uint8_t* p) {
        const bool isKey = p[0] == k.b && p[1] == k.g && p[2] == k.r;
        return exclude ? !isKey : isKey;
    };

    auto result = std::make_unique<QRegion>();
    std::vector<QRect> rects;
    rects.reserve(1000);
    auto flush = [&] {
        QRegion batch;
        // setRects needs rectangles sorted by row and then by column that neither overlap nor
        // touch sideways. The scan order and the gap after each run ensure this.
        batch.setRects(rects.data(), static_cast<int>(rects.size()));
        *result |= batch;
        rects.clear();
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = cells.GetRowPtr(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = x;
            // If pixels 2, 3 and 4 belong, the run becomes a rectangle at x 2, 3 wide. The outer
            // ++x then skips pixel 5, already known not to belong.
            while (x < width && belongs(row + 4 * x))
                ++x;
            if (x > x0) {
                rects.emplace_back(x0, y, x - x0, 1);
                if (static_cast<int>(rects.size()) == kBatchRects)
                    flush();
            }
        }
    }
    // Adds the last runs, which did not fill a batch.
    flush();
    return result;
}

std::unique_ptr<QRegion> CopyRegionTransformed(const QRegion* region, float xScale, float yScale, float xOffset,
                                               float yOffset)
{
    if (!region)
        return nullptr;
    const QTransform transform(xScale, 0, 0, yScale, xOffset, yOffset);
    return std::make_unique<QRegion>(transform.map(*region));
}

// A mode of 0 or more shapes to everything but the key colour, a negative one to the key colour
// alone. The object keeps ownership of the returned region, and the next rebuild replaces it.
const QRegion* CSkinDib::RebuildRegion(uint32_t key, int mode)
{
    DeleteRegion();
    if (GetBits())
        m_region = BitmapToRegion(*this, key, mode >= 0);
    return m_region.get();
}

QRegion CSkinDib::GetRegionCopy(float xScale, float yScale, float xOffset, float yOffset) const
{
    const auto copy = CopyRegionTransformed(m_region.get(), xScale, yScale, xOffset, yOffset);
    return copy ? *copy : QRegion();
}

QRegion CSkinDib::GetRegionForSize(int width, int height, float xOffset, float yOffset) const
{
    const int w = GetWidth(), h = GetHeight();
    // A size below 1 leaves that axis unscaled and avoids dividing by zero. The casts keep
    // fractions: 30 over 40 gives 0.75, not 0.
    const float xScale = width < 1 || w < 1 ? 1.0f : static_cast<float>(width) / static_cast<float>(w);
    const float yScale = height < 1 || h < 1 ? 1.0f : static_cast<float>(height) / static_cast<float>(h);
    return GetRegionCopy(xScale, yScale, xOffset, yOffset);
}

const CSkinDib::CRendering& CSkinDib::RenderedAt(int width, int height) const
{
    const QSize size(width, height);
    // One size is remembered, so asking for another overwrites what an earlier returned reference
    // shows.
    if (m_rendered.size == size)
        return m_rendered;
    // The image starts null and stays so if drawing fails; that result is kept too, and not
    // retried for the same size.
    m_rendered = {size, QImage(), GetRegionForSize(width, height, 0, 0)};
    CDib surface;
    if (GetBits() && width >= 1 && height >= 1 && surface.Create(width, height, 24, 0, nullptr) &&
        StretchDib(surface, 0, 0, width, height, *this, 0, 0, GetWidth(), GetHeight()))
        m_rendered.image = DibToImage(surface);
    return m_rendered;
}

int CSkinDib::LoadSkinBitmap(uint16_t id, uint32_t key, int mode)
{
    // Dropped first, so a failed load does not leave the former picture's shape behind.
    DeleteRegion();
    if (!LoadBitmap(id, *this))
        return 0;
    RebuildRegion(key, mode);
    return 1;
}

QString SkinPicturePath(uint16_t id)
{
    // Under an English locale, the pictures with words drawn in English, where there is one.
    if (!OwnTextsInJapanese(ProgramLanguage())) {
        const QString english = QStringLiteral(":/bitmaps/en/%1.bmp").arg(id);
        if (QFile::exists(english))
            return english;
    }
    return QStringLiteral(":/bitmaps/%1.bmp").arg(id);
}

bool LoadBitmap(uint16_t id, CDib& image)
{
    // A static initialiser runs once, here before SkinPicturePath looks among the resources.
    static const bool initialised = (InitSkinResources(), true);
    (void)initialised;
    // A picture that cannot be read stays null through the conversion, so one isNull test covers
    // both.
    const QImage picture = QImage(SkinPicturePath(id)).convertToFormat(QImage::Format_RGB888);
    if (picture.isNull() || !image.Create(picture.width(), picture.height(), 24, 0, nullptr))
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* in = picture.constScanLine(y);
        uint8_t* out = image.GetRowPtr(y);
        for (int x = 0; x < picture.width(); ++x) {
            // RGB888 stores red first and the CDib blue first, so the outer bytes change places.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return true;
}

QImage DibToImage(const CDib& image)
{
    // The loop below steps three bytes a pixel, so other depths give a null image.
    if (image.GetBitCount() != 24 || !image.GetBits())
        return {};
    QImage out(image.GetWidth(), image.GetHeight(), QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y) {
        const uint8_t* in = image.GetRowPtr(y);
        // Fetched for each row because QImage pads rows to four bytes: 5 pixels use 15 bytes of
        // 16.
        uchar* o = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            o[3 * x] = in[3 * x + 2];
            o[3 * x + 1] = in[3 * x + 1];
            o[3 * x + 2] = in[3 * x];
        }
    }
    return out;
}
