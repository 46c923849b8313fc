#include "codecs/metadata.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/colour_profile.h"
#include "codecs/containers.h"
#include "codecs/heif.h"
#include "codecs/jxl.h"
#include "codecs/size_bounds.h"
#include "image/bytes.h"
#include "io/file.h"

namespace {

constexpr size_t kLargestBlock = size_t{4} << 20;
constexpr char kExifHeader[] = "Exif\0";  // with the terminator: six bytes
constexpr char kXmpJpeg[] = "http://ns.adobe.com/xap/1.0/";  // with the terminator

std::string Bytes(int fd, const CPiece& p)
{
    if (p.size > kLargestBlock)
        return {};
    const std::vector<uint8_t> data = ReadBytesAt(fd, p.offset, p.size);
    return data.size() == p.size ? std::string(data.begin(), data.end()) : std::string();
}

bool StartsWith(const std::string& s, const char* prefix, size_t length)
{
    return s.size() >= length && std::memcmp(s.data(), prefix, length) == 0;
}

std::string WithoutExifHeader(std::string exif)
{
    return StartsWith(exif, kExifHeader, 6) ? exif.substr(6) : exif;
}

struct ExifUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

void RemoveAll(ExifContent* content)
{
    while (content && content->count > 0)
        exif_content_remove_entry(content, content->entries[content->count - 1]);
}

void Remove(ExifContent* content, ExifTag tag)
{
    if (ExifEntry* e = exif_content_get_entry(content, tag))
        exif_content_remove_entry(content, e);
}

void SetNumber(ExifData* d, ExifEntry* e, uint32_t value)
{
    if (!e || !e->data)
        return;
    const ExifByteOrder order = exif_data_get_byte_order(d);
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2 && value <= 0xFFFF)
        exif_set_short(e->data, order, static_cast<ExifShort>(value));
    else if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        exif_set_long(e->data, order, value);
}

}  // namespace

CPictureMetadata JpegMetadata(int fd)
{
    CPictureMetadata m;
    ForEachJpegSegment(fd, [&](const CPiece& p) {
        if (p.type == 0xE1 && m.exif.empty()) {
            const std::string data = Bytes(fd, p);
            if (StartsWith(data, kExifHeader, 6))
                m.exif = data.substr(6);
            else if (StartsWith(data, kXmpJpeg, sizeof kXmpJpeg))
                m.xmp = data.substr(sizeof kXmpJpeg);
        } else if (p.type == 0xE1) {
            const std::string data = Bytes(fd, p);
            if (StartsWith(data, kXmpJpeg, sizeof kXmpJpeg))
                m.xmp = data.substr(sizeof kXmpJpeg);
        } else if (p.type == 0xE0 && p.size >= 12) {
            const std::string data = Bytes(fd, p);
            const auto* b = reinterpret_cast<const uint8_t*>(data.data());
            // JFIF: units 1 dots per inch, 2 per centimetre.
            if (StartsWith(data, "JFIF", 5) && (b[7] == 1 || b[7] == 2)) {
                const double scale = b[7] == 1 ? 1.0 : 2.54;
                m.dpiX = GetBE16(b + 8) * scale;
                m.dpiY = GetBE16(b + 10) * scale;
            }
        }
        return true;
    });
    return m;
}

CPictureMetadata PngMetadata(int fd)
{
    CPictureMetadata m;
    ForEachPngChunk(fd, [&](const CPiece& p) {
        if (p.type == FourCc("eXIf")) {
            m.exif = WithoutExifHeader(Bytes(fd, p));
        } else if (p.type == FourCc("pHYs") && p.size == 9) {
            const std::string data = Bytes(fd, p);
            const auto* b = reinterpret_cast<const uint8_t*>(data.data());
            if (data.size() == 9 && b[8] == 1) {  // pixels per metre
                m.dpiX = GetBE32(b) * 0.0254;
                m.dpiY = GetBE32(b + 4) * 0.0254;
            }
        } else if (p.type == FourCc("iTXt")) {
            // keyword, compression flag and method, language, translated keyword, text
            const std::string data = Bytes(fd, p);
            static const char kKey[] = "XML:com.adobe.xmp";
            if (!StartsWith(data, kKey, sizeof kKey) || data.size() < sizeof kKey + 2)
                return true;
            size_t at = sizeof kKey + 2;
            for (int field = 0; field < 2 && at != std::string::npos; ++field)
                at = data.find('\0', at) == std::string::npos ? std::string::npos : data.find('\0', at) + 1;
            if (at == std::string::npos)
                return true;
            const bool compressed = data[sizeof kKey] == 1;
            m.xmp = compressed ? Inflated(reinterpret_cast<const uint8_t*>(data.data()) + at, data.size() - at, kLargestBlock)
                               : data.substr(at);
        }
        return true;
    });
    return m;
}

CPictureMetadata WebpMetadata(int fd)
{
    CPictureMetadata m;
    ForEachWebpChunk(fd, [&](const CPiece& p) {
        if (p.type == FourCc("EXIF"))
            m.exif = WithoutExifHeader(Bytes(fd, p));
        else if (p.type == FourCc("XMP "))
            m.xmp = Bytes(fd, p);
        return true;
    });
    return m;
}

