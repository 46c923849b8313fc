/*
 * Takes Exif blocks apart, puts them together again and answers questions about them.
 * ReadExifFields sorts a block's fields into four lists without the pointers between directories,
 * and ExifBlockOf lays the lists out anew with fresh pointers. Values keep the byte order of their
 * block, so the order ReadExifFields reports must go along with the fields to whatever reads or
 * writes them. The orientation and date queries are built on ReadExifFields; ExifOrientation first
 * looks for the block among a JPEG's segments.
 */
#include "codecs/exif.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/containers.h"
#include "image/ifd.h"

namespace {

constexpr uint16_t kOrientationTag = 0x0112;

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return 0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length, then the start of the picture data or its end.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        // The length is big-endian and counts its own two bytes: 00 10 means 16, so 14 bytes of
        // payload, and the next marker 18 bytes after this one. The loop's condition keeps size -
        // at - 2 from wrapping.
        const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2)
            return 0;
        const uint8_t* payload = data + at + 4;
        const size_t payloadSize = length - 2;
        // Other data, XMP for one, uses the same marker, hence the signature test. The signature
        // is cut off because offsets in the block count from the byte after it. The first Exif
        // segment decides, even when its answer is 0.
        if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return ExifBlockOrientation(std::string(reinterpret_cast<const char*>(payload) + 6, payloadSize - 6));
        at += 2 + length;
    }
    return 0;
}

namespace {

// A block is held to what a container can carry; its values to what it can.
constexpr size_t kLargestValue = size_t{16} << 20;

// A directory's fields without its pointers, which a written block makes anew.
std::vector<CIfdField> WithoutPointers(std::vector<CIfdField> fields)
{
    std::erase_if(fields, [](const CIfdField& f) {
        return f.tag == kExifIfdPointer || f.tag == kGpsIfdPointer || f.tag == kInteropIfdPointer;
    });
    // std::unique drops only neighbours, so duplicates must be sorted together first. Which of two
    // equal tags survives is not defined, as std::sort does not keep their order.
    std::sort(fields.begin(), fields.end(), [](const CIfdField& a, const CIfdField& b) { return a.tag < b.tag; });
    fields.erase(std::unique(fields.begin(), fields.end(),
                             [](const CIfdField& a, const CIfdField& b) { return a.tag == b.tag; }),
                 fields.end());
    return fields;
}

// Overwrites bytes that must already exist in out. 0x0112 is stored as 01 12 when big, as 12 01
// otherwise.
void Put16(std::string& out, size_t at, uint16_t v, bool big)
{
    out[at] = static_cast<char>(big ? v >> 8 : v);
    out[at + 1] = static_cast<char>(big ? v : v >> 8);
}

void Put32(std::string& out, size_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
}

// A pointer to a directory written later: the place of its value.
struct CPointerSlot {
    uint16_t tag;
    // An index rather than an address, since out moves in memory as it grows.
    size_t at;
};

// Appends a directory of fields and the pointers asked for (in tag order among them), then the
// values that do not fit their entries, each on a word boundary. The pointers' places come back.
std::vector<CPointerSlot> AppendDirectory(std::string& out, std::vector<CIfdField> fields,
                                          const std::vector<uint16_t>& pointers, bool big)
{
    // Type 4 with count 1 is one 32-bit number; its zero bytes are replaced once the directory's
    // place is known.
    for (const uint16_t tag : pointers)
        fields.push_back({tag, 4, 1, std::string(4, '\0')});
    std::sort(fields.begin(), fields.end(), [](const CIfdField& a, const CIfdField& b) { return a.tag < b.tag; });
    out.resize(out.size() + (out.size() & 1));
    const size_t start = out.size();
    // A 16-bit count, 12 bytes per entry and a 32-bit offset of the next directory, left zero for
    // none: 3 fields take 2 + 36 + 4 = 42 bytes. All of it is reserved now, so that values can be
    // appended behind it.
    out.resize(start + 2 + 12 * fields.size() + 4, '\0');
    Put16(out, start, static_cast<uint16_t>(fields.size()), big);
    std::vector<CPointerSlot> slots;
    for (size_t k = 0; k < fields.size(); ++k) {
        const CIfdField& f = fields[k];
        const size_t entry = start + 2 + 12 * k;
        Put16(out, entry, f.tag, big);
        Put16(out, entry + 2, f.type, big);
        Put32(out, entry + 4, f.count, big);
        if (std::find(pointers.begin(), pointers.end(), f.tag) != pointers.end()) {
            slots.push_back({f.tag, entry + 8});
        } else if (f.value.size() <= 4) {
            // A short value sits at the front of the entry's four bytes and the rest stay zero.
            // Value bytes are copied as they are, already in the block's order.
            out.replace(entry + 8, f.value.size(), f.value);
        } else {
            // Padding comes before the offset is taken, so the entry points at the value itself.
            // out starts with the block's header, which makes its size the offset wanted.
            out.resize(out.size() + (out.size() & 1));
            Put32(out, entry + 8, static_cast<uint32_t>(out.size()), big);
            out += f.value;
        }
    }
    return slots;
}

}  // namespace

