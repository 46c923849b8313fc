#pragma once
// The raster services the image core leans on: the pixel buffer behind every image and the
// system palette query. The pixel transfers that draw into it live in image/transfer.h.

#include <cstddef>
#include <cstdint>
#include <memory>

struct RGBQUAD;

// The bitmap object behind an image: it owns the zero-filled pixel buffer, so the image's bitmap
// handle is non-null exactly while it holds pixels.
class CDibSection {
public:
    CDibSection(const CDibSection&) = delete;
    CDibSection& operator=(const CDibSection&) = delete;
    ~CDibSection();

    uint8_t* Bits() const { return m_pBits; }
    size_t Size() const { return m_nSize; }

    // A zero-filled buffer of size bytes, or null when it cannot be had.
    static std::unique_ptr<CDibSection> Allocate(size_t size);

private:
    CDibSection(uint8_t* bits, size_t size) : m_pBits(bits), m_nSize(size) { }
    uint8_t* m_pBits;
    size_t m_nSize;
};

// The largest pixel buffer an image may have: header sizes are 32-bit fields, so an image whose
// headers and pixels do not fit in them cannot be described.
constexpr uint64_t kMaxDibBytes = 0xFFFFFFFFull;

// Entries of the display's system palette; this platform has none, so it answers 0 and the
// caller falls back to the static twenty-colour table.
int GetSystemPaletteEntries(int start, int count, RGBQUAD* entries);
