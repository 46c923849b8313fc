/*
 * Reads TIFF directories through a BytesAt callback, so that a file and a block in memory can take
 * the same path. The header yields the byte order and the first offset, which ReadTiffDirectory
 * needs to turn entries into fields that own their values. A pointer field among these leads to a
 * further directory by the same route.
 */
#include "image/ifd.h"

#include <algorithm>
#include <string>

BytesAt BytesOfBlock(const std::string& bytes)
{
    return [&bytes](uint64_t offset, size_t count) {
        // Tested before the pointer is formed; past this point the subtraction below cannot wrap,
        // and a count running over the end is cut short.
        if (offset >= bytes.size())
            return std::vector<uint8_t>();
        const auto* from = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
        return std::vector<uint8_t>(from, from + std::min<uint64_t>(count, bytes.size() - offset));
    };
}

bool ReadTiffHeader(const BytesAt& bytesAt, bool* bigEndian, uint32_t* firstDirectory)
{
    const std::vector<uint8_t> header = bytesAt(0, 8);
    if (header.size() < 8 || !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')) ||
        IfdOrder16(header.data() + 2, header[0] == 'M') != 42)
        return false;
    *bigEndian = header[0] == 'M';
    *firstDirectory = IfdOrder32(header.data() + 4, *bigEndian);
    return true;
}

uint32_t IfdTypeSize(uint16_t type)
{
    static const uint8_t sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? sizes[type] : 0;
}

std::vector<CIfdField> ReadTiffDirectory(const BytesAt& bytesAt, uint32_t offset, bool bigEndian, size_t limit)
{
    std::vector<CIfdField> fields;
    const std::vector<uint8_t> countBytes = bytesAt(offset, 2);
    if (countBytes.size() < 2)
        return fields;
    const size_t count = std::min<size_t>(IfdOrder16(countBytes.data(), bigEndian), 4096);
    // The offset is widened so that one near 4 GiB cannot wrap to the start. After a truncated
    // read, dividing by 12 drops a partial last entry.
    const std::vector<uint8_t> entries = bytesAt(uint64_t{offset} + 2, 12 * count);
    // However many entries claim large values, what is read stays bounded.
    constexpr size_t kLargestDirectory = size_t{64} << 20;
    size_t total = 0;
    ForEachIfdEntry(entries.data(), entries.size() / 12, bigEndian, [&](const CIfdEntry& e) {
        const uint64_t size = uint64_t{IfdTypeSize(e.type)} * e.count;
        // total never exceeds the cap, so the subtraction cannot wrap. Skipping carries on with
        // the next entry, so a smaller later value may still fit.
        if (size == 0 || size > limit || size > kLargestDirectory - total)
            return true;
        std::string value;
        // Two SHORTs take 4 bytes and sit in the field itself; three take 6 and lie at an offset.
        if (size <= 4) {
            value.assign(reinterpret_cast<const char*>(e.value), static_cast<size_t>(size));
        } else {
            const std::vector<uint8_t> data = bytesAt(IfdOrder32(e.value, bigEndian), static_cast<size_t>(size));
            if (data.size() != size)
                return true;
            value.assign(data.begin(), data.end());
        }
        total += value.size();
        fields.push_back({e.tag, e.type, e.count, std::move(value)});
        return true;
    });
    return fields;
}

const CIfdField* FindField(const std::vector<CIfdField>& fields, uint16_t tag)
{
    for (const CIfdField& f : fields)
        if (f.tag == tag)
            return &f;
    return nullptr;
}

std::vector<CIfdField> ReadPointedDirectory(const BytesAt& bytesAt, const std::vector<CIfdField>& fields,
                                            uint16_t pointer, bool bigEndian, size_t limit)
{
    const CIfdField* f = FindField(fields, pointer);
    constexpr uint16_t kLong = 4, kIfd = 13;
    // The size test guards the four-byte read of the offset below.
    if (!f || f->count != 1 || f->value.size() != 4 || (f->type != kLong && f->type != kIfd))
        return {};
    return ReadTiffDirectory(bytesAt, IfdOrder32(reinterpret_cast<const uint8_t*>(f->value.data()), bigEndian),
                             bigEndian, limit);
}
