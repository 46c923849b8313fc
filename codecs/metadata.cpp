#include "codecs/metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/containers.h"
#include "codecs/exif.h"
#include "codecs/heif.h"
#include "codecs/jxl.h"
#include "codecs/size_bounds.h"
#include "codecs/xmp.h"
#include "image/bytes.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

constexpr size_t kLargestBlock = size_t{4} << 20;
constexpr char kExifHeader[] = "Exif\0";  // with the terminator: six bytes
constexpr char kXmpJpeg[] = "http://ns.adobe.com/xap/1.0/";  // with the terminator

bool StartsWith(const std::string& s, const char* prefix, size_t length)
{
    return s.size() >= length && std::memcmp(s.data(), prefix, length) == 0;
}


constexpr char kXmpExtension[] = "http://ns.adobe.com/xmp/extension/";  // with the terminator

// The pieces of a JPEG file's extended XMP, as its APP1 segments give them: after the
// signature, the packet's GUID (32 characters), its whole length and the piece's offset.
class CExtendedXmp {
public:
    void Add(const std::string& segment)
    {
        const size_t head = sizeof kXmpExtension + 32 + 8;
        if (segment.size() < head)
            return;
        const auto* b = reinterpret_cast<const uint8_t*>(segment.data()) + sizeof kXmpExtension + 32;
        m_pieces[segment.substr(sizeof kXmpExtension, 32)].push_back(
            {GetBE32(b), GetBE32(b + 4), segment.substr(head)});
    }
    // The packet of a GUID when its pieces cover it whole; empty otherwise.
    std::string Packet(const std::string& guid) const
    {
        const auto found = m_pieces.find(guid);
        if (found == m_pieces.end() || found->second.empty())
            return {};
        std::vector<CPart> pieces = found->second;
        std::sort(pieces.begin(), pieces.end(), [](const CPart& a, const CPart& b) { return a.offset < b.offset; });
        const uint32_t length = pieces.front().length;
        if (length > kLargestBlock)
            return {};
        std::string packet;
        for (const CPart& p : pieces) {
            if (p.length != length || p.offset > packet.size() || p.data.size() > length - p.offset)
                return {};
            if (p.offset + p.data.size() > packet.size())
                packet.append(p.data, packet.size() - p.offset, std::string::npos);
        }
        return packet.size() == length ? packet : std::string();
    }

private:
    struct CPart {
        uint32_t length, offset;
        std::string data;
    };
    std::map<std::string, std::vector<CPart>> m_pieces;
};

}  // namespace

std::string WithoutExifHeader(std::string exif)
{
    return StartsWith(exif, kExifHeader, 6) ? exif.substr(6) : exif;
}

void TakeJpegApp1(const std::vector<std::string>& segments, CPictureMetadata& m)
{
    CExtendedXmp extended;
    for (const std::string& data : segments) {
        if (StartsWith(data, kExifHeader, 6) && m.exif.empty())
            m.exif = data.substr(6);
        else if (StartsWith(data, kXmpJpeg, sizeof kXmpJpeg) && m.xmp.empty())
            m.xmp = data.substr(sizeof kXmpJpeg);
        else if (StartsWith(data, kXmpExtension, sizeof kXmpExtension))
            extended.Add(data);
    }
    // A packet over 64 KB: its standard part names the rest, which is joined to it.
    if (const std::string guid = ExtendedXmpGuid(m.xmp); !guid.empty()) {
        const std::string rest = extended.Packet(guid);
        if (rest.empty())
            NoteWarning("the file's extended XMP is incomplete; only its standard part is kept");
        else
            m.xmp = JoinExtendedXmp(m.xmp, rest);
    }
}

