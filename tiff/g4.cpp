/*
 * Codes and decodes bilevel picture rows with T.4's run codes, each row described by how its
 * colour changes differ from those of the row above. DecodeG4Row looks codes up in tables built
 * once and paints the black runs; EncodeG4Row takes steps along a finished row and emits the
 * matching codes. Both record the changes of the row they work on in a CRowChanges held by the bit
 * reader or writer, so that the next row can use them as its reference without scanning pixels
 * again. The bit reader and writer move whole bytes through a buffer, which must be allocated
 * first.
 */
#include "tiff/g4.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/file.h"

// The code tables of T.4: terminating codes for runs 0-63, make-up codes for 64-1728 and the
// extended make-up codes for 1792-2560, which both colours share.
const G4Code WhiteTermCodes[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},     {0b1100, 4},
    {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},    {0b00111, 5},    {0b01000, 5},
    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},   {0b110101, 6},   {0b101010, 6},   {0b101011, 6},
    {0b0100111, 7},  {0b0001100, 7},  {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},
    {0b0101000, 7},  {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8}, {0b00010100, 8},
    {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8}, {0b00101001, 8}, {0b00101010, 8},
    {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8}, {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8},
    {0b00001011, 8}, {0b01010010, 8}, {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8},
    {0b00100101, 8}, {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
};

// Indexed by the run length, like the white table. Here the shortest codes, two bits, go to runs
// of 2 and 3, while the shortest white codes have four bits.
const G4Code BlackTermCodes[64] = {
    {0b0000110111, 10},
    {0b010, 3},
    {0b11, 2},
    {0b10, 2},
    {0b011, 3},
    {0b0011, 4},
    {0b0010, 4},
    {0b00011, 5},
    {0b000101, 6},
    {0b000100, 6},
    {0b0000100, 7},
    {0b0000101, 7},
    {0b0000111, 7},
    {0b00000100, 8},
    {0b00000111, 8},
    {0b000011000, 9},
    {0b0000010111, 10},
    {0b0000011000, 10},
    {0b0000001000, 10},
    {0b00001100111, 11},
    {0b00001101000, 11},
    {0b00001101100, 11},
    {0b00000110111, 11},
    {0b00000101000, 11},
    {0b00000010111, 11},
    {0b00000011000, 11},
    {0b000011001010, 12},
    {0b000011001011, 12},
    {0b000011001100, 12},
    {0b000011001101, 12},
    {0b000001101000, 12},
    {0b000001101001, 12},
    {0b000001101010, 12},
    {0b000001101011, 12},
    {0b000011010010, 12},
    {0b000011010011, 12},
    {0b000011010100, 12},
    {0b000011010101, 12},
    {0b000011010110, 12},
    {0b000011010111, 12},
    {0b000001101100, 12},
    {0b000001101101, 12},
    {0b000011011010, 12},
    {0b000011011011, 12},
    {0b000001010100, 12},
    {0b000001010101, 12},
    {0b000001010110, 12},
    {0b000001010111, 12},
    {0b000001100100, 12},
    {0b000001100101, 12},
    {0b000001010010, 12},
    {0b000001010011, 12},
    {0b000000100100, 12},
    {0b000000110111, 12},
    {0b000000111000, 12},
    {0b000000100111, 12},
    {0b000000101000, 12},
    {0b000001011000, 12},
    {0b000001011001, 12},
    {0b000000101011, 12},
    {0b000000101100, 12},
    {0b000001011010, 12},
    {0b000001100110, 12},
    {0b000001100111, 12},
};

// Thirteen entries that close both make-up tables at indexes 27 to 39, which are runs of 64 * 28 =
// 1792 to 64 * 40 = 2560.
#define EXTENDED_MAKEUP                                                                                                \
    {0b00000001000, 11}, {0b00000001100, 11}, {0b00000001101, 11}, {0b000000010010, 12}, {0b000000010011, 12},         \
        {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12}, {0b000000010111, 12}, {0b000000011100, 12},  \
        {0b000000011101, 12}, {0b000000011110, 12},                                                                    \
    {                                                                                                                  \
        0b000000011111, 12                                                                                             \
    }

