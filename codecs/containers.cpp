/*
 * Steps through RIFF chunks and ISO boxes by the lengths they state. The WebP walk fetches headers
 * alone and tells its visitor where the data lies, while IsoBoxes cuts views out of bytes in
 * memory, which must outlive the boxes. Nested boxes are reached by passing a box's content to
 * IsoBoxes again.
 */
#include "codecs/containers.h"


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
        // Odd-sized data is followed by a pad byte: 5 bytes in the chunk at 12 put the next at 26.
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
        // A size below its own header would keep the walk from moving on.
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

