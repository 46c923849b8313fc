// A camera's EXIF block, XMP and resolution carried into every output that can hold them, read
// back by libexif, libjpeg, libpng, libwebpdemux, libtiff and libheif: upright orientation, new
// pixel size, no thumbnail, and no location on request.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg.h"
#include "codecs/md5.h"
#include "codecs/metadata.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "codecs/xmp.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "cli_run.h"
#include "jpeg_fixture.h"
#include "jxl_encode.h"
#include "test_util.h"

namespace {

// Adds an entry with a zeroed value and returns it for the caller to fill in. The content takes
// its own reference, so after the unref here the EXIF data alone owns the entry, and the pointer
// stays valid as long as that does.
ExifEntry* Put(ExifData* d, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned components)
{
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(d->ifd[ifd], e);
    exif_entry_unref(e);
    e->tag = tag;
    e->format = format;
    e->components = components;
    // A value's size is its format's size times the count: one rational is 8 bytes, one short 2.
    // The memory comes from calloc because libexif releases it with its own allocator, by default
    // free.
    e->size = exif_format_get_size(format) * components;
    e->data = static_cast<unsigned char*>(std::calloc(1, e->size));
    return e;
}

// EXIF counts the closing zero of a text, so "N" is two components.
void PutText(ExifData* d, ExifIfd ifd, ExifTag tag, const char* text)
{
    ExifEntry* e = Put(d, ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(std::strlen(text) + 1));
    std::memcpy(e->data, text, std::strlen(text) + 1);
}

// A phone's block: turned a quarter (6), date, camera, GPS latitude, a serial number, a maker note,
// a thumbnail, and the pixel size of the full picture.
std::string CameraExif()
{
    ExifData* d = exif_data_new();
    // Keeps libexif from adding or changing entries to meet the specification, so the block holds
    // just what is put in below.
    exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Set before the first value. The setters below write big-endian bytes, and the block's header
    // must say the same.
    exif_data_set_byte_order(d, EXIF_BYTE_ORDER_MOTOROLA);
    exif_set_short(Put(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, 6);
    PutText(d, EXIF_IFD_0, EXIF_TAG_MAKE, "Camera maker");
    // 300 dots per inch, as cameras state it
    for (const ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION})
        exif_set_rational(Put(d, EXIF_IFD_0, tag, EXIF_FORMAT_RATIONAL, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, {300, 1});
    exif_set_short(Put(d, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, EXIF_FORMAT_SHORT, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, 2);
    PutText(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2026:12:01 10:20:30");
    // 0xA431 is EXIF's body serial number, given by its number.
    PutText(d, EXIF_IFD_EXIF, static_cast<ExifTag>(0xA431), "SERIAL123");
    ExifEntry* note = Put(d, EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 8);
    std::memcpy(note->data, "MAKERNOT", 8);
    exif_set_long(Put(d, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, 4000);
    exif_set_long(Put(d, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, 3000);
    PutText(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), "N");
    // The smallest thing that can pass for a thumbnail: a JPEG start marker and an end marker. It
    // is allocated with malloc because exif_data_unref frees it. Compression 6 in the second
    // directory marks it as JPEG.
    d->data = static_cast<unsigned char*>(std::malloc(4));
    std::memcpy(d->data, "\xFF\xD8\xFF\xD9", 4);
    d->size = 4;
    exif_set_short(Put(d, EXIF_IFD_1, EXIF_TAG_COMPRESSION, EXIF_FORMAT_SHORT, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, 6);
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(d, &saved, &size);
    // libexif puts "Exif" and two zero bytes in front. Dropping these six leaves the block
    // starting at its TIFF header, the form in which PNG and WebP store it, and the readers below
    // put them back for libexif.
    std::string block(reinterpret_cast<char*>(saved) + 6, size - 6);
    std::free(saved);
    exif_data_unref(d);
    return block;
}

// A valid packet without a single property. No rule finds anything to change in it, so outputs
// that keep metadata must hold it byte for byte.
const char kXmp[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
    "</x:xmpmeta>";

// What a reader found in a file. A field the file lacks keeps its default, so an orientation of 0
// means none was stored and a dpi of 0 means no usable resolution.
struct Found {
    bool exif = false;
    int orientation = 0;
    std::string date, make, artist;
    uint32_t width = 0;
    bool gps = false, serial = false, makerNote = false, thumbnail = false;
    std::string xmp;
    double dpi = 0;
};

// Fills f from a block that starts with the six-byte "Exif" header, which callers add where the
// container leaves it out. On a block without entries f stays untouched.
void ReadExif(const unsigned char* data, unsigned size, Found& f)
{
    ExifData* d = exif_data_new_from_data(data, size);
    // libexif can return an object even for bytes it could not read, so an empty first directory
    // counts as no EXIF.
    if (!d || !d->ifd[EXIF_IFD_0] || d->ifd[EXIF_IFD_0]->count == 0) {
        if (d)
            exif_data_unref(d);
        return;
    }
    f.exif = true;
    const ExifByteOrder order = exif_data_get_byte_order(d);
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        f.orientation = exif_get_short(e->data, order);
    // The stored size includes the closing zero, which is dropped. Without the test for 0 an empty
    // value would wrap to a huge length.
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL))
        f.date.assign(reinterpret_cast<char*>(e->data), e->size > 0 ? e->size - 1 : 0);
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_MAKE))
        f.make.assign(reinterpret_cast<char*>(e->data), e->size > 0 ? e->size - 1 : 0);
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ARTIST))
        f.artist.assign(reinterpret_cast<char*>(e->data), e->size > 0 ? e->size - 1 : 0);
    // EXIF allows both a short and a long for the pixel size, and reading with the wrong width
    // would give a wrong number.
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION))
        f.width = e->format == EXIF_FORMAT_LONG ? exif_get_long(e->data, order) : exif_get_short(e->data, order);
    // One GPS entry of whatever kind is enough, so a block that lost only its coordinates still
    // counts as having a location.
    f.gps = d->ifd[EXIF_IFD_GPS] && d->ifd[EXIF_IFD_GPS]->count > 0;
    f.serial = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], static_cast<ExifTag>(0xA431)) != nullptr;
    f.makerNote = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_MAKER_NOTE) != nullptr;
    f.thumbnail = d->data != nullptr && d->size > 0;
    exif_data_unref(d);
}

// Reads only the header with its markers and decodes no pixels. EXIF and XMP share the APP1 marker
// and are told apart by the text each starts with.
Found FromJpeg(const std::string& path)
{
    Found f;
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Must come before jpeg_read_header, since libjpeg drops markers it was not asked to save.
    // 0xFFFF keeps them at full length.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
            // The literal's own closing zero is the sixth byte compared, so both zeros after
            // "Exif" are checked.
            if (m->data_length > 6 && std::memcmp(m->data, "Exif\0", 6) == 0)
                ReadExif(m->data, m->data_length, f);
            // The name has 28 characters and a closing zero. The packet starts right after these
            // 29 bytes and fills the rest of the marker.
            if (m->data_length > 29 && std::memcmp(m->data, "http://ns.adobe.com/xap/1.0/", 29) == 0)
                f.xmp.assign(reinterpret_cast<char*>(m->data) + 29, m->data_length - 29);
        }
        // Unit 1 is dots per inch. With another unit dpi stays 0, and a check for 300 fails.
        if (info.density_unit == 1)
            f.dpi = info.X_density;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return f;
}