// Index m stands for a run of 64 * (m + 1) pixels: index 0 is 64, index 26 is 1728. PutRun and
// G4Tables both count on this order.
const G4Code WhiteMakeupCodes[40] = {
    {0b11011, 5},     {0b10010, 5},     {0b010111, 6},    {0b0110111, 7},   {0b00110110, 8},  {0b00110111, 8},
    {0b01100100, 8},  {0b01100101, 8},  {0b01101000, 8},  {0b01100111, 8},  {0b011001100, 9}, {0b011001101, 9},
    {0b011010010, 9}, {0b011010011, 9}, {0b011010100, 9}, {0b011010101, 9}, {0b011010110, 9}, {0b011010111, 9},
    {0b011011000, 9}, {0b011011001, 9}, {0b011011010, 9}, {0b011011011, 9}, {0b010011000, 9}, {0b010011001, 9},
    {0b010011010, 9}, {0b011000, 6},    {0b010011011, 9}, EXTENDED_MAKEUP,
};

// Same indexing as the white table, so one formula serves both colours.
const G4Code BlackMakeupCodes[40] = {
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},  {0b000000110011, 12},
    {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13}, {0b0000001101101, 13}, {0b0000001001010, 13},
    {0b0000001001011, 13}, {0b0000001001100, 13}, {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13},
    {0b0000001110100, 13}, {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13}, {0b0000001011011, 13},
    {0b0000001100100, 13}, {0b0000001100101, 13}, EXTENDED_MAKEUP,
};
#undef EXTENDED_MAKEUP

namespace {

// ---- Lookup tables for recognising codes ---------------------------------------------------

constexpr int kModeBits = 7;  // the longest mode code
constexpr int kRunBits = 13;  // a run code not matched within 13 bits is invalid

// Both values lie clear of the vertical differences -3 to 3, so that one int8_t can hold either
// kind.
enum Mode : int8_t { kPass = 10, kHorizontal = 100 };

struct ModeEntry {
    int8_t value;  // vertical d, or kPass, kHorizontal
    int8_t length;  // 0: invalid
};

// The longest run of a single code is 2560, which fits int16_t; longer runs are summed by
// DecodeRun.
struct RunEntry {
    int16_t run;  // pixels
    int8_t length;  // 0: no code within 13 bits
    int8_t makeup;  // 1 for a make-up code, which another code follows
};

// Direct lookup: the next 7 or 13 bits of the data are the index, and the entry tells which code
// they begin with and how many of them belong to it. Entries that no code fills keep the zero
// length of their initialiser, which marks them invalid.
struct G4Tables {
    ModeEntry mode[1 << kModeBits] = {};
    RunEntry run[2][1 << kRunBits] = {};

    G4Tables()
    {
        // The small values are d = b1 - a1, as in kVerticalCodes: 0b010 is d = 1, a change one
        // pixel to the left of the reference's. The two lists must agree, or rows written here
        // would not read back.
        const struct {
            int code, length, value;
        } modes[] = {{0b1, 1, 0},       {0b001, 3, kHorizontal}, {0b010, 3, 1},
                     {0b011, 3, -1},    {0b0001, 4, kPass},      {0b000010, 6, 2},
                     {0b000011, 6, -2}, {0b0000010, 7, 3},       {0b0000011, 7, -3}};
        for (const auto& m : modes)
            Fill(mode, kModeBits, m.code, m.length,
                 ModeEntry{static_cast<int8_t>(m.value), static_cast<int8_t>(m.length)});
        // White first, since the colour used as an index is the pixel bit: 0 white, 1 black.
        const G4Code* terms[2] = {WhiteTermCodes, BlackTermCodes};
        const G4Code* makeups[2] = {WhiteMakeupCodes, BlackMakeupCodes};
        for (int colour = 0; colour < 2; ++colour) {
            for (int n = 0; n < 64; ++n)
                Fill(run[colour], kRunBits, terms[colour][n].value, terms[colour][n].length,
                     RunEntry{static_cast<int16_t>(n), static_cast<int8_t>(terms[colour][n].length), 0});
            for (int m = 0; m < 40; ++m)
                Fill(run[colour], kRunBits, makeups[colour][m].value, makeups[colour][m].length,
                     RunEntry{static_cast<int16_t>(64 * (m + 1)), static_cast<int8_t>(makeups[colour][m].length), 1});
        }
    }

