/*
 * Holds the G4 row coder and its table-driven decoder to fixed codes, to round trips and to a
 * second, slow decoder written out here. EncodeRows codes rows into g4.bin in the test's
 * directory, and DecodeRows reads such a file back with whichever row decoder it is given. Each
 * row is coded against the one before it and the first against white, so rows must be decoded in
 * order from the start. The stream carries no row count, so the caller supplies it along with the
 * width. The last tests cover the bit writer and the bit line that this work rests on.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/file.h"
#include "test_util.h"
#include "tiff/g4.h"

namespace {

// Spells out the first `count` bits, highest bit of each byte first, so 0xA0 with a count of 3
// gives "101". The count must not exceed eight times the number of bytes.
std::string Bits(const std::vector<uint8_t>& bytes, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

// The inverse of Bits. The last byte is filled up with zero bits, so a decoder given "101" sees
// 10100000 and may read on into those zeros.
std::vector<uint8_t> FromBits(const std::string& bits)
{
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] = static_cast<uint8_t>(out[i / 8] | 0x80 >> (i % 8));
    return out;
}

// Writes a code from its highest bit down, keeping leading zeros: they are part of the code, and
// `length` alone tells how many there are.
std::string Code(const G4Code& c)
{
    std::string s;
    for (int i = c.length - 1; i >= 0; --i)
        s += (c.value >> i) & 1 ? '1' : '0';
    return s;
}

// Codes rows one after another into a file and answers its bytes.
struct Encoded {
    bool ok = true;
    std::vector<uint8_t> bytes;
};
Encoded EncodeRows(const TempDir& dir, int width, const std::vector<std::vector<uint8_t>>& rows)
{
    const std::string path = dir.File("g4.bin");
    Encoded result;
    {
        // The writer keeps a pointer to the file, so it is declared second and destroyed first.
        // Both are gone before the bytes are read back.
        CSafeFile file;
        CBitWriter writer;
        EXPECT_TRUE(file.OpenCreate(path.c_str()));
        EXPECT_TRUE(writer.Alloc(0x10000));
        writer.SetFile(&file);
        for (size_t y = 0; y < rows.size() && result.ok; ++y)
            result.ok = EncodeG4Row(writer, width, y ? rows[y - 1].data() : nullptr, rows[y].data());
        // Flushed once, after the last row: rows are not byte aligned, and each one's codes start
        // at the very next bit. After a failed row nothing is flushed and `ok` stays false.
        result.ok = result.ok && writer.Flush();
    }
    result.bytes = ReadAllBytes(path);
    return result;
}

// ---- The decoding as specified bit by bit, to hold the table-driven decoder to it ------------

// A code gathered one bit at a time from the reader, to be matched whole against the tables.
class CCodeBits {
public:
    explicit CCodeBits(CBitReader& reader) : m_reader(reader) { }
    void ClearCode()
    {
        m_code = 0;
        m_bits = 0;
    }
    bool AddBit()
    {
        // Stops at 32 bits, as one more would push the first out of m_code. The reader answers a
        // negative value when it has no bit to give, which also ends the code.
        const int bit = m_bits < 32 ? m_reader.ReadBit() : -1;
        if (bit < 0)
            return false;
        m_code = (m_code << 1) | static_cast<uint32_t>(bit);
        ++m_bits;
        return true;
    }
    // The length must match as well as the value, or 1, 01 and 001 would all pass for the same
    // code.
    bool MatchCode(uint32_t code, int length) const { return m_bits == length && m_code == code; }

private:
    CBitReader& m_reader;
    uint32_t m_code = 0;
    int m_bits = 0;
};

// Reads one mode code and answers 100 for horizontal, 10 for pass, or a vertical offset from 3 to
// -3, which the caller subtracts from b1: 011 gives -1, so the change lies one pixel right of b1.
// Bits are added only up to the next length a mode code can have (1, 3, 4, 6, 7), so none
// belonging to the following code is consumed. Seven bits without a match are a failure.
int RefMode(CCodeBits& r)
{
    r.ClearCode();
    if (!r.AddBit())
        return kG4BadPass;
    if (r.MatchCode(1, 1))
        return 0;
    if (!r.AddBit() || !r.AddBit())
        return kG4BadPass;
    if (r.MatchCode(0b001, 3))
        return 100;
    if (r.MatchCode(0b010, 3))
        return 1;
    if (r.MatchCode(0b011, 3))
        return -1;
    if (!r.AddBit())
        return kG4BadPass;
    if (r.MatchCode(0b0001, 4))
        return 10;
    if (!r.AddBit() || !r.AddBit())
        return kG4BadPass;
    if (r.MatchCode(0b000010, 6))
        return 2;
    if (r.MatchCode(0b000011, 6))
        return -2;
    if (!r.AddBit())
        return kG4BadPass;
    if (r.MatchCode(0b0000010, 7))
        return 3;
    if (r.MatchCode(0b0000011, 7))
        return -3;
    return kG4BadPass;
}

// Reads one whole run: any number of make-up codes, each adding a multiple of 64, then the
// terminating code that ends it with 0 to 63. So 5000 arrives as 2560 + 2432 + 8. Answers -1 when
// the data ends or no code matches. The sum is 64 bits wide because a stream may repeat make-up
// codes at will.
int64_t RefRun(CCodeBits& r, int colour)
{
    const G4Code* term = colour ? BlackTermCodes : WhiteTermCodes;
    const G4Code* makeup = colour ? BlackMakeupCodes : WhiteMakeupCodes;
    int64_t length = 0;
    r.ClearCode();
    if (!r.AddBit())
        return -1;
    // `held` is the number of bits in the code once the loop has added its own. It starts at 2
    // because one bit is already in and no run code is that short.
    for (int held = 2;; ++held) {
        if (!r.AddBit())
            return -1;
        bool matched = false;
        for (int n = 0; n < 64 && !matched; ++n)
            if (r.MatchCode(static_cast<uint32_t>(term[n].value), term[n].length))
                return length + n;
        for (int m = 0; m < 40 && !matched; ++m) {
            if (r.MatchCode(static_cast<uint32_t>(makeup[m].value), makeup[m].length)) {
                length += 64 * (m + 1);
                r.ClearCode();
                if (!r.AddBit())
                    return -1;
                // One bit of the next code has just been read, and the loop's increment brings
                // this to 2 again.
                held = 1;
                matched = true;
            }
        }
        // No run code is longer than 13 bits, so more bits could not help.
        if (!matched && held >= 13)
            return -1;
    }
}

// b1 and b2 by walking the reference line pixel by pixel.
void RefB1B2(CBitLine& ref, int a0, int c, int width, int& b1, int& b2)
{
    // Before the row begins a0 is -1, an imaginary white pixel left of the line. Starting there
    // lets a black pixel at position 0 count as a change.
    int pos = a0 < 0 ? -1 : a0;
    ref.Seek(pos);
    auto bit = [&] { return pos < 0 ? 0 : ref.GetBit(); };
    // Reach a pixel of the current colour first, then leave it: b1 must be a change away from
    // colour c and right of a0. With black on pixels 5 to 13, a0 = -1 and c = 0, b1 is 5 and b2 is
    // 14. Where there is no such change, both end at the width.
    while (pos < width && bit() != c) {
        ref.Next();
        ++pos;
    }
    while (pos < width && bit() == c) {
        ref.Next();
        ++pos;
    }
    b1 = pos;
    if (b1 < width) {
        ref.Next();
        ++pos;
    }
    while (pos < width && bit() != c) {
        ref.Next();
        ++pos;
    }
    b2 = std::min(pos, width);
}

// Decodes one row by moving a0 rightwards from change to change, c being the colour from a0 on.
// Only black is painted, so `current` must come in all zero. On failure the runs painted so far
// stay in it, which the comparison with the table-driven decoder relies on. A null reference
// stands for a white row.
bool RefDecodeRow(CBitReader& reader, int width, const uint8_t* reference, uint8_t* current)
{
    CCodeBits r(reader);
    const int bytes = (width + 7) / 8;
    std::vector<uint8_t> white(static_cast<size_t>(bytes), 0);
    CBitLine ref, cur;
    ref.Attach(const_cast<uint8_t*>(reference ? reference : white.data()), bytes);
    cur.Attach(current, bytes);
    int a0 = -1, c = 0;
    while (a0 < width) {
        const int mode = RefMode(r);
        if (mode < kG4Failed)
            return false;
        int b1, b2;
        if (mode == 100) {
            // The imaginary pixel is not part of the first run, so that run is measured from 0,
            // not -1.
            const int start = std::max(a0, 0);
            const int64_t r1 = RefRun(r, c);
            const int64_t r2 = r1 < 0 ? -1 : RefRun(r, c ^ 1);
            if (r2 < 0)
                return false;
            // Capped at 2^30 so that absurd runs still fit an int; a run may overshoot the width,
            // and FillRange clamps what it paints to the row.
            const int a1 = static_cast<int>(std::min<int64_t>(start + r1, 1 << 30));
            const int a2 = static_cast<int>(std::min<int64_t>(a1 + r2, 1 << 30));
            // FillRange includes both ends and accepts them reversed, so an empty run must be
            // skipped: start to start - 1 would paint two pixels.
            if (c == 1 && r1 > 0)
                cur.FillRange(start, a1 - 1);
            if (c == 0 && r2 > 0)
                cur.FillRange(a1, a2 - 1);
            a0 = a2;
        } else if (mode == 10) {
            RefB1B2(ref, a0, c, width, b1, b2);
            if (c == 1)
                cur.FillRange(std::max(a0, 0), b2 - 1);
            // Pass mode moves beyond a reference run that has no counterpart here, so the colour
            // stays as it is.
            a0 = b2;
        } else {
            RefB1B2(ref, a0, c, width, b1, b2);
            const int a1 = b1 - mode;
            // A left offset can put a1 at or before a0, for instance b1 = a0 + 1 with mode 3. The
            // reversed range would then paint pixels already decided.
            if (c == 1 && a1 > a0)
                cur.FillRange(a0, a1 - 1);
            a0 = a1;
            c ^= 1;
        }
    }
    return true;
}

// Decodes rows until one fails or `rows` are done; answers the rows and how many succeeded.
struct Decoded {
    int good = 0;
    std::vector<std::vector<uint8_t>> rows;
};
template <typename RowDecoder> Decoded DecodeRows(const std::string& path, int width, int rows, RowDecoder decode)
{
    Decoded d;
    CSafeFile file;
    CBitReader reader;
    if (!file.OpenRead(path.c_str()) || !reader.Alloc(0x10000) || !reader.Attach(&file))
        return d;
    for (int y = 0; y < rows; ++y) {
        // The row is added before decoding, so after a failure `rows` holds one more than `good`,
        // the last being partly decoded. The pointers below are taken after this, when the vector
        // has finished moving its elements.
        d.rows.emplace_back(static_cast<size_t>((width + 7) / 8), 0);
        if (!decode(reader, width, y ? d.rows[static_cast<size_t>(y) - 1].data() : nullptr, d.rows.back().data()))
            break;
        ++d.good;
    }
    return d;
}

// Makes test pictures, highest bit leftmost: style 0 is noise, 1 changes colour about every 12
// pixels, 2 about every 900, and 3 mostly copies the pixel above, which favours the vertical
// modes. Callers comparing these with decoded rows must run ClearPadding first.
std::vector<std::vector<uint8_t>> RandomRows(std::mt19937& rng, int width, int height, int style)
{
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height),
                                           std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8)));
    for (int y = 0; y < height; ++y) {
        int colour = 0;
        for (int x = 0; x < width; ++x) {
            if (style == 0)
                colour = static_cast<int>(rng() & 1);  // noise
            else if (rng() % (style == 1 ? 12u : 900u) == 0)
                colour ^= 1;  // text-like or long runs
            if (style == 3 && y > 0 && rng() % 8 != 0)  // rows like the one above
                colour = (rows[static_cast<size_t>(y) - 1][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
            if (colour)
                rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        // Bits past the width are never examined; make them noisy.
        if (width % 8)
            rows[static_cast<size_t>(y)].back() |= static_cast<uint8_t>(rng() & (0xFF >> (width % 8)));
    }
    return rows;
}

void ClearPadding(std::vector<std::vector<uint8_t>>& rows, int width)
{
    // At width 9 the mask for the last byte is 0x80. Widths that fill their last byte are left
    // out, since a shift by 8 would wipe real pixels.
    if (width % 8)
        for (auto& r : rows)
            r.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}

}  // namespace

TEST(G4, CodeTablesArePrefixFreeAndMatchTheirExamples)
{
    EXPECT_EQ(Code(WhiteTermCodes[0]), "00110101");
    EXPECT_EQ(Code(BlackTermCodes[2]), "11");
    EXPECT_EQ(Code(BlackMakeupCodes[7]), "0000001101100");
    EXPECT_EQ(Code(WhiteMakeupCodes[39]), "000000011111");
    EXPECT_EQ(Code(BlackMakeupCodes[39]), "000000011111");
    for (int colour = 0; colour < 2; ++colour) {
        std::vector<std::string> codes;
        for (int n = 0; n < 64; ++n)
            codes.push_back(Code((colour ? BlackTermCodes : WhiteTermCodes)[n]));
        for (int m = 0; m < 40; ++m)
            codes.push_back(Code((colour ? BlackMakeupCodes : WhiteMakeupCodes)[m]));
        for (size_t i = 0; i < codes.size(); ++i) {
            for (size_t j = 0; j < codes.size(); ++j) {
                if (i != j) {
                    // Looking for codes[i] at position 0 only makes this a prefix test, and it
                    // catches duplicates too. RefRun depends on the property: it accepts the first
                    // code that matches.
                    ASSERT_NE(codes[j].rfind(codes[i], 0), 0u)
                        << colour << ": " << codes[i] << " prefixes " << codes[j];
                }
            }
        }
    }
}

TEST(G4, EncodesTheDocumentedCodes)
{
    TempDir dir;
    // An all-white row against white is the single bit 1.
    auto white = EncodeRows(dir, 100, {std::vector<uint8_t>(13, 0)});
    ASSERT_TRUE(white.ok);
    EXPECT_EQ(white.bytes, (std::vector<uint8_t>{0x80}));

    // A first black pixel: horizontal mode, white run 0, then the black run.
    std::vector<uint8_t> row(2, 0);
    row[0] = 0xE0;  // three black pixels, width 16
    auto black = EncodeRows(dir, 16, {row});
    ASSERT_TRUE(black.ok);
    // Then V0 under the white reference's end closes the row; zero bits pad the byte.
    EXPECT_EQ(Bits(black.bytes, 16),
              "001"
              "00110101"
              "10"
              "1"
              "00");

    struct Case {
        int run;
        std::string codes;
    };
    const Case cases[] = {
        {63, Code(WhiteTermCodes[63])},
        {64, Code(WhiteMakeupCodes[0]) + Code(WhiteTermCodes[0])},
        {2559, Code(WhiteMakeupCodes[38]) + Code(WhiteTermCodes[63])},
        {2560, Code(WhiteMakeupCodes[39]) + Code(WhiteTermCodes[0])},
        {2561, Code(WhiteMakeupCodes[39]) + Code(WhiteTermCodes[1])},
        {5000, Code(WhiteMakeupCodes[39]) + Code(WhiteMakeupCodes[37]) + Code(WhiteTermCodes[8])},
    };
    for (const auto& c : cases) {
        // White for `run` pixels, then 10 black: horizontal mode against a white reference.
        const int width = c.run + 10;
        std::vector<uint8_t> r(static_cast<size_t>((width + 7) / 8), 0);
        for (int x = c.run; x < width; ++x)
            r[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        auto e = EncodeRows(dir, width, {r});
        ASSERT_TRUE(e.ok);
        // The black run ends exactly at the width, so the row is complete without a further mode
        // code.
        const std::string expected = "001" + c.codes + Code(BlackTermCodes[10]);
        EXPECT_EQ(Bits(e.bytes, expected.size()), expected) << c.run;
        const auto d = DecodeRows(dir.File("g4.bin"), width, 1, DecodeG4Row);
        ASSERT_EQ(d.good, 1);
        EXPECT_EQ(d.rows[0], r);
    }
}

TEST(G4, NarrowRowsNeverUseHorizontalMode)
{
    TempDir dir;
    std::mt19937 rng(3);
    for (int width = 1; width <= 3; ++width) {
        for (int round = 0; round < 20; ++round) {
            auto rows = RandomRows(rng, width, 6, 0);
            // Cleared before coding here, so the same rows can be compared directly with the
            // decoded ones.
            ClearPadding(rows, width);
            auto e = EncodeRows(dir, width, rows);
            ASSERT_TRUE(e.ok);
            const auto d = DecodeRows(dir.File("g4.bin"), width, 6, DecodeG4Row);
            ASSERT_EQ(d.good, 6);
            EXPECT_EQ(d.rows, rows);
        }
    }
}

TEST(G4, RandomImagesRoundTrip)
{
    TempDir dir;
    std::mt19937 rng(17);
    // The widths lie on and around byte boundaries, around 64 where make-up codes begin, and
    // beyond 2560, the largest single make-up code.
    const int widths[] = {1, 4, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 200, 1728, 2561, 6000};
    for (int width : widths) {
        for (int style = 0; style < 4; ++style) {
            const int height = width > 2000 ? 6 : 25;
            auto rows = RandomRows(rng, width, height, style);
            auto e = EncodeRows(dir, width, rows);
            ASSERT_TRUE(e.ok);
            // Only cleared after coding: the encoder saw the noisy padding and must not have let
            // it into the codes.
            ClearPadding(rows, width);
            const auto d = DecodeRows(dir.File("g4.bin"), width, height, DecodeG4Row);
            ASSERT_EQ(d.good, height) << width << " style " << style;
            ASSERT_EQ(d.rows, rows) << width << " style " << style;
        }
    }
}

// Each case states how many of three requested rows must succeed, and both decoders have to agree
// on it.
TEST(G4, DecodingFailures)
{
    TempDir dir;
    const std::string path = dir.File("bad.bin");
    struct Case {
        const char* name;
        std::string bits;
        int width, good;
    };
    const Case cases[] = {
        {"EOL where a mode is expected",
         "000000000001"
         "0000",
         100, 0},
        {"extension prefix",
         "0000001"
         "111111111",
         100, 0},
        {"the data ends inside a mode code", "00", 100, 0},
        {"a white run that matches nothing in 13 bits",
         "001"
         "0000000000000"
         "000",
         100, 0},
        {"the data ends inside a run",
         "001"
         "0011",
         100, 0},
        {"two good rows then an invalid code",
         "1"
         "1"
         "0000000"
         "0",
         100, 2},
        {"a run past the width stops the row",
         "001"
         "11011"
         "00110101"
         "0000110111"
         "1",
         10, 2},
    };
    for (const auto& c : cases) {
        WriteAllBytes(path, FromBits(c.bits));
        const auto d = DecodeRows(path, c.width, 3, DecodeG4Row);
        EXPECT_EQ(d.good, c.good) << c.name;
        const auto r = DecodeRows(path, c.width, 3, RefDecodeRow);
        EXPECT_EQ(r.good, c.good) << c.name << " (bit by bit)";
    }
}

// Feeds both decoders the same damaged or random streams. The seed is fixed, so a failing round
// comes back on every run.
TEST(G4, TablesGiveTheBitByBitResults)
{
    TempDir dir;
    std::mt19937 rng(99);
    const std::string path = dir.File("fuzz.bin");
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + static_cast<int>(rng() % 300);
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            // A real stream with a few bits flipped.
            auto rows = RandomRows(rng, width, 8, static_cast<int>(rng() % 4));
            bytes = EncodeRows(dir, width, rows).bytes;
            for (int k = 0; k < 3 && !bytes.empty(); ++k)
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else {
            bytes.resize(1 + rng() % 200);
            // Two bytes in three get an empty upper half, giving the long stretches of zeros with
            // which the longer codes begin.
            for (auto& b : bytes)
                b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : (rng() & 0x0F));  // many zeros
        }
        WriteAllBytes(path, bytes);
        const auto fast = DecodeRows(path, width, 8, DecodeG4Row);
        const auto slow = DecodeRows(path, width, 8, RefDecodeRow);
        ASSERT_EQ(fast.good, slow.good) << "round " << round;
        // This includes the unfinished row after a failure and any bits painted past the width, so
        // the fast decoder must leave exactly the same traces as the slow one.
        ASSERT_EQ(fast.rows, slow.rows) << "round " << round;
    }
}

TEST(G4, BitWriterBlocksAndFlush)
{
    TempDir dir;
    for (int extra = 1; extra <= 8; ++extra) {
        const std::string path = dir.File("w.bin");
        uint32_t total = 0;
        {
            CSafeFile file;
            ASSERT_TRUE(file.OpenCreate(path.c_str()));
            CBitWriter writer;
            ASSERT_TRUE(writer.Alloc(0x10000));
            writer.SetFile(&file);
            EXPECT_FALSE(writer.PutBits(1, 0));
            EXPECT_FALSE(writer.PutBits(1, 33));
            // Fills the 0x10000 byte buffer exactly, so the bits that follow must start a new
            // block, and its partial byte counts as a whole one in the total.
            for (int i = 0; i < 0x10000; ++i)
                ASSERT_TRUE(writer.PutBits(0xA5, 8));
            ASSERT_TRUE(writer.PutBits(0xFF, extra));
            ASSERT_TRUE(writer.Flush());
            total = writer.GetTotal();
            ASSERT_TRUE(writer.Flush());  // nothing more to write
            EXPECT_EQ(writer.GetTotal(), total);
        }
        const auto bytes = ReadAllBytes(path);
        EXPECT_EQ(total, 0x10001u);
        ASSERT_EQ(bytes.size(), 0x10001u);
        EXPECT_EQ(bytes[0xFFFF], 0xA5);
        // The leftover bits sit at the top of the last byte with zeros below: 3 extra bits give
        // 0xE0.
        EXPECT_EQ(bytes[0x10000], static_cast<uint8_t>(0xFF << (8 - extra)));
    }
    // Without a file to write to, Flush reports failure.
    CBitWriter unbound;
    ASSERT_TRUE(unbound.Alloc(16));
    EXPECT_FALSE(unbound.Flush());
}

TEST(G4, BitLine)
{
    uint8_t row[3] = {0x00, 0x00, 0x00};
    CBitLine line;
    EXPECT_FALSE(line.Attach(row, 0));
    ASSERT_TRUE(line.Attach(row, 3));
    // Both ends are included: pixels 5 to 7 give 0x07 in the first byte, and 8 to 13 give 0xFC in
    // the second.
    line.FillRange(5, 13);
    EXPECT_EQ(row[0], 0x07);
    EXPECT_EQ(row[1], 0xFC);
    line.FillRange(30, 20);  // reversed bounds, clamped to the row
    EXPECT_EQ(row[2], 0x0F);
    line.FillRange(-5, -1);  // wholly before the row: nothing
    line.FillRange(24, 40);  // wholly after: nothing
    EXPECT_EQ(row[0], 0x07);
    // Position -1 is allowed and reads as white, and Next leads from it to pixel 0. RefB1B2 starts
    // its walk this way.
    ASSERT_TRUE(line.Seek(-1));
    EXPECT_EQ(line.GetBit(), 0);
    line.Next();
    EXPECT_EQ(line.GetBit(), 0);  // position 0
    ASSERT_TRUE(line.Seek(5));
    EXPECT_EQ(line.GetBit(), 1);
    ASSERT_TRUE(line.Seek(23));
    EXPECT_EQ(line.GetBit(), 1);
    line.Next();
    EXPECT_EQ(line.GetBit(), 0);  // past the row
    // Find answers the first position at or after the start that has the given colour, or the
    // limit if there is none before it.
    EXPECT_EQ(line.Find(0, 1, 24), 5);
    EXPECT_EQ(line.Find(5, 0, 24), 14);
    EXPECT_EQ(line.Find(14, 1, 20), 20);  // the next black lies past the width
    CBitLine empty;
    // A line may be attached to no data: seeking fails, but Find treats it as all white, so white
    // is found at once and black not before the limit.
    ASSERT_TRUE(empty.Attach(nullptr, 3));
    EXPECT_FALSE(empty.Seek(0));
    EXPECT_EQ(empty.Find(4, 0, 24), 4);
    EXPECT_EQ(empty.Find(4, 1, 24), 24);
}
