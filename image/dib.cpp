/*
 * Holds a bitmap as two blocks: one with the file header, info header and colour table back to
 * back, the other with the pixels. Create and CreateFromHeader both drop the old picture, check
 * the size, fill a new header block and then get the pixels through AllocatePixels. Width, height
 * and depth are read from the header bytes at each call, while the stride and row count are kept
 * apart and describe the buffer really held. Rows are stored bottom up, which GetRowPtr and
 * PixelRow hide from callers.
 */
#include "image/dib.h"

#include <cstring>
#include <utility>

#include "image/bytes.h"
#include "image/palette.h"

int DibTableEntries(int bitCount)
{
    switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

size_t DibHeaderBlockSize(int bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    // Indexed depths get a full table, so an 8-bit block has 1024 bytes of colours however few are
    // used.
    case 8: return kColorTableOffset + 4 * static_cast<size_t>(DibTableEntries(bitCount));
    case 16:
    case 24:
    case 32: return kColorTableOffset;
    default: return 0;
    }
}

namespace {

// Stride for a header's size, or 0 when the image could not be described by 32-bit header
// fields (file size = block + stride x height).
int64_t CheckedStride(int64_t width, int64_t height, int bitCount, size_t blockSize)
{
    // Refusing heights below 1 also turns away top-down bitmaps, whose height is negative.
    if (width < 1 || height < 1)
        return 0;
    const int64_t stride = DibStride(width, bitCount);
    // Dividing first proves that stride * height stays within the limit before the next test
    // multiplies them.
    if (stride > static_cast<int64_t>(kMaxDibBytes) / height)
        return 0;
    if (static_cast<uint64_t>(stride * height) + blockSize > kMaxDibBytes)
        return 0;
    return stride;
}

}  // namespace

CDib::~CDib() { CDib::Destroy(); }

bool CDib::AllocateHeader(size_t size)
{
    // The empty parentheses zero the block, so fields that Create does not write, such as the
    // count of used colours, stay 0.
    m_pHeader.reset(new (std::nothrow) uint8_t[size]());
    if (!m_pHeader)
        return false;
    m_pInfo = m_pHeader.get() + kFileHeaderSize;
    return true;
}

bool CDib::AllocatePixels(int64_t stride, int64_t height)
{
    m_hBitmap = CDibSection::Allocate(static_cast<size_t>(stride * height));
    // Without pixels the header goes too, so a failed call leaves an empty object.
    if (!m_hBitmap) {
        Destroy();
        return false;
    }
    m_pBits = m_hBitmap->Bits();
    m_nStride = static_cast<int>(stride);
    m_nRows = static_cast<int>(height);
    return true;
}

bool CDib::Create(int width, int height, int bitCount, int paletteCount, const RGBQUAD* palette)
{
    // The old picture is lost even when the call fails, and palette must not point into this
    // object's own table, which is freed here.
    Destroy();
    const size_t blockSize = DibHeaderBlockSize(bitCount);
    if (blockSize == 0)
        return false;
    const int64_t stride = CheckedStride(width, height, bitCount, blockSize);
    if (stride == 0)
        return false;
    if (!AllocateHeader(blockSize))
        return false;

    auto* table = reinterpret_cast<RGBQUAD*>(m_pHeader.get() + kColorTableOffset);
    switch (bitCount) {
    case 1:
        if (paletteCount == 2 && palette)
            std::memcpy(table, palette, 2 * sizeof(RGBQUAD));
        else
            FillPalette2(table);
        break;
    case 4:
        FillPalette16(table);
        if (palette && paletteCount >= 1 && paletteCount <= 16)
            std::memcpy(table, palette, static_cast<size_t>(paletteCount) * sizeof(RGBQUAD));
        break;
    case 8:
        // The defaults go in first and the caller's colours over them: 100 given entries replace 0
        // to 99, and the rest keep the system palette. A count outside 1 to 256 is ignored.
        FillPaletteSystem(table);
        if (palette && paletteCount >= 1 && paletteCount <= 256)
            std::memcpy(table, palette, static_cast<size_t>(paletteCount) * sizeof(RGBQUAD));
        break;
    default: break;
    }

    const uint32_t imageSize = static_cast<uint32_t>(stride * height);
    uint8_t* file = m_pHeader.get();
    PutLE16(file + kBfType, 0x4D42);
    PutLE32(file + kBfSize, static_cast<uint32_t>(blockSize) + imageSize);
    PutLE32(file + kBfOffBits, static_cast<uint32_t>(blockSize));
    PutLE32(m_pInfo + kBiSize, kInfoHeaderSize);
    PutLE32(m_pInfo + kBiWidth, static_cast<uint32_t>(width));
    PutLE32(m_pInfo + kBiHeight, static_cast<uint32_t>(height));
    PutLE16(m_pInfo + kBiPlanes, 1);
    PutLE16(m_pInfo + kBiBitCount, static_cast<uint16_t>(bitCount));
    PutLE32(m_pInfo + kBiSizeImage, imageSize);
    // One pixel per metre, as every image this program creates has always carried.
    PutLE32(m_pInfo + kBiXPelsPerMeter, 1);
    PutLE32(m_pInfo + kBiYPelsPerMeter, 1);

    return AllocatePixels(stride, height);
}