namespace {

// The directories of a block, as the rules name them.
enum class ExifDirectory { Page, Exif, Gps, Interop };

// What an output does to one field of a kept block.
enum class ExifFate { Keep, Remove, SetUpright, SetWidth, SetHeight };

ExifFate FateOf(ExifDirectory directory, uint16_t tag, const CExifRules& rules)
{
    constexpr uint16_t kOrientation = 0x0112, kCameraSerialNumber = 0xC62F, kMakerNote = 0x927C,
                       kPixelX = 0xA002, kPixelY = 0xA003, kBodySerialNumber = 0xA431, kLensSerialNumber = 0xA435;
    switch (directory) {
    case ExifDirectory::Page:
        if (tag == kOrientation)
            return rules.turnedUpright ? ExifFate::SetUpright : ExifFate::Keep;
        return rules.withoutLocation && tag == kCameraSerialNumber ? ExifFate::Remove : ExifFate::Keep;
    case ExifDirectory::Exif:
        if (tag == kPixelX)
            return ExifFate::SetWidth;
        if (tag == kPixelY)
            return ExifFate::SetHeight;
        return rules.withoutLocation && (tag == kMakerNote || tag == kBodySerialNumber || tag == kLensSerialNumber)
                   ? ExifFate::Remove
                   : ExifFate::Keep;
    case ExifDirectory::Gps: return rules.withoutLocation ? ExifFate::Remove : ExifFate::Keep;
    case ExifDirectory::Interop: return ExifFate::Keep;
    }
    return ExifFate::Keep;
}

uint32_t NumberOf(ExifFate fate, const CExifRules& rules)
{
    return fate == ExifFate::SetWidth    ? static_cast<uint32_t>(rules.width)
           : fate == ExifFate::SetHeight ? static_cast<uint32_t>(rules.height)
                                         : 1;
}

// A SHORT or LONG value of one number, set in the block's byte order; others are left.
void SetNumber(CIfdField& f, uint32_t value, bool big)
{
    auto* v = reinterpret_cast<uint8_t*>(f.value.data());
    if (f.count != 1)
        return;
    if (f.type == 3 && f.value.size() == 2 && value <= 0xFFFF) {
        v[0] = static_cast<uint8_t>(big ? value >> 8 : value);
        v[1] = static_cast<uint8_t>(big ? value : value >> 8);
    } else if (f.type == 4 && f.value.size() == 4) {
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i));
    }
}

void ApplyRules(std::vector<CIfdField>& fields, ExifDirectory directory, const CExifRules& rules, bool big)
{
    std::erase_if(fields, [&](CIfdField& f) {
        const ExifFate fate = FateOf(directory, f.tag, rules);
        if (fate != ExifFate::Keep && fate != ExifFate::Remove)
            SetNumber(f, NumberOf(fate, rules), big);
        return fate == ExifFate::Remove;
    });
}

// The block's fields with the rules applied, the thumbnail's directory left behind; false when it
// is no TIFF structure or holds no field.
bool RewrittenFields(const std::string& exif, const CExifRules& rules, CExifFields& fields, bool& big)
{
    if (!ReadExifFields(exif, fields, big) || fields.Empty())
        return false;
    ApplyRules(fields.page, ExifDirectory::Page, rules, big);
    ApplyRules(fields.exif, ExifDirectory::Exif, rules, big);
    ApplyRules(fields.gps, ExifDirectory::Gps, rules, big);
    ApplyRules(fields.interop, ExifDirectory::Interop, rules, big);
    return true;
}

// The first directory's fields that describe the picture rather than lay out its pixels, which
// a TIFF page states itself.
bool DescribesPicture(uint16_t tag)
{
    switch (tag) {
    case 269:  // DocumentName
    case 270:  // ImageDescription
    case 271:  // Make
    case 272:  // Model
    case 274:  // Orientation
    case 285:  // PageName
    case 305:  // Software
    case 306:  // DateTime
    case 315:  // Artist
    case 316:  // HostComputer
    case 33432:  // Copyright
        return true;
    default: return false;
    }
}

