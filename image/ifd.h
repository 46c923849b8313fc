#pragma once
// The entries of a TIFF image file directory (in a TIFF file, and in the EXIF block a camera
// stores in a JPEG file): 12 bytes each, tag, type, count and a 4-byte value field, in the byte
// order the structure's header gives.

#include <cstddef>
#include <cstdint>
#include <functional>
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

// An entry with its value's bytes, in the byte order of the structure it was read from or is
// written to.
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

// count bytes at an offset of whatever holds a TIFF structure (a file, an EXIF block in memory),
// or fewer where it ends.
using BytesAt = std::function<std::vector<uint8_t>(uint64_t offset, size_t count)>;
// bytes must outlive the answer.
BytesAt BytesOfBlock(const std::string& bytes);

// A TIFF structure's byte order and the offset of its first directory; false when it has no TIFF
// header.
bool ReadTiffHeader(const BytesAt& bytesAt, bool* bigEndian, uint32_t* firstDirectory);
// The entries of the directory at offset (at most 4096) with their values, in the structure's
// byte order; an entry whose value the structure does not hold, or is longer than limit bytes, is
// left out, and so are those past 64 MiB of values in all.
std::vector<CIfdField> ReadTiffDirectory(const BytesAt& bytesAt, uint32_t offset, bool bigEndian, size_t limit);
// The directory a pointer field (a LONG or IFD offset, such as EXIF's) of fields points to; empty
// when there is no such field.
std::vector<CIfdField> ReadPointedDirectory(const BytesAt& bytesAt, const std::vector<CIfdField>& fields,
                                            uint16_t pointer, bool bigEndian, size_t limit);
// The field of a tag among fields; null when there is none.
const CIfdField* FindField(const std::vector<CIfdField>& fields, uint16_t tag);
// Bytes a value of a field type takes (BYTE to DOUBLE, and IFD, an offset); 0 for other types.
uint32_t IfdTypeSize(uint16_t type);
