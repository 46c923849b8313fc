#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "fuzz_input.h"

namespace {

struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void Exit(j_common_ptr info) { std::longjmp(reinterpret_cast<Error*>(info->err)->jump, 1); }
void Quiet(j_common_ptr, int) { }

// The picture's size in pixels from its header, 0 when there is none. Large pictures only cost
// the fuzzer time, so they are skipped.
uint64_t DeclaredPixels(const uint8_t* data, size_t size)
{
    jpeg_decompress_struct info{};
    Error error{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = Exit;
    error.pub.emit_message = Quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const uint64_t pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
    jpeg_destroy_decompress(&info);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The EXIF block is read from the file's bytes before the picture is.
    volatile int orientation = ExifOrientation(data, size);
    (void)orientation;
    if (DeclaredPixels(data, size) > (1u << 18))
        return 0;
    FuzzModule(data, size, kJpegModule);
    return 0;
}
