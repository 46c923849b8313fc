#pragma once
// Reading TIFF pages: uncompressed, CCITT Group 4 and PackBits strips of 1, 4, 8 and 24 bits.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "image/ifd.h"
#include "io/failure.h"
#include "tiff/tiff_format.h"

class CDib;
class CSafeFile;
class CTiffFile;

// One IFD entry with its values in host order.
struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> values;  // TiffTypeSize(type) x count bytes

    uint32_t Short(uint32_t i) const;
    uint32_t Long(uint32_t i) const;
};

// The entries of one IFD, keyed by tag; a tag that occurs twice keeps the later entry.
class CTiffTagMap {
public:
    bool ReadIfd(const char* path, int n);
    // IFD n of a file already open.
    bool ReadIfd(CTiffFile& tiff, int n);
    void FreeAll()
    {
        m_entries.clear();
        m_fields.clear();
    }
    const TiffEntry* Find(uint16_t tag) const;
    // The entries as the file stores them, in its byte order.
    const std::vector<CIfdField>& Fields() const { return m_fields; }

    // Each answers 0 for an absent tag, another type or an index out of range.
    uint32_t GetScalar(uint16_t tag) const;
    uint32_t GetImageWidth() const { return GetScalar(kTagImageWidth); }
    uint32_t GetImageLength() const { return GetScalar(kTagImageLength); }
    uint32_t GetRowsPerStrip() const { return GetScalar(kTagRowsPerStrip); }
    uint32_t GetBitsPerSample(uint32_t i) const { return GetValue(kTagBitsPerSample, i); }
    uint32_t GetStripOffset(uint32_t i) const { return GetValue(kTagStripOffsets, i); }
    uint32_t GetColorMapCount() const;
    uint8_t GetColorMapRed(uint32_t i) const { return ColorMapByte(i); }
    uint8_t GetColorMapGreen(uint32_t i) const { return ColorMapByte(GetColorMapCount() + i); }
    uint8_t GetColorMapBlue(uint32_t i) const { return ColorMapByte(2 * GetColorMapCount() + i); }

private:
    uint32_t GetValue(uint16_t tag, uint32_t i) const;
    uint8_t ColorMapByte(uint32_t index) const;
    std::map<uint16_t, std::unique_ptr<TiffEntry>> m_entries;
    std::vector<CIfdField> m_fields;
};

// Number of IFDs in the chain, 0 on any failure (a loop included).
int CountTiffPages(const char* path);
// File offset of IFD n (1-based), -1 on failure.
int64_t FindTiffIfd(const char* path, int n);
// Position of the last IFD's next-IFD field, -1 on failure.
int64_t FindLastIfdLink(const char* path);
// The page of an open file whose entries map holds, into the image. NotThisFormat for a
// compression or layout this reader leaves to others (the picture service), untouching the image;
// on any other failure the image is left empty. The reason is noted.
ReadVerdict ReadTiffPage(CDib& image, CTiffFile& tiff, const CTiffTagMap& map);

// Reads page (1-based) into the image. On failure the image is untouched (the IFD could not be
// read or its compression is not handled) or empty.
bool ReadTiff(CDib* image, const char* path, int page);
bool ReadTiffUncompressed(CDib* image, const char* path, int page);
bool ReadTiffG4(CDib* image, const char* path, int page);
bool ReadTiffPackBits(CDib* image, const char* path, int page);
