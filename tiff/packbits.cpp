/*
 * Packs rows with PackBits into a byte block that grows by whole steps. PackBitsRow scans a row
 * left to right, cuts it into repeat and literal packets and hands them to Append. Create must
 * succeed before the first Append, and a failed Append ends the row with what was already added
 * still in the buffer.
 */
#include "tiff/packbits.h"

#include <cstdlib>
#include <cstring>

bool CGrowBuffer::Create(uint32_t size, uint32_t step)
{
    Release();
    // A zero size still gets a one-byte block, because Append takes a null pointer as a buffer
    // that was not created.
    m_pData = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!m_pData)
        return false;
    m_bOwned = 1;
    m_nCapacity = size;
    m_nStep = step;
    return true;
}

bool CGrowBuffer::Append(const void* source, uint32_t length)
{
    if (!m_pData)
        return false;
    const uint64_t needed = uint64_t{m_nUsed} + length;
    if (needed > 0xFFFFFFFFu)
        return false;
    if (m_nCapacity < needed) {
        if (m_nStep == 0)
            return false;
        // Grow by as many steps as this append needs, in one new block.
        const uint64_t steps = (needed - m_nCapacity + m_nStep - 1) / m_nStep;
        // With capacity 100, step 64 and 230 bytes needed, steps is (130 + 63) / 64 = 3 and the
        // capacity becomes 292.
        const uint64_t capacity = m_nCapacity + steps * m_nStep;
        if (capacity > 0xFFFFFFFFu)
            return false;
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
        if (!block)
            return false;
        std::memcpy(block, m_pData, m_nUsed);
        std::free(m_pData);
        m_pData = block;
        m_nCapacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(m_pData + m_nUsed, source, length);
    m_nUsed += length;
    return true;
}

void CGrowBuffer::Release()
{
    if (m_bOwned && m_pData)
        std::free(m_pData);
    m_pData = nullptr;
    m_bOwned = 0;
    m_nUsed = m_nCapacity = m_nStep = 0;
}

bool PackBitsRow(const uint8_t* row, uint32_t length, CGrowBuffer& buffer)
{
    uint32_t pos = 0;
    while (pos < length) {
        if (pos + 1 == length) {
            const uint8_t packet[2] = {0, row[pos]};
            if (!buffer.Append(packet, 2))
                return false;
            pos += 1;
        } else if (row[pos + 1] == row[pos]) {
            uint32_t k = 2;
            while (pos + k < length && row[pos + k] == row[pos + k - 1] && k < 128)
                ++k;
            // k = 3 gives control byte 254 (-2), and the limit k = 128 gives 129 (-127).
            const uint8_t packet[2] = {static_cast<uint8_t>(1 - static_cast<int>(k)), row[pos]};
            if (!buffer.Append(packet, 2))
                return false;
            pos += k;
        } else {
            // A literal run stops before any pair of equal bytes, which starts the next packet.
            uint32_t k = 2;
            while (pos + k < length) {
                if (row[pos + k] == row[pos + k - 1]) {
                    // The last byte counted belongs to the pair: in 1 2 3 3, k drops from 3 to 2,
                    // so 1 2 goes out under control 1 and 3 3 becomes a repeat.
                    --k;
                    break;
                }
                if (k >= 128)
                    break;
                ++k;
            }
            const uint8_t control = static_cast<uint8_t>(k - 1);
            if (!buffer.Append(&control, 1) || !buffer.Append(row + pos, k))
                return false;
            pos += k;
        }
    }
    return true;
}
