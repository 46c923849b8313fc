// PNG reading through libpng (the writer is png_writer.cpp). Errors leave the library by longjmp
// to png_jmpbuf, so each function that calls setjmp holds no object with a destructor; the
// owners live in the callers.


#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

#include "codecs/png.h"
#include "codecs/apng.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/png_writer.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// The longest text or profile a chunk is inflated to.
constexpr size_t kLargestChunkText = size_t{16} << 20;

// libpng's messages never reach the terminal: an error becomes the failure's reason, a warning
// is dropped.
ReadVerdict NoteReadError(const char* message)
{
    const std::string text = message ? message : "";
    if (text == "Not a PNG file") {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a PNG file");
        return ReadVerdict::NotThisFormat;
    }
    if (text == "Read Error")
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
    else
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the picture is damaged", text);
    return ReadVerdict::Damaged;
}

// Holds nothing with a destructor: the jump skips this frame. What the error means goes to the
// verdict the reader's error pointer names.
[[noreturn]] void PngReadError(png_structp png, png_const_charp message)
{
    *static_cast<ReadVerdict*>(png_get_error_ptr(png)) = NoteReadError(message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct PngReader {
    ~PngReader()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadVerdict verdict = ReadVerdict::Damaged;  // what a failure means
};

// The chunks that carry what travels with the picture, which libpng is asked to hand over as
// they stand: the colour profile, EXIF, XMP and the resolution.
constexpr png_byte kTravellers[] = "iCCP\0eXIf\0iTXt\0pHYs\0tEXt\0zTXt";

// An EXIF block that ImageMagick writes as text ("Raw profile type exif", or "APP1"): a line with
// the profile's name, one with its length, then that many bytes in hexadecimal, broken into lines.
std::string RawProfileExif(const std::string& text)
{
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line)
        at = text.find('\n', at) == std::string::npos ? std::string::npos : text.find('\n', at) + 1;
    if (at == std::string::npos)
        return {};
    const size_t lengthLine = text.rfind('\n', at - 2);
    const long length = std::strtol(text.c_str() + (lengthLine == std::string::npos ? 0 : lengthLine + 1), nullptr, 10);
    if (length <= 0 || static_cast<size_t>(length) > text.size() / 2)
        return {};
    std::string block;
    int high = -1;
    for (; at < text.size() && block.size() < static_cast<size_t>(length); ++at) {
        const char c = text[at];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            block += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (block.size() != static_cast<size_t>(length))
        return {};
    return block.compare(0, 6, std::string("Exif\0\0", 6)) == 0 ? block.substr(6) : block;
}

// What those chunks say, read as the header is (before the first IDAT).
void TakeChunks(png_structp png, png_infop info, CSourcePicture& picture, bool profiles)
{
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png, info, &chunks);
    CPictureMetadata& m = picture.metadata;
    for (int i = 0; i < count; ++i) {
        const std::string name(reinterpret_cast<const char*>(chunks[i].name), 4);
        const std::string data(reinterpret_cast<const char*>(chunks[i].data), chunks[i].size);
        const auto* b = chunks[i].data;
        if (name == "eXIf" && m.exif.empty()) {
            m.exif = data.compare(0, 6, std::string("Exif\0\0", 6)) == 0 ? data.substr(6) : data;
        } else if (name == "pHYs" && data.size() == 9 && b[8] == 1) {  // pixels per metre
            m.dpiX = GetBE32(b) * 0.0254;
            m.dpiY = GetBE32(b + 4) * 0.0254;
        } else if (name == "iTXt" && m.xmp.empty()) {
            // keyword, compression flag and method, language, translated keyword, text
            static const char kKey[] = "XML:com.adobe.xmp";
            if (data.size() < sizeof kKey + 2 || data.compare(0, sizeof kKey, kKey, sizeof kKey) != 0)
                continue;
            size_t at = sizeof kKey + 2;
            for (int field = 0; field < 2 && at != std::string::npos; ++field)
                at = data.find('\0', at) == std::string::npos ? std::string::npos : data.find('\0', at) + 1;
            if (at == std::string::npos)
                continue;
            m.xmp = data[sizeof kKey] == 1 ? Inflated(b + at, data.size() - at, kLargestChunkText) : data.substr(at);
        } else if ((name == "tEXt" || name == "zTXt") && m.exif.empty()) {
            // keyword, its terminator, (zTXt: the method, 0) the text
            const size_t nul = data.find('\0');
            const std::string keyword = nul == std::string::npos ? std::string() : data.substr(0, nul);
            if (keyword != "Raw profile type exif" && keyword != "Raw profile type APP1")
                continue;
            const std::string text = name == "tEXt" ? data.substr(nul + 1)
                                     : nul + 2 <= data.size() && data[nul + 1] == 0
                                         ? Inflated(b + nul + 2, data.size() - nul - 2, kLargestChunkText)
                                         : std::string();
            m.exif = RawProfileExif(text);
        } else if (name == "iCCP" && profiles && picture.icc.empty()) {
            // a name, its terminator, the method (0, zlib), the compressed profile
            const size_t nul = data.find('\0');
            if (nul != std::string::npos && nul + 2 <= data.size() && data[nul + 1] == 0)
                picture.icc = Inflated(b + nul + 2, data.size() - nul - 2, kLargestChunkText);
        }
    }
    // The EXIF orientation says how to show the picture, as browsers take it from a PNG too.
    if (const int orientation = m.exif.empty() ? 0 : ExifBlockOrientation(m.exif); orientation > 0)
        picture.orientation = orientation;
}

// What the header asks the image to be.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int bitCount = 0;  // depth of the image to create
    // Rows of red, green, blue and alpha, for a picture whose transparency is kept: they are
    // decoded apart and split into the image and its alpha plane.
    bool rgba = false;
    int tableEntries = 0;  // colour-table entries to fill
    RGBQUAD table[256] = {};
};