    // Every index whose leading `length` bits are the code.
    template <typename Entry> static void Fill(Entry* table, int bits, int code, int length, Entry entry)
    {
        // The bits after the code may be anything, so the entry is repeated for all of them. For
        // 0b010 of length 3 in the 7-bit table, first is 2 << 4 = 32 and the 16 entries 32 to 47
        // are filled.
        const int first = code << (bits - length);
        for (int i = 0; i < (1 << (bits - length)); ++i)
            table[first + i] = entry;
    }
};

// Built on the first call; C++ makes the initialisation of a local static happen once even when
// several threads arrive together.
const G4Tables& Tables()
{
    static const G4Tables tables;
    return tables;
}

// Runs longer than any row are cut here, so sums of many make-up codes cannot overflow.
constexpr int64_t kRunCap = 1 << 30;

// The next mode value, or kG4BadPass for an invalid code or the end of the data. Reader is the
// bit reader or, while a row is decoded, its cursor.
template <typename Reader> int DecodeMode(Reader& reader)
{
    // The length is compared with the bits really left, because a match near the end of the data
    // may rest on bits that are not there.
    const ModeEntry e = Tables().mode[reader.Peek(kModeBits)];
    if (e.length == 0 || e.length > reader.Available())
        return kG4BadPass;
    reader.Consume(e.length);
    return e.value;
}

// A run of the colour: make-up codes, then one terminating code. -1 on failure.
template <typename Reader> int64_t DecodeRun(Reader& reader, int colour)
{
    // A white run of 100 arrives as the make-up code for 64 (11011) and then the terminating code
    // for 36 (00010101).
    const RunEntry* table = Tables().run[colour];
    int64_t length = 0;
    for (;;) {
        const RunEntry e = table[reader.Peek(kRunBits)];
        if (e.length == 0 || e.length > reader.Available())
            return -1;
        reader.Consume(e.length);
        length = std::min(length + e.run, kRunCap);
        // Only a terminating code ends a run, so a run of exactly 64 is the make-up code followed
        // by the code for 0.
        if (!e.makeup)
            return length;
    }
}

// ---- Encoding --------------------------------------------------------------------------------

bool PutCode(CBitWriter& writer, const G4Code& code)
{
    return writer.PutBits(static_cast<uint32_t>(code.value), code.length);
}

// Takes the largest make-up code that fits until fewer than 64 pixels remain, then adds the
// terminating code, even for 0. A run of 5200 becomes 2560, 2560, 64 and 16. The run must not be
// negative, as the rest indexes the table.
bool PutRun(CBitWriter& writer, int32_t n, int colour)
{
    const G4Code* makeup = colour ? BlackMakeupCodes : WhiteMakeupCodes;
    const G4Code* term = colour ? BlackTermCodes : WhiteTermCodes;
    while (n >= 64) {
        const int m = n >= 2560 ? 39 : n / 64 - 1;
        if (!PutCode(writer, makeup[m]))
            return false;
        n -= 64 * (m + 1);
    }
    return PutCode(writer, term[n]);
}

// Indexed by d + 3.
constexpr G4Code kVerticalCodes[7] = {
    {0b0000011, 7}, {0b000011, 6}, {0b011, 3}, {0b1, 1}, {0b010, 3}, {0b000010, 6}, {0b0000010, 7},
};  // d = b1 - a1 from -3 to 3

// One coding step from a0; the new a0, or a value below kG4Failed.
int32_t EncodeStep(CBitWriter& writer, const CBitLine& cur, CChangeList& ref, CChangeList& made, int32_t a0,
                   int32_t width, const uint8_t* current)
{
    // The colour can be read from the row and need not be carried along: a pass stops at b2,
    // before the colour changes, a vertical step stops on the first pixel of the other colour, and
    // a horizontal one stops where the first colour returns. Before the row (a0 = -1) the colour
    // is white.
    const int c = a0 < 0 ? 0 : (current[a0 >> 3] >> (7 - (a0 & 7))) & 1;
    // A result of width means that there is no further change in the row.
    const int32_t a1 = cur.Find(a0 + 1, c ^ 1, width);
    const int32_t a2 = a1 < width ? cur.Find(a1 + 1, c, width) : width;
    int32_t b1, b2;
    ref.B1B2(a0, c, b1, b2);
    // The reference's whole run ends before the next change here, so a0 moves under b2 with its
    // colour kept. No change is recorded, since none lies before b2. When b2 equals a1 this is not
    // a pass.
    if (b2 < a1)
        return writer.PutBits(0b0001, 4) ? b2 : kG4BadPass;
    made.Record(a1);
    // With b1 = 12 and a1 = 10, d is 2 and the entry at index 5, 0b000010, is written.
    const int32_t d = b1 - a1;
    if (d >= -3 && d <= 3)
        return PutCode(writer, kVerticalCodes[d + 3]) ? a1 : kG4BadCode;
    made.Record(a2);
    // At the row's start a0 is -1 but the first run counts from pixel 0: with a1 = 5 it is 5
    // pixels, not 6. It may be 0, when the row begins with black.
    const bool ok =
        writer.PutBits(0b001, 3) && PutRun(writer, a1 - std::max(a0, 0), c) && PutRun(writer, a2 - a1, c ^ 1);
    return ok ? a2 : kG4BadCode;
}

}  // namespace