CPictureMetadata HeifMetadata(int fd)
{
    CPictureMetadata m;
    CHeifPrimary file;
    if (!file.Read(fd) || file.Parse().code != heif_error_Ok)
        return m;
    heif_image_handle* handle = file.Handle();
    heif_item_id ids[16];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 16);
    for (int i = 0; i < count; ++i) {
        const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        if (size == 0 || size > kLargestBlock)
            continue;
        std::string block(size, '\0');
        if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code != heif_error_Ok)
            continue;
        const std::string type = heif_image_handle_get_metadata_type(handle, ids[i]);
        const std::string content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        if (type == "Exif" && block.size() > 4) {
            // A four-byte offset to the TIFF header comes first.
            const uint32_t skip = GetBE32(reinterpret_cast<const uint8_t*>(block.data()));
            if (skip <= block.size() - 4)
                m.exif = WithoutExifHeader(block.substr(4 + skip));
        } else if (type == "mime" && content == "application/rdf+xml") {
            m.xmp = block;
        }
    }
    return m;
}

namespace {

using ExifOwner = std::unique_ptr<ExifData, ExifUnref>;

// The block parsed and rewritten for the output; null when it cannot be parsed.
ExifOwner RewrittenExif(const std::string& exif, int width, int height, bool turnedUpright, bool withoutLocation)
{
    if (exif.empty())
        return nullptr;
    ExifOwner d(exif_data_new());
    if (!d)
        return nullptr;
    // The block as the camera wrote it: no tags added, none that libexif does not know dropped.
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    const std::string withHeader = std::string(kExifHeader, 6) + exif;
    exif_data_load_data(d.get(), reinterpret_cast<const unsigned char*>(withHeader.data()),
                        static_cast<unsigned>(withHeader.size()));
    if (!d->ifd[EXIF_IFD_0] || d->ifd[EXIF_IFD_0]->count == 0)
        return nullptr;
    if (turnedUpright)
        SetNumber(d.get(), exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION), 1);
    SetNumber(d.get(), exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION), static_cast<uint32_t>(width));
    SetNumber(d.get(), exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION), static_cast<uint32_t>(height));
    // The thumbnail shows the picture before this conversion: dropped, with its directory.
    std::free(d->data);  // libexif's default allocator is malloc's
    d->data = nullptr;
    d->size = 0;
    RemoveAll(d->ifd[EXIF_IFD_1]);
    if (withoutLocation) {
        RemoveAll(d->ifd[EXIF_IFD_GPS]);
        Remove(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_MAKER_NOTE);
        Remove(d->ifd[EXIF_IFD_EXIF], static_cast<ExifTag>(0xA431));  // BodySerialNumber
        Remove(d->ifd[EXIF_IFD_EXIF], static_cast<ExifTag>(0xA435));  // LensSerialNumber
        Remove(d->ifd[EXIF_IFD_0], static_cast<ExifTag>(0xC62F));  // CameraSerialNumber
    }
    return d;
}

// The block as libexif writes it, without the "Exif\0\0" header; empty when it cannot.
std::string SavedBlock(ExifData* d)
{
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(d, &saved, &size);
    const std::unique_ptr<unsigned char, void (*)(void*)> owner(saved, std::free);
    return saved && size > 6 ? std::string(reinterpret_cast<const char*>(saved) + 6, size - 6) : std::string();
}

