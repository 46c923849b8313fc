#include "image/raster.h"

#include <cstdlib>

CDibSection::~CDibSection() { std::free(m_pBits); }

std::unique_ptr<CDibSection> CDibSection::Allocate(size_t size)
{
    if (size == 0 || size > kMaxDibBytes)
        return nullptr;
    // calloc hands out large buffers as fresh zero pages, so zero-filling costs nothing up front.
    auto* bits = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!bits)
        return nullptr;
    return std::unique_ptr<CDibSection>(new CDibSection(bits, size));
}

int GetSystemPaletteEntries(int /*start*/, int /*count*/, RGBQUAD* /*entries*/) { return 0; }
