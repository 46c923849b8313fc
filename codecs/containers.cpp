#include "codecs/containers.h"

#include <unistd.h>

#include <cstring>

#include "image/bytes.h"

std::vector<uint8_t> ReadBytesAt(int fd, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void ForEachJpegSegment(int fd, const PieceVisit& visit)
{
    uint64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        const std::vector<uint8_t> head = ReadBytesAt(fd, at, 4);
        if (head.size() < 4 || head[0] != 0xFF)
            return;
        const uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill bytes
            at += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return;
        const uint16_t length = GetBE16(head.data() + 2);
        if (length < 2 || !visit({marker, at + 4, static_cast<uint32_t>(length - 2)}))
            return;
        at += 2 + uint64_t{length};
    }
}

void ForEachPngChunk(int fd, const PieceVisit& visit)
{
    uint64_t at = 8;
    for (int chunks = 0; chunks < 100000; ++chunks) {
        const std::vector<uint8_t> head = ReadBytesAt(fd, at, 8);
        if (head.size() < 8)
            return;
        const uint32_t type = GetBE32(head.data() + 4);
        if (type == FourCc("IDAT") || type == FourCc("IEND") || !visit({type, at + 8, GetBE32(head.data())}))
            return;
        at += 12 + uint64_t{GetBE32(head.data())};
    }
}

void ForEachWebpChunk(int fd, const PieceVisit& visit)
{
    const std::vector<uint8_t> header = ReadBytesAt(fd, 0, 12);
    if (header.size() < 12 || std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WEBP", 4) != 0)
        return;
    uint64_t at = 12;
    for (int chunks = 0; chunks < 1024; ++chunks) {
        const std::vector<uint8_t> head = ReadBytesAt(fd, at, 8);
        if (head.size() < 8)
            return;
        const uint32_t size = GetLE32(head.data() + 4);
        if (!visit({GetBE32(head.data()), at + 8, size}))
            return;
        at += 8 + uint64_t{size} + (size & 1);
    }
}