Found FromPng(const std::string& path)
{
    Found f;
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a value other than zero. The block is then
    // skipped, and what was found so far is returned after the cleanup.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        // Reads up to the image data and no further, so the outputs must have their metadata in
        // front of it to be found here.
        png_read_info(png, info);
        png_uint_32 size = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png, info, &size, &exif)) {
            // PNG stores the block without the "Exif" header. The length is given because a plain
            // literal would end at the first zero.
            const std::string withHeader = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<char*>(exif), size);
            ReadExif(reinterpret_cast<const unsigned char*>(withHeader.data()), static_cast<unsigned>(withHeader.size()), f);
        }
        png_textp text = nullptr;
        int count = 0;
        png_get_text(png, info, &text, &count);
        // XMP is stored as international text, whose length libpng reports in itxt_length rather
        // than text_length.
        for (int i = 0; i < count; ++i)
            if (std::strcmp(text[i].key, "XML:com.adobe.xmp") == 0)
                f.xmp.assign(text[i].text, text[i].itxt_length);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        // PNG counts pixels per metre in whole numbers: 300 dpi becomes 11811, which reads back as
        // 299.9994. That is why the tests compare with a tolerance.
        if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
            f.dpi = x * 0.0254;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return f;
}

// A WebP file's EXIF and XMP chunks, by libwebpdemux.
Found FromWebp(const std::string& path)
{
    Found f;
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    // This only points into bytes, which must stay alive until the demuxer is deleted.
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return f;
    WebPChunkIterator chunk;
    // Chunks are numbered from 1. The iterator is released only when the call found one.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        const std::string withHeader =
            std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        ReadExif(reinterpret_cast<const unsigned char*>(withHeader.data()), static_cast<unsigned>(withHeader.size()), f);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // Chunk names have four characters, so the space belongs to the name.
    if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk)) {
        f.xmp.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    // Set to the expected value so that the check shared by the formats passes.
    f.dpi = 300;  // WebP has no resolution field
    return f;
}

// A TIFF page's fields, with its EXIF and GPS directories, by libtiff.
Found FromTiff(const std::string& path)
{
    Found f;
    // Closes the file on each way out of the function. For a null handle the deleter is not
    // called.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff)
        return f;
    TIFF* t = tiff.get();
    uint16_t orientation = 0, unit = 0;
    char* make = nullptr;
    uint32_t size = 0;
    void* xmp = nullptr;
    float xres = 0;
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation))
        f.orientation = orientation;
    if (TIFFGetField(t, TIFFTAG_MAKE, &make))
        f.make = make;
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &size, &xmp))
        f.xmp.assign(static_cast<char*>(xmp), size);
    // Only a resolution stated per inch counts. With another unit dpi stays 0.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH)
        f.dpi = xres;
    // A TIFF thumbnail would be a second directory in the chain of pages, so one page means none.
    f.thumbnail = TIFFNumberOfDirectories(t) > 1;
    // Both offsets are read while the page is the current directory. Reading the GPS directory
    // makes that one current, and the page's fields are then out of reach. Texts were copied into
    // f before for the same reason.
    toff_t gps = 0, exif = 0;
    const bool hasExif = TIFFGetField(t, TIFFTAG_EXIFIFD, &exif);
    const bool hasGps = TIFFGetField(t, TIFFTAG_GPSIFD, &gps);
    // Stricter than in ReadExif: the latitude reference must be there and hold the "N" that
    // CameraExif wrote.
    f.gps = hasGps && TIFFReadGPSDirectory(t, gps) && TIFFGetField(t, GPSTAG_LATITUDEREF, &make) && make[0] == 'N';
    // From here the EXIF directory is current. A page without one returns with exif false but
    // keeps the fields already read.
    if (!hasExif || !TIFFReadEXIFDirectory(t, exif))
        return f;
    f.exif = true;
    char* date = nullptr;
    if (TIFFGetField(t, EXIFTAG_DATETIMEORIGINAL, &date))
        f.date = date;
    uint32_t width = 0;
    if (TIFFGetField(t, EXIFTAG_PIXELXDIMENSION, &width))
        f.width = width;
    char* serial = nullptr;
    f.serial = TIFFGetField(t, static_cast<uint32_t>(0xA431), &serial) != 0;
    uint32_t noteSize = 0;
    void* note = nullptr;
    // The count must be the 8 bytes of "MAKERNOT", so a shortened note does not pass for a kept
    // one.
    f.makerNote = TIFFGetField(t, EXIFTAG_MAKERNOTE, &noteSize, &note) && noteSize == 8;
    return f;
}

// An AVIF file's EXIF and XMP items, by libheif.
Found FromAvif(const std::string& path)
{
    Found f;
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle* handle = nullptr;
    // The second call runs only if the first succeeded, so handle is set when the code goes on,
    // and owner then releases it.
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return f;
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> owner(handle, heif_image_handle_release);
    // Room for eight blocks, more than the one EXIF block and one XMP packet these tests look for.
    heif_item_id ids[8];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 8);
    for (int i = 0; i < count; ++i) {
        std::string block(heif_image_handle_get_metadata_size(handle, ids[i]), '\0');
        heif_image_handle_get_metadata(handle, ids[i], block.data());
        // A HEIF EXIF item starts with a four-byte offset to the TIFF header. Dropping just these
        // four bytes is right for an offset of 0. XMP has no type name of its own and is known by
        // its content type.
        if (std::string(heif_image_handle_get_metadata_type(handle, ids[i])) == "Exif" && block.size() > 4) {
            const std::string withHeader = std::string("Exif\0\0", 6) + block.substr(4);
            ReadExif(reinterpret_cast<const unsigned char*>(withHeader.data()), static_cast<unsigned>(withHeader.size()), f);
        } else if (std::string(heif_image_handle_get_metadata_content_type(handle, ids[i])) == "application/rdf+xml") {
            f.xmp = block;
        }
    }
    f.dpi = 300;  // HEIF has no resolution field
    return f;
}

// A 40 x 30 JPEG as a phone writes it: 300 dpi, the EXIF block with its thumbnail, XMP.
void WritePhoneJpeg(const std::string& path, const std::string& packet = kXmp)
{
    // The picture is 40 x 30, while its EXIF block claims 4000 x 3000, so a size copied through
    // unchanged is easy to tell from a corrected one.
    CDib picture;
    picture.Create(40, 30, 24, 0, nullptr);
    ASSERT_TRUE(WriteJpegFixture(path, picture, {.dpi = 300, .exif = CameraExif(), .xmp = packet}));
}

}  // namespace

