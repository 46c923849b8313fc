// JPEG through libjpeg. Errors leave the library by longjmp from the replaced error exit, so
// each function that calls setjmp holds no object with a destructor; the owners live in the
// callers and release everything on every path.

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>

#include "image/dib.h"
#include "io/file.h"

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Owners of the library objects; destroying a never-created or already destroyed object is safe.
struct JpegDecompressor {
    JpegDecompressor()
    {
        info.err = jpeg_std_error(&error.pub);
        error.pub.error_exit = JpegErrorExit;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    jpeg_decompress_struct info{};
    JpegErrorManager error{};
};

struct JpegCompressor {
    JpegCompressor()
    {
        info.err = jpeg_std_error(&error.pub);
        error.pub.error_exit = JpegErrorExit;
    }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    jpeg_compress_struct info{};
    JpegErrorManager error{};
};

// Reads the header and starts decoding into red, green, blue lines. Grey files are asked for RGB
// output; four-component files (CMYK, YCCK) are refused.
int StartJpegRead(JpegDecompressor* d, FILE* stream)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_create_decompress(&d->info);
    jpeg_stdio_src(&d->info, stream);
    jpeg_read_header(&d->info, TRUE);
    if (d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK)
        return 0;
    if (d->info.jpeg_color_space == JCS_GRAYSCALE)
        d->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d->info);
    return d->info.output_components == 3 ? 1 : 0;
}

int ReadJpegRows(JpegDecompressor* d, CDib* dib)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_decompress_struct& info = d->info;
    JSAMPARRAY line =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 3, 1);
    const int width = dib->GetWidth();
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, line, 1);
        uint8_t* row = dib->GetRowPtr(static_cast<int>(info.output_scanline) - 1);
        const JSAMPLE* s = line[0];
        for (int x = 0; x < width; ++x, s += 3, row += 3) {
            row[0] = s[2];
            row[1] = s[1];
            row[2] = s[0];
        }
    }
    jpeg_finish_decompress(&info);
    return 1;
}

int WriteJpegRows(JpegCompressor* c, FILE* stream, const CDib* dib, JSAMPLE* line, int quality, int progressive)
{
    if (setjmp(c->error.jump))
        return 0;
    jpeg_compress_struct& info = c->info;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream);
    info.image_width = static_cast<JDIMENSION>(dib->GetWidth());
    info.image_height = static_cast<JDIMENSION>(dib->GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive == 1)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);

    const int width = dib->GetWidth();
    const bool indexed = dib->GetBitCount() == 8;
    const RGBQUAD* table = dib->GetPalette();
    while (info.next_scanline < info.image_height) {
        const uint8_t* row = dib->GetRowPtr(static_cast<int>(info.next_scanline));
        JSAMPLE* out = line;
        for (int x = 0; x < width; ++x, out += 3) {
            if (indexed) {
                // An indexed image goes out through its colour table.
                const RGBQUAD& q = table[row[x]];
                out[0] = q.rgbRed;
                out[1] = q.rgbGreen;
                out[2] = q.rgbBlue;
            } else {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
            }
        }
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    return 1;
}

}  // namespace

int CDib::ReadJpeg(const char* path)
{
    CStdFile file;
    if (!file.OpenRead(path))
        return 0;
    JpegDecompressor decompressor;
    if (!StartJpegRead(&decompressor, file.Get()) ||
        !Create(static_cast<int>(decompressor.info.output_width), static_cast<int>(decompressor.info.output_height), 24,
                0, nullptr) ||
        !ReadJpegRows(&decompressor, this)) {
        Destroy();
        return 0;
    }
    return 1;
}

int CDib::WriteJpeg(const char* path, int quality, int progressive) const
{
    const int depth = GetBitCount();
    if (depth != 8 && depth != 24)
        return 0;
    CStdFile file;
    if (!file.OpenWrite(path))
        return 0;
    // One line of red, green, blue, rounded up to 32 bytes.
    const size_t lineBytes = ((3 * static_cast<size_t>(GetWidth()) + 31) / 32) * 32;
    std::unique_ptr<JSAMPLE[]> line(new (std::nothrow) JSAMPLE[lineBytes]);
    if (!line)
        return 0;
    JpegCompressor compressor;
    if (!WriteJpegRows(&compressor, file.Get(), this, line.get(), quality, progressive))
        return 0;
    return file.Close();
}
