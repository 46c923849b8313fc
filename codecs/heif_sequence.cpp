#include "codecs/heif_sequence.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/containers.h"
#include "image/bytes.h"

namespace {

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
    uint8_t b[2];
    PutBE16(b, v);
    return std::string(reinterpret_cast<const char*>(b), 2);
}

// What a colour track's tables give of its first frame.
struct CFirstFrame {
    uint16_t width = 0, height = 0;
    std::string properties;  // the sample entry's av1C and colr boxes, whole
    uint64_t offset = 0, size = 0;
};

const uint8_t* BytesOf(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The first colour track (an 'av01' sample entry without an auxiliary type: not an alpha track).
std::optional<CFirstFrame> FirstFrameOf(std::string_view file, std::string_view moov)
{
    for (const CIsoBox& trak : IsoBoxes(moov)) {
        if (trak.type != FourCc("trak"))
            continue;
        const std::string_view mdia = IsoChild(IsoBoxes(trak.content), "mdia");
        const std::vector<CIsoBox> tables = IsoBoxes(IsoChild(IsoBoxes(IsoChild(IsoBoxes(mdia), "minf")), "stbl"));
        // stsd: version and flags, an entry count, then the sample entries.
        const std::string_view stsd = IsoChild(tables, "stsd");
        const std::string_view entry = IsoChild(IsoBoxes(stsd.substr(std::min<size_t>(8, stsd.size()))), "av01");
        // A visual sample entry holds 78 bytes of its own before its boxes.
        if (entry.size() < 78)
            continue;
        const std::vector<CIsoBox> boxes = IsoBoxes(entry.substr(78));
        if (!IsoChild(boxes, "auxi").empty() || IsoChild(boxes, "av1C").empty())
            continue;
        CFirstFrame f;
        f.width = GetBE16(BytesOf(entry) + 24);
        f.height = GetBE16(BytesOf(entry) + 26);
        const auto keep = [&](const char (&kind)[5]) {
            if (const std::string_view box = IsoChild(boxes, kind); !box.empty())
                Box(f.properties, kind, std::string(box));
        };
        keep("av1C");
        keep("colr");
        // The first sample: the first of stsz's sizes, at the first chunk's offset.
        const std::string_view stsz = IsoChild(tables, "stsz"), stco = IsoChild(tables, "stco"),
                               co64 = IsoChild(tables, "co64");
        if (stsz.size() < 12 || (stco.empty() && co64.empty()))
            return std::nullopt;
        const uint32_t fixed = GetBE32(BytesOf(stsz) + 4), count = GetBE32(BytesOf(stsz) + 8);
        if (count == 0 || (fixed == 0 && stsz.size() < 16))
            return std::nullopt;
        f.size = fixed ? fixed : GetBE32(BytesOf(stsz) + 12);
        if (stco.size() >= 12 && GetBE32(BytesOf(stco) + 4) > 0)
            f.offset = GetBE32(BytesOf(stco) + 8);
        else if (co64.size() >= 16 && GetBE32(BytesOf(co64) + 4) > 0)
            f.offset = uint64_t{GetBE32(BytesOf(co64) + 8)} << 32 | GetBE32(BytesOf(co64) + 12);
        else
            return std::nullopt;
        if (f.size == 0 || f.offset > file.size() || f.size > file.size() - f.offset || f.width == 0 || f.height == 0)
            return std::nullopt;
        return f;
    }
    return std::nullopt;
}

}  // namespace

bool IsSequenceAlone(const std::string& bytes)
{
    bool track = false, still = false;
    for (const CIsoBox& box : IsoBoxes(bytes)) {
        track = track || box.type == FourCc("moov");
        still = still || box.type == FourCc("meta");
    }
    return track && !still;
}

std::string FirstFrameAsStill(const std::string& bytes)
{
    std::optional<CFirstFrame> frame;
    for (const CIsoBox& box : IsoBoxes(bytes))
        if (box.type == FourCc("moov"))
            frame = FirstFrameOf(bytes, box.content);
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