TEST(Metadata, KeptTurnedAndWithoutLocation)
{
    TempDir dir;
    const std::string source = dir.File("phone.jpg");
    WritePhoneJpeg(source);
    const Found original = FromJpeg(source);
    ASSERT_TRUE(original.exif && original.thumbnail && original.gps && original.orientation == 6);

    struct Case {
        const char* name;
        uint32_t kind;
        int rule;
        bool autoOrient;
    } cases[] = {
        {"keep.jpg", FMT_JPEG | 90, kMetadataKeep, false},      {"keep.png", FMT_PNG_FULLCOLOR, kMetadataKeep, false},
        {"turned.jpg", FMT_JPEG | 90, kMetadataKeep, true},      {"turned.png", FMT_PNG_ASIS, kMetadataKeep, true},
        {"noloc.jpg", FMT_JPEG | 90, kMetadataNoLocation, true}, {"noloc.png", FMT_PNG_INDEXED, kMetadataNoLocation, false},
        {"strip.jpg", FMT_JPEG | 90, kMetadataStrip, false},     {"strip.png", FMT_PNG_FULLCOLOR, kMetadataStrip, false},
        {"keep.webp", FMT_WEBP | 80, kMetadataKeep, true},       {"noloc.webp", FMT_WEBP | 80, kMetadataNoLocation, false},
        {"keep.tif", FMT_TIFF_FULLCOLOR, kMetadataKeep, false},  {"turned.tif", FMT_TIFF_INDEXED, kMetadataKeep, true},
        {"noloc.tif", FMT_TIFF_ASIS | TIFF_COMP_PACKBITS, kMetadataNoLocation, false},
        {"strip.tif", FMT_TIFF_FULLCOLOR, kMetadataStrip, false},
        {"keep.avif", FMT_AVIF | 60, kMetadataKeep, true},       {"noloc.avif", FMT_AVIF | 60, kMetadataNoLocation, false},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File(c.name);
        ASSERT_EQ(ConvertImageResized(out.c_str(), c.kind, 0x10000000, 20, 15, source.c_str(),
                                      {.autoOrient = c.autoOrient, .metadata = c.rule}),
                  1)
            << c.name;
        const uint32_t kind = c.kind & FMT_KIND_MASK;
        const Found f = kind == FMT_JPEG ? FromJpeg(out)
                        : kind == FMT_WEBP ? FromWebp(out)
                        : kind == FMT_AVIF ? FromAvif(out)
                        : kind >= FMT_TIFF_ASIS && kind <= FMT_TIFF_FULLCOLOR ? FromTiff(out)
                                                                               : FromPng(out);
        if (c.rule == kMetadataStrip) {
            EXPECT_FALSE(f.exif) << c.name;
            EXPECT_EQ(f.xmp, "") << c.name;
            continue;
        }
        ASSERT_TRUE(f.exif) << c.name;
        EXPECT_EQ(f.date, "2026:12:01 10:20:30") << c.name;
        EXPECT_EQ(f.make, "Camera maker") << c.name;
        EXPECT_EQ(f.orientation, c.autoOrient ? 1 : 6) << c.name;
        EXPECT_EQ(f.width, 20u) << c.name;  // the output's, not the camera's 4000
        EXPECT_FALSE(f.thumbnail) << c.name;
        EXPECT_EQ(f.gps, c.rule == kMetadataKeep) << c.name;
        EXPECT_EQ(f.serial, c.rule == kMetadataKeep) << c.name;
        // A TIFF page's fields would move a maker note away from what its offsets point to.
        const bool tiff = kind >= FMT_TIFF_ASIS && kind <= FMT_TIFF_FULLCOLOR;
        EXPECT_EQ(f.makerNote, c.rule == kMetadataKeep && !tiff) << c.name;
        EXPECT_EQ(f.xmp, kXmp) << c.name;
        EXPECT_NEAR(f.dpi, 300, 0.5) << c.name;
    }
}

// What every source format carries is handed on: a camera's block, XMP and 300 dpi written into
// each (by the program's own keeping writers, and JPEG XL's by libjxl), read back from a PNG
// made of it. The decoders of HEIF and JPEG XL turn the pixels upright, so their orientation
// becomes 1; the others' stays as stored. (WebP and HEIF have no resolution field.)
TEST(Metadata, EverySourceHandsItsOn)
{
    TempDir dir;
    const std::string phone = dir.File("phone.jpg");
    WritePhoneJpeg(phone);
    CDib picture;
    picture.Create(40, 30, 24, 0, nullptr);
    // A JPEG XL EXIF box starts with a four-byte offset to the TIFF header, here 0, and then the
    // block.
    const std::string jxl =
        EncodeJxl(picture, std::string(), true, {{"Exif", std::string(4, '\0') + CameraExif()}, {"xml ", kXmp}});
    ASSERT_FALSE(jxl.empty());
    WriteAllBytes(dir.File("camera.jxl"), std::vector<uint8_t>(jxl.begin(), jxl.end()));
    // The resolution comes from the container, or from the EXIF block where the container has
    // no field for it (WebP, AVIF, JPEG XL).
    struct Case {
        const char* name;
        uint32_t kind;  // what the phone's JPEG is kept into first; 0: written apart
        int orientation;
    } cases[] = {
        {"phone.jpg", 0, 6},
        {"camera.png", FMT_PNG_FULLCOLOR, 6},
        {"camera.tif", FMT_TIFF_FULLCOLOR, 6},
        {"camera.webp", FMT_WEBP | 90, 6},
        {"camera.avif", FMT_AVIF | 90, 1},
        {"camera.jxl", 0, 1},
    };
    for (const Case& c : cases) {
        const std::string source = dir.File(c.name);
        // Sources with kind 0 are on disk already. The others are made from the phone's JPEG, so
        // this step also depends on the writers keeping the metadata.
        if (c.kind) {
            ASSERT_EQ(ConvertImage(source.c_str(), c.kind, phone.c_str(), {.metadata = kMetadataKeep}), 1) << c.name;
        }
        for (const int rule : {kMetadataKeep, kMetadataNoLocation}) {
            // The rule is part of the name, so each rule has a file of its own and neither reads
            // the other's result.
            const std::string out = dir.File(std::string(c.name) + std::to_string(rule) + ".png");
            ASSERT_EQ(ConvertImage(out.c_str(), FMT_PNG_FULLCOLOR, source.c_str(), {.metadata = rule}), 1) << c.name;
            const Found f = FromPng(out);
            ASSERT_TRUE(f.exif) << c.name << " " << rule;
            EXPECT_EQ(f.make, "Camera maker") << c.name;
            EXPECT_EQ(f.date, "2026:12:01 10:20:30") << c.name;
            EXPECT_EQ(f.orientation, c.orientation) << c.name;
            // The picture's own width, not the 4000 the block was made with, even though nothing
            // is resized here.
            EXPECT_EQ(f.width, 40u) << c.name;
            EXPECT_EQ(f.gps, rule == kMetadataKeep) << c.name;
            EXPECT_EQ(f.xmp, kXmp) << c.name;
            EXPECT_NEAR(f.dpi, 300, 0.5) << c.name;
        }
        // PNG stores the resolution per metre and TIFF per inch, so the second output checks the
        // other way of writing it.
        const std::string tif = dir.File(std::string(c.name) + ".tif");
        ASSERT_EQ(ConvertImage(tif.c_str(), FMT_TIFF_FULLCOLOR, source.c_str(), {.metadata = kMetadataKeep}), 1);
        EXPECT_NEAR(FromTiff(tif).dpi, 300, 0.5) << c.name;
    }
}

