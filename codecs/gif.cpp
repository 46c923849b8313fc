/*
 * Writes a 1-, 4- or 8-bit picture as a GIF of one image, and finds where the first image of an
 * existing GIF lies. WriteGifTo sends the headers and colour table straight to the file;
 * CLzwEncoder then pulls pixels row by row, packs their codes into sub-blocks and hands these to
 * CGifOutputBuffer. That buffer must be flushed before the trailer, which goes to the file
 * directly. The writing functions return 0 on failure, and each chain of && stops at the first.
 * ReadGifLayout walks a file's blocks without decoding pixels.
 */
#include "codecs/gif.h"
#include "codecs/gif_frames.h"
#include "codecs/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/bytes.h"
#include "image/dib.h"
#include "io/file.h"

int WriteGifSignature(CSafeFile& file) { return file.WriteAll("GIF87a", 6); }

// The bit counts are stored less one: 8 colour bits and an 8-bit global table give flags 0x80 |
// 0x70 | 0x07 = 0xF7. Sizes go low byte first, and the closing 0 states no pixel aspect ratio.
int WriteScreenDescriptor(CSafeFile& file, uint16_t width, uint16_t height, int colorResolutionBits,
                          int backgroundIndex, int tableBits, bool globalTable)
{
    const uint8_t flags =
        static_cast<uint8_t>((globalTable ? 0x80 : 0) | ((colorResolutionBits - 1) & 7) << 4 | ((tableBits - 1) & 7));
    const uint8_t d[7] = {static_cast<uint8_t>(width),
                          static_cast<uint8_t>(width >> 8),
                          static_cast<uint8_t>(height),
                          static_cast<uint8_t>(height >> 8),
                          flags,
                          static_cast<uint8_t>(backgroundIndex),
                          0};
    return file.WriteAll(d, sizeof d);
}

// Reads 1 << entryBits entries, so table must hold that many (256 for 8 bits). They are written
// field by field because GIF wants red first, while RGBQUAD starts with blue.
int WriteGlobalColorTable(CSafeFile& file, int entryBits, const RGBQUAD* table)
{
    for (int i = 0; i < (1 << entryBits); ++i) {
        const uint8_t rgb[3] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
        if (!file.WriteAll(rgb, 3))
            return 0;
    }
    return 1;
}

int WriteImageDescriptor(CSafeFile& file, uint16_t left, uint16_t top, uint16_t width, uint16_t height, bool interlace,
                         int tableBits, bool localTable)
{
    const uint8_t flags =
        static_cast<uint8_t>((localTable ? 0x80 | ((tableBits - 1) & 7) : 0) | (interlace ? 0x40 : 0));
    const uint8_t d[10] = {0x2C,
                           static_cast<uint8_t>(left),
                           static_cast<uint8_t>(left >> 8),
                           static_cast<uint8_t>(top),
                           static_cast<uint8_t>(top >> 8),
                           static_cast<uint8_t>(width),
                           static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(height),
                           static_cast<uint8_t>(height >> 8),
                           flags};
    return file.WriteAll(d, sizeof d);
}

int WriteGifTrailer(CSafeFile& file) { return file.WriteAll("\x3B", 1); }

int WriteToSafeFile(const uint8_t* bytes, size_t count, void* file)
{
    return file ? static_cast<CSafeFile*>(file)->WriteAll(bytes, count) : 0;
}

void CLzwEncoder::SetPixelSource(PixelSource source, const void* context)
{
    m_source = source;
    m_sourceContext = context;
}

void CLzwEncoder::SetPixelRows(RowSource rows, const void* context, int bitsPerPixel)
{
    m_rows = rows;
    m_rowsContext = context;
    m_rowBits = bitsPerPixel;
}

void CLzwEncoder::SetOutput(Output output, void* context)
{
    m_output = output;
    m_outputContext = context;
}

// Starts the code space afresh: for codeSize 8, codes are 9 bits wide, 256 clears, 257 ends, 258
// is the first free code and 512 the one at which the width grows. A slot of 0 is free; no stored
// string equals it, since its code, never 0, sits in the slot's top 12 bits.
void CLzwEncoder::ResetTable(uint16_t codeSize)
{
    m_codeWidth = static_cast<uint16_t>(codeSize + 1);
    m_clearCode = static_cast<uint16_t>(1u << codeSize);
    m_endCode = static_cast<uint16_t>(m_clearCode + 1);
    m_nextCode = static_cast<uint16_t>(m_clearCode + 2);
    m_widthLimit = static_cast<uint16_t>(1u << (codeSize + 1));
    std::fill(std::begin(m_table), std::end(m_table), Slot{0});
}

int CLzwEncoder::EmitBlock(uint16_t count)
{
    const uint8_t length = static_cast<uint8_t>(count);
    return Write(&length, 1) && Write(m_buffer, count);
}