bool ReadExifFields(const std::string& block, CExifFields& fields, bool& bigEndian)
{
    const BytesAt bytes = BytesOfBlock(block);
    uint32_t first = 0;
    if (!ReadTiffHeader(bytes, &bigEndian, &first))
        return false;
    const std::vector<CIfdField> page = ReadTiffDirectory(bytes, first, bigEndian, kLargestValue);
    const std::vector<CIfdField> exif = ReadPointedDirectory(bytes, page, kExifIfdPointer, bigEndian, kLargestValue);
    // Stripping waits until the pointers have been followed: page leads to exif and gps, and exif
    // leads to interop.
    fields.page = WithoutPointers(page);
    fields.gps = WithoutPointers(ReadPointedDirectory(bytes, page, kGpsIfdPointer, bigEndian, kLargestValue));
    fields.interop = WithoutPointers(ReadPointedDirectory(bytes, exif, kInteropIfdPointer, bigEndian, kLargestValue));
    fields.exif = WithoutPointers(exif);
    return true;
}

std::string ExifBlockOf(const CExifFields& fields, bool bigEndian)
{
    // A directory's count has 16 bits, and pointers are still to be added to these two lists, at
    // most two to page and one to exif; the limit leaves room for them.
    if (fields.Empty() || fields.page.size() > 0xFFF0 || fields.exif.size() > 0xFFF0)
        return {};
    std::string out = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    out.resize(8, '\0');
    // The first directory follows the 8-byte header directly.
    Put32(out, 4, 8, bigEndian);
    std::vector<uint16_t> fromPage;
    // The interop pointer lives in the exif directory, so interop fields alone still call for an
    // exif directory, with that pointer as its only entry.
    if (!fields.exif.empty() || !fields.interop.empty())
        fromPage.push_back(kExifIfdPointer);
    if (!fields.gps.empty())
        fromPage.push_back(kGpsIfdPointer);
    const std::vector<CPointerSlot> pageSlots = AppendDirectory(out, fields.page, fromPage, bigEndian);
    // Each directory a pointer names follows, and its place goes into the pointer.
    const auto follow = [&](const std::vector<CPointerSlot>& slots, uint16_t tag, const std::vector<CIfdField>& list,
                            const std::vector<uint16_t>& pointers) {
        for (const CPointerSlot& slot : slots)
            if (slot.tag == tag) {
                // Evened out before the offset is recorded; AppendDirectory then has nothing to
                // pad, and the directory starts exactly where the pointer says.
                out.resize(out.size() + (out.size() & 1));
                Put32(out, slot.at, static_cast<uint32_t>(out.size()), bigEndian);
                return AppendDirectory(out, list, pointers, bigEndian);
            }
        // No slot means no such directory was asked for: nothing is written, and a call that looks
        // through the empty result does nothing either.
        return std::vector<CPointerSlot>();
    };
    const std::vector<CPointerSlot> exifSlots =
        follow(pageSlots, kExifIfdPointer, fields.exif,
               fields.interop.empty() ? std::vector<uint16_t>() : std::vector<uint16_t>{kInteropIfdPointer});
    follow(exifSlots, kInteropIfdPointer, fields.interop, {});
    follow(pageSlots, kGpsIfdPointer, fields.gps, {});
    return out.size() <= 0xFFFFFFFFu ? out : std::string();
}

int ExifBlockOrientation(const std::string& block)
{
    CExifFields fields;
    bool big = false;
    if (block.empty() || !ReadExifFields(block, fields, big))
        return 0;
    const CIfdField* f = FindField(fields.page, kOrientationTag);
    // Only a single 16-bit number will do (type 3, two bytes); another shape counts as no
    // orientation.
    if (!f || f->type != 3 || f->count != 1 || f->value.size() != 2)
        return 0;
    const uint16_t value = IfdOrder16(reinterpret_cast<const uint8_t*>(f->value.data()), big);
    return value >= 1 && value <= 8 ? value : 0;
}

std::optional<std::tm> ExifDateTaken(const std::string& block)
{
    CExifFields fields;
    bool big = false;
    if (block.empty() || !ReadExifFields(block, fields, big))
        return std::nullopt;
    // When the shutter was pressed, else when the picture was stored as data.
    for (const uint16_t tag : {uint16_t{0x9003}, uint16_t{0x9004}}) {
        const CIfdField* f = FindField(fields.exif, tag);
        // Type 2 is text, and 19 characters are the length of "2024:03:09 14:05:30". A field that
        // fails here or below hands over to the next tag.
        if (!f || f->type != 2 || f->value.size() < 19)
            continue;
        std::tm t{};
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        const std::string text = f->value.substr(0, 19);
        if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6 ||
            year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
            continue;
        // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // The weekday and the day of the year, for the formats that name them.
        const time_t asUtc = ::timegm(&t);
        ::gmtime_r(&asUtc, &t);
        // Going to UTC and back keeps the hour as written, whatever the machine's time zone. It
        // also normalises days a month lacks: 31 April comes back as 1 May.
        return t;
    }
    return std::nullopt;
}