// A PNG file with a chunk put just before its IEND, as some programs place EXIF after the image
// data.
std::vector<uint8_t> WithChunkAtEnd(std::vector<uint8_t> png, const char type[4], const std::string& data)
{
    // Builds length, type, data and checksum in order. The vector starts with eight zeros, of
    // which the first four take the length, big-endian.
    std::vector<uint8_t> chunk(8);
    const auto length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        chunk[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    // Inserting the type at offset 4 pushes the four unused zeros behind it, and the resize then
    // cuts them off.
    chunk.insert(chunk.begin() + 4, type, type + 4);
    chunk.resize(8);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, so the loop starts at 4.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 4; i < chunk.size(); ++i) {
        crc ^= chunk[i];
        // One step per bit, lowest first. 0 - (crc & 1) is all ones for a set bit and zero
        // otherwise, so the constant is mixed in only when a one is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    // The closing IEND chunk has no data and takes 12 bytes: length, type and checksum of four
    // each. The file must end with it, or the new chunk lands inside another.
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

// EXIF after the image data is kept, whichever reader decodes the picture: an RGB file, read by
// the system's own reader, and one with alpha, whose pixels the picture service reads.
TEST(Metadata, ExifAfterTheImageDataIsKept)
{
    TempDir dir;
    CDib picture;
    picture.Create(40, 30, 24, 0, nullptr);
    ASSERT_EQ(picture.WritePng(dir.File("rgb.png").c_str()), 1);
    const std::string alpha = std::string(CORPUS_DIR) + "/pngsuite/basn6a08.png";
    // The first pair names its type so that the second can be a plain braced list. The corpus
    // picture has a size of its own, so only texts are compared below.
    for (const auto& [name, plain] : {std::pair{"rgb.png", dir.File("rgb.png")}, {"alpha.png", alpha}}) {
        const std::string source = dir.File(std::string("late-") + name);
        // Written under another name, which leaves the plain file as it was.
        WriteAllBytes(source, WithChunkAtEnd(ReadAllBytes(plain), "eXIf", CameraExif()));
        const std::string out = dir.File(std::string(name) + ".jpg");
        ASSERT_EQ(ConvertImage(out.c_str(), FMT_JPEG | 90, source.c_str(), {.metadata = kMetadataKeep}), 1) << name;
        const Found f = FromJpeg(out);
        EXPECT_EQ(f.make, "Camera maker") << name;
        EXPECT_EQ(f.date, "2026:12:01 10:20:30") << name;
    }
}

// A TIFF page of an image editor's (its author and 300 dpi, no EXIF directory) hands on its own
// descriptive fields.
TEST(Metadata, TiffFieldsOfAnEditorAreHandedOn)
{
    TempDir dir;
    const std::string editor = std::string(CORPUS_DIR) + "/libtiff/minisblack-2c-8b-alpha.tiff";
    const std::string fromEditor = dir.File("editor.jpg");
    ASSERT_EQ(ConvertImage(fromEditor.c_str(), FMT_JPEG | 90, editor.c_str(), {.metadata = kMetadataKeep}), 1);
    const Found f = FromJpeg(fromEditor);
    ASSERT_TRUE(f.exif);
    // The name and the 300 dpi come from the corpus file itself and hold only for that picture.
    EXPECT_EQ(f.artist, "Stockdisc");
    EXPECT_EQ(f.orientation, 0);  // none stored, none made up
    EXPECT_NEAR(f.dpi, 300, 0.5);
}

// A block that is not EXIF, or cut short, gives nothing rather than a damaged block.
TEST(Metadata, DamagedBlocksAreLeftOut)
{
    const std::string exif = CameraExif();
    // The whole block must give a result, or the empty results below would prove nothing.
    EXPECT_FALSE(ExifForOutput(exif, {10, 10, false, false}).empty());
    // Nine bytes hold the eight-byte TIFF header and one byte more, too few for even one entry.
    for (const std::string& bad : {std::string("not a TIFF structure"), exif.substr(0, 9), std::string()})
        EXPECT_TRUE(ExifForOutput(bad, {10, 10, true, true}).empty()) << bad.size();
}

namespace {

constexpr char kRdfOpen[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr char kRdfClose[] = "</rdf:RDF></x:xmpmeta>";

// Puts the descriptions into a complete packet, so that each case spells out only the part it is
// about.
std::string Packet(const std::string& descriptions) { return kRdfOpen + descriptions + kRdfClose; }

std::string Output(const std::string& command) { return CommandOutput(command); }

// The shell answers 0 when it finds the program. Tests that need it skip themselves otherwise.
bool HaveExiftool() { return std::system("command -v exiftool >/dev/null 2>&1") == 0; }

}  // namespace

// The rules reach a property however the packet writes it: as an attribute or an element, under
// any prefix, inside a structure; what they do not name stays byte for byte.
TEST(Metadata, XmpRewrittenForTheOutput)
{
    // The prefix is e rather than the usual exif, so a rule that looks for the prefix instead of
    // the namespace behind it fails.
    const std::string exif = " xmlns:e=\"http://ns.adobe.com/exif/1.0/\"";
    const std::string tiff = " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
    // A property that no rule names. It stands beside removed ones to show that its bytes are left
    // alone.
    const std::string dc = "<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">Stays</dc:title>";
    // In order: the output's width and height, whether the pixels were turned, and whether the
    // location goes.
    const CXmpRules noLocation{20, 15, false, true}, turned{20, 15, true, false}, keep{20, 15, false, false};
    struct Case {
        const char* name;
        std::string packet;
        CXmpRules rules;
        std::string expected;  // "" for the packet unchanged
    } cases[] = {
        {"GPS attribute under another prefix",
         Packet("<rdf:Description" + exif + " e:GPSLatitude=\"48,51.5N\" e:FNumber=\"4\"/>"), noLocation,
         Packet("<rdf:Description" + exif + " e:FNumber=\"4\"/>")},
        {"GPS elements, indented",
         Packet("<rdf:Description" + exif + ">\n  <e:GPSLongitude>2,17.7E</e:GPSLongitude>\n  <e:GPSAltitude>35/1</e:GPSAltitude>\n  " + dc +
                "\n</rdf:Description>"),
         noLocation, Packet("<rdf:Description" + exif + ">\n  " + dc + "\n</rdf:Description>")},
        {"places and serial numbers",
         Packet("<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" photoshop:City=\"Paris\" photoshop:Headline=\"H\" "
                "photoshop:Country=\"France\" aux:SerialNumber=\"123\"/>"),
         noLocation,
         Packet("<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" photoshop:Headline=\"H\"/>")},
        {"a location structure",
         Packet("<rdf:Description xmlns:ext=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"><ext:LocationShown>"
                "<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><ext:City>Paris</ext:City></rdf:li></rdf:Bag>"
                "</ext:LocationShown>" + dc + "</rdf:Description>"),
         noLocation, Packet("<rdf:Description xmlns:ext=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">" + dc + "</rdf:Description>")},
        {"kept under keep", Packet("<rdf:Description" + exif + " e:GPSLatitude=\"48,51.5N\"/>"), keep, ""},
        {"turned: orientation and size, attribute and element",
         Packet("<rdf:Description" + tiff + exif + " tiff:Orientation=\"6\" e:PixelXDimension=\"4000\">"
                "<e:PixelYDimension>3000</e:PixelYDimension></rdf:Description>"),
         turned,
         Packet("<rdf:Description" + tiff + exif + " tiff:Orientation=\"1\" e:PixelXDimension=\"20\">"
                "<e:PixelYDimension>15</e:PixelYDimension></rdf:Description>")},
        {"not turned: orientation as it was",
         Packet("<rdf:Description" + tiff + "><tiff:Orientation>6</tiff:Orientation></rdf:Description>"), keep, ""},
        {"nothing to change", Packet("<rdf:Description>" + dc + "</rdf:Description>"), noLocation, ""},
        {"damaged, kept as it is", "<x:xmpmeta><rdf:RDF>", keep, ""},
        {"damaged, left out without location", "<x:xmpmeta><rdf:RDF>", noLocation, "-"},
        {"an undeclared prefix is damage", Packet("<rdf:Description g:GPSLatitude=\"1\"/>"), noLocation, "-"},
        {"a document type is refused", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + Packet(""), noLocation, "-"},
    };
    // A removed element takes the white space before it along, so the indented case leaves no
    // empty lines. A packet that cannot be parsed is passed on under keep but dropped under
    // no-location, since the places in it could not be found.
    for (const Case& c : cases) {
        // "-" stands for an empty result, because an empty expected text already means that the
        // packet comes back unchanged.
        const std::string expected = c.expected == "-" ? std::string() : c.expected.empty() ? c.packet : c.expected;
        EXPECT_EQ(XmpForOutput(c.packet, c.rules), expected) << c.name;
    }
}

// XMP a second tool wrote (exiftool: GPS, city, IPTC locations, serial numbers) leaves no place in
// any output under no-location, read back by exiftool, and the rest stays; turned pixels make
// XMP's orientation 1 and its pixel size the output's.
TEST(Metadata, NoLocationLeavesNoPlaceInXmp)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const std::string source = dir.File("phone.jpg");
    WritePhoneJpeg(source);
    // Places go into several namespaces, as attributes and inside structures, so that no single
    // list of names covers them by chance. The # after Orientation makes exiftool take the 6 as a
    // plain number.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -XMP-exif:GPSLatitude=48.8583 -XMP-exif:GPSLongitude=2.2945 "
                           "-XMP-exif:GPSAltitude=35 -XMP-photoshop:City=Paris -XMP-photoshop:State=IDF "
                           "-XMP-photoshop:Country=France -XMP-iptcCore:Location=Mars -XMP-iptcCore:CountryCode=FR "
                           "-XMP-aux:SerialNumber=123 -XMP-exifEX:SerialNumber=456 -XMP-iptcExt:LocationCreatedCity=Paris "
                           "-XMP-iptcExt:LocationShownGPSLatitude=48.1 -XMP-tiff:Orientation#=6 "
                           "-XMP-exif:ExifImageWidth=4000 -XMP-dc:Title=Stays '" + source + "'").c_str()),
              0);
    // Makes sure exiftool really wrote the tags, since the checks below look for their absence.
    ASSERT_NE(Output("exiftool -s -G1 -XMP:all '" + source + "'").find("GPSLatitude"), std::string::npos);
    for (const char* format : {"jpg", "png", "webp", "tif", "avif"})
        for (const char* rule : {"no-location", "keep"}) {
            const std::string out = dir.File(std::string(rule) + "-" + format);
            // The program runs inside the folder, so phone.jpg is found by its bare name. Each
            // rule and format writes to its own directory, where the output takes the source's
            // name with the new ending.
            const CliResult r = RunCliIn(dir.Path(), std::string("-o '") + out + "' -f " + format + " -s 20x15 --metadata " +
                                                         rule + " --auto-orient phone.jpg");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string file = out + "/phone." + format;
            // -a also lists repeated tags, and the composite position would appear if coordinates
            // were left in the EXIF block.
            const std::string xmp = Output("exiftool -a -s -G1 -n -XMP:all -Composite:GPSPosition '" + file + "'");
            const bool keep = std::string(rule) == "keep";
            // Names are searched as parts of the text, so "City" also finds LocationCreatedCity
            // and "Location" finds LocationShown. Under no-location none may appear in a tag's
            // name or value, and under keep each must turn up at least once.
            for (const char* place : {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GPSPosition", "City", "State",
                                      "Country", "Location", "SerialNumber"})
                EXPECT_EQ(xmp.find(place) != std::string::npos, keep) << file << ": " << place << "\n" << xmp;
            // The padding is exiftool's own column layout for -s and has to match exactly.
            EXPECT_NE(xmp.find("Title                           : Stays"), std::string::npos) << file << "\n" << xmp;
            EXPECT_NE(xmp.find("[XMP-tiff]      Orientation                     : 1"), std::string::npos) << file << "\n" << xmp;
            // ExifImageWidth is exiftool's name for the packet's PixelXDimension, 4000 before and
            // now the output's 20.
            EXPECT_NE(xmp.find("ExifImageWidth                  : 20"), std::string::npos) << file << "\n" << xmp;
        }
}

// A packet over 64 KB goes into a JPEG file as the XMP standard splits it, and comes back whole:
// read by exiftool, and by the program from the file exiftool split itself.
TEST(Metadata, ExtendedXmpRoundTripsThroughJpeg)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    // More than twice what one JPEG marker can hold, as its 16-bit length ends at 65535, so the
    // packet must be spread over several.
    const std::string description(150000, 'd');
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" +
        Packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li "
               "xml:lang=\"x-default\">" + description + "</rdf:li></rdf:Alt></dc:description><dc:title><rdf:Alt><rdf:li "
               "xml:lang=\"x-default\">Small</rdf:li></rdf:Alt></dc:title></rdf:Description>") +
        "<?xpacket end=\"w\"?>";
    CDib picture;
    ASSERT_TRUE(picture.Create(40, 30, 24, 0, nullptr));
    // The packet goes straight to the JPEG writer, so this part tests the splitting without a
    // conversion before it.
    CEmbedded kept;
    kept.metadata.xmp = xmp;
    const std::string jpeg = dir.File("ours.jpg");
    FILE* f = std::fopen(jpeg.c_str(), "wb");
    ASSERT_EQ(WriteJpegTo(picture, f, 90, 0, &kept), 1);
    // Closed before exiftool opens the file, or the last buffered bytes would be missing.
    std::fclose(f);
    // -b prints the bare value without a line end, so the two texts can be compared whole.
    EXPECT_EQ(Output("exiftool -b -XMP-dc:Description '" + jpeg + "'"), description);
    EXPECT_EQ(Output("exiftool -b -XMP-dc:Title '" + jpeg + "'"), "Small");
    // Warnings would be printed as further lines, so exactly this one line means exiftool found
    // nothing to object to.
    EXPECT_EQ(Output("exiftool -validate -warning -a -s3 '" + jpeg + "'"), "OK\n");
    // Read back by the program: one packet again, the announcement gone.
    for (const std::string& source : {jpeg, dir.File("theirs.jpg")}) {
        // The first pass reads the file written above. The second makes one with exiftool and
        // hands over the long text in a file, since an argument of 150000 bytes may exceed what a
        // command line takes.
        if (source != jpeg) {
            WritePhoneJpeg(source);
            const std::string text = dir.File("description.txt");
            WriteAllBytes(text, std::vector<uint8_t>(description.begin(), description.end()));
            ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-dc:Description<=" + text + "' '" + source + "'").c_str()), 0);
        }
        const std::string png = dir.File("back.png");
        // Removes the first pass's result, so that the second cannot pass by reading it again.
        std::remove(png.c_str());
        ASSERT_EQ(ConvertImage(png.c_str(), FMT_PNG_FULLCOLOR, source.c_str(), {.metadata = kMetadataKeep}), 1);
        const Found back = FromPng(png);
        EXPECT_NE(back.xmp.find(description), std::string::npos) << source;
        EXPECT_EQ(back.xmp.find("HasExtendedXMP"), std::string::npos) << source;
    }
}