bool CDib::CreateFromHeader(const uint8_t* fileHeader, const uint8_t* bitmapInfo)
{
    Destroy();
    if (!fileHeader || !bitmapInfo)
        return false;
    const int width = GetLE32s(bitmapInfo + kBiWidth);
    const int height = GetLE32s(bitmapInfo + kBiHeight);
    const int bitCount = GetLE16(bitmapInfo + kBiBitCount);
    const uint32_t colorsUsed = GetLE32(bitmapInfo + kBiClrUsed);
    const size_t blockSize = DibHeaderBlockSize(bitCount);
    if (blockSize == 0)
        return false;
    const int64_t stride = CheckedStride(width, height, bitCount, blockSize);
    if (stride == 0)
        return false;

    // How many bytes of info header and colour table the caller's block gives us. A table that
    // claims more entries than the depth allows cannot be held, so such a header is refused.
    size_t infoBytes = kInfoHeaderSize;
    if (bitCount == 1) {
        infoBytes += 2 * sizeof(RGBQUAD);
    } else if (bitCount == 4 || bitCount == 8) {
        const uint32_t entries = static_cast<uint32_t>(DibTableEntries(bitCount));
        if (colorsUsed > entries)
            return false;
        // A count of 0 means the full table. With 8 bits and a count of 10, 40 bytes of colours
        // are read, so bitmapInfo must hold at least infoBytes.
        infoBytes += sizeof(RGBQUAD) * (colorsUsed ? colorsUsed : entries);
    }

    if (!AllocateHeader(blockSize))
        return false;
    auto* table = reinterpret_cast<RGBQUAD*>(m_pHeader.get() + kColorTableOffset);
    // Filled before the copy, so that entries the caller's table does not reach have a defined
    // colour; 1-bit needs none, as both its entries are copied.
    if (bitCount == 4)
        FillPalette16(table);
    else if (bitCount == 8)
        FillPaletteStatic20(table);
    std::memcpy(m_pHeader.get(), fileHeader, kFileHeaderSize);
    std::memcpy(m_pInfo, bitmapInfo, infoBytes);

    // The copied header may describe another layout, so its size and pixel offset are rewritten to
    // fit this block.
    PutLE32(m_pHeader.get() + kBfSize, static_cast<uint32_t>(stride * height + blockSize));
    PutLE32(m_pHeader.get() + kBfOffBits, static_cast<uint32_t>(blockSize));

    return AllocatePixels(stride, height);
}

void CDib::Destroy()
{
    m_hBitmap.reset();
    m_pHeader.reset();
    // These pointed into the blocks just released; null is what the getters test to report an
    // empty picture.
    m_pBits = nullptr;
    m_pInfo = nullptr;
    m_nStride = 0;
    m_nRows = 0;
}

int CDib::GetBitCount() const { return m_pInfo ? GetLE16(m_pInfo + kBiBitCount) : -1; }
int CDib::GetWidth() const { return m_pInfo ? GetLE32s(m_pInfo + kBiWidth) : -1; }
int CDib::GetHeight() const { return m_pInfo ? GetLE32s(m_pInfo + kBiHeight) : -1; }
int CDib::GetStride() const { return m_nStride; }
int CDib::GetColorsUsed() const { return m_pInfo ? GetLE32s(m_pInfo + kBiClrUsed) : -1; }
uint8_t* CDib::GetFileHeader() const { return m_pHeader.get(); }
uint8_t* CDib::GetInfoHeader() const { return m_pInfo; }
uint8_t* CDib::GetBitmapInfo() const { return m_pInfo; }
RGBQUAD* CDib::GetPalette() const { return m_pInfo ? reinterpret_cast<RGBQUAD*>(m_pInfo + kInfoHeaderSize) : nullptr; }
uint8_t* CDib::GetBits() const { return m_pBits; }