void GreyRamp(PngLayout& layout, int entries)
{
    const int step = 255 / (entries - 1);
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<uint8_t>(i * step);
        layout.table[i] = {v, v, v, 0};
    }
    layout.tableEntries = entries;
}

// Reads the header chunks, with what travels with the picture, and chooses the image: grey 1, 4
// and 8 bits with ramps, palettes of 1, 4 and 8 bits, RGB as 24 bits; 16-bit samples reduced to
// 8. A picture with transparency (an alpha channel or tRNS) is decoded as RGBA rows when the
// request keeps it; else two-bit files and colour types with alpha are left to others.
int ReadPngHeader(PngReader* r, FILE* stream, int64_t fileBytes, PngLayout* layout, CSourcePicture* picture,
                  bool profiles, bool pixels, bool keepsAlpha)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_init_io(r->png, stream);
    png_set_sig_bytes(r->png, 8);
#ifdef ORRISVANTHEL_FUZZING
    // Checksums would stop nearly every mutated file at its first chunk.
    png_set_crc_action(r->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    if (picture)
        png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_ALWAYS, kTravellers, 6);
    png_read_info(r->png, r->info);
    if (picture)
        TakeChunks(r->png, r->info, *picture, profiles);
    if (!pixels) {
        r->verdict = ReadVerdict::NotThisFormat;
        return 0;
    }
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &layout->width, &layout->height, &bitDepth, &colourType, &interlace, nullptr,
                 nullptr);
    // Refused before any row is allocated: a size that the file's bytes cannot hold, and an
    // image beyond 4 GiB.
    const int channels = png_get_channels(r->png, r->info);
    if (!PngSizeFits(layout->width, layout->height, bitDepth * channels, fileBytes))
        return 0;
    if (!DibSizeFits(layout->width, layout->height, colourType == PNG_COLOR_TYPE_RGB || keepsAlpha ? 24 : 8)) {
        r->verdict = ReadVerdict::TooLarge;
        return 0;
    }
    if (bitDepth == 16) {
        png_set_strip_16(r->png);
        bitDepth = 8;
    }
    if (keepsAlpha && ((colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r->png, r->info, PNG_INFO_tRNS))) {
        png_set_expand(r->png);  // palettes, grey below 8 bits and tRNS to 8-bit samples and alpha
        png_set_gray_to_rgb(r->png);
        png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
        layout->rgba = true;
        if (interlace != PNG_INTERLACE_NONE)
            png_set_interlace_handling(r->png);
        png_read_update_info(r->png, r->info);
        return png_get_rowbytes(r->png, r->info) == size_t{layout->width} * 4 ? 1 : 0;
    }
    if (bitDepth == 2) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "2-bit PNG files are read by the picture service");
        r->verdict = ReadVerdict::NotThisFormat;
        return 0;
    }
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        layout->bitCount = bitDepth;
        GreyRamp(*layout, 1 << bitDepth);
        break;
    case PNG_COLOR_TYPE_RGB:
        layout->bitCount = 24;
        png_set_bgr(r->png);
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        layout->bitCount = bitDepth;
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(r->png, r->info, &palette, &count) == 0)
            return 0;
        // A palette longer than the depth allows keeps only what the table holds.
        count = count < (1 << bitDepth) ? count : (1 << bitDepth);
        for (int i = 0; i < count; ++i)
            layout->table[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
        layout->tableEntries = count;
        break;
    }
    default:
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "PNG files with alpha are read by the picture service");
        r->verdict = ReadVerdict::NotThisFormat;
        return 0;
    }
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    return 1;
}