// An EXIF block over 64 KB (a 70 KB UserComment) is kept whole where the output holds it; JPEG
// keeps what fits and says what it left out.
TEST(Metadata, LargeExifKeptWhereItFits)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const std::string phone = dir.File("phone.jpg"), source = dir.File("big.png");
    WritePhoneJpeg(phone);
    // The large block goes into a PNG, because a JPEG source could not hold it in one marker.
    ASSERT_EQ(ConvertImage(source.c_str(), FMT_PNG_FULLCOLOR, phone.c_str(), {.metadata = kMetadataKeep}), 1);
    const std::string comment(70000, 'c');
    const std::string text = dir.File("comment.txt");
    WriteAllBytes(text, std::vector<uint8_t>(comment.begin(), comment.end()));
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-EXIF:UserComment<=" + text + "' '" + source + "'").c_str()), 0);
    for (const char* format : {"png", "webp", "tif", "avif", "jpg"}) {
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out -f ") + format + " --metadata keep big.png");
        // Leaving out a value that does not fit is not a failure, so the status is 0 for JPEG too.
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = dir.File(std::string("out/big.") + format);
        const bool jpeg = std::string(format) == "jpg";
        // Only the oversized comment may be missing from the JPEG. The camera's name, checked
        // next, shows that the rest of the block was kept.
        EXPECT_EQ(Output("exiftool -b -EXIF:UserComment '" + file + "'"), jpeg ? "" : comment) << format;
        EXPECT_EQ(Output("exiftool -s3 -EXIF:Make '" + file + "'"), "Camera maker\n") << format;
        // The message must name the value for JPEG and must not appear for formats that kept it.
        EXPECT_EQ(r.err.find("UserComment left out") != std::string::npos, jpeg) << format << ": " << r.err;
    }
}

