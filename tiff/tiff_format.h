#pragma once
// TIFF file structures, field types and the tags the reader and writer use.

#include <cstdint>

constexpr uint16_t kTiffLittleEndian = 0x4949;  // "II"
constexpr uint16_t kTiffBigEndian = 0x4D4D;  // "MM"

struct TiffHeader {
    uint16_t byteOrder;  // as read, little-endian: 0x4949 or 0x4D4D
    uint16_t version;  // 42
    uint32_t firstIfd;
};

enum TiffType : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffUndefined = 7,
    kTiffSlong = 9,
    kTiffSrational = 10,
};

enum TiffTag : uint16_t {
    kTagNewSubfileType = 254,
    kTagSubfileType = 255,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagOrientation = 274,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagPlanarConfig = 284,
    kTagResolutionUnit = 296,
    kTagColorMap = 320,
    kTagExtraSamples = 338,
    kTagXmp = 700,
    kTagExifIfd = 34665,
    kTagIccProfile = 34675,
    kTagGpsIfd = 34853,
};

// The writer's mode word: bits 0-7 the compression, bits 8-15 the page byte.
constexpr uint32_t TIFF_COMP_NONE = 0;
constexpr uint32_t TIFF_COMP_G4 = 1;
constexpr uint32_t TIFF_COMP_PACKBITS = 2;
constexpr uint32_t TIFF_APPEND_PAGE = 0x0100;

// Compression tag values.
constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionG4 = 4;
constexpr uint32_t kCompressionPackBits = 32773;

// Bytes per value of a field type; 0 for types whose values are not kept.
inline uint32_t TiffTypeSize(uint16_t type)
{
    switch (type) {
    case kTiffByte:
    case kTiffAscii:
    case kTiffUndefined: return 1;
    case kTiffShort: return 2;
    case kTiffLong:
    case kTiffSlong: return 4;
    case kTiffRational:
    case kTiffSrational: return 8;
    default: return 0;
    }
}

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }
