#pragma once
// CCITT Group 4 (T.6) coding of bilevel rows: bit 1 is black, the most significant bit of a byte
// is the leftmost pixel, and every row is coded against the row above it (or an all-white row at
// the start of a strip). Codes are recognised through lookup tables built from the T.4 code
// tables below; the results are those of matching the codes bit by bit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class CSafeFile;

// {code value, length in bits}; the value is the code's bits read as a binary number.
struct G4Code {
    int32_t value;
    int32_t length;
};
extern const G4Code WhiteTermCodes[64];
extern const G4Code BlackTermCodes[64];
extern const G4Code WhiteMakeupCodes[40];  // 64 x (m + 1) pixels, 64 to 2560
extern const G4Code BlackMakeupCodes[40];

// Results below this mark a failed coding step.
constexpr int kG4Failed = -1000;
constexpr int kG4BadPass = -1001;  // pass code not written; also an invalid mode code
constexpr int kG4BadCode = -1002;  // vertical or horizontal code not written

// A cursor over the bytes of one row, which it borrows. A null row reads as all white, and so
// do the imaginary pixel -1 and everything past the row.
class CBitLine {
public:
    bool Attach(uint8_t* data, int32_t length);
    bool Seek(int32_t position);
    int GetBit() const;
    void Next();
    // Sets pixels first..last (inclusive) to 1, clamped to the row's bytes.
    void FillRange(int32_t first, int32_t last);
    // First position at or after start (start >= 0) whose pixel is `bit`, or width when none
    // lies before width.
    int32_t Find(int32_t start, int bit, int32_t width) const
    {
        if (start >= width)
            return width;
        if (!m_pData)
            return bit ? width : start;
        // Look for a 1 with white turned to 1 when looking for white; whole 64-bit words of the
        // other colour are passed over at once.
        const uint8_t flip = bit ? 0x00 : 0xFF;
        const int32_t bytes = m_nLength < ((width + 7) >> 3) ? m_nLength : ((width + 7) >> 3);
        int32_t i = start >> 3;
        if (i >= bytes)  // past the row: white
            return bit ? width : start;
        const uint32_t first = static_cast<uint8_t>(m_pData[i] ^ flip) & (0xFFu >> (start & 7));
        if (first)
            return Clamp(i * 8 + __builtin_clz(first) - 24, width);
        const uint64_t flipWord = bit ? 0 : ~uint64_t{0};
        for (++i; i + 8 <= bytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, m_pData + i, 8);
            w = __builtin_bswap64(w) ^ flipWord;
            if (w)
                return Clamp(i * 8 + __builtin_clzll(w), width);
        }
        for (; i < bytes; ++i) {
            const uint32_t v = static_cast<uint8_t>(m_pData[i] ^ flip);
            if (v)
                return Clamp(i * 8 + __builtin_clz(v) - 24, width);
        }
        return width;
    }

private:
    static int32_t Clamp(int32_t position, int32_t width) { return position < width ? position : width; }

    uint8_t* m_pData = nullptr;
    int32_t m_nLength = 0;
    uint8_t* m_pByte = nullptr;
    uint8_t m_mask = 0;
    int32_t m_nIndex = 0;
};