// Appends a code at the current bit position, lowest bits first. The buffer is emptied before the
// write, not after: a 12-bit code starting as late as byte 253, bit 7 ends at bit 2043, so the
// next call sees byte index 255 at most, which a sub-block's length byte can still hold.
int CLzwEncoder::PutCode(uint16_t code)
{
    m_byteIndex = static_cast<uint16_t>(m_bitPosition / 8);
    m_bitOffset = static_cast<uint16_t>(m_bitPosition % 8);
    if (m_byteIndex >= 254) {
        // Full sub-blocks leave mid-stream with 254 or 255 bytes; the byte in progress moves
        // to the front.
        if (!EmitBlock(m_byteIndex))
            return 0;
        m_buffer[0] = m_buffer[m_byteIndex];
        m_bitPosition = m_bitOffset;
        m_byteIndex = 0;
    }
    uint8_t* b = m_buffer + m_byteIndex;
    if (m_bitOffset != 0) {
        // A code can touch three bytes: 12 bits at offset 7 reach bit 19. ORing in b[0] keeps the
        // earlier codes' bits, while b[1] and b[2] are overwritten, clearing what the last
        // sub-block left there.
        const uint32_t v = (static_cast<uint32_t>(code) << m_bitOffset) | b[0];
        b[0] = static_cast<uint8_t>(v);
        b[1] = static_cast<uint8_t>(v >> 8);
        b[2] = static_cast<uint8_t>(v >> 16);
    } else {
        b[0] = static_cast<uint8_t>(code);
        b[1] = static_cast<uint8_t>(code >> 8);
    }
    m_bitPosition = static_cast<uint16_t>(m_bitPosition + m_codeWidth);
    return 1;
}

