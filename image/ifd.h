#pragma once
// The entries of a TIFF image file directory (in a TIFF file, and in the EXIF block a camera
// stores in a JPEG file): 12 bytes each, tag, type, count and a 4-byte value field, in the byte
// order the structure's header gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/bytes.h"

struct CIfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    const uint8_t* value;  // the 4-byte value field: the value itself, or its offset
};

inline uint16_t IfdOrder16(const uint8_t* p, bool bigEndian) { return bigEndian ? GetBE16(p) : GetLE16(p); }
inline uint32_t IfdOrder32(const uint8_t* p, bool bigEndian) { return bigEndian ? GetBE32(p) : GetLE32(p); }

// Calls visit(entry) for each of the count entries that start at entries, as long as it answers
// true; the bytes must hold them all.
template <class Visit> void ForEachIfdEntry(const uint8_t* entries, size_t count, bool bigEndian, Visit&& visit)
{
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* e = entries + 12 * k;
        if (!visit(
                CIfdEntry{IfdOrder16(e, bigEndian), IfdOrder16(e + 2, bigEndian), IfdOrder32(e + 4, bigEndian), e + 8}))
            return;
    }
}

// An entry to be written, with its value bytes in little-endian order.
struct CIfdField {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string value;
};

// A camera's EXIF block as fields: the first directory's (the camera, the date, the author; a TIFF
// page carries these in its own directory), and those of the EXIF, GPS and interoperability
// directories it points to, without the pointers. Each list is in ascending tag order.
struct CExifFields {
    std::vector<CIfdField> page, exif, gps, interop;
    bool Empty() const { return page.empty() && exif.empty() && gps.empty() && interop.empty(); }
};