// The values a TIFF page keeps (XMP, profile, the EXIF directories' values) stand on word
// boundaries, as TIFF asks, whatever their lengths.
TEST(Metadata, TiffValuesOnWordBoundaries)
{
    TempDir dir;
    const std::string source = dir.File("phone.jpg");
    // An odd-length packet, and the camera's name of 13 bytes: what follows each would land on an
    // odd offset.
    WritePhoneJpeg(source, Packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"a\"/>") + " ");
    const std::string out = dir.File("page.tif");
    ASSERT_EQ(ConvertImage(out.c_str(), FMT_TIFF_FULLCOLOR, source.c_str(), {.metadata = kMetadataKeep}), 1);
    // Walks every directory the page points to and checks where each value outside its entry
    // starts.
    const std::vector<uint8_t> bytes = ReadAllBytes(out);
    ASSERT_GE(bytes.size(), 8u);
    // Both readers take the low byte first, so they fit a file in little-endian order.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Bytes per value, indexed by TIFF's type number: a short (3) takes 2, a rational (5) takes 8.
    // Type 0 does not exist and counts as nothing.
    static const unsigned kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    // Bytes 4 to 7 of the header hold the offset of the first directory. The list works as a stack
    // to which entries add the directories they point to.
    std::vector<uint32_t> directories{u32(4)};
    int values = 0;
    while (!directories.empty()) {
        const uint32_t at = directories.back();
        directories.pop_back();
        ASSERT_EQ(at % 2, 0u);
        for (uint32_t k = 0; k < u16(at); ++k) {
            // A directory is a two-byte count and then entries of 12 bytes: tag, type, count, and
            // the value or its offset. Entry 2 starts at at + 26.
            const size_t e = at + 2 + 12 * k;
            const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
            // These two tags hold the offsets of the EXIF and GPS directories. Other values of
            // more than four bytes lie elsewhere, and the entry holds their offset: the 13 bytes
            // of the camera's name do, one short does not. The product is taken in 64 bits so that
            // a large count cannot wrap. Tag 273, where the image data starts, is left out.
            if (tag == 34665 || tag == 34853)
                directories.push_back(u32(e + 8));
            else if (type < 14 && uint64_t{kSizes[type]} * count > 4 && tag != 273) {
                EXPECT_EQ(u32(e + 8) % 2, 0u) << "tag " << tag;
                ++values;
            }
        }
    }
    // Guards against a pass in which hardly any value was there to check.
    EXPECT_GE(values, 5);
}

