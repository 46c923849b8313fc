/*
 * Reads a TIFF header and follows its IFD chain, keeping offsets and entry counts for lookups by
 * page number. Walk stores the byte order first, since Order16 and Order32 swap according to it. A
 * first offset of 0 gives an empty list and still succeeds.
 */
#include "tiff/tiff_file.h"

#include <set>

#include "image/bytes.h"

uint16_t CTiffFile::Order16(const uint8_t* p) const
{
    const uint16_t v = GetLE16(p);
    return m_header.byteOrder == kTiffBigEndian ? Swap16(v) : v;
}

uint32_t CTiffFile::Order32(const uint8_t* p) const
{
    const uint32_t v = GetLE32(p);
    return m_header.byteOrder == kTiffBigEndian ? Swap32(v) : v;
}

bool CTiffFile::Walk()
{
    m_ifds.clear();
    uint8_t b[8];
    if (!m_file.SeekTo(0, 0) || !m_file.ReadExact(b, 8))
        return false;
    const uint16_t order = GetLE16(b);
    if (order != kTiffLittleEndian && order != kTiffBigEndian)
        return false;
    m_header.byteOrder = order;
    m_header.version = Order16(b + 2);
    m_header.firstIfd = Order32(b + 4);
    if (m_header.version != 42 || !m_file.SeekTo(0, 2, &m_nSize))
        return false;

    std::set<uint32_t> seen;
    for (uint32_t offset = m_header.firstIfd; offset != 0;) {
        uint8_t count[2], next[4];
        // A repeated offset fails the insert, which ends a looping chain. After the count the
        // position is offset + 2, so skipping 12 bytes per entry reaches the link: at 46 for an
        // IFD at 8 with 3 entries.
        if (!seen.insert(offset).second || !m_file.SeekTo(offset, 0) || !m_file.ReadExact(count, 2) ||
            !m_file.SeekTo(12 * int64_t{Order16(count)}, 1) || !m_file.ReadExact(next, 4)) {
            m_ifds.clear();
            return false;
        }
        m_ifds.push_back({offset, Order16(count)});
        offset = Order32(next);
    }
    return true;
}

int64_t CTiffFile::IfdOffset(int n) const
{
    return n >= 1 && static_cast<size_t>(n) <= m_ifds.size() ? m_ifds[static_cast<size_t>(n) - 1].offset : -1;
}

uint32_t CTiffFile::IfdEntries(int n) const
{
    return n >= 1 && static_cast<size_t>(n) <= m_ifds.size() ? m_ifds[static_cast<size_t>(n) - 1].entries : 0;
}

int64_t CTiffFile::LastIfdLink() const
{
    // With no IFD there is no last element to read.
    if (m_ifds.empty())
        return -1;
    return m_ifds.back().offset + 2 + 12 * int64_t{m_ifds.back().entries};
}