inline void CBitLine::FillRange(int32_t first, int32_t last)
{
    if (first > last)
        std::swap(first, last);
    if (!m_pData || last < 0 || first / 8 >= m_nLength)
        return;
    first = std::max(first, 0);
    last = std::min(last, m_nLength * 8 - 1);
    const int32_t firstByte = first >> 3, lastByte = last >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (first & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
    if (firstByte == lastByte) {
        m_pData[firstByte] |= head & tail;
        return;
    }
    m_pData[firstByte] |= head;
    if (lastByte - firstByte > 1)
        std::memset(m_pData + firstByte + 1, 0xFF, static_cast<size_t>(lastByte - firstByte - 1));
    m_pData[lastByte] |= tail;
}

// The changing elements of a row: every position where a pixel's colour differs from the one
// before it (the pixel before the row being white), ending with the width. Reference rows are
// looked up through it instead of being scanned pixel by pixel at every coding step.
class CChangeList {
public:
    // From a row's pixels.
    void Build(const CBitLine& row, int32_t width);
    // Starts a row being made; changes are then recorded left to right.
    void Start(int32_t width);
    // A colour change at p. Two at the same place cancel; one left of the last marks the list
    // unusable (damaged data), and the row is then scanned instead.
    void Record(int32_t p)
    {
        if (p >= m_width)
            return;
        if (p < 0 || (!m_pos.empty() && p < m_pos.back()))
            m_bValid = false;
        else if (!m_pos.empty() && p == m_pos.back())
            m_pos.pop_back();
        else
            m_pos.push_back(p);
    }
    // The row's pixels can no longer be told from the recorded changes.
    void Invalidate() { m_bValid = false; }
    void Finish() { m_pos.push_back(m_width); }
    bool Valid() const { return m_bValid; }

    // b1 and b2 for a0 (-1 at a row's start) of colour c: b1 is the first change right of a0 to
    // the colour opposite c, b2 the change after it; the width where there is none. Change j
    // turns the row to colour (j + 1) mod 2, so b1 is the first change after a0 whose index has
    // c's parity.
    void B1B2(int32_t a0, int c, int32_t& b1, int32_t& b2)
    {
        size_t j = a0 < 0 ? 0 : After(a0);
        if (static_cast<int>(j & 1) != c)
            ++j;
        const size_t last = m_pos.size() - 1;  // the width, which ends every list
        b1 = j <= last ? m_pos[j] : m_width;
        b2 = j < last ? m_pos[j + 1] : m_width;
    }

private:
    // Index of the first change after s. The coder's positions move right, with a short step
    // back after each b2 (the next a0 lies before it), so the search walks on from the last
    // answer in either direction.
    size_t After(int32_t s)
    {
        if (m_hint >= m_pos.size())
            m_hint = m_pos.size() - 1;
        while (m_hint > 0 && m_pos[m_hint - 1] > s)
            --m_hint;
        while (m_pos[m_hint] <= s)
            ++m_hint;
        return m_hint;
    }

    std::vector<int32_t> m_pos;
    int32_t m_width = 0;
    size_t m_hint = 0;
    bool m_bValid = true;
};

// The change lists a coder keeps from row to row: the reference row's, and the one of the row
// being coded, which is the next row's reference when that row is passed back unchanged.
struct CRowChanges {
    CChangeList reference, current;
    const uint8_t* lastRow = nullptr;  // the row `current` describes
    int32_t lastWidth = 0;

    // The reference's list: the last row's when it is that row, else built from its pixels.
    CChangeList& Reference(const CBitLine& refLine, const uint8_t* reference, int32_t width);
    // Keeps the finished current list as the description of row.
    void Keep(const uint8_t* row, int32_t width);
    void Forget() { lastRow = nullptr; }
};

// Bits from a file, pulled in chunks.
class CBitReader {
public:
    CBitReader() = default;
    CBitReader(const CBitReader&) = delete;
    CBitReader& operator=(const CBitReader&) = delete;

    bool Alloc(size_t size);
    // Loads the first chunk from the file's current position; fails when no byte arrives.
    bool Attach(CSafeFile* file);
    // 0 or 1, or -1 at the end of the data.
    int ReadBit();

    // The next n (1 to 24) bits as the low bits of the result, zero-filled past the end of the
    // data; available() tells how many of them are real.
    uint32_t Peek(int n)
    {
        if (m_nBits < n)
            Refill();
        return static_cast<uint32_t>(m_bits >> (64 - n));
    }
    int Available() const { return m_nBits; }
    void Consume(int n)
    {
        m_bits <<= n;
        m_nBits -= n;
    }
    CRowChanges& Changes() { return m_changes; }

    // The unread bits held in a local copy while a row is decoded: a local the compiler keeps in
    // registers, where the reader's own members would be read again after every write of pixel
    // bytes (which may alias anything). Put back when the cursor goes.
    class CCursor {
    public:
        explicit CCursor(CBitReader& reader) : m_reader(reader), m_bits(reader.m_bits), m_nBits(reader.m_nBits) {}
        ~CCursor()
        {
            m_reader.m_bits = m_bits;
            m_reader.m_nBits = m_nBits;
        }
        CCursor(const CCursor&) = delete;
        CCursor& operator=(const CCursor&) = delete;
        uint32_t Peek(int n)
        {
            if (m_nBits < n) {
                m_reader.m_bits = m_bits;
                m_reader.m_nBits = m_nBits;
                m_reader.Refill();
                m_bits = m_reader.m_bits;
                m_nBits = m_reader.m_nBits;
            }
            return static_cast<uint32_t>(m_bits >> (64 - n));
        }
        int Available() const { return m_nBits; }
        void Consume(int n)
        {
            m_bits <<= n;
            m_nBits -= n;
        }

    private:
        CBitReader& m_reader;
        uint64_t m_bits;
        int m_nBits;
    };

private:
    void Refill();
    bool LoadChunk();

    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nCapacity = 0;
    size_t m_nValid = 0;  // bytes from the last read
    size_t m_nIndex = 0;  // next byte to move into the bit register
    bool m_bEnd = false;  // the file gave no more bytes
    uint64_t m_bits = 0;  // unread bits, most significant first
    int m_nBits = 0;
    CSafeFile* m_pFile = nullptr;
    CRowChanges m_changes;
};

// Bits into a file, pushed in blocks.
class CBitWriter {
public:
    CBitWriter() = default;
    CBitWriter(const CBitWriter&) = delete;
    CBitWriter& operator=(const CBitWriter&) = delete;

    bool Alloc(size_t size);
    void SetFile(CSafeFile* file) { m_pFile = file; }
    void Reset();
    bool PutBit(int bit) { return PutBits(static_cast<uint32_t>(bit & 1), 1); }
    // The low count (1 to 32) bits of value, most significant first.
    bool PutBits(uint32_t value, int count);
    // Writes what has been put, the last byte padded with 0 bits.
    bool Flush();
    // Bytes written to the file since the last Reset.
    uint32_t GetTotal() const { return m_nTotal; }
    CRowChanges& Changes() { return m_changes; }

private:
    bool PutByte(uint8_t byte);

    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nCapacity = 0;
    size_t m_nIndex = 0;  // bytes complete in the buffer
    uint64_t m_bits = 0;  // bits not yet in the buffer, in the low m_nBits bits
    int m_nBits = 0;
    uint32_t m_nTotal = 0;
    CSafeFile* m_pFile = nullptr;
    CRowChanges m_changes;
};

// Decodes one row into current (all zero on entry; only black pixels are set). A null reference
// is the all-white row.
bool DecodeG4Row(CBitReader& reader, int width, const uint8_t* reference, uint8_t* current);
// Codes one row; neither row is changed.
bool EncodeG4Row(CBitWriter& writer, int width, const uint8_t* reference, const uint8_t* current);