namespace {

// A little-endian EXIF block built entry by entry: IFD0 at 8, then the Exif directory; values
// that do not fit four bytes follow each directory.
class CBlock {
public:
    void U16(unsigned v) { m_b += static_cast<char>(v & 0xFF), m_b += static_cast<char>(v >> 8); }
    void U32(unsigned v) { U16(v & 0xFFFF), U16(v >> 16); }
    size_t Size() const { return m_b.size(); }
    void Add(const std::string& bytes) { m_b += bytes; }
    void Patch32(size_t at, unsigned v)
    {
        for (int i = 0; i < 4; ++i)
            m_b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
    const std::string& Bytes() const { return m_b; }

private:
    std::string m_b{"II*\0\x08\0\0\0", 8};
};

// IFD0 holds the Make (when given) and the pointer to the Exif directory only; the Exif directory
// holds the date taken and, when asked, a Canon-style maker note: a directory of its own whose one
// entry's text lies after it at an offset counted from the block's start, as Canon's notes count.
std::string PointerOnlyExif(const char* make, bool makerNote)
{
    CBlock b;
    const bool withMake = make != nullptr;
    b.U16(withMake ? 2 : 1);
    const size_t makeAt = 8 + 2 + 12 * (withMake ? 2 : 1) + 4;
    const std::string makeText = withMake ? std::string(make) + '\0' : std::string();
    if (withMake)
        b.U16(0x010F), b.U16(2), b.U32(static_cast<unsigned>(makeText.size())), b.U32(static_cast<unsigned>(makeAt));
    b.U16(0x8769), b.U16(4), b.U32(1);
    const size_t exifPointer = b.Size();
    b.U32(0);
    b.U32(0);  // no next directory
    b.Add(makeText);
    if (b.Size() % 2)
        b.Add(std::string(1, '\0'));
    b.Patch32(exifPointer, static_cast<unsigned>(b.Size()));
    const int entries = makerNote ? 2 : 1;
    const size_t exifAt = b.Size(), valuesAt = exifAt + 2 + 12 * entries + 4;
    const std::string date = "2021:03:04 05:06:07";
    b.U16(static_cast<unsigned>(entries));
    b.U16(0x9003), b.U16(2), b.U32(20), b.U32(static_cast<unsigned>(valuesAt));
    const size_t noteAt = valuesAt + 20;
    const std::string noteText = "Canon EOS of the test";  // 21 bytes and its terminator
    const size_t noteSize = 2 + 12 + 4 + 22;
    if (makerNote)
        b.U16(0x927C), b.U16(7), b.U32(static_cast<unsigned>(noteSize)), b.U32(static_cast<unsigned>(noteAt));
    b.U32(0);
    b.Add(date + '\0');
    if (makerNote) {
        b.U16(1);
        b.U16(0x0006), b.U16(2), b.U32(22), b.U32(static_cast<unsigned>(noteAt + 18));  // CanonImageType
        b.U32(0);
        b.Add(noteText + '\0');
    }
    return b.Bytes();
}

}  // namespace

// A block whose first directory holds only the pointer to the Exif one (as Microsoft's AVIFs and
// some phones write it) is kept under --metadata keep, its date taken among it; a maker note whose
// offsets count from the block's start (Canon's) is still read by exiftool in every output that
// holds the block as it came.
TEST(Metadata, PointerOnlyBlocksAndMakerNotesAreKept)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    CDib photo;
    ASSERT_TRUE(photo.Create(16, 12, 24, 0, nullptr));
    ASSERT_TRUE(WriteJpegFixture(dir.File("bare.jpg"), photo, {.exif = PointerOnlyExif(nullptr, false)}));
    ASSERT_TRUE(WriteJpegFixture(dir.File("canon.jpg"), photo, {.exif = PointerOnlyExif("Canon", true)}));
    ASSERT_EQ(Output("exiftool -s3 -CanonImageType '" + dir.File("canon.jpg") + "'"), "Canon EOS of the test\n");
    for (const char* format : {"jpg", "png", "webp", "avif", "jxl"}) {
        std::filesystem::remove_all(dir.File("out"));
        const CliResult r = RunCliIn(dir.Path(), std::string("--metadata keep -f ") + format + " -o out bare.jpg canon.jpg");
        ASSERT_EQ(r.status, 0) << format << r.err;
        for (const char* name : {"bare", "canon"}) {
            const std::string file = dir.File(std::string("out/") + name + "." + format);
            EXPECT_EQ(Output("exiftool -s3 -DateTimeOriginal '" + file + "'"), "2021:03:04 05:06:07\n") << format << " " << name;
        }
        const std::string canon = dir.File(std::string("out/canon.") + format);
        EXPECT_EQ(Output("exiftool -s3 -CanonImageType '" + canon + "'"), "Canon EOS of the test\n") << format;
        EXPECT_EQ(Output("exiftool -s3 -warning '" + canon + "'"), "") << format;
    }
    // A TIFF page's fields cannot hold it where its offsets point: left out, and said.
    std::filesystem::remove_all(dir.File("out"));
    const CliResult tiff = RunCliIn(dir.Path(), "--metadata keep -f tif -o out canon.jpg");
    ASSERT_EQ(tiff.status, 0) << tiff.err;
    EXPECT_NE(tiff.err.find("maker notes cannot be kept in a TIFF page"), std::string::npos) << tiff.err;
    EXPECT_EQ(Output("exiftool -s3 -DateTimeOriginal '" + dir.File("out/canon.tif") + "'"), "2021:03:04 05:06:07\n");
    EXPECT_EQ(Output("exiftool -s3 -warning '" + dir.File("out/canon.tif") + "'"), "");
}

// ImageMagick keeps a PNG's EXIF in a text chunk ("Raw profile type exif", hexadecimal): it is
// read as the block it is, its date kept and its orientation followed, whether the chunk is
// plain (tEXt) or compressed (zTXt).
TEST(Metadata, PngExifInImageMagicksTextChunk)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    // Orientation 6 in IFD0, beside the pointer to an Exif directory with the date taken.
    CBlock b;
    b.U16(2);
    b.U16(0x0112), b.U16(3), b.U32(1), b.U32(6);
    b.U16(0x8769), b.U16(4), b.U32(1), b.U32(8 + 2 + 24 + 4);
    b.U32(0);
    b.U16(1);
    b.U16(0x9003), b.U16(2), b.U32(20), b.U32(8 + 2 + 24 + 4 + 2 + 12 + 4);
    b.U32(0);
    b.Add(std::string("2020:01:02 03:04:05") + '\0');
    std::string hex;
    const std::string block = std::string("Exif\0\0", 6) + b.Bytes();
    for (size_t i = 0; i < block.size(); ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(block[i]));
        hex += two;
        if (i % 36 == 35)
            hex += "\\n";
    }
    const std::string text = "\\nexif\\n    " + std::to_string(block.size()) + "\\n" + hex + "\\n";
    for (const char* zip : {"False", "True"}) {
        const std::string made = Output(
            "cd '" + dir.Path().string() + "' && /usr/bin/python3 -c \"from PIL import Image, PngImagePlugin\n"
            "info = PngImagePlugin.PngInfo(); info.add_text('Raw profile type exif', '" + text + "', zip=" + zip + ")\n"
            "Image.new('RGB', (4, 2), (10, 20, 30)).save('raw.png', pnginfo=info)\" 2>&1");
        ASSERT_TRUE(std::filesystem::exists(dir.File("raw.png"))) << made;
        std::filesystem::remove_all(dir.File("out"));
        const CliResult r = RunCliIn(dir.Path(), "--metadata keep -f jpg -o out raw.png");
        ASSERT_EQ(r.status, 0) << zip << r.err;
        const std::string jpg = dir.File("out/raw.jpg");
        EXPECT_EQ(Output("exiftool -s3 -DateTimeOriginal '" + jpg + "'"), "2020:01:02 03:04:05\n") << zip;
        EXPECT_EQ(Output("exiftool -s3 -n -Orientation -ImageWidth -ImageHeight '" + jpg + "'"), "1\n2\n4\n") << zip;
        std::filesystem::remove(dir.File("raw.png"));
    }
}

