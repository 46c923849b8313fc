#pragma once
// GIF87a writing: one image, a global colour table, and LZW codes from the system's own coder.

#include <cstddef>
#include <cstdint>

#include "codecs/format.h"

class CDib;
class CSafeFile;
struct RGBQUAD;

// The output kind of GIF files (the request word's high 16 bits).
constexpr uint32_t FMT_GIF = 0xCDEF0000;

// GIF files are written here and read by the picture service.
extern const CFormatModule kGifModule;

// A 1-, 4- or 8-bit image as a GIF file; 1 written, 0 failed (a file that was begun is removed).
int WriteGifFile(const CDib& image, const char* path);
// Into a new file already open for writing, which is left open.
int WriteGifTo(const CDib& image, CSafeFile& file);

// Header pieces; each answers the result of its write.
int WriteGifSignature(CSafeFile& file);
int WriteScreenDescriptor(CSafeFile& file, uint16_t width, uint16_t height, int colorResolutionBits,
                          int backgroundIndex, int tableBits, bool globalTable);
int WriteGlobalColorTable(CSafeFile& file, int entryBits, const RGBQUAD* table);
int WriteImageDescriptor(CSafeFile& file, uint16_t left, uint16_t top, uint16_t width, uint16_t height, bool interlace,
                         int tableBits, bool localTable);
int WriteGifTrailer(CSafeFile& file);
// The encoder's output into a file; 0 when there is none.
int WriteToSafeFile(const uint8_t* bytes, size_t count, void* file);

// Gathers small writes (the coder's two per sub-block, a frame's headers) into large ones to the
// file. Put has the coder's output shape; Flush writes what is left.
struct CGifOutputBuffer {
    explicit CGifOutputBuffer(CSafeFile& f) : file(f) { }
    static int Put(const uint8_t* bytes, size_t count, void* context);
    int Flush();

    CSafeFile& file;
    size_t used = 0;
    uint8_t buffer[1 << 16];
};

// LZW for GIF image data. The string table is an open-addressed hash of 8192 slots, probed
// linearly: at most 3838 strings live in it at once, so the first probe nearly always decides.
// One fixed-size object; nothing is allocated.
class CLzwEncoder {
public:
    using PixelSource = int16_t (*)(uint32_t x, uint32_t y, const void* context);
    using Output = int (*)(const uint8_t* bytes, size_t count, void* context);

    using RowSource = const uint8_t* (*)(uint32_t y, const void* context);

    void SetPixelSource(PixelSource source, const void* context);
    // Rows of 1-, 4- or 8-bit pixels (y from the top, the leftmost pixel in the first byte's top
    // bits); when set, they are read instead of the pixel source.
    void SetPixelRows(RowSource rows, const void* context, int bitsPerPixel);
    void SetOutput(Output output, void* context);
    // Writes the code-size byte, the data sub-blocks and the terminating empty sub-block.
    int Encode(uint16_t codeSize, uint16_t width, uint16_t height);

    static constexpr int kHashSlots = 8192;

private:
    template <class Pixels>
    int EncodePixels(Pixels& pixels, uint16_t codeSize, uint16_t width, uint16_t height);
    void ResetTable(uint16_t codeSize);
    int PutCode(uint16_t code);
    int EmitBlock(uint16_t count);

    // A slot packs code (bits 20-31; 0 = free), prefix code (bits 8-19) and suffix pixel
    // (bits 0-7): the string of the prefix followed by the suffix has that code. Twelve-bit
    // codes make the whole table 32 KB, which stays in the first-level cache.
    using Slot = uint32_t;
    static constexpr uint32_t SlotKey(uint32_t prefix, uint32_t suffix) { return prefix << 8 | suffix; }
    // Fibonacci hashing of the 20-bit key onto the 13-bit slot index.
    static constexpr uint32_t SlotOf(uint32_t key) { return (key * 0x9E3779B1u) >> 19; }

    int Write(const uint8_t* bytes, size_t count) { return m_output(bytes, count, m_outputContext); }

    uint8_t m_buffer[260] = {};
    uint16_t m_codeWidth = 0;
    uint16_t m_clearCode = 0;
    uint16_t m_endCode = 0;
    uint16_t m_bitPosition = 0;
    uint16_t m_byteIndex = 0;
    uint16_t m_bitOffset = 0;
    uint16_t m_widthLimit = 0;
    uint16_t m_nextCode = 0;
    PixelSource m_source = nullptr;
    const void* m_sourceContext = nullptr;
    RowSource m_rows = nullptr;
    const void* m_rowsContext = nullptr;
    int m_rowBits = 8;
    Output m_output = nullptr;
    void* m_outputContext = nullptr;
    Slot m_table[kHashSlots] = {};
};

// A GIF file's logical screen, and the rectangle of its first image, which is what a reader
// shows; false when the file is not GIF or ends before its first image.
struct CGifLayout {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
};
bool ReadGifLayout(int fd, CGifLayout& layout);