// ---- Change lists ------------------------------------------------------------------------------

void CChangeList::Build(const CBitLine& row, int32_t width)
{
    Start(width);
    // Alternately the next black and the next white pixel, from the row's start.
    int bit = 1;
    // For the pixels 00111000 the list is 2, 5: even entries begin black runs, odd ones white
    // runs. The next search can start at p itself, because that pixel no longer has the colour
    // looked for.
    for (int32_t p = row.Find(0, bit, width); p < width; p = row.Find(p, bit, width)) {
        m_pos.push_back(p);
        bit ^= 1;
    }
    Finish();
}

// A list counts as valid until the decoder finds that its positions no longer match the painted
// pixels.
void CChangeList::Start(int32_t width)
{
    m_pos.clear();
    m_width = width;
    m_hint = 0;
    m_bValid = true;
}

// Gives the reference row's changes and an empty current list for the row about to be coded. The
// returned list is overwritten or swapped away by the next call.
CChangeList& CRowChanges::Reference(const CBitLine& refLine, const uint8_t* ref, int32_t width)
{
    // The list made for the previous row is reused only if that row is now the reference at the
    // same width. The row is known by its address, not its pixels, so callers must not alter a row
    // between coding it and using it as the reference.
    if (!(ref && ref == lastRow && width == lastWidth && current.Valid())) {
        current.Build(refLine, width);  // a null row builds an all-white list
    }
    // Either way, current now holds the reference row's changes; the swap puts them in place and
    // frees the older list for refilling.
    std::swap(reference, current);
    current.Start(width);
    return reference;
}

// Called once a row is complete, so a row that fails half-way is not recorded here as the last
// one.
void CRowChanges::Keep(const uint8_t* row, int32_t width)
{
    current.Finish();
    lastRow = row;
    lastWidth = width;
}

// ---- CBitLine ----------------------------------------------------------------------------------

