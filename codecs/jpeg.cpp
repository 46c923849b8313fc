// JPEG through libjpeg. Errors leave the library by longjmp from the replaced error exit, so
// each function that calls setjmp holds no object with a destructor; the owners live in the
// callers and release everything on every path. The library's messages never reach the
// terminal: an error becomes the failure's reason, a warning about a file that ends early is
// noted for the file.

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/jpeg.h"
#include "codecs/picture_threads.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool endedEarly = false;
};

// The library's own text for its last message.
std::string LastMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return text;
}

void NoteJpegError(j_common_ptr info)
{
    const int code = info->err->msg_code;
    if (!info->is_decompressor && code == JERR_FILE_WRITE)
        NoteSystemFailure(FailureStage::Write, errno ? errno : EIO);
    else if (info->is_decompressor)
        NoteFailure(FailureStage::Read, code == JERR_NO_SOI ? FailureKind::Unsupported : FailureKind::Damaged,
                    code == JERR_NO_SOI ? "not a JPEG file" : "the picture is damaged (" + LastMessage(info) + ")");
}

// Holds nothing with a destructor: the jump skips this frame.
[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    NoteJpegError(info);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Warnings (level -1) are kept from the terminal; a file that ends early is remembered, since
// libjpeg then fills the missing rows grey and the file still converts.
void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        if (info->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<JpegErrorManager*>(info->err)->endedEarly = true;
        ++info->err->num_warnings;
    }
}

void JpegOutputMessage(j_common_ptr) {}

void SetUpErrors(jpeg_error_mgr* pub)
{
    jpeg_std_error(pub);
    pub->error_exit = JpegErrorExit;
    pub->emit_message = JpegEmitMessage;
    pub->output_message = JpegOutputMessage;
}

// Owners of the library objects; destroying a never-created or already destroyed object is safe.
struct JpegDecompressor {
    JpegDecompressor()
    {
        SetUpErrors(&error.pub);
        info.err = &error.pub;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    jpeg_decompress_struct info{};
    JpegErrorManager error{};
};

struct JpegCompressor {
    JpegCompressor()
    {
        SetUpErrors(&error.pub);
        info.err = &error.pub;
    }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    jpeg_compress_struct info{};
    JpegErrorManager error{};
};

// Reads the header and starts decoding into blue, green, red lines. Four-component files (CMYK,
// YCCK) are refused, and so is a declared size that the file's bytes cannot hold, before libjpeg
// allocates anything for it.
int StartJpegRead(JpegDecompressor* d, FILE* stream, int64_t fileBytes, int shrink)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_create_decompress(&d->info);
    jpeg_stdio_src(&d->info, stream);
    jpeg_read_header(&d->info, TRUE);
    if (d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "CMYK JPEG files are not read here");
        return 0;
    }
    if (!JpegSizeFits(d->info.image_width, d->info.image_height, fileBytes))
        return 0;
    // Grey files come out as colour too; the image's own order, blue first, saves a pass.
    d->info.out_color_space = JCS_EXT_BGR;
    d->info.scale_num = 1;
    d->info.scale_denom = static_cast<unsigned>(shrink);
    jpeg_start_decompress(&d->info);
    return d->info.output_components == 3 ? 1 : 0;
}

// libjpeg-turbo writes blue, green, red straight into the image's rows, several at a call: rows
// [from, to) of the picture, the ones above skipped (only their codes are read).
int ReadJpegBand(JpegDecompressor* d, CDib* dib, JDIMENSION from, JDIMENSION to)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_decompress_struct& info = d->info;
    if (from > 0)
        jpeg_skip_scanlines(&info, from);
    JSAMPROW rows[16];
    while (info.output_scanline < to) {
        const JDIMENSION left = to - info.output_scanline;
        const JDIMENSION n = left < 16 ? left : 16;
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = dib->GetRowPtr(static_cast<int>(info.output_scanline + i));
        jpeg_read_scanlines(&info, rows, n);
    }
    if (to < info.output_height)
        jpeg_abort_decompress(&info);
    else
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

