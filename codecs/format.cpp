#include "codecs/format.h"

#include <unistd.h>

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