bool CBitLine::Attach(uint8_t* data, int32_t length)
{
    // The length is in bytes. Null data is accepted, which lets the first row have no reference;
    // Seek then refuses it.
    if (length <= 0)
        return false;
    m_pData = data;
    m_nLength = length;
    m_pByte = nullptr;
    // A zero mask means no position yet: GetBit gives 0 and Next does nothing until Seek is
    // called.
    m_mask = 0;
    m_nIndex = 0;
    return true;
}

bool CBitLine::Seek(int32_t position)
{
    if (!m_pData || m_nLength <= 0)
        return false;
    // Every negative position becomes the one imaginary pixel before the row. Its mask is the last
    // bit of byte -1, so a single Next arrives at the first pixel.
    if (position < 0) {
        m_nIndex = -1;
        m_mask = 0x01;
        m_pByte = nullptr;
        return true;
    }
    // The highest bit is the leftmost pixel: position 10 is byte 1, mask 0x20. A position past the
    // end is accepted too, with a null byte pointer.
    m_nIndex = position / 8;
    m_mask = static_cast<uint8_t>(0x80 >> (position % 8));
    m_pByte = m_nIndex < m_nLength ? m_pData + m_nIndex : nullptr;
    return true;
}

// Anything outside the row reads as 0, white.
int CBitLine::GetBit() const
{
    return m_pByte && m_mask && m_nIndex >= 0 && m_nIndex < m_nLength && (*m_pByte & m_mask) ? 1 : 0;
}

void CBitLine::Next()
{
    if (m_mask == 0)
        return;
    m_mask = static_cast<uint8_t>(m_mask >> 1);
    if (m_mask == 0) {
        ++m_nIndex;
        m_mask = 0x80;
        // Worked out anew from the index rather than advanced, so that stepping in from before the
        // row or out past its end gives the right pointer or null.
        m_pByte = m_pData && m_nIndex >= 0 && m_nIndex < m_nLength ? m_pData + m_nIndex : nullptr;
    }
}

// ---- CBitReader --------------------------------------------------------------------------------

bool CBitReader::Alloc(size_t size)
{
    // The parentheses zero the buffer, and nothrow turns a lack of memory into a false result.
    m_pBuffer.reset(new (std::nothrow) uint8_t[size]());
    m_nCapacity = m_pBuffer ? size : 0;
    m_nValid = m_nIndex = 0;
    m_bEnd = false;
    m_bits = 0;
    m_nBits = 0;
    m_pFile = nullptr;
    return m_pBuffer != nullptr;
}

bool CBitReader::LoadChunk()
{
    size_t got = 0;
    // No file, a failed read and the end of the file all end the data alike; the caller cannot
    // tell them apart.
    if (!m_pFile || !m_pFile->ReadUpTo(m_pBuffer.get(), m_nCapacity, &got) || got == 0) {
        m_bEnd = true;
        return false;
    }
    // The chunk before is overwritten, so this may run only when all its bytes have gone into the
    // register, as Refill makes sure.
    m_nValid = got;
    m_nIndex = 0;
    return true;
}

// Needs a successful Alloc before it. A file with nothing left to read gives false as well.
bool CBitReader::Attach(CSafeFile* file)
{
    if (!m_pBuffer)
        return false;
    m_pFile = file;
    m_bits = 0;
    m_nBits = 0;
    m_bEnd = false;
    m_nValid = m_nIndex = 0;
    return LoadChunk();
}