namespace {

int64_t FileBytes(FILE* stream)
{
    struct stat st {};
    return ::fstat(fileno(stream), &st) == 0 ? st.st_size : 0;
}

// The lower part of a picture, on a decoder of its own over the same file: what it noted about
// the file comes back to the caller's thread.
struct CLowerBand {
    bool ok = false, endedEarly = false;
    CFailure failure;
};

void DecodeLowerBand(const char* path, int shrink, CDib* dib, JDIMENSION from, CLowerBand& band)
{
    ClearFailure();
    CStdFile file;
    JpegDecompressor decompressor;
    band.ok = file.OpenRead(path) && StartJpegRead(&decompressor, file.Get(), FileBytes(file.Get()), shrink) &&
              decompressor.info.output_width == static_cast<JDIMENSION>(dib->GetWidth()) &&
              decompressor.info.output_height == static_cast<JDIMENSION>(dib->GetHeight()) &&
              ReadJpegBand(&decompressor, dib, from, decompressor.info.output_height);
    band.endedEarly = decompressor.error.endedEarly;
    band.failure = NotedFailure();
}

}  // namespace

namespace {

int ReadJpegHeader(JpegDecompressor* d, FILE* stream)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_create_decompress(&d->info);
    jpeg_stdio_src(&d->info, stream);
    return jpeg_read_header(&d->info, TRUE) == JPEG_HEADER_OK ? 1 : 0;
}

}  // namespace

bool ReadJpegSize(const char* path, int& width, int& height)
{
    CStdFile file;
    JpegDecompressor decompressor;
    if (!file.OpenRead(path) || !ReadJpegHeader(&decompressor, file.Get()))
        return false;
    width = static_cast<int>(decompressor.info.image_width);
    height = static_cast<int>(decompressor.info.image_height);
    return width > 0 && height > 0;
}

int CDib::ReadJpeg(const char* path) { return ReadJpeg(path, 1); }

int CDib::ReadJpeg(const char* path, int shrink)
{
    if (shrink != 1 && shrink != 2 && shrink != 4 && shrink != 8)
        return 0;
    CStdFile file;
    if (!file.OpenRead(path))
        return 0;
    JpegDecompressor decompressor;
    if (!StartJpegRead(&decompressor, file.Get(), FileBytes(file.Get()), shrink) ||
        !Create(static_cast<int>(decompressor.info.output_width), static_cast<int>(decompressor.info.output_height),
                24, 0, nullptr)) {
        Destroy();
        return 0;
    }
    const JDIMENSION height = decompressor.info.output_height;
    // A large sequential picture is decoded in two halves side by side when a core is free: the
    // lower half's decoder skips the upper rows, reading only their codes. (A progressive file
    // decodes all its coefficients before the first row, so it gains nothing.)
    const bool split = PictureThreads() > 1 && !decompressor.info.progressive_mode &&
                       uint64_t{decompressor.info.output_width} * height >= (uint64_t{2} << 20);
    const JDIMENSION upper = split ? height / 2 : height;
    CLowerBand lower;
    std::thread helper;
    if (split)
        helper = std::thread(DecodeLowerBand, path, shrink, this, upper, std::ref(lower));
    const int ok = ReadJpegBand(&decompressor, this, 0, upper);
    if (split) {
        helper.join();
        if (!lower.ok)
            NoteFailure(lower.failure.stage, lower.failure.kind, lower.failure.why);
    }
    if (!ok || (split && !lower.ok)) {
        Destroy();
        return 0;
    }
    if (decompressor.error.endedEarly || lower.endedEarly)
        NoteWarning("the file ends early; the missing rows are grey");
    return 1;
}

int CDib::WriteJpeg(FILE* stream, int quality, int progressive) const
{
    const int depth = GetBitCount();
    if ((depth != 8 && depth != 24) || !stream)
        return 0;
    // One line of red, green, blue, rounded up to 32 bytes.
    const size_t lineBytes = ((3 * static_cast<size_t>(GetWidth()) + 31) / 32) * 32;
    std::unique_ptr<JSAMPLE[]> line(new (std::nothrow) JSAMPLE[lineBytes]);
    if (!line)
        return 0;
    JpegCompressor compressor;
    return WriteJpegRows(&compressor, stream, this, line.get(), quality, progressive);
}

int CDib::WriteJpeg(const char* path, int quality, int progressive) const
{
    const int depth = GetBitCount();
    if (depth != 8 && depth != 24)
        return 0;
    CStdFile file;
    if (!file.OpenWrite(path))
        return 0;
    // A file that could not be written whole is not left behind.
    if (!WriteJpeg(file.Get(), quality, progressive) || !file.Close()) {
        file.Close();
        RemoveFile(path);
        return 0;
    }
    return 1;
}