// Fields turned from one byte order to the other, value by value.
CExifFields InByteOrder(CExifFields fields, bool fromBig, bool toBig)
{
    if (fromBig == toBig)
        return fields;
    for (std::vector<CIfdField>* list : {&fields.page, &fields.exif, &fields.gps, &fields.interop})
        for (CIfdField& f : *list) {
            // SHORT and SSHORT in pairs of bytes; LONG, SLONG, FLOAT, IFD and both parts of the
            // rationals in fours; DOUBLE in eights; bytes, text and undefined values as they are.
            const size_t unit = f.type == 3 || f.type == 8 ? 2
                                : f.type == 4 || f.type == 9 || f.type == 11 || f.type == 13 || f.type == 5 || f.type == 10 ? 4
                                : f.type == 12 ? 8
                                               : 1;
            for (size_t at = 0; unit > 1 && at + unit <= f.value.size(); at += unit)
                std::reverse(f.value.begin() + static_cast<ptrdiff_t>(at), f.value.begin() + static_cast<ptrdiff_t>(at + unit));
        }
    return fields;
}

// A tag's name for a message: the names of the fields large enough to be left out of a block,
// else its number.
std::string TagName(uint16_t tag)
{
    static const std::map<uint16_t, const char*> kNames = {
        {0x010E, "ImageDescription"}, {0x010F, "Make"},        {0x0110, "Model"},        {0x0131, "Software"},
        {0x013B, "Artist"},           {0x02BC, "ApplicationNotes"}, {0x8298, "Copyright"}, {0x83BB, "IPTC-NAA"},
        {0x8773, "InterColorProfile"}, {0x927C, "MakerNote"},  {0x9286, "UserComment"},  {0x9C9B, "XPTitle"},
        {0x9C9C, "XPComment"},        {0x9C9D, "XPAuthor"},    {0x9C9E, "XPKeywords"},   {0x9C9F, "XPSubject"},
        {0xA420, "ImageUniqueID"},    {0xC4A5, "PrintIM"},     {0xEA1C, "Padding"},
    };
    if (const auto found = kNames.find(tag); found != kNames.end())
        return found->second;
    char hex[16];
    std::snprintf(hex, sizeof hex, "tag 0x%04X", tag);
    return hex;
}

constexpr uint16_t kMakerNoteTag = 0x927C;

// Where the value of the Exif directory's maker note lies in a block, and its size; false when it
// has none out of its entry.
bool MakerNotePlace(const std::string& block, bool big, uint32_t& at, uint32_t& size)
{
    const auto* b = reinterpret_cast<const uint8_t*>(block.data());
    const size_t length = block.size();
    // The entry of a tag in the directory at offset; null when it is not there.
    const auto entry = [&](uint32_t offset, uint16_t tag) -> const uint8_t* {
        if (offset < 8 || offset > length - 2)
            return nullptr;
        const uint32_t count = IfdOrder16(b + offset, big);
        if (uint64_t{offset} + 2 + 12 * uint64_t{count} > length)
            return nullptr;
        for (uint32_t k = 0; k < count; ++k)
            if (IfdOrder16(b + offset + 2 + 12 * k, big) == tag)
                return b + offset + 2 + 12 * k;
        return nullptr;
    };
    if (length < 8)
        return false;
    const uint8_t* pointer = entry(IfdOrder32(b + 4, big), kExifIfdPointer);
    const uint8_t* note = pointer ? entry(IfdOrder32(pointer + 8, big), kMakerNoteTag) : nullptr;
    if (!note || IfdOrder32(note + 4, big) <= 4)
        return false;
    at = IfdOrder32(note + 8, big);
    size = IfdOrder32(note + 4, big);
    return at <= length && size <= length - at;
}

