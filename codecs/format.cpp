/*
 * Gives a reader an alpha plane to fill only when the request keeps transparency, and opens a
 * target's new file for either file class through a duplicated descriptor.
 */
#include "codecs/format.h"

#include <unistd.h>

CDib* AlphaPlaneFor(const CReadRequest& request, CSourcePicture& picture)
{
    if (!request.keepsAlpha)
        return nullptr;
    picture.alpha = std::make_unique<CDib>();
    return picture.alpha.get();
}

bool OpenTargetFile(IWriteTarget& target, CSafeFile& file)
{
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd));
}

bool OpenTargetFile(IWriteTarget& target, CStdFile& file)
{
    const int fd = target.OpenNew();
    return fd >= 0 && file.AdoptForWriting(::dup(fd));
}