int ReadPngRows(PngReader* r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_read_image(r->png, rows);
    return 1;
}

// The chunks after the picture's data, up to IEND: an EXIF block written there (as some programs
// place it) travels too.
int ReadPngEnd(PngReader* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_read_end(r->png, r->info);
    return 1;
}

// Looks at the first eight bytes, so a file that is no PNG at all is told from one that ends
// early; libpng then goes on from there.
ReadVerdict CheckPngSignature(FILE* stream)
{
    png_byte start[8] = {};
    const size_t got = std::fread(start, 1, sizeof start, stream);
    if (png_sig_cmp(start, 0, got) != 0) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a PNG file");
        return ReadVerdict::NotThisFormat;
    }
    if (got < sizeof start) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
        return ReadVerdict::Damaged;
    }
    return ReadVerdict::Read;
}

// Pointers to the image's rows, top row first; empty when they cannot be had.
std::unique_ptr<png_bytep[]> RowPointers(const CDib& dib)
{
    const int height = dib.GetHeight();
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[static_cast<size_t>(height)]);
    if (rows)
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = dib.GetRowPtr(y);
    return rows;
}

}  // namespace

namespace {

// An EXIF chunk after the picture's data, found by walking the chunks' headers, for a picture
// whose rows another reader decodes; empty when there is none.
std::string LateExif(int fd)
{
    uint64_t at = 8;
    bool afterData = false;
    for (;;) {
        const std::vector<uint8_t> head = ReadBytesAt(fd, at, 8);
        if (head.size() < 8)
            return {};
        const uint32_t length = GetBE32(head.data());
        const std::string type(head.begin() + 4, head.end());
        if (type == "IEND" || length > 0x7FFFFFFF)
            return {};
        if (afterData && type == "eXIf" && length <= kLargestChunkText) {
            const std::vector<uint8_t> data = ReadBytesAt(fd, at + 8, length);
            const std::string block(data.begin(), data.end());
            return block.compare(0, 6, std::string("Exif\0\0", 6)) == 0 ? block.substr(6) : block;
        }
        afterData = afterData || type == "IDAT";
        at += 12 + uint64_t{length};
    }
}

// Decodes RGBA rows and splits them into the image and, when the request keeps transparency, the
// picture's alpha plane (else they are composited onto the background).
ReadVerdict ReadPngRgba(PngReader* r, const PngLayout& layout, CDib& image, CSourcePicture* picture,
                        const CReadRequest& request)
{
    const size_t rowBytes = size_t{layout.width} * 4;
    std::vector<uint8_t> rgba;
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[layout.height]);
    try {
        rgba.resize(rowBytes * layout.height);
    } catch (const std::bad_alloc&) {
        rows.reset();
    }
    if (!rows) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    for (png_uint_32 y = 0; y < layout.height; ++y)
        rows[y] = rgba.data() + rowBytes * y;
    if (!ReadPngRows(r, rows.get()))
        return r->verdict;
    CDib* alpha = picture ? AlphaPlaneFor(request, *picture) : nullptr;
    return FillFromRgbRows(image, rgba.data(), static_cast<int>(layout.width), static_cast<int>(layout.height),
                           rowBytes, 4, request.background, alpha)
               ? ReadVerdict::Read
               : ReadVerdict::OutOfMemory;
}