// The bytes of one value of a TIFF type; 0 for a type that is none.
uint32_t TypeSize(uint16_t type)
{
    constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

// A maker note whose value moved by delta within a block (from was where it began): notes that
// count their offsets from their own start or their own header (Nikon's, Olympus's and Fujifilm's
// of today, Apple's) are right wherever they stand; a note that is a directory counting its
// offsets from the block's start (Canon's, Sony's, Panasonic's, Pentax's, the older Olympus's),
// after a header of its maker's or none, has those offsets moved by delta. False when the note is
// neither, so that it cannot be kept valid.
bool RelocateMakerNote(std::string& block, uint32_t at, uint32_t size, uint32_t from, bool big)
{
    const std::string_view note(block.data() + at, size);
    for (const std::string_view own : {std::string_view("Nikon\0\x02", 7), std::string_view("OLYMPUS\0", 8),
                                       std::string_view("OM SYSTEM\0", 10), std::string_view("FUJIFILM"),
                                       std::string_view("Apple iOS\0", 10)})
        if (note.substr(0, own.size()) == own)
            return true;
    const int64_t delta = int64_t{at} - int64_t{from};
    auto* b = reinterpret_cast<uint8_t*>(block.data()) + at;
    for (const uint32_t header : {0u, 6u, 8u, 10u, 12u}) {
        if (uint64_t{header} + 2 > size)
            break;
        const uint32_t count = IfdOrder16(b + header, big);
        if (count == 0 || count > 512 || uint64_t{header} + 2 + 12 * uint64_t{count} > size)
            continue;
        bool sound = true, absolute = true, relative = true;
        std::vector<uint8_t*> offsets;
        for (uint32_t k = 0; k < count && sound; ++k) {
            uint8_t* e = b + header + 2 + 12 * k;
            const uint32_t unit = TypeSize(IfdOrder16(e + 2, big));
            const uint64_t bytes = uint64_t{unit} * IfdOrder32(e + 4, big);
            sound = unit != 0;
            if (!sound || bytes <= 4)
                continue;
            const uint64_t offset = IfdOrder32(e + 8, big);
            absolute = absolute && offset >= from && offset + bytes <= uint64_t{from} + size;
            relative = relative && offset + bytes <= size;
            offsets.push_back(e + 8);
        }
        if (!sound || !(absolute || relative))
            continue;
        if (absolute)
            for (uint8_t* o : offsets) {
                const auto moved = static_cast<uint32_t>(int64_t{IfdOrder32(o, big)} + delta);
                big ? PutBE32(o, moved) : PutLE32(o, moved);
            }
        return true;
    }
    return false;
}

// The block of the fields. A maker note that ExifBlockOf moves from where the source block had it
// (from) keeps its offsets right, or is left out with a warning when they cannot be kept right.
std::string BlockWithMakerNote(CExifFields& fields, bool big, bool hadNote, uint32_t from)
{
    std::string block = ExifBlockOf(fields, big);
    uint32_t at = 0, size = 0;
    if (!hadNote || !MakerNotePlace(block, big, at, size) || at == from || RelocateMakerNote(block, at, size, from, big))
        return block;
    std::erase_if(fields.exif, [](const CIfdField& f) { return f.tag == kMakerNoteTag; });
    NoteWarning("the camera's maker notes could not be kept valid where they moved and were left out");
    return ExifBlockOf(fields, big);
}

// A block rewritten field by field: the rules applied, the thumbnail left behind, and held to
// limit bytes by leaving out its largest fields, with a warning that names them.
std::string RewrittenBlock(const std::string& exif, const CExifRules& rules, size_t limit)
{
    CExifFields fields;
    bool big = false;
    if (!RewrittenFields(exif, rules, fields, big))
        return {};
    uint32_t from = 0, noteSize = 0;
    const bool hadNote = MakerNotePlace(exif, big, from, noteSize) && FindField(fields.exif, kMakerNoteTag);
    std::string block = BlockWithMakerNote(fields, big, hadNote, from);
    if (block.size() <= limit)
        return block;
    std::string left;
    const size_t whole = block.size();
    while (block.size() > limit && !fields.Empty()) {
        std::vector<CIfdField>* largestList = nullptr;
        size_t largest = 0;
        for (std::vector<CIfdField>* list : {&fields.page, &fields.exif, &fields.gps, &fields.interop})
            for (size_t k = 0; k < list->size(); ++k)
                if (!largestList || (*list)[k].value.size() > (*largestList)[largest].value.size()) {
                    largestList = list;
                    largest = k;
                }
        left += (left.empty() ? "" : ", ") + TagName((*largestList)[largest].tag);
        largestList->erase(largestList->begin() + static_cast<ptrdiff_t>(largest));
        block = BlockWithMakerNote(fields, big, hadNote && FindField(fields.exif, kMakerNoteTag), from);
    }
    NoteWarning({"the EXIF block ({1} KB) is larger than the output holds; {2} left out",
                 {std::to_string((whole + 1023) / 1024), left}});
    return block;
}

}  // namespace

