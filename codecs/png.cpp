// PNG reading through libpng (the writer is png_writer.cpp). Errors leave the library by longjmp
// to png_jmpbuf, so each function that calls setjmp holds no object with a destructor; the
// owners live in the callers.


#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

#include "codecs/png.h"
#include "codecs/png_writer.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// libpng's messages never reach the terminal: an error becomes the failure's reason, a warning
// is dropped.
void NoteReadError(const char* message)
{
    const std::string text = message ? message : "";
    if (text == "Read Error")
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
    else if (text == "Not a PNG file")
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a PNG file");
    else
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture is damaged (" + text + ")");
}

// Holds nothing with a destructor: the jump skips this frame.
[[noreturn]] void PngReadError(png_structp png, png_const_charp message)
{
    NoteReadError(message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct PngReader {
    ~PngReader()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// What the header asks the image to be.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int bitCount = 0;  // depth of the image to create
    int tableEntries = 0;  // colour-table entries to fill
    RGBQUAD table[256] = {};
};

void GreyRamp(PngLayout& layout, int entries)
{
    const int step = 255 / (entries - 1);
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<uint8_t>(i * step);
        layout.table[i] = {v, v, v, 0};
    }
    layout.tableEntries = entries;
}

// Reads the header chunks and chooses the image: grey 1, 4 and 8 bits with ramps, palettes of
// 1, 4 and 8 bits, RGB as 24 bits; 16-bit samples reduced to 8. Two-bit files and colour types
// with alpha are refused.
int ReadPngHeader(PngReader* r, FILE* stream, int64_t fileBytes, PngLayout* layout)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_init_io(r->png, stream);
#ifdef ORRISVANTHEL_FUZZING
    // Checksums would stop nearly every mutated file at its first chunk.
    png_set_crc_action(r->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(r->png, r->info);
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &layout->width, &layout->height, &bitDepth, &colourType, &interlace, nullptr,
                 nullptr);
    // Refused before any row is allocated: a size that the file's bytes cannot hold, and an
    // image beyond 4 GiB.
    const int channels = png_get_channels(r->png, r->info);
    if (!PngSizeFits(layout->width, layout->height, bitDepth * channels, fileBytes) ||
        !DibSizeFits(layout->width, layout->height, colourType == PNG_COLOR_TYPE_RGB ? 24 : 8))
        return 0;
    if (bitDepth == 16) {
        png_set_strip_16(r->png);
        bitDepth = 8;
    }
    if (bitDepth == 2) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "2-bit PNG files are read by the picture service");
        return 0;
    }
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        layout->bitCount = bitDepth;
        GreyRamp(*layout, 1 << bitDepth);
        break;
    case PNG_COLOR_TYPE_RGB:
        layout->bitCount = 24;
        png_set_bgr(r->png);
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        layout->bitCount = bitDepth;
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(r->png, r->info, &palette, &count) == 0)
            return 0;
        // A palette longer than the depth allows keeps only what the table holds.
        count = count < (1 << bitDepth) ? count : (1 << bitDepth);
        for (int i = 0; i < count; ++i)
            layout->table[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
        layout->tableEntries = count;
        break;
    }
    default:
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "PNG files with alpha are read by the picture service");
        return 0;
    }
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    return 1;
}

int ReadPngRows(PngReader* r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_read_image(r->png, rows);
    return 1;
}

// Looks at the first eight bytes, so a file that is no PNG at all is told from one that ends
// early, and rewinds.
bool HasPngSignature(FILE* stream)
{
    png_byte start[8] = {};
    const size_t got = std::fread(start, 1, sizeof start, stream);
    if (png_sig_cmp(start, 0, got) != 0) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a PNG file");
        return false;
    }
    if (got < sizeof start) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
        return false;
    }
    return std::fseek(stream, 0, SEEK_SET) == 0;
}

// Pointers to the image's rows, top row first; empty when they cannot be had.
std::unique_ptr<png_bytep[]> RowPointers(const CDib& dib)
{
    const int height = dib.GetHeight();
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[static_cast<size_t>(height)]);
    if (rows)
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = dib.GetRowPtr(y);
    return rows;
}

}  // namespace

int ReadPngFile(CDib& image, const char* path)
{
    CStdFile file;
    return file.OpenRead(path) && ReadPngFrom(image, file);
}

int ReadPngFd(CDib& image, int fd)
{
    CStdFile file;
    return file.AdoptForReading(DuplicateForReading(fd)) && ReadPngFrom(image, file);
}

int ReadPngFrom(CDib& image, CStdFile& file)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadError, PngWarning);
    if (!reader.png)
        return 0;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info || !HasPngSignature(file.Get()))
        return 0;
    const int64_t fileBytes = FileSize(fileno(file.Get()));
    auto layout = std::make_unique<PngLayout>();
    if (!ReadPngHeader(&reader, file.Get(), fileBytes, layout.get()) || layout->width > 0x7FFFFFFF ||
        layout->height > 0x7FFFFFFF ||
        !image.Create(static_cast<int>(layout->width), static_cast<int>(layout->height), layout->bitCount, 0, nullptr)) {
        image.Destroy();
        return 0;
    }
    if (layout->tableEntries > 0)
        std::memcpy(image.GetPalette(), layout->table, sizeof(RGBQUAD) * static_cast<size_t>(layout->tableEntries));
    const auto rows = RowPointers(image);
    if (!rows || !ReadPngRows(&reader, rows.get())) {
        image.Destroy();
        return 0;
    }
    return 1;
}

int WritePngFile(const CDib& image, const char* path)
{
    const int depth = image.GetBitCount();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return 0;
    CStdFile file;
    if (!file.OpenWrite(path))
        return 0;
    // A file that could not be written whole is not left behind.
    if (!WritePngStream(image, file.Get()) || !file.Close()) {
        file.Close();
        RemoveFile(path);
        return 0;
    }
    return 1;
}