// The register holds its m_nBits unread bits at the top, the next one highest, with zeros below
// them; new bytes are joined on by OR, which relies on those zeros.
void CBitReader::Refill()
{
    // As many whole bytes as the register has room for, in one load when the chunk holds eight.
    if (m_nBits <= 56 && m_nIndex + 8 <= m_nValid) {
        uint64_t word;
        std::memcpy(&word, m_pBuffer.get() + m_nIndex, 8);
        // The first byte of the data must become the highest; the swap does this for a
        // little-endian load.
        word = __builtin_bswap64(word);
        // With 13 bits held, (64 - 13) >> 3 = 6 bytes fit, making 61 bits.
        const int take = (64 - m_nBits) >> 3;
        // Clears the bytes not taken, which would otherwise leave stray bits below the counted
        // ones and be joined in again by the next load. With all 8 taken the shift would be by 64,
        // which is undefined, and nothing needs clearing.
        if (take < 8)
            word &= ~(~uint64_t{0} >> (8 * take));
        m_bits |= word >> m_nBits;
        m_nBits += 8 * take;
        m_nIndex += static_cast<size_t>(take);
        return;
    }
    // Byte by byte across the end of a chunk. At the end of the data it returns with fewer bits,
    // so whoever uses them has to check the count.
    while (m_nBits <= 56) {
        if (m_nIndex >= m_nValid && (m_bEnd || !LoadChunk()))
            return;
        m_bits |= static_cast<uint64_t>(m_pBuffer[m_nIndex++]) << (56 - m_nBits);
        m_nBits += 8;
    }
}

int CBitReader::ReadBit()
{
    const uint32_t bit = Peek(1);
    // The end of the data is told by the count, not by the bit's value, and gives -1.
    if (m_nBits < 1)
        return -1;
    Consume(1);
    return static_cast<int>(bit);
}


// ---- CBitWriter --------------------------------------------------------------------------------

bool CBitWriter::Alloc(size_t size)
{
    m_pBuffer.reset(new (std::nothrow) uint8_t[size]());
    m_nCapacity = m_pBuffer ? size : 0;
    Reset();
    return m_pBuffer != nullptr;
}

// Drops buffered bytes and bits that have not been written; the file stays set.
void CBitWriter::Reset()
{
    m_nIndex = 0;
    m_bits = 0;
    m_nBits = 0;
    m_nTotal = 0;
}

bool CBitWriter::PutByte(uint8_t byte)
{
    // A full buffer is written when the next byte comes, not when it fills, so the last bytes stay
    // here until Flush. If writing fails, the buffer is left as it was.
    if (m_nIndex == m_nCapacity) {
        if (!m_pFile || !m_pFile->WriteAll(m_pBuffer.get(), m_nCapacity))
            return false;
        // Counts only bytes handed to the file, so the total is complete only after Flush.
        m_nTotal += static_cast<uint32_t>(m_nCapacity);
        m_nIndex = 0;
    }
    m_pBuffer[m_nIndex++] = byte;
    return true;
}

bool CBitWriter::PutBits(uint32_t value, int count)
{
    // A count of 0 would make the mask below shift by 32, which is undefined for a 32-bit value.
    if (count < 1 || count > 32 || !m_pBuffer)
        return false;
    // Pending bits sit at the low end, unlike the reader's. At most 7 wait between calls, so 32
    // more make 39 and fit the register.
    m_bits = (m_bits << count) | (value & (0xFFFFFFFFu >> (32 - count)));
    m_nBits += count;
    // With 3 bits waiting and 7 added, the upper 8 of the 10 leave as a byte and 2 stay.
    while (m_nBits >= 8) {
        m_nBits -= 8;
        if (!PutByte(static_cast<uint8_t>(m_bits >> m_nBits)))
            return false;
    }
    m_bits &= (uint64_t{1} << m_nBits) - 1;
    return true;
}

bool CBitWriter::Flush()
{
    if (!m_pFile || !m_pBuffer)
        return false;
    // The last byte is filled up with zero bits: a waiting 101 becomes 10100000. Whatever is put
    // next starts on a new byte, so this belongs after the last row of a stream, not between rows.
    if (m_nBits > 0) {
        if (!PutByte(static_cast<uint8_t>(m_bits << (8 - m_nBits))))
            return false;
        m_bits = 0;
        m_nBits = 0;
    }
    if (m_nIndex > 0) {
        if (!m_pFile->WriteAll(m_pBuffer.get(), m_nIndex))
            return false;
        m_nTotal += static_cast<uint32_t>(m_nIndex);
        m_nIndex = 0;
    }
    return true;
}

// ---- Rows --------------------------------------------------------------------------------------