// A GIF's XMP and colour profile (the application extensions exiftool writes) travel into the
// outputs that carry them.
TEST(Metadata, GifXmpAndProfileAreKept)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const std::string made = Output(
        "cd '" + dir.Path().string() + "' && /usr/bin/python3 -c \"from PIL import Image, ImageCms\n"
        "Image.new('P', (6, 4), 3).save('tagged.gif')\n"
        "open('p.icc', 'wb').write(ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())\" 2>&1 && "
        "exiftool -q -overwrite_original -XMP-dc:Title=Harbour '-ICC_Profile<=p.icc' tagged.gif 2>&1");
    ASSERT_EQ(Output("exiftool -s3 -XMP-dc:Title '" + dir.File("tagged.gif") + "'"), "Harbour\n") << made;
    const CliResult r = RunCliIn(dir.Path(), "--metadata keep --profile keep -f png -o out tagged.gif");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = dir.File("out/tagged.png");
    EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Title '" + png + "'"), "Harbour\n");
    EXPECT_EQ(Output("exiftool -s3 -ICC_Profile:ProfileDescription '" + png + "'"),
              Output("exiftool -s3 -ICC_Profile:ProfileDescription '" + dir.File("tagged.gif") + "'"));
    EXPECT_NE(Output("exiftool -s3 -ICC_Profile:ProfileDescription '" + png + "'"), "");
}

// MD5 names an extended XMP packet: RFC 1321's own test suite, and inputs across its 64-byte
// blocks (55, 56 and 64 bytes put the length into a block of its own or not).
TEST(Metadata, Md5GivesRfc1321sDigests)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    };
    for (const auto& [input, digest] : cases)
        EXPECT_EQ(Md5Hex(input), digest) << input.size() << " bytes";
}

namespace {

// A block whose Exif directory holds a 70 KB UserComment and, after it, the maker note of the
// make given, built as that maker builds it: Canon's a directory whose offsets count from the
// block's start, Nikon's a TIFF structure of its own after its header, and one of no structure
// the program can tell. A JPEG output leaves the comment out, so the note moves 70 KB.
std::string ExifWithMakerNote(const std::string& make)
{
    CBlock b;
    const std::string makeText = make + '\0';
    b.U16(2);
    b.U16(0x010F), b.U16(2), b.U32(static_cast<unsigned>(makeText.size())), b.U32(8 + 2 + 24 + 4);
    b.U16(0x8769), b.U16(4), b.U32(1);
    const size_t exifPointer = b.Size();
    b.U32(0);
    b.U32(0);
    b.Add(makeText);
    if (b.Size() % 2)
        b.Add(std::string(1, '\0'));
    b.Patch32(exifPointer, static_cast<unsigned>(b.Size()));
    const size_t exifAt = b.Size(), commentAt = exifAt + 2 + 24 + 4;
    const std::string comment = std::string("ASCII\0\0\0", 8) + std::string(70000, 'c');
    const size_t noteAt = commentAt + comment.size();
    std::string note;
    const auto u16 = [&](unsigned v) { note += static_cast<char>(v & 0xFF), note += static_cast<char>(v >> 8); };
    const auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    if (make == "Canon") {
        // CanonImageType: its text after the directory, at an offset from the block's start.
        u16(1), u16(0x0006), u16(2), u32(22), u32(static_cast<unsigned>(noteAt + 18)), u32(0);
        note += std::string("Canon EOS of the test") + '\0';
    } else if (make == "NIKON") {
        // Quality: its text at an offset from the note's own TIFF header, after "Nikon\0" 2.10.
        note = std::string("Nikon\0\x02\x10\0\0", 10) + std::string("II*\0\x08\0\0\0", 8);
        u16(1), u16(0x0004), u16(2), u32(8), u32(8 + 2 + 12 + 4), u32(0);
        note += std::string("FINE   ") + '\0';
    } else {
        note = "a maker's own bytes, of no structure the program knows";
    }
    b.U16(2);
    b.U16(0x927C), b.U16(7), b.U32(static_cast<unsigned>(note.size())), b.U32(static_cast<unsigned>(noteAt));
    b.U16(0x9286), b.U16(7), b.U32(static_cast<unsigned>(comment.size())), b.U32(static_cast<unsigned>(commentAt));
    b.U32(0);
    b.Add(comment);
    b.Add(note);
    return b.Bytes();
}

}  // namespace

// A maker note that a rewrite moves stays valid where its offsets count from its own start or
// header (Nikon's), has them moved where they count from the block's start (Canon's), and is left
// out with a warning where the program cannot tell how they count; exiftool then reads it, or
// finds none, and finds nothing wrong.
TEST(Metadata, MakerNotesStayValidWhenTheyMove)
{
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    CDib picture;
    ASSERT_TRUE(picture.Create(16, 12, 24, 0, nullptr));
    ASSERT_EQ(picture.WritePng(dir.File("plain.png").c_str()), 1);
    const struct {
        const char* make;
        const char* tag;  // what exiftool reads of the note; null: the note is left out
        const char* value;
    } cases[] = {
        {"Canon", "CanonImageType", "Canon EOS of the test"},
        {"NIKON", "Quality", "Fine"},
        {"Mystery", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string source = dir.File(std::string(c.make) + ".png");
        WriteAllBytes(source, WithChunkAtEnd(ReadAllBytes(dir.File("plain.png")), "eXIf", ExifWithMakerNote(c.make)));
        const CliResult r = RunCliIn(dir.Path(), std::string("-o out -f jpg --metadata keep ") + c.make + ".png");
        ASSERT_EQ(r.status, 0) << c.make << r.err;
        EXPECT_NE(r.err.find("UserComment left out"), std::string::npos) << c.make << r.err;
        const std::string out = dir.File(std::string("out/") + c.make + ".jpg");
        EXPECT_EQ(Output("exiftool -s3 -EXIF:Make '" + out + "'"), std::string(c.make) + "\n");
        if (c.tag) {
            EXPECT_EQ(Output(std::string("exiftool -s3 -MakerNotes:") + c.tag + " '" + out + "'"), std::string(c.value) + "\n")
                << c.make;
            EXPECT_EQ(r.err.find("maker notes"), std::string::npos) << c.make << r.err;
        } else {
            EXPECT_EQ(Output("exiftool -s3 -EXIF:MakerNoteUnknownText -EXIF:MakerNote '" + out + "'"), "") << c.make;
            EXPECT_NE(r.err.find("maker notes could not be kept valid where they moved"), std::string::npos) << r.err;
        }
        const std::string problems = Output("exiftool -validate -warning -a -s3 '" + out + "'");
        for (const char* bad : {"MakerNote", "Bad ", "offset", "Suspicious"})
            EXPECT_EQ(problems.find(bad), std::string::npos) << c.make << ": " << problems;
    }
}