namespace {

// The pixels of a picture row by row: through the pixel source, one call a pixel...
struct CCallbackPixels {
    CLzwEncoder::PixelSource source;
    const void* context;
    uint32_t y = 0;
    void Row(uint32_t row) { y = row; }
    int At(uint32_t x) const { return source(x, y, context); }
};

// ...or straight from the rows of a 1-, 4- or 8-bit picture.
template <int Bits>
struct CRowPixels {
    CLzwEncoder::RowSource rows;
    const void* context;
    const uint8_t* row = nullptr;
    void Row(uint32_t y) { row = rows(y, context); }
    // The leftmost pixel sits in the highest bits: at 4 bits, x = 5 is the low half of byte 2; at
    // 1 bit, x = 10 is bit 5 of byte 1. Row must be called first, as row starts null.
    int At(uint32_t x) const
    {
        if constexpr (Bits == 8)
            return row[x];
        else if constexpr (Bits == 4)
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        else
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
};

}  // namespace

// Rows win over a pixel source when both are set. Choosing the pixel type here settles the depth
// once per picture instead of at each pixel.
int CLzwEncoder::Encode(uint16_t codeSize, uint16_t width, uint16_t height)
{
    if ((!m_source && !m_rows) || !m_output || codeSize < 1 || codeSize > 9 || width == 0 || height == 0)
        return 0;
    if (codeSize == 1)
        codeSize = 2;
    const uint8_t sizeByte = static_cast<uint8_t>(codeSize);
    if (!Write(&sizeByte, 1))
        return 0;
    if (!m_rows) {
        CCallbackPixels pixels{m_source, m_sourceContext};
        return EncodePixels(pixels, codeSize, width, height);
    }
    switch (m_rowBits) {
    case 1: {
        CRowPixels<1> pixels{m_rows, m_rowsContext};
        return EncodePixels(pixels, codeSize, width, height);
    }
    case 4: {
        CRowPixels<4> pixels{m_rows, m_rowsContext};
        return EncodePixels(pixels, codeSize, width, height);
    }
    default: {
        CRowPixels<8> pixels{m_rows, m_rowsContext};
        return EncodePixels(pixels, codeSize, width, height);
    }
    }
}

// Greedy LZW: prefix is the code of the longest known string ending at the last pixel read. While
// prefix plus the next pixel is in the table, the string grows; otherwise prefix is sent, the
// longer string takes the next code, and matching restarts from that pixel. With codeSize 2,
// pixels 1 1 1 1 become 4 (clear), 1, 6, 1, 5 (end).
template <class Pixels>
int CLzwEncoder::EncodePixels(Pixels& pixels, uint16_t codeSize, uint16_t width, uint16_t height)
{
    m_bitPosition = 0;
    ResetTable(codeSize);
    if (!PutCode(m_clearCode))
        return 0;

    pixels.Row(0);
    int prefix = pixels.At(0);
    if (prefix < 0)
        return 0;
    for (uint32_t y = 0; y < height; ++y) {
        if (y > 0)
            pixels.Row(y);
        for (uint32_t x = y == 0 ? 1 : 0; x < width; ++x) {
            const int p = pixels.At(x);
            if (p < 0)
                return 0;

            const uint32_t key = SlotKey(static_cast<uint32_t>(prefix), static_cast<uint32_t>(p));
            // Every string the table was given is found again: it never holds more than 3838 of
            // its 8192 slots, so a free slot always ends the probe.
            uint32_t i = SlotOf(key);
            Slot s;
            while ((s = m_table[i]) != 0 && (s & 0xFFFFF) != key)
                i = (i + 1) & (kHashSlots - 1);
            if (s != 0) {
                prefix = static_cast<int>(s >> 20);
                continue;
            }

            if (!PutCode(static_cast<uint16_t>(prefix)))
                return 0;
            const uint16_t n = m_nextCode;
            // 4095 is the largest code 12 bits hold; 4096 is not stored and only triggers the
            // clear below.
            if (n <= 4095) {
                m_table[i] = static_cast<Slot>(n) << 20 | key;
                m_nextCode = static_cast<uint16_t>(n + 1);
            }
            // The width grows once the code equal to the limit is assigned: at codeSize 2,
            // assigning 8 moves codes from 3 to 4 bits and the limit to 16. At 12 bits the clear
            // code must go out before ResetTable, which would otherwise narrow it to a width the
            // decoder does not yet expect.
            if (n == m_widthLimit) {
                if (m_codeWidth < 12) {
                    ++m_codeWidth;
                    m_widthLimit = static_cast<uint16_t>(m_widthLimit * 2);
                } else {
                    if (!PutCode(m_clearCode))
                        return 0;
                    ResetTable(codeSize);
                }
            }
            prefix = p;
        }
    }

    if (!PutCode(static_cast<uint16_t>(prefix)) || !PutCode(m_endCode))
        return 0;
    if (m_bitPosition != 0) {
        // The tail can reach 256 bytes, one more than a sub-block takes, and then leaves as 255
        // and 1.
        const int total = (m_bitPosition + 7) / 8;
        for (int done = 0; done < total;) {
            const int n = std::min(255, total - done);
            const uint8_t length = static_cast<uint8_t>(n);
            if (!Write(&length, 1) || !Write(m_buffer + done, static_cast<size_t>(n)))
                return 0;
            done += n;
        }
    }
    const uint8_t terminator = 0;
    return Write(&terminator, 1);
}

namespace {

int16_t Pixel1(uint32_t x, uint32_t y, const void* dib)
{
    return CDib::GetPixelIndex1(x, y, static_cast<const CDib*>(dib));
}
int16_t Pixel4(uint32_t x, uint32_t y, const void* dib)
{
    return CDib::GetPixelIndex4(x, y, static_cast<const CDib*>(dib));
}
const uint8_t* DibRow(uint32_t y, const void* dib) { return static_cast<const CDib*>(dib)->GetRowPtr(static_cast<int>(y)); }
int16_t Pixel8(uint32_t x, uint32_t y, const void* dib)
{
    return CDib::GetPixelIndex8(x, y, static_cast<const CDib*>(dib));
}


}  // namespace

// Keeps the bytes in order: a chunk that does not fit first pushes out what is waiting, and one
// larger than the whole buffer then goes straight to the file.
int CGifOutputBuffer::Put(const uint8_t* bytes, size_t count, void* context)
{
    auto* self = static_cast<CGifOutputBuffer*>(context);
    if (self->used + count > sizeof self->buffer && !self->Flush())
        return 0;
    if (count > sizeof self->buffer)
        return WriteToSafeFile(bytes, count, &self->file);
    std::memcpy(self->buffer + self->used, bytes, count);
    self->used += count;
    return 1;
}

int CGifOutputBuffer::Flush()
{
    // The count is cleared before the write, so a failed write's bytes are not sent again.
    const size_t n = used;
    used = 0;
    return n == 0 || WriteToSafeFile(buffer, n, &file);
}

int WriteGifTo(const CDib& image, CSafeFile& file)
{
    const int depth = image.GetBitCount();
    if (depth != 1 && depth != 4 && depth != 8)
        return 0;
    // GIF sizes are 16-bit.
    const int width = image.GetWidth(), height = image.GetHeight();
    if (width > 0xFFFF || height > 0xFFFF || width < 1 || height < 1)
        return 0;
    const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    CGifOutputBuffer output(file);
    CLzwEncoder encoder;
    encoder.SetOutput(CGifOutputBuffer::Put, &output);
    encoder.SetPixelSource(depth == 1 ? Pixel1 : depth == 4 ? Pixel4 : Pixel8, &image);
    // The image's rows are read straight: the same pixels, without a call for each.
    encoder.SetPixelRows(DibRow, &image, depth);
    // GIF's smallest LZW code size is 2, so two-colour pictures use it although their colour table
    // has two entries.
    const uint16_t codeSize = static_cast<uint16_t>(depth == 1 ? 2 : depth);
    return WriteGifSignature(file) && WriteScreenDescriptor(file, w, h, depth, 0, depth, true) &&
           WriteGlobalColorTable(file, depth, image.GetPalette()) &&
           WriteImageDescriptor(file, 0, 0, w, h, false, depth, false) && encoder.Encode(codeSize, w, h) &&
           output.Flush() && WriteGifTrailer(file);
}

int WriteGifFile(const CDib& image, const char* path)
{
    const int depth = image.GetBitCount();
    const int width = image.GetWidth(), height = image.GetHeight();
    // Tested before the file is created, so a picture GIF cannot hold creates nothing at path.
    if ((depth != 1 && depth != 4 && depth != 8) || width > 0xFFFF || height > 0xFFFF || width < 1 || height < 1)
        return 0;
    CSafeFile file;
    if (!file.OpenCreate(path))
        return 0;
    const bool written = WriteGifTo(image, file);
    file.Close();
    if (!written) {
        RemoveFile(path);
        return 0;
    }
    return 1;
}

namespace {

// The four bytes cover both GIF87a and GIF89a; testing size first keeps the comparison inside a
// shorter head.
bool LooksLikeGif(const uint8_t* head, size_t size) { return size >= 4 && std::memcmp(head, "GIF8", 4) == 0; }

int WriteGifKind(const CDib& image, IWriteTarget& target, const CWriteRequest&)
{
    CSafeFile file;
    return OpenTargetFile(target, file) && WriteGifTo(image, file);
}

// All four colour modes lead to this one kind, whose files carry no profile or metadata.
constexpr COutputKind kGifKinds[] = {{FMT_GIF, ColourTarget::Indexed, false}};
constexpr COutputFormat kGifOutput = {
    .index = 4,
    .name = "GIF",
    .cliName = "gif",
    .aliases = {},
    .extension = ".gif",
    .logName = "GIF形式",
    .listed = true,
    .colourModes = false,
    .quality = false,
    .kinds = {FMT_GIF, FMT_GIF, FMT_GIF, FMT_GIF},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kGifKinds,
    .write = WriteGifKind,
    .options = {},
    .openAnimation = OpenGifAnimation,
    .maxSide = 65535,
};

}  // namespace

namespace {

constexpr const char* kGifExtensions[] = {"gif"};

}  // namespace


// The picture service reads GIF files; the program writes them.
const CFormatModule kGifModule = {
    .name = "gif",
    .recognises = LooksLikeGif,
    .extensions = kGifExtensions,
    .nameExtensions = {},
    .readsAnyName = true,
    .read = ReadGifPicture,
    .output = &kGifOutput,
    .openFrames = OpenGifFrames,
};

// Fills layout from the screen descriptor and the first image descriptor, skipping extensions
// between them. A short read, an unknown block or a trailer before any image gives false, though
// the screen size may already be set by then.
bool ReadGifLayout(int fd, CGifLayout& layout)
{
    const std::vector<uint8_t> header = ReadBytesAt(fd, 0, 13);
    if (header.size() < 13 || std::memcmp(header.data(), "GIF8", 4) != 0)
        return false;
    layout.screenWidth = GetLE16(header.data() + 6);
    layout.screenHeight = GetLE16(header.data() + 8);
    // A colour table of 3 x 2^(n + 1) bytes follows a header or descriptor whose flags have bit 7.
    const auto tableBytes = [](uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
    // With flags 0xF7 the table takes 3 x 256 = 768 bytes, so the first block starts at 781.
    uint64_t at = 13 + tableBytes(header[10]);
    for (int blocks = 0; blocks < 100000; ++blocks) {
        const std::vector<uint8_t> introducer = ReadBytesAt(fd, at, 2);
        if (introducer.size() < 1 || introducer[0] == 0x3B)
            return false;
        if (introducer[0] == 0x2C) {
            const std::vector<uint8_t> d = ReadBytesAt(fd, at + 1, 8);
            if (d.size() < 8)
                return false;
            layout.left = GetLE16(d.data());
            layout.top = GetLE16(d.data() + 2);
            layout.width = GetLE16(d.data() + 4);
            layout.height = GetLE16(d.data() + 6);
            return true;
        }
        if (introducer[0] != 0x21 || introducer.size() < 2)
            return false;
        // An extension: its label, then sub-blocks of a length byte and data, ended by 0.
        at += 2;
        for (;;) {
            const std::vector<uint8_t> length = ReadBytesAt(fd, at, 1);
            if (length.empty())
                return false;
            // Advances before testing for 0, so the terminator is passed too and at ends on the
            // next block's introducer.
            at += 1 + length[0];
            if (length[0] == 0)
                break;
        }
    }
    return false;
}