bool DecodeG4Row(CBitReader& reader, int width, const uint8_t* reference, uint8_t* current)
{
    if (width < 1)
        return false;
    const int32_t bytes = (width + 7) / 8;
    CBitLine refLine, cur;
    refLine.Attach(const_cast<uint8_t*>(reference), bytes);
    // The row must come in all white, since only black runs are painted.
    cur.Attach(current, bytes);
    CRowChanges& changes = reader.Changes();
    // Must come before the new row is recorded: it moves the previous row's list out of current
    // and empties current.
    CChangeList& ref = changes.Reference(refLine, reference, width);
    CChangeList& made = changes.current;
    changes.Forget();
    CBitReader::CCursor bits(reader);
    // Coding starts on an imaginary white pixel before the row.
    int32_t a0 = -1;
    int c = 0;
    // A vertical code in damaged data may leave a0 in place or move it back, but each turn uses up
    // at least one bit, so the loop ends with the data at the latest.
    while (a0 < width) {
        const int mode = DecodeMode(bits);
        if (mode < kG4Failed)
            return false;
        int32_t b1, b2;
        if (mode == kHorizontal) {
            // Two runs, after which the colour is the same as before. From the row's start in
            // white, runs of 5 and 3 give a1 = 5 and a2 = 8, and pixels 5 to 7 are painted.
            const int32_t start = std::max(a0, 0);
            const int64_t run1 = DecodeRun(bits, c);
            if (run1 < 0)
                return false;
            const int64_t run2 = DecodeRun(bits, c ^ 1);
            if (run2 < 0)
                return false;
            // Added in 64 bits and then cut, because the start plus a run of the cap's size could
            // pass the range of int32_t.
            const auto a1 = static_cast<int32_t>(std::min<int64_t>(start + run1, kRunCap));
            const auto a2 = static_cast<int32_t>(std::min<int64_t>(a1 + run2, kRunCap));
            if (c == 1 && run1 > 0)
                cur.FillRange(start, a1 - 1);
            if (c == 0 && run2 > 0)
                cur.FillRange(a1, a2 - 1);
            made.Record(a1);
            made.Record(a2);
            a0 = a2;
        } else if (mode == kPass) {
            // The colour runs on below b2, so nothing is recorded and c stays.
            ref.B1B2(a0, c, b1, b2);
            if (c == 1)
                cur.FillRange(std::max(a0, 0), b2 - 1);
            a0 = b2;
        } else {
            ref.B1B2(a0, c, b1, b2);
            // The mode is d = b1 - a1, solved here for a1: b1 = 12 with mode 2 puts the change at
            // 10.
            const int32_t a1 = b1 - mode;
            if (c == 1 && a1 > a0)
                cur.FillRange(a0, a1 - 1);
            // A step back leaves pixels already painted past the new change.
            if (a1 < a0)
                made.Invalidate();
            made.Record(a1);
            a0 = a1;
            c ^= 1;
        }
    }
    // Reached only by a complete row. After a failure the row may be partly painted.
    changes.Keep(current, width);
    return true;
}

bool EncodeG4Row(CBitWriter& writer, int width, const uint8_t* reference, const uint8_t* current)
{
    // Only the current row is required; a null reference stands for a white row above.
    if (width < 1 || !current)
        return false;
    const int32_t bytes = (width + 7) / 8;
    CBitLine refLine, cur;
    refLine.Attach(const_cast<uint8_t*>(reference), bytes);
    cur.Attach(const_cast<uint8_t*>(current), bytes);
    CRowChanges& changes = writer.Changes();
    CChangeList& ref = changes.Reference(refLine, reference, width);
    changes.Forget();
    int32_t a0 = -1;
    // Each successful step moves a0 at least one pixel to the right, so the loop ends at width.
    while (a0 < width) {
        a0 = EncodeStep(writer, cur, ref, changes.current, a0, width, current);
        if (a0 < kG4Failed)
            return false;
    }
    changes.Keep(current, width);
    return true;
}
