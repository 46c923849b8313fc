#pragma once
// One open TIFF file: the header and the whole IFD chain are read once when it opens, so the
// reader and the writer's append seek straight to what they need instead of opening the file
// again for every step.

#include <cstdint>
#include <vector>

#include "io/file.h"
#include "tiff/tiff_format.h"

class CTiffFile {
public:
    // Opens the file and walks its IFD chain; false when the header, any IFD or its link cannot
    // be read, or when the chain returns to an IFD already visited. Reading shares the file;
    // read-write (to add a page) holds it alone.
    bool OpenRead(const char* path) { return m_file.OpenRead(path) && Walk(); }
    bool OpenReadWrite(const char* path) { return m_file.OpenReadWrite(path) && Walk(); }
    // A file already open for reading (a copy of fd, read from its start).
    bool OpenRead(int fd) { return m_file.AdoptForReading(DuplicateForReading(fd)) && Walk(); }

    CSafeFile& File() { return m_file; }
    const TiffHeader& Header() const { return m_header; }
    uint16_t ByteOrder() const { return m_header.byteOrder; }
    int64_t Size() const { return m_nSize; }
    int PageCount() const { return static_cast<int>(m_ifds.size()); }
    // File offset of IFD n (1-based), -1 when there is none.
    int64_t IfdOffset(int n) const;
    // Entry count of IFD n (1-based), 0 when there is none.
    uint32_t IfdEntries(int n) const;
    // Position of the last IFD's next-IFD field.
    int64_t LastIfdLink() const;

    uint16_t Order16(const uint8_t* p) const;
    uint32_t Order32(const uint8_t* p) const;

private:
    // Reads the header and walks the IFD chain of the file just opened.
    bool Walk();

    struct Ifd {
        int64_t offset;
        uint32_t entries;
    };
    CSafeFile m_file;
    TiffHeader m_header{};
    int64_t m_nSize = 0;
    std::vector<Ifd> m_ifds;
};
