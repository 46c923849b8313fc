#pragma once
// PackBits packing of rows into a growable byte buffer.

#include <cstddef>
#include <cstdint>

// A byte accumulator that grows by a fixed step. Owns its block; Release frees it.
class CGrowBuffer {
public:
    CGrowBuffer() = default;
    ~CGrowBuffer() { Release(); }
    CGrowBuffer(const CGrowBuffer&) = delete;
    CGrowBuffer& operator=(const CGrowBuffer&) = delete;

    bool Create(uint32_t size, uint32_t step);
    bool Append(const void* source, uint32_t length);
    void Clear() { m_nUsed = 0; }
    uint32_t GetSize() const { return m_nUsed; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    uint8_t* GetAt(uint32_t offset) const { return m_pData ? m_pData + offset : nullptr; }
    void Release();

private:
    uint8_t* m_pData = nullptr;
    int32_t m_bOwned = 0;
    uint32_t m_nUsed = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nStep = 0;
};

// Appends the PackBits packets of length bytes to the buffer.
bool PackBitsRow(const uint8_t* row, uint32_t length, CGrowBuffer& buffer);
