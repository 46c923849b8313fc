#pragma once
// Skin pictures and the regions of their non-transparent pixels, which shape and clip the skin
// controls.

#include <QImage>
#include <QRegion>

#include <cstdint>
#include <memory>

#include "image/dib.h"

// A picture with the region of its pixels that are not the key colour. An empty one measures
// 0 by 0, so layout code can use its size without checking for -1.
class CSkinDib : public CDib {
public:
    CSkinDib() = default;
    ~CSkinDib() override;

    int GetWidth() const override { return GetInfoHeader() ? CDib::GetWidth() : 0; }
    int GetHeight() const override { return GetInfoHeader() ? CDib::GetHeight() : 0; }

    // Loads bitmap resource id as a 24-bit picture and builds its region; 1 on success.
    int LoadSkinBitmap(uint16_t id, uint32_t key, int mode);
    // Replaces the region; mode >= 0: the pixels that differ from key, else those equal to it.
    const QRegion* RebuildRegion(uint32_t key, int mode);
    void DeleteRegion()
    {
        m_region.reset();
        m_rendered = {};
    }
    const QRegion* GetRegion() const { return m_region.get(); }
    // The region scaled and moved; an empty region when none is held.
    QRegion GetRegionCopy(float xScale, float yScale, float xOffset, float yOffset) const;
    // The region scaled to a target size (a scale of 1 where a measure is below 1).
    QRegion GetRegionForSize(int width, int height, float xOffset, float yOffset) const;

    // The picture stretched to a size, with its region there; made once and kept until the size
    // or the picture changes, so painting never stretches anew. A null image when the picture
    // is empty or the size below 1.
    struct CRendering {
        QSize size;
        QImage image;
        QRegion region;
    };
    const CRendering& RenderedAt(int width, int height) const;

private:
    std::unique_ptr<QRegion> m_region;
    mutable CRendering m_rendered;
};

// The region of a picture's pixels, gathered as one-pixel-high runs: with exclude, the pixels
// whose colour differs from key (0x00RRGGBB compared as blue in the low byte, then green, then
// red), else the pixels equal to it. Null for an empty picture; an empty region when no pixel
// belongs. Runs are handed to the region in batches of at most 2000 rectangles.
std::unique_ptr<QRegion> BitmapToRegion(const CDib& bitmap, uint32_t key, bool exclude);
// Every point (x, y) of the region mapped to (xScale x + xOffset, yScale y + yOffset).
std::unique_ptr<QRegion> CopyRegionTransformed(const QRegion* region, float xScale, float yScale, float xOffset,
                                               float yOffset);

// Loads bitmap resource id (130 to 166) into a 24-bit image; false when there is none.
bool LoadBitmap(uint16_t id, CDib& image);
// The resource of a skin picture in the window's language.
QString SkinPicturePath(uint16_t id);
// The 24-bit image as a picture Qt can paint.
QImage DibToImage(const CDib& image);
