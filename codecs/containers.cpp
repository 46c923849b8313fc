#include "codecs/containers.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image/bytes.h"

void ForEachWebpChunk(const BytesAt& bytesAt, const PieceVisit& visit)
{
    const std::vector<uint8_t> header = bytesAt(0, 12);
    if (header.size() < 12 || std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WEBP", 4) != 0)
        return;
    uint64_t at = 12;
    for (int chunks = 0; chunks < 1024; ++chunks) {
        const std::vector<uint8_t> head = bytesAt(at, 8);
        if (head.size() < 8)
            return;
        const uint32_t size = GetLE32(head.data() + 4);
        if (!visit({GetBE32(head.data()), at + 8, size}))
            return;
        at += 8 + uint64_t{size} + (size & 1);
    }
}

std::vector<CIsoBox> IsoBoxes(std::string_view bytes)
{
    const auto be32 = [&](size_t at) { return GetBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + at); };
    std::vector<CIsoBox> boxes;
    for (size_t at = 0; bytes.size() - at >= 8 && boxes.size() < 100000;) {
        uint64_t size = be32(at);
        size_t header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16)
                break;
            size = uint64_t{be32(at + 8)} << 32 | be32(at + 12);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || size > bytes.size() - at)
            break;
        boxes.push_back({be32(at + 4), bytes.substr(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

std::string_view IsoChild(const std::vector<CIsoBox>& boxes, const char (&type)[5])
{
    for (const CIsoBox& b : boxes)
        if (b.type == FourCc(type))
            return b.content;
    return {};
}

bool ReadGifLayout(int fd, CGifLayout& layout)
{
    const std::vector<uint8_t> header = ReadBytesAt(fd, 0, 13);
    if (header.size() < 13 || std::memcmp(header.data(), "GIF8", 4) != 0)
        return false;
    layout.screenWidth = GetLE16(header.data() + 6);
    layout.screenHeight = GetLE16(header.data() + 8);
    // A colour table of 3 x 2^(n + 1) bytes follows a header or descriptor whose flags have bit 7.
    const auto tableBytes = [](uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
    uint64_t at = 13 + tableBytes(header[10]);
    for (int blocks = 0; blocks < 100000; ++blocks) {
        const std::vector<uint8_t> introducer = ReadBytesAt(fd, at, 2);
        if (introducer.size() < 1 || introducer[0] == 0x3B)
            return false;
        if (introducer[0] == 0x2C) {
            const std::vector<uint8_t> d = ReadBytesAt(fd, at + 1, 8);
            if (d.size() < 8)
                return false;
            layout.left = GetLE16(d.data());
            layout.top = GetLE16(d.data() + 2);
            layout.width = GetLE16(d.data() + 4);
            layout.height = GetLE16(d.data() + 6);
            return true;
        }
        if (introducer[0] != 0x21 || introducer.size() < 2)
            return false;
        // An extension: its label, then sub-blocks of a length byte and data, ended by 0.
        at += 2;
        for (;;) {
            const std::vector<uint8_t> length = ReadBytesAt(fd, at, 1);
            if (length.empty())
                return false;
            at += 1 + length[0];
            if (length[0] == 0)
                break;
        }
    }
    return false;
}

