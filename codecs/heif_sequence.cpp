#include "codecs/heif_sequence.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "image/bytes.h"

namespace {

// A box: its type, where its contents start and where it ends.
struct CBox {
    std::string type;
    size_t body = 0, end = 0;
};

// The boxes between at and end, as far as they are whole.
std::vector<CBox> BoxesIn(const std::string& bytes, size_t at, size_t end)
{
    std::vector<CBox> boxes;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    end = std::min(end, bytes.size());
    while (at + 8 <= end) {
        uint64_t size = GetBE32(b + at);
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > end)
                break;
            size = uint64_t{GetBE32(b + at + 8)} << 32 | GetBE32(b + at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at)
            break;
        boxes.push_back({bytes.substr(at + 4, 4), at + header, at + static_cast<size_t>(size)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

std::optional<CBox> Child(const std::string& bytes, const CBox& parent, const char* type, size_t skip = 0)
{
    for (const CBox& box : BoxesIn(bytes, parent.body + skip, parent.end))
        if (box.type == type)
            return box;
    return std::nullopt;
}

// Appends a box of type around contents.
void Box(std::string& out, const char* type, const std::string& contents)
{
    uint8_t head[8];
    PutBE32(head, static_cast<uint32_t>(8 + contents.size()));
    out.append(reinterpret_cast<const char*>(head), 4);
    out.append(type, 4);
    out += contents;
}

std::string Be32(uint32_t v)
{
    uint8_t b[4];
    PutBE32(b, v);
    return std::string(reinterpret_cast<const char*>(b), 4);
}

std::string Be16(uint16_t v)
{
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return std::string(b, 2);
}

// What a colour track's tables give of its first frame.
struct CFirstFrame {
    uint16_t width = 0, height = 0;
    std::string properties;  // the sample entry's av1C and colr boxes, whole
    uint64_t offset = 0, size = 0;
};

// The first colour track (an 'av01' sample entry without an auxiliary type: not an alpha track).
std::optional<CFirstFrame> FirstFrameOf(const std::string& bytes, const CBox& moov)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (const CBox& trak : BoxesIn(bytes, moov.body, moov.end)) {
        if (trak.type != "trak")
            continue;
        const auto mdia = Child(bytes, trak, "mdia");
        const auto minf = mdia ? Child(bytes, *mdia, "minf") : std::nullopt;
        const auto stbl = minf ? Child(bytes, *minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? Child(bytes, *stbl, "stsd") : std::nullopt;
        // stsd: version and flags, an entry count, then the sample entries.
        const auto entry = stsd ? Child(bytes, *stsd, "av01", 8) : std::nullopt;
        // A visual sample entry holds 78 bytes of its own before its boxes.
        if (!entry || entry->end - entry->body < 78)
            continue;
        CBox boxes{entry->type, entry->body + 78, entry->end};
        if (Child(bytes, boxes, "auxi") || !Child(bytes, boxes, "av1C"))
            continue;
        CFirstFrame f;
        f.width = GetBE16(b + entry->body + 24);
        f.height = GetBE16(b + entry->body + 26);
        for (const char* kind : {"av1C", "colr"})
            if (const auto box = Child(bytes, boxes, kind))
                f.properties += bytes.substr(box->body - 8, box->end - box->body + 8);
        // The first sample: the first of stsz's sizes, at the first chunk's offset.
        const auto stsz = Child(bytes, *stbl, "stsz");
        const auto stco = Child(bytes, *stbl, "stco");
        const auto co64 = Child(bytes, *stbl, "co64");
        if (!stsz || stsz->end - stsz->body < 12 || (!stco && !co64))
            return std::nullopt;
        const uint32_t fixed = GetBE32(b + stsz->body + 4), count = GetBE32(b + stsz->body + 8);
        if (count == 0 || (fixed == 0 && stsz->end - stsz->body < 16))
            return std::nullopt;
        f.size = fixed ? fixed : GetBE32(b + stsz->body + 12);
        if (stco && stco->end - stco->body >= 12 && GetBE32(b + stco->body + 4) > 0)
            f.offset = GetBE32(b + stco->body + 8);
        else if (co64 && co64->end - co64->body >= 16 && GetBE32(b + co64->body + 4) > 0)
            f.offset = uint64_t{GetBE32(b + co64->body + 8)} << 32 | GetBE32(b + co64->body + 12);
        else
            return std::nullopt;
        if (f.size == 0 || f.offset > bytes.size() || f.size > bytes.size() - f.offset || f.width == 0 || f.height == 0)
            return std::nullopt;
        return f;
    }
    return std::nullopt;
}

}  // namespace

bool IsSequenceAlone(const std::string& bytes)
{
    bool track = false, still = false;
    for (const CBox& box : BoxesIn(bytes, 0, bytes.size())) {
        track = track || box.type == "moov";
        still = still || box.type == "meta";
    }
    return track && !still;
}

std::string FirstFrameAsStill(const std::string& bytes)
{
    std::optional<CFirstFrame> frame;
    for (const CBox& box : BoxesIn(bytes, 0, bytes.size()))
        if (box.type == "moov")
            frame = FirstFrameOf(bytes, box);
    if (!frame)
        return {};
    std::string ftyp, meta, out;
    ftyp = "avif" + Be32(0) + "avifmif1miaf";
    const std::string full(4, '\0');  // a full box's version 0 and flags
    std::string hdlr = full + Be32(0) + "pict" + std::string(12, '\0') + std::string(1, '\0');
    std::string pitm = full + Be16(1);
    std::string infe = std::string("\x02\0\0\0", 4) + Be16(1) + Be16(0) + "av01" + std::string(1, '\0');
    std::string iinfBody = full + Be16(1);
    Box(iinfBody, "infe", infe);
    std::string ispe = full + Be32(frame->width) + Be32(frame->height);
    std::string ipco = frame->properties;
    Box(ipco, "ispe", ispe);
    // The item's properties: av1C essential, then colr (when there is one) and ispe.
    const int count = (frame->properties.find("colr") != std::string::npos ? 1 : 0) + 2;
    std::string ipma = full + Be32(1) + Be16(1) + std::string(1, static_cast<char>(count));
    for (int k = 1; k <= count; ++k)
        ipma += static_cast<char>(k == 1 ? 0x80 | k : k);
    std::string iprp;
    Box(iprp, "ipco", ipco);
    Box(iprp, "ipma", ipma);
    // iloc version 0: 4-byte offsets and lengths, no base offset; its one extent is patched in
    // once the size of what comes before the data is known.
    std::string iloc = full + std::string("\x44\x00", 2) + Be16(1) + Be16(1) + Be16(0) + Be16(1) + Be32(0) +
                       Be32(static_cast<uint32_t>(frame->size));
    std::string metaBody = full;
    Box(metaBody, "hdlr", hdlr);
    Box(metaBody, "pitm", pitm);
    const size_t ilocAt = metaBody.size();
    Box(metaBody, "iloc", iloc);
    Box(metaBody, "iinf", iinfBody);
    Box(metaBody, "iprp", iprp);
    Box(out, "ftyp", ftyp);
    const size_t metaAt = out.size();
    Box(out, "meta", metaBody);
    const size_t dataAt = out.size() + 8;
    if (dataAt > UINT32_MAX || frame->size > UINT32_MAX)
        return {};
    // The extent's offset: after the meta box's header, its contents up to iloc, iloc's header,
    // version and flags, sizes, item count, item id, data reference, extent count.
    const size_t extentAt = metaAt + 8 + ilocAt + 8 + 4 + 2 + 2 + 2 + 2 + 2;
    uint8_t offset[4];
    PutBE32(offset, static_cast<uint32_t>(dataAt));
    out.replace(extentAt, 4, reinterpret_cast<const char*>(offset), 4);
    Box(out, "mdat", bytes.substr(static_cast<size_t>(frame->offset), static_cast<size_t>(frame->size)));
    return out;
}
