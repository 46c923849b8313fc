#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    return path;
}

void FuzzWhatIsKept(int fd, ProfileReader profile, MetadataReader metadata)
{
    (void)profile(fd);
    const CPictureMetadata kept = metadata(fd);
    ExifForOutput(kept.exif, {10, 10, true, true}, 65527);
    ExifFieldsForOutput(kept.exif, {10, 10, false, false});
    XmpForOutput(kept.xmp, {10, 10, true, true});
    SplitXmpForJpeg(kept.xmp, 1000);
}

void FuzzWholeFileReader(const uint8_t* data, size_t size, FdReader read, ProfileReader profile,
                         MetadataReader metadata)
{
    CSafeFile file;
    if (!file.OpenRead(FuzzInputPath(data, size)))
        return;
    CDib dib;
    if (read(dib, file.Fd(), 0x00FFFFFF)) {
        volatile uint8_t sink = 0;
        for (int y = 0; y < dib.GetHeight(); ++y)
            sink = sink ^ dib.GetRowPtr(y)[dib.GetStride() - 1];
        (void)sink;
    }
    FuzzWhatIsKept(file.Fd(), profile, metadata);
}
