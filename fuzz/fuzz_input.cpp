/*
 * Feeds fuzz bytes to code that wants a path or a descriptor. FuzzInputPath keeps one in-memory
 * file for the life of the process and refills it on each call. FuzzModule opens that path and
 * decodes it through the module, then passes the profile and metadata to their checkers and
 * rewriters whether or not the decoding succeeded.
 */
#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/format.h"
#include "codecs/metadata.h"
#include "codecs/xmp.h"
#include "image/dib.h"
#include "io/file.h"

const char* FuzzInputPath(const uint8_t* data, size_t size)
{
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0)
            std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    // Emptying the file first matters, since a shorter input would otherwise keep the tail of a
    // longer one.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    return path;
}

void FuzzModule(const uint8_t* data, size_t size, const CFormatModule& module)
{
    CSafeFile file;
    const char* path = FuzzInputPath(data, size);
    if (!file.OpenRead(path))
        return;
    const std::vector<uint8_t> head = ReadBytesAt(file.Fd(), 0, 16);
    const CSourceFile source{.fd = file.Fd(), .path = path, .head = head.data(), .headSize = head.size()};
    CSourcePicture picture;
    if (module.read(source, {.background = 0x00FFFFFF}, picture) == ReadVerdict::Read) {
        const CDib& dib = *picture.pixels;
        // Going through a volatile keeps the compiler from dropping the reads of each row's last
        // byte.
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    (void)IsSoundProfile(picture.icc);
    const std::string& exif = picture.metadata.exif;
    ExifForOutput(exif, {10, 10, true, true}, 65527);
    ExifFieldsForOutput(exif, {10, 10, false, false});
    XmpForOutput(picture.metadata.xmp, {10, 10, true, true});
    SplitXmpForJpeg(picture.metadata.xmp, 1000);
}
