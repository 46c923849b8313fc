#pragma once
// CDib: the one in-memory image. A header block that is byte for byte the start of a BMP file
// (file header, 40-byte info header, full colour table) and a pixel buffer whose rows run
// bottom-up, padded to four bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/raster.h"

// One colour-table entry as stored in the header block: blue, green, red, reserved.
struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Sizes and field offsets of the header block. The file header (BITMAPFILEHEADER) is its first
// 14 bytes, the info header (BITMAPINFOHEADER) the next 40, the colour table follows.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kColorTableOffset = kFileHeaderSize + kInfoHeaderSize;  // 54

// BITMAPFILEHEADER fields.
constexpr size_t kBfType = 0;
constexpr size_t kBfSize = 2;
constexpr size_t kBfReserved1 = 6;
constexpr size_t kBfReserved2 = 8;
constexpr size_t kBfOffBits = 10;
// BITMAPINFOHEADER fields, relative to the info header.
constexpr size_t kBiSize = 0;
constexpr size_t kBiWidth = 4;
constexpr size_t kBiHeight = 8;
constexpr size_t kBiPlanes = 12;
constexpr size_t kBiBitCount = 14;
constexpr size_t kBiCompression = 16;
constexpr size_t kBiSizeImage = 20;
constexpr size_t kBiXPelsPerMeter = 24;
constexpr size_t kBiYPelsPerMeter = 28;
constexpr size_t kBiClrUsed = 32;
constexpr size_t kBiClrImportant = 36;

// Bytes per row for a width and depth; 64-bit so that no header can overflow it.
inline int64_t DibStride(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }
// Number of colour-table entries a depth carries (2, 16, 256 or 0).
int DibTableEntries(int bitCount);
// Size of the header block, which is also the pixel-data offset, for a depth; 0 for others.
size_t DibHeaderBlockSize(int bitCount);

class CSafeFile;

class CDib {
public:
    CDib() = default;
    virtual ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Virtual, so that a picture with more to it (a skin picture with its region) stays a CDib
    // to everything that draws or writes it.
    virtual bool CreateFromHeader(const uint8_t* fileHeader, const uint8_t* bitmapInfo);
    virtual bool Create(int width, int height, int bitCount, int paletteCount, const RGBQUAD* palette);
    virtual void Destroy();
    virtual int GetBitCount() const;
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetStride() const;
    virtual int GetColorsUsed() const;
    virtual uint8_t* GetFileHeader() const;
    virtual uint8_t* GetInfoHeader() const;
    virtual uint8_t* GetBitmapInfo() const;
    virtual RGBQUAD* GetPalette() const;
    virtual uint8_t* GetBits() const;
    virtual uint8_t* GetRowPtr(int y) const;
    virtual bool SetPaletteEntry(int index, int red, int green, int blue, int reserved);

    const CDibSection* GetBitmapHandle() const { return m_hBitmap.get(); }
    // Exchanges the pictures of two images (a decoder's picture handed to the image asked for).
    void Swap(CDib& other) noexcept;

    // Pixel transfers from another image into this one; false when this image is empty.
    bool CopyFrom(int x, int y, int w, int h, const CDib& src, int sx, int sy);
    bool CopyFromBanded(int x, int y, int w, int h, const CDib& src, int sx, int sy);
    bool StretchFrom(int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh);
    bool StretchFromBanded(int x, int y, int w, int h, const CDib& src, int sx, int sy, int sw, int sh);
    bool FitFrom(int x, int y, int w, int h, const CDib& src);
    bool FitFromBanded(int x, int y, int w, int h, const CDib& src);

    // Files, bound in engine/dib_files.cpp to the readers and writers of each format. LoadFile
    // picks the system's own reader by the file's extension.
    int LoadFile(const char* path);
    int ReadBmp(const char* path);
    int WriteBmp(const char* path) const;
    int WriteGif(const char* path) const;
    int ReadJpeg(const char* path);
    // Decoded at 1/shrink of its size (shrink 1, 2, 4 or 8), by libjpeg's scaled transform: the
    // image is ceil(width / shrink) x ceil(height / shrink).
    int ReadJpeg(const char* path, int shrink);
    // progressive 1 asks for a progressive file; quality goes to libjpeg as it stands.
    int WriteJpeg(const char* path, int quality, int progressive) const;
    int ReadPng(const char* path);
    int WritePng(const char* path) const;
    // options: the low 16 bits are the TIFF mode word (compression, page byte).
    int WriteTiff(const char* path, uint32_t options) const;
    // The writers into a new file already open for writing (one that has no name yet). They
    // leave the file open. (JPEG, PNG and TIFF files of a conversion are written by their
    // codecs' stream writers, which also take what the output keeps.)
    int WriteBmp(CSafeFile& file) const;
    int WriteGif(CSafeFile& file) const;

    // Pixel readers handed to the GIF writer: the colour-table index at (x, y), y from the top;
    // -1 for a null image, another depth, or a position outside the image.
    static int16_t GetPixelIndex1(uint32_t x, uint32_t y, const CDib* dib);
    static int16_t GetPixelIndex4(uint32_t x, uint32_t y, const CDib* dib);
    static int16_t GetPixelIndex8(uint32_t x, uint32_t y, const CDib* dib);

private:
    template <int Bits> static const uint8_t* PixelRow(uint32_t& x, uint32_t& y, const CDib* dib);

public:
private:
    bool AllocateHeader(size_t size);
    bool AllocatePixels(int64_t stride, int64_t height);

    int m_nStride = 0;
    int m_nRows = 0;  // rows in the pixel buffer, whatever the header says later
    uint8_t* m_pBits = nullptr;
    std::unique_ptr<uint8_t[]> m_pHeader;
    uint8_t* m_pInfo = nullptr;
    std::unique_ptr<CDibSection> m_hBitmap;
};