std::string ExifAfterOffset(const std::string& block)
{
    if (block.size() <= 4)
        return {};
    const uint32_t skip = GetBE32(reinterpret_cast<const uint8_t*>(block.data()));
    return skip <= block.size() - 4 ? WithoutExifHeader(block.substr(4 + skip)) : std::string();
}

namespace {

// Sets a SHORT or LONG entry of one number in place, in the block's byte order; false when the
// number does not fit its type.
bool SetInPlace(uint8_t* entry, uint32_t value, bool big)
{
    const uint16_t type = IfdOrder16(entry + 2, big);
    if (IfdOrder32(entry + 4, big) != 1 || (type != 3 && type != 4) || (type == 3 && value > 0xFFFF))
        return false;
    if (type == 3)
        big ? PutBE16(entry + 8, static_cast<uint16_t>(value)) : PutLE16(entry + 8, static_cast<uint16_t>(value));
    else
        big ? PutBE32(entry + 8, value) : PutLE32(entry + 8, value);
    return true;
}

// The block as the camera wrote it, changed only where it stands: the orientation 1 when the
// pixels were turned, the pixel size the output's, and the thumbnail's directory unlinked (its
// bytes stay, so nothing that points at them, a maker note's preview among them, dangles).
// Every offset in it stays right, the maker notes' own included, which some makers count from
// the block's start. Empty when its directories cannot be walked.
std::string PatchedInPlace(std::string block, const CExifRules& rules)
{
    auto* b = reinterpret_cast<uint8_t*>(block.data());
    const size_t size = block.size();
    if (size < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return {};
    const bool big = b[0] == 'M';
    if (IfdOrder16(b + 2, big) != 42)
        return {};
    // The directory at offset, whole in the block; its entries' count, or -1.
    const auto entriesAt = [&](uint32_t offset) -> int {
        if (offset < 8 || offset > size - 2)
            return -1;
        const uint32_t count = IfdOrder16(b + offset, big);
        return uint64_t{offset} + 2 + 12 * uint64_t{count} + 4 <= size ? static_cast<int>(count) : -1;
    };
    constexpr uint16_t kOrientation = 0x0112, kExifPointer = 0x8769, kPixelX = 0xA002, kPixelY = 0xA003;
    const uint32_t first = IfdOrder32(b + 4, big);
    const int count = entriesAt(first);
    if (count < 0)
        return {};
    uint32_t exifAt = 0;
    for (int k = 0; k < count; ++k) {
        uint8_t* e = b + first + 2 + 12 * k;
        const uint16_t tag = IfdOrder16(e, big);
        if (tag == kOrientation && rules.turnedUpright)
            SetInPlace(e, 1, big);
        else if (tag == kExifPointer)
            exifAt = IfdOrder32(e + 8, big);
    }
    uint8_t* next = b + first + 2 + 12 * count;
    big ? PutBE32(next, 0) : PutLE32(next, 0);
    if (const int exifCount = exifAt ? entriesAt(exifAt) : -1; exifCount >= 0)
        for (int k = 0; k < exifCount; ++k) {
            uint8_t* e = b + exifAt + 2 + 12 * k;
            const uint16_t tag = IfdOrder16(e, big);
            if ((tag == kPixelX || tag == kPixelY) && rules.width > 0 && rules.height > 0)
                SetInPlace(e, static_cast<uint32_t>(tag == kPixelX ? rules.width : rules.height), big);
        }
    return block;
}

}  // namespace

std::string ExifForOutput(const std::string& exif, const CExifRules& rules, size_t limit)
{
    if (exif.empty())
        return {};
    // Kept whole, the block is kept where it stands: rewriting it would move the maker notes
    // away from what their offsets point to.
    if (!rules.withoutLocation)
        if (std::string kept = PatchedInPlace(exif, rules); !kept.empty() && kept.size() <= limit)
            return kept;
    return RewrittenBlock(exif, rules, limit);
}

CExifFields ExifFieldsForOutput(const std::string& exif, const CExifRules& rules)
{
    CExifFields fields;
    bool big = false;
    if (exif.empty() || !RewrittenFields(exif, rules, fields, big))
        return {};
    // The page states its own layout; of the first directory it takes what describes the picture.
    std::erase_if(fields.page, [](const CIfdField& f) { return !DescribesPicture(f.tag); });
    fields.interop.clear();
    // A maker note moves with the fields, away from what its offsets point to: left out, said.
    constexpr uint16_t kMakerNote = 0x927C;
    if (std::erase_if(fields.exif, [](const CIfdField& f) { return f.tag == kMakerNote; }) > 0)
        NoteWarning("the camera's maker notes cannot be kept in a TIFF page and were left out");
    return InByteOrder(std::move(fields), big, false);
}

namespace {

// A RATIONAL field's first value; 0 when it has none.
double RationalOf(const CIfdField* f, bool bigEndian)
{
    if (!f || f->type != 5 || f->value.size() < 8)
        return 0;
    const auto* v = reinterpret_cast<const uint8_t*>(f->value.data());
    const uint32_t denominator = IfdOrder32(v + 4, bigEndian);
    return denominator ? IfdOrder32(v, bigEndian) / double(denominator) : 0;
}

// A directory's resolution in dots per inch, when it states one: unit 2 (the default) is the
// inch, 3 the centimetre; 1 (none) says nothing of size.
void TakeResolution(const std::vector<CIfdField>& page, bool big, CPictureMetadata& m)
{
    const CIfdField* unit = FindField(page, 296);
    const int inches = !unit ? 2 : unit->value.size() == 2 ? IfdOrder16(reinterpret_cast<const uint8_t*>(unit->value.data()), big) : 0;
    if (inches != 2 && inches != 3)
        return;
    const double scale = inches == 2 ? 1.0 : 2.54;
    const double x = RationalOf(FindField(page, 282), big) * scale, y = RationalOf(FindField(page, 283), big) * scale;
    if (x > 0 && y > 0) {
        m.dpiX = x;
        m.dpiY = y;
    }
}

}  // namespace

CPictureMetadata TiffPageMetadata(const std::vector<CIfdField>& page, const BytesAt& bytes, bool big)
{
    CPictureMetadata m;
    const std::vector<CIfdField> exif = ReadPointedDirectory(bytes, page, kExifIfdPointer, big, kLargestBlock);
    CExifFields fields{page, exif, ReadPointedDirectory(bytes, page, kGpsIfdPointer, big, kLargestBlock),
                       ReadPointedDirectory(bytes, exif, kInteropIfdPointer, big, kLargestBlock)};
    std::erase_if(fields.page, [](const CIfdField& f) { return !DescribesPicture(f.tag); });
    for (std::vector<CIfdField>* list : {&fields.exif, &fields.gps, &fields.interop})
        std::erase_if(*list, [](const CIfdField& f) {
            return f.tag == kExifIfdPointer || f.tag == kGpsIfdPointer || f.tag == kInteropIfdPointer;
        });
    if (!fields.page.empty())
        m.exif = ExifBlockOf(fields, big);
    if (const CIfdField* xmp = FindField(page, 700))
        m.xmp = xmp->value;
    TakeResolution(page, big, m);
    return m;
}

void TakeExifResolution(CPictureMetadata& m)
{
    CExifFields fields;
    bool big = false;
    if (m.dpiX > 0 || m.exif.empty() || !ReadExifFields(m.exif, fields, big))
        return;
    TakeResolution(fields.page, big, m);
}

CKeptMetadata MetadataForOutput(const CEmbedded& kept, int width, int height, size_t exifLimit)
{
    const CExifRules exif{width, height, kept.turnedUpright, kept.withoutLocation};
    const CXmpRules xmp{width, height, kept.turnedUpright, kept.withoutLocation};
    return {ExifForOutput(kept.metadata.exif, exif, exifLimit), XmpForOutput(kept.metadata.xmp, xmp)};
}