uint8_t* CDib::GetRowPtr(int y) const
{
    if (!m_pBits || y < 0)
        return nullptr;
    // Rows are counted in the buffer actually held, not in the header's height, which a caller
    // may have rewritten for a while.
    if (y >= m_nRows)
        return nullptr;
    // With 3 rows and a stride of 8, row 0 starts at byte 16 and row 2 at byte 0.
    return m_pBits + static_cast<size_t>(m_nRows - y - 1) * static_cast<size_t>(m_nStride);
}

bool CDib::SetPaletteEntry(int index, int red, int green, int blue, int reserved)
{
    if (index < 0 || !m_pInfo)
        return false;
    const int bitCount = GetBitCount();
    if (bitCount != 4 && bitCount != 8)
        return false;
    const int tableSize = DibTableEntries(bitCount);
    const uint32_t used = GetLE32(m_pInfo + kBiClrUsed);
    // A used count below the table size narrows the range: 20 in an 8-bit picture allows 0 to 19.
    // A count of 0 or one too large opens the whole table.
    const int limit = (used != 0 && used < static_cast<uint32_t>(tableSize)) ? static_cast<int>(used) : tableSize;
    if (index >= limit)
        return false;
    RGBQUAD& q = GetPalette()[index];
    q.rgbBlue = static_cast<uint8_t>(blue);
    q.rgbGreen = static_cast<uint8_t>(green);
    q.rgbRed = static_cast<uint8_t>(red);
    q.rgbReserved = static_cast<uint8_t>(reserved);
    return true;
}

// The row of (x, y) for a pixel reader of the given depth, or null when the pixel is not there.
// The readers run once per pixel of a GIF, so they read the header fields directly.
template <int Bits> const uint8_t* CDib::PixelRow(uint32_t& x, uint32_t& y, const CDib* dib)
{
    // x and y are references, so the caller goes on to index the row with the wrapped value; 65539
    // becomes 3.
    x &= 0xFFFF;
    y &= 0xFFFF;
    if (!dib || !dib->m_pBits)
        return nullptr;
    const uint8_t* info = dib->m_pInfo;
    if (GetLE16(info + kBiBitCount) != Bits)
        return nullptr;
    // The header's width and height may exceed the buffer, so the row count and the stride are
    // tested as well.
    if (static_cast<int64_t>(x) >= GetLE32s(info + kBiWidth) || static_cast<int64_t>(y) >= GetLE32s(info + kBiHeight) ||
        static_cast<int64_t>(y) >= dib->m_nRows || static_cast<int64_t>(x) * Bits / 8 >= dib->m_nStride)
        return nullptr;
    return dib->m_pBits +
        static_cast<size_t>(dib->m_nRows - 1 - static_cast<int>(y)) * static_cast<size_t>(dib->m_nStride);
}

int16_t CDib::GetPixelIndex1(uint32_t x, uint32_t y, const CDib* dib)
{
    const uint8_t* row = PixelRow<1>(x, y, dib);
    // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1.
    return row ? static_cast<int16_t>((row[x >> 3] >> (7 - (x & 7))) & 1) : -1;
}

int16_t CDib::GetPixelIndex4(uint32_t x, uint32_t y, const CDib* dib)
{
    const uint8_t* row = PixelRow<4>(x, y, dib);
    // The left pixel of a pair is the high half, so x = 5 is the low half of byte 2.
    return row ? static_cast<int16_t>((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)) : -1;
}

int16_t CDib::GetPixelIndex8(uint32_t x, uint32_t y, const CDib* dib)
{
    const uint8_t* row = PixelRow<8>(x, y, dib);
    return row ? static_cast<int16_t>(row[x]) : -1;
}

void CDib::Swap(CDib& other) noexcept
{
    // m_pBits and m_pInfo point into the blocks held by m_hBitmap and m_pHeader, so they have to
    // travel with their owners.
    std::swap(m_nStride, other.m_nStride);
    std::swap(m_nRows, other.m_nRows);
    std::swap(m_pBits, other.m_pBits);
    std::swap(m_pHeader, other.m_pHeader);
    std::swap(m_pInfo, other.m_pInfo);
    std::swap(m_hBitmap, other.m_hBitmap);
}