// The first directory's fields that describe the picture rather than lay out its pixels, which
// the TIFF page states itself.
bool DescribesPicture(ExifTag tag)
{
    switch (static_cast<int>(tag)) {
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

// The entries of a directory whose value is whole, in ascending tag order.
std::vector<CIfdField> Fields(ExifContent* content, bool (*keep)(ExifTag))
{
    std::vector<CIfdField> fields;
    for (unsigned i = 0; content && i < content->count; ++i) {
        const ExifEntry* e = content->entries[i];
        const unsigned unit = exif_format_get_size(e->format);
        if (!e->data || unit == 0 || e->components == 0 || e->components > e->size / unit ||
            e->size != unit * e->components || (keep && !keep(e->tag)))
            continue;
        fields.push_back({static_cast<uint16_t>(e->tag), static_cast<uint16_t>(e->format),
                          static_cast<uint32_t>(e->components),
                          std::string(reinterpret_cast<const char*>(e->data), e->size)});
    }
    std::sort(fields.begin(), fields.end(), [](const CIfdField& a, const CIfdField& b) { return a.tag < b.tag; });
    fields.erase(std::unique(fields.begin(), fields.end(),
                             [](const CIfdField& a, const CIfdField& b) { return a.tag == b.tag; }),
                 fields.end());
    return fields;
}

}  // namespace

CPictureMetadata JxlMetadata(int fd)
{
    CPictureMetadata m;
    for (const auto& [type, block] : JxlMetadataBoxes(fd, kLargestBlock)) {
        if (type == "Exif" && block.size() > 4 && m.exif.empty()) {
            // As in HEIF, a four-byte offset to the TIFF header comes first.
            const uint32_t skip = GetBE32(reinterpret_cast<const uint8_t*>(block.data()));
            if (skip <= block.size() - 4)
                m.exif = WithoutExifHeader(block.substr(4 + skip));
        } else if (type == "xml " && m.xmp.empty()) {
            m.xmp = block;
        }
    }
    return m;
}

std::string ExifForOutput(const std::string& exif, int width, int height, bool turnedUpright, bool withoutLocation)
{
    const ExifOwner d = RewrittenExif(exif, width, height, turnedUpright, withoutLocation);
    return d ? SavedBlock(d.get()) : std::string();
}

CExifFields ExifFieldsForOutput(const std::string& exif, int width, int height, bool turnedUpright,
                                bool withoutLocation)
{
    const ExifOwner d = RewrittenExif(exif, width, height, turnedUpright, withoutLocation);
    if (!d)
        return {};
    exif_data_set_byte_order(d.get(), EXIF_BYTE_ORDER_INTEL);
    return {Fields(d->ifd[EXIF_IFD_0], DescribesPicture), Fields(d->ifd[EXIF_IFD_EXIF], nullptr),
            Fields(d->ifd[EXIF_IFD_GPS], nullptr)};
}

namespace {

// A block of the fields for the page's own directory and its EXIF and GPS directories, in the
// file's byte order, as libexif writes it; empty when there is nothing to carry.
std::string ExifBlockOf(const std::vector<CIfdField>& page, const std::vector<CIfdField>& exif,
                        const std::vector<CIfdField>& gps, bool bigEndian)
{
    const ExifOwner d(exif_data_new());
    if (!d)
        return {};
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_byte_order(d.get(), bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL);
    auto add = [&](ExifIfd ifd, const CIfdField& f) {
        const unsigned unit = exif_format_get_size(static_cast<ExifFormat>(f.type));
        if (unit == 0 || f.value.size() != size_t{unit} * f.count)
            return;
        ExifEntry* e = exif_entry_new();
        if (!e)
            return;
        e->data = static_cast<unsigned char*>(std::malloc(f.value.size()));  // libexif frees it
        if (e->data) {
            std::memcpy(e->data, f.value.data(), f.value.size());
            e->size = static_cast<unsigned>(f.value.size());
            e->tag = static_cast<ExifTag>(f.tag);
            e->format = static_cast<ExifFormat>(f.type);
            e->components = f.count;
            exif_content_add_entry(d->ifd[ifd], e);
        }
        exif_entry_unref(e);
    };
    for (const CIfdField& f : page)
        if (DescribesPicture(static_cast<ExifTag>(f.tag)))
            add(EXIF_IFD_0, f);
    for (const CIfdField& f : exif)
        add(EXIF_IFD_EXIF, f);
    for (const CIfdField& f : gps)
        add(EXIF_IFD_GPS, f);
    return d->ifd[EXIF_IFD_0]->count == 0 ? std::string() : SavedBlock(d.get());
}

// A RATIONAL field's first value; 0 when it has none.
double RationalOf(const CIfdField* f, bool bigEndian)
{
    if (!f || f->type != 5 || f->value.size() < 8)
        return 0;
    const auto* v = reinterpret_cast<const uint8_t*>(f->value.data());
    const uint32_t denominator = IfdOrder32(v + 4, bigEndian);
    return denominator ? IfdOrder32(v, bigEndian) / double(denominator) : 0;
}

}  // namespace

CPictureMetadata TiffMetadata(int fd)
{
    CPictureMetadata m;
    bool big = false;
    uint32_t first = 0;
    if (!ReadTiffHeader(fd, &big, &first))
        return m;
    const std::vector<CIfdField> page = ReadTiffDirectory(fd, first, big, kLargestBlock);
    auto directory = [&](uint16_t pointer) {
        const CIfdField* f = FindField(page, pointer);
        return f && f->count == 1 && f->value.size() == 4
                   ? ReadTiffDirectory(fd, IfdOrder32(reinterpret_cast<const uint8_t*>(f->value.data()), big), big, kLargestBlock)
                   : std::vector<CIfdField>();
    };
    m.exif = ExifBlockOf(page, directory(34665), directory(34853), big);
    if (const CIfdField* xmp = FindField(page, 700))
        m.xmp = xmp->value;
    // Resolution unit 2 is the inch, 3 the centimetre; 1 (none) says nothing of size.
    const CIfdField* unit = FindField(page, 296);
    const int inches = !unit ? 2 : unit->value.size() == 2 ? IfdOrder16(reinterpret_cast<const uint8_t*>(unit->value.data()), big) : 0;
    if (inches == 2 || inches == 3) {
        const double scale = inches == 2 ? 1.0 : 2.54;
        m.dpiX = RationalOf(FindField(page, 282), big) * scale;
        m.dpiY = RationalOf(FindField(page, 283), big) * scale;
    }
    return m;
}