// The reader over a stream at the file's start; picture, when given, receives what travels
// with the pixels.
ReadVerdict ReadPngStream(CDib& image, CStdFile& file, CSourcePicture* picture, const CReadRequest& request)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.verdict, PngReadError, PngWarning);
    if (!reader.png)
        return ReadVerdict::OutOfMemory;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return ReadVerdict::OutOfMemory;
    if (const ReadVerdict signature = CheckPngSignature(file.Get()); signature != ReadVerdict::Read)
        return signature;
    const int64_t fileBytes = FileSize(fileno(file.Get()));
    auto layout = std::make_unique<PngLayout>();
    if (!ReadPngHeader(&reader, file.Get(), fileBytes, layout.get(), picture, request.readsProfiles, request.pixels,
                       request.keepsAlpha && picture)) {
        image.Destroy();
        if (picture && picture->metadata.exif.empty() && reader.verdict == ReadVerdict::NotThisFormat)
            picture->metadata.exif = LateExif(fileno(file.Get()));
        return reader.verdict;
    }
    if (layout->width > 0x7FFFFFFF || layout->height > 0x7FFFFFFF ||
        (request.admits && !request.admits(layout->width, layout->height))) {
        image.Destroy();
        return ReadVerdict::TooLarge;
    }
    if (layout->rgba) {
        if (const ReadVerdict read = ReadPngRgba(&reader, *layout, image, picture, request); read != ReadVerdict::Read) {
            image.Destroy();
            return read;
        }
    } else {
        if (!image.Create(static_cast<int>(layout->width), static_cast<int>(layout->height), layout->bitCount, 0,
                          nullptr)) {
            NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
            return ReadVerdict::OutOfMemory;
        }
        if (layout->tableEntries > 0)
            std::memcpy(image.GetPalette(), layout->table, sizeof(RGBQUAD) * static_cast<size_t>(layout->tableEntries));
        const auto rows = RowPointers(image);
        if (!rows || !ReadPngRows(&reader, rows.get())) {
            image.Destroy();
            return rows ? reader.verdict : ReadVerdict::OutOfMemory;
        }
    }
    // An EXIF block may follow the picture's data; trouble after the picture leaves it whole.
    if (picture && picture->metadata.exif.empty()) {
        bool ended = false;
        {
            const CHarmlessStep harmless;
            ended = ReadPngEnd(&reader);
        }
        if (ended)
            TakeChunks(reader.png, reader.info, *picture, request.readsProfiles);
    }
    return ReadVerdict::Read;
}

bool LooksLikePng(const uint8_t* head, size_t size)
{
    return size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

ReadVerdict ReadPngSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    CStdFile file;
    if (!file.AdoptForReading(DuplicateForReading(source.fd)))
        return ReadVerdict::Damaged;
    return ReadPngStream(*picture.pixels, file, &picture, request);
}

}  // namespace

int ReadPngFile(CDib& image, const char* path)
{
    CStdFile file;
    return file.OpenRead(path) && ReadPngStream(image, file, nullptr, CReadRequest{.readsProfiles = false}) ==
                                      ReadVerdict::Read;
}

int WritePngFile(const CDib& image, const char* path)
{
    const int depth = image.GetBitCount();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return 0;
    CStdFile file;
    if (!file.OpenWrite(path))
        return 0;
    // A file that could not be written whole is not left behind.
    if (!WritePngStream(image, file.Get()) || !file.Close()) {
        file.Close();
        RemoveFile(path);
        return 0;
    }
    return 1;
}

namespace {

int WritePngKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    CStdFile file;
    return OpenTargetFile(target, file) && WritePngStream(image, file.Get(), request.kept, request.alpha) &&
           file.Close();
}

// A bilevel picture's values are not colours a profile describes: it carries none.
constexpr COutputKind kPngKinds[] = {
    {FMT_PNG_ASIS, ColourTarget::AsIsStorable, true, {}, true},
    {FMT_PNG_BILEVEL, ColourTarget::Bilevel, false},
    {FMT_PNG_INDEXED, ColourTarget::Indexed, true},
    {FMT_PNG_FULLCOLOR, ColourTarget::FullColour, true, {}, true},
};
constexpr COutputFormat kPngOutput = {
    .index = 2,
    .name = "PNG",
    .cliName = "png",
    .aliases = {},
    .extension = ".png",
    .logName = "PNG形式",
    .listed = true,
    .colourModes = true,
    .quality = false,
    .kinds = {FMT_PNG_ASIS, FMT_PNG_FULLCOLOR, FMT_PNG_INDEXED, FMT_PNG_BILEVEL},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kPngKinds,
    .write = WritePngKind,
    .options = {},
};
constexpr const char* kPngNames[] = {".png"};

}  // namespace

namespace {

constexpr const char* kPngExtensions[] = {"png"};

}  // namespace


// A PNG of another name stays with the picture service, which reads it as 24 bits, as it always
// has.
const CFormatModule kPngModule = {
    .name = "png",
    .recognises = LooksLikePng,
    .extensions = kPngExtensions,
    .nameExtensions = kPngNames,
    .readsAnyName = false,
    .read = ReadPngSource,
    .output = &kPngOutput,
    .openFrames = OpenApngFrames,
};
