// JPEG through libjpeg. Errors leave the library by longjmp from the replaced error exit, so
// each function that calls setjmp holds no object with a destructor; the owners live in the
// callers and release everything on every path. The library's messages never reach the
// terminal: an error becomes the failure's reason, a warning about a file that ends early or
// whose coded data is damaged is noted for the file.

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/jpeg.h"
#include "codecs/exif.h"
#include "codecs/metadata.h"
#include "codecs/colour_profile.h"
#include "codecs/thread_budget.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "codecs/xmp.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool endedEarly = false;
    bool damaged = false;
    ReadVerdict verdict = ReadVerdict::Damaged;  // what an error that ends the decoding means
};

// The library's own text for its last message.
std::string LastMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return text;
}

void NoteJpegError(j_common_ptr info)
{
    const int code = info->err->msg_code;
    if (!info->is_decompressor && code == JERR_FILE_WRITE)
        NoteSystemFailure(FailureStage::Write, errno ? errno : EIO);
    else if (info->is_decompressor)
        NoteFailure(FailureStage::Read, code == JERR_NO_SOI ? FailureKind::Unsupported : FailureKind::Damaged,
                    code == JERR_NO_SOI ? CReason("not a JPEG file") : CReason("the picture is damaged"),
                    code == JERR_NO_SOI ? std::string() : LastMessage(info));
}

// Holds nothing with a destructor: the jump skips this frame.
[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    NoteJpegError(info);
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    errors->verdict = info->is_decompressor && info->err->msg_code == JERR_NO_SOI ? ReadVerdict::NotThisFormat
                                                                                   : ReadVerdict::Damaged;
    std::longjmp(errors->jump, 1);
}

// The warnings libjpeg gives when the coded picture itself is damaged: it then fills what it
// cannot decode grey and goes on, so the file still converts, with a warning.
bool IsCorruptData(int code)
{
    switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_TOO_MUCH_DATA: return true;
    default: return false;
    }
}

// Warnings (level -1) are kept from the terminal; a file that ends early, or whose coded data is
// damaged, is remembered.
void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
        if (info->err->msg_code == JWRN_JPEG_EOF)
            errors->endedEarly = true;
        else if (IsCorruptData(info->err->msg_code))
            errors->damaged = true;
        ++info->err->num_warnings;
    }
}

void JpegOutputMessage(j_common_ptr) {}

void SetUpErrors(jpeg_error_mgr* pub)
{
    jpeg_std_error(pub);
    pub->error_exit = JpegErrorExit;
    pub->emit_message = JpegEmitMessage;
    pub->output_message = JpegOutputMessage;
}

// A source that reads an open file with pread at an offset of its own, so the decoders of one
// picture share the one descriptor it was opened by without moving each other's place: each
// reads the file that was opened, whatever happens to its name meanwhile.
struct FdSource {
    jpeg_source_mgr pub{};
    int fd = -1;
    int64_t offset = 0;
    bool started = false;
    JOCTET buffer[1 << 16];
};

void InitFdSource(j_decompress_ptr) { }
void TermFdSource(j_decompress_ptr) { }

// At the end of the file an end-of-picture marker is handed over, with libjpeg's warning that
// the file ends early, as its own file source does; a file that cannot be read is an error.
boolean FillFdSource(j_decompress_ptr info)
{
    auto* src = reinterpret_cast<FdSource*>(info->src);
    ssize_t n;
    do
        n = ::pread(src->fd, src->buffer, sizeof src->buffer, static_cast<off_t>(src->offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        NoteSystemFailure(FailureStage::Read, errno);
        ERREXIT(info, JERR_FILE_READ);
    }
    if (n == 0) {
        if (!src->started)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        src->offset += n;
    }
    src->started = true;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void SkipFdSource(j_decompress_ptr info, long count)
{
    auto* src = reinterpret_cast<FdSource*>(info->src);
    if (count <= 0)
        return;
    const auto bytes = static_cast<size_t>(count);
    if (bytes <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += bytes;
        src->pub.bytes_in_buffer -= bytes;
        return;
    }
    src->offset += static_cast<int64_t>(bytes - src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
}

// Owners of the library objects; destroying a never-created or already destroyed object is safe.
// The decompressor reads fd from its start.
struct JpegDecompressor {
    explicit JpegDecompressor(int fd)
    {
        SetUpErrors(&error.pub);
        info.err = &error.pub;
        source->fd = fd;
        source->pub.init_source = InitFdSource;
        source->pub.fill_input_buffer = FillFdSource;
        source->pub.skip_input_data = SkipFdSource;
        source->pub.resync_to_restart = jpeg_resync_to_restart;
        source->pub.term_source = TermFdSource;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    jpeg_decompress_struct info{};
    JpegErrorManager error{};
    std::unique_ptr<FdSource> source = std::make_unique<FdSource>();
};

struct JpegCompressor {
    JpegCompressor()
    {
        SetUpErrors(&error.pub);
        info.err = &error.pub;
    }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    jpeg_compress_struct info{};
    JpegErrorManager error{};
};

// Reads the header: the picture's size is then known, and with keepMarkers the APP1 and APP2
// segments (EXIF, XMP, the colour profile) are kept from the same reading.
int ReadJpegHeader(JpegDecompressor* d, bool keepMarkers = false)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_create_decompress(&d->info);
    d->info.src = &d->source->pub;
    if (keepMarkers) {
        jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&d->info, JPEG_APP0 + 2, 0xFFFF);
    }
    return jpeg_read_header(&d->info, TRUE) == JPEG_HEADER_OK ? 1 : 0;
}

// A declared size the program does not make, or the file's bytes cannot hold, before libjpeg
// allocates anything for it.
int SizeFits(JpegDecompressor* d, int64_t fileBytes)
{
    const JDIMENSION width = d->info.image_width, height = d->info.image_height;
    d->error.verdict = DibSizeFits(width, height) ? ReadVerdict::Damaged : ReadVerdict::TooLarge;
    return JpegSizeFits(width, height, fileBytes) ? 1 : 0;
}

// Starts decoding into blue, green, red lines. Four-component files (CMYK, YCCK) are refused,
// and so is a declared size that the file's bytes cannot hold, before libjpeg allocates anything
// for it.
int StartJpegDecode(JpegDecompressor* d, int64_t fileBytes, int shrink)
{
    if (setjmp(d->error.jump))
        return 0;
    if (d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "CMYK JPEG files are not read here");
        d->error.verdict = ReadVerdict::NotThisFormat;
        return 0;
    }
    if (!SizeFits(d, fileBytes))
        return 0;
    // Grey files come out as colour too; the image's own order, blue first, saves a pass.
    d->info.out_color_space = JCS_EXT_BGR;
    d->info.scale_num = 1;
    d->info.scale_denom = static_cast<unsigned>(shrink);
    jpeg_start_decompress(&d->info);
    return d->info.output_components == 3 ? 1 : 0;
}

// Starts decoding a four-component file into cyan, magenta, yellow, black lines (libjpeg turns
// YCCK into CMYK).
int StartCmykDecode(JpegDecompressor* d, int64_t fileBytes)
{
    if (setjmp(d->error.jump))
        return 0;
    if (!SizeFits(d, fileBytes))
        return 0;
    d->info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&d->info);
    return d->info.output_components == 4 ? 1 : 0;
}

// Every line of a CMYK decode, through the transform into the image's rows.
int ReadCmykRows(JpegDecompressor* d, CDib* dib, const CCmykToSrgb* toSrgb, JSAMPLE* line)
{
    if (setjmp(d->error.jump))
        return 0;
    while (d->info.output_scanline < d->info.output_height) {
        uint8_t* row = dib->GetRowPtr(static_cast<int>(d->info.output_scanline));
        JSAMPROW rows[1] = {line};
        if (jpeg_read_scanlines(&d->info, rows, 1) != 1)
            return 0;
        toSrgb->Row(line, row, dib->GetWidth());
    }
    return 1;
}

// libjpeg-turbo writes blue, green, red straight into the image's rows, several at a call: rows
// [from, to) of the picture, the ones above skipped (only their codes are read).
int ReadJpegBand(JpegDecompressor* d, CDib* dib, JDIMENSION from, JDIMENSION to)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_decompress_struct& info = d->info;
    if (from > 0)
        jpeg_skip_scanlines(&info, from);
    JSAMPROW rows[16];
    while (info.output_scanline < to) {
        const JDIMENSION left = to - info.output_scanline;
        const JDIMENSION n = left < 16 ? left : 16;
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = dib->GetRowPtr(static_cast<int>(info.output_scanline + i));
        jpeg_read_scanlines(&info, rows, n);
    }
    if (to < info.output_height)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    return 1;
}

// Decodes every row and keeps the picked ones, in order, as the image's rows.
int ReadJpegPicked(JpegDecompressor* d, CDib* dib, const std::vector<int>& picked, JSAMPLE* scratch)
{
    if (setjmp(d->error.jump))
        return 0;
    jpeg_decompress_struct& info = d->info;
    size_t next = 0;
    const size_t bytes = 3 * static_cast<size_t>(info.output_width);
    while (info.output_scanline < info.output_height && next < picked.size()) {
        const int row = static_cast<int>(info.output_scanline);
        // The first use of the row is decoded into its place; a row used again is copied.
        JSAMPROW into = picked[next] == row ? dib->GetRowPtr(static_cast<int>(next)) : scratch;
        jpeg_read_scanlines(&info, &into, 1);
        for (size_t k = next + 1; picked[next] == row && k < picked.size() && picked[k] == row; ++k)
            std::memcpy(dib->GetRowPtr(static_cast<int>(k)), into, bytes);
        while (next < picked.size() && picked[next] <= row)
            ++next;
    }
    if (info.output_scanline < info.output_height)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    return 1;
}

// The most a segment carries after its length.
constexpr size_t kSegmentBytes = 65533;
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with the terminator
constexpr char kExtensionSignature[] = "http://ns.adobe.com/xmp/extension/";  // with the terminator

void WriteApp1(jpeg_compress_struct* info, const std::string& segment)
{
    jpeg_write_marker(info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                      static_cast<unsigned>(segment.size()));
}

// XMP in its standard segment and, when larger than one holds, the rest in extended segments:
// each names the rest's GUID, its length and the piece's offset.
void WriteXmp(jpeg_compress_struct* info, const std::string& xmp)
{
    const CJpegXmp split = SplitXmpForJpeg(xmp, kSegmentBytes - sizeof kXmpSignature);
    if (split.standard.empty()) {
        if (!xmp.empty())
            NoteWarning("the XMP packet is larger than a JPEG segment and cannot be split; it was left out");
        return;
    }
    WriteApp1(info, std::string(kXmpSignature, sizeof kXmpSignature) + split.standard);
    const size_t head = sizeof kExtensionSignature + 32 + 8;
    for (size_t at = 0; at < split.extended.size(); at += kSegmentBytes - head) {
        std::string segment(kExtensionSignature, sizeof kExtensionSignature);
        segment += split.guid;
        uint8_t numbers[8];
        PutBE32(numbers, static_cast<uint32_t>(split.extended.size()));
        PutBE32(numbers + 4, static_cast<uint32_t>(at));
        segment.append(reinterpret_cast<const char*>(numbers), 8);
        segment.append(split.extended, at, kSegmentBytes - head);
        WriteApp1(info, segment);
    }
}

// EXIF and XMP in APP1 segments after the JFIF header, then the colour profile in APP2. An EXIF
// block larger than a segment loses its largest fields (with a warning); XMP that large goes
// into extended segments.
void WriteEmbedded(jpeg_compress_struct* info, const CEmbedded& embedded, int width, int height)
{
    const CKeptMetadata kept = MetadataForOutput(embedded, width, height, kSegmentBytes - 6);
    if (!kept.exif.empty())
        WriteApp1(info, std::string("Exif\0", 6) + kept.exif);
    WriteXmp(info, kept.xmp);
    if (!embedded.icc.empty())
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET*>(embedded.icc.data()),
                               static_cast<unsigned>(embedded.icc.size()));
}

int WriteJpegRows(JpegCompressor* c, FILE* stream, const CDib* dib, JSAMPLE* line, int quality, int options,
                  const CEmbedded* embedded)
{
    if (setjmp(c->error.jump))
        return 0;
    jpeg_compress_struct& info = c->info;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream);
    info.image_width = static_cast<JDIMENSION>(dib->GetWidth());
    info.image_height = static_cast<JDIMENSION>(dib->GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (options & kJpegProgressive)
        jpeg_simple_progression(&info);
    if (options & kJpegFinest) {
        info.optimize_coding = TRUE;
        if (quality >= 90)
            for (int i = 0; i < info.num_components; ++i)
                info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    if (embedded && embedded->metadata.dpiX > 0 && embedded->metadata.dpiY > 0) {
        info.density_unit = 1;  // dots per inch
        info.X_density = static_cast<UINT16>(std::clamp(embedded->metadata.dpiX + 0.5, 1.0, 65535.0));
        info.Y_density = static_cast<UINT16>(std::clamp(embedded->metadata.dpiY + 0.5, 1.0, 65535.0));
    }
    jpeg_start_compress(&info, TRUE);
    if (embedded)
        WriteEmbedded(&info, *embedded, dib->GetWidth(), dib->GetHeight());

    // An indexed image goes out through its colour table.
    while (info.next_scanline < info.image_height) {
        RgbRow(*dib, static_cast<int>(info.next_scanline), line);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    return 1;
}

}  // namespace

namespace {

// The lower part of a picture, on a decoder of its own over the same open file: what it noted
// about the file comes back to the caller's thread.
struct CLowerBand {
    bool ok = false, endedEarly = false, damaged = false;
    ReadVerdict verdict = ReadVerdict::Damaged;
    CFailure failure;
};

void DecodeLowerBand(int fd, int shrink, CDib* dib, JDIMENSION from, CLowerBand& band)
{
    JpegDecompressor decompressor(fd);
    band.ok = ReadJpegHeader(&decompressor) && StartJpegDecode(&decompressor, FileSize(fd), shrink) &&
              decompressor.info.output_width == static_cast<JDIMENSION>(dib->GetWidth()) &&
              decompressor.info.output_height == static_cast<JDIMENSION>(dib->GetHeight()) &&
              ReadJpegBand(&decompressor, dib, from, decompressor.info.output_height);
    band.endedEarly = decompressor.error.endedEarly;
    band.damaged = decompressor.error.damaged;
    band.verdict = decompressor.error.verdict;
    band.failure = NotedFailure();
}

// A file that decoded with what it lacks grey says so.
void WarnOfDamage(bool endedEarly, bool damaged)
{
    if (endedEarly)
        NoteWarning("the file ends early; the missing rows are grey");
    else if (damaged)
        NoteWarning("the picture's data is damaged; what could not be decoded is grey");
}

// Decodes only the picked rows (each in the order picked, sorted from the top) into blue, green,
// red: the rows a point-sampled resize uses, which is all memory has to hold of a large picture.
ReadVerdict DecodePicked(JpegDecompressor& d, int fd, const std::vector<int>& picked, CDib& dib)
{
    if (!StartJpegDecode(&d, FileSize(fd), 1))
        return d.error.verdict;
    std::vector<JSAMPLE> scratch(3 * static_cast<size_t>(d.info.output_width));
    if (!dib.Create(static_cast<int>(d.info.output_width), static_cast<int>(picked.size()), 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    // The rows stand for the whole picture, and its header says the whole picture's size, as a
    // whole decode's does (an image made in its format takes that on).
    const uint64_t whole = uint64_t(dib.GetStride()) * d.info.output_height;
    PutLE32(dib.GetInfoHeader() + kBiSizeImage, static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX)));
    if (!ReadJpegPicked(&d, &dib, picked, scratch.data())) {
        dib.Destroy();
        return d.error.verdict;
    }
    WarnOfDamage(d.error.endedEarly, d.error.damaged);
    return ReadVerdict::Read;
}

// Decodes the picture whose header d has read at 1/shrink of its size into blue, green, red.
ReadVerdict DecodeColour(JpegDecompressor& d, int fd, int shrink, CDib& dib)
{
    if (!StartJpegDecode(&d, FileSize(fd), shrink))
        return d.error.verdict;
    if (!dib.Create(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height), 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    const JDIMENSION height = d.info.output_height;
    // A large sequential picture is decoded in two halves side by side when a core is free: the
    // lower half's decoder reads the file again through the same descriptor and skips the upper
    // rows, reading only their codes. (A progressive file decodes all its coefficients before the
    // first row, so it gains nothing.)
    const bool split = PictureThreads() > 1 && !d.info.progressive_mode &&
                       uint64_t{d.info.output_width} * height >= (uint64_t{2} << 20);
    const JDIMENSION upper = split ? height / 2 : height;
    CLowerBand lower;
    int ok = 0;
    {
        // Joined at the end of this block, whatever happens in it.
        std::jthread helper;
        if (split)
            helper = std::jthread([&] {
                ClearFailure();
                try {
                    DecodeLowerBand(fd, shrink, &dib, upper, lower);
                } catch (const std::exception&) {
                    lower.ok = false;
                    lower.verdict = ReadVerdict::OutOfMemory;
                    lower.failure = FailureOf(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
                }
            });
        ok = ReadJpegBand(&d, &dib, 0, upper);
    }
    if (split && !lower.ok)
        NoteFailure(lower.failure);
    if (!ok || (split && !lower.ok)) {
        dib.Destroy();
        return ok ? lower.verdict : d.error.verdict;
    }
    WarnOfDamage(d.error.endedEarly || lower.endedEarly, d.error.damaged || lower.damaged);
    return ReadVerdict::Read;
}

// A CMYK or YCCK picture brought to sRGB through its CMYK profile; values are taken as inverted
// when the file carries Adobe's marker, as Adobe's programs write them.
ReadVerdict DecodeCmyk(JpegDecompressor& d, int fd, const std::string& icc, CDib& dib)
{
    CCmykToSrgb toSrgb;
    if (!toSrgb.Open(icc, d.info.saw_Adobe_marker != 0)) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "the file's CMYK profile cannot be used");
        return ReadVerdict::NotThisFormat;
    }
    if (!StartCmykDecode(&d, FileSize(fd)))
        return d.error.verdict;
    const int width = static_cast<int>(d.info.output_width);
    std::vector<JSAMPLE> line(4 * static_cast<size_t>(width));
    if (!dib.Create(width, static_cast<int>(d.info.output_height), 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    if (!ReadCmykRows(&d, &dib, &toSrgb, line.data())) {
        dib.Destroy();
        return d.error.verdict;
    }
    WarnOfDamage(d.error.endedEarly, d.error.damaged);
    return ReadVerdict::Read;
}

// The colour components' detail against the brightness's, for three-component files.
ChromaDetail ChromaOf(const jpeg_decompress_struct& info)
{
    if (info.num_components != 3)
        return ChromaDetail::Unknown;
    const jpeg_component_info* c = info.comp_info;
    if (c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor)
        return ChromaDetail::Unknown;
    const int across = c[0].h_samp_factor / c[1].h_samp_factor, down = c[0].v_samp_factor / c[1].v_samp_factor;
    if (across == 1 && down == 1)
        return ChromaDetail::Whole;
    if (across * down == 2)
        return ChromaDetail::Halved;
    return ChromaDetail::Quartered;
}

// What the header's saved markers carry: EXIF, XMP and its extended part (APP1), the colour
// profile (APP2, its pieces glued in order), and JFIF's resolution.
void TakeMarkers(const jpeg_decompress_struct& info, CSourcePicture& picture, bool profiles)
{
    std::vector<std::string> app1, app2;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        (m->marker == JPEG_APP0 + 1 ? app1 : app2).emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
    TakeJpegApp1(app1, picture.metadata);
    if (profiles)
        picture.icc = GlueIccPieces(app2);
    // JFIF: units 1 dots per inch, 2 per centimetre.
    if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2)) {
        const double scale = info.density_unit == 1 ? 1.0 : 2.54;
        picture.metadata.dpiX = info.X_density * scale;
        picture.metadata.dpiY = info.Y_density * scale;
    }
    const int orientation = ExifBlockOrientation(picture.metadata.exif);
    picture.orientation = orientation ? orientation : 1;
    picture.chroma = ChromaOf(info);
}

// The reader over an open file; ReadJpegFile and the module share it.
ReadVerdict ReadJpegAt(int fd, const CReadRequest& request, CSourcePicture& picture)
{
    picture.pixels->Destroy();
    JpegDecompressor d(fd);
    if (fd < 0 || !ReadJpegHeader(&d, true))
        return d.error.verdict;
    TakeMarkers(d.info, picture, request.readsProfiles);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
        // Through the profile it embeds; without one, the picture service's rule stands.
        const std::string icc = picture.icc;
        if (!icc.empty() && !IsSoundProfile(icc)) {
            NoteWarning(kDamagedProfile);
            picture.icc.clear();
        } else if (IsCmykProfile(icc)) {
            return DecodeCmyk(d, fd, icc, *picture.pixels);
        }
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "CMYK JPEG files are not read here");
        return ReadVerdict::NotThisFormat;
    }
    if (request.admits && !request.admits(d.info.image_width, d.info.image_height))
        return ReadVerdict::TooLarge;
    const int asked = request.shrinkFor ? request.shrinkFor(static_cast<int>(d.info.image_width),
                                                            static_cast<int>(d.info.image_height))
                                        : 1;
    picture.shrink = asked == 2 || asked == 4 || asked == 8 ? asked : 1;
    // Asked only for what travels with the picture (and, through shrinkFor, its size).
    if (!request.pixels)
        return ReadVerdict::NotThisFormat;
    if (picture.shrink == 1 && request.pickRows) {
        const std::vector<int> picked =
            request.pickRows(static_cast<int>(d.info.image_width), static_cast<int>(d.info.image_height));
        const bool sorted = std::is_sorted(picked.begin(), picked.end()) && !picked.empty() && picked.front() >= 0 &&
                            picked.back() < static_cast<int>(d.info.image_height);
        if (sorted) {
            picture.rowsPicked = true;
            return DecodePicked(d, fd, picked, *picture.pixels);
        }
    }
    return DecodeColour(d, fd, picture.shrink, *picture.pixels);
}

bool LooksLikeJpeg(const uint8_t* head, size_t size) { return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF; }

ReadVerdict ReadJpegSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    return ReadJpegAt(source.fd, request, picture);
}

}  // namespace

int ReadJpegFile(CDib& image, const char* path, int shrink)
{
    if (shrink != 1 && shrink != 2 && shrink != 4 && shrink != 8)
        return 0;
    // A failed read leaves the image empty.
    image.Destroy();
    CSafeFile file;
    if (!path || !file.OpenRead(path))
        return 0;
    CSourcePicture picture;
    const CReadRequest request{.readsProfiles = false, .shrinkFor = [shrink](int, int) { return shrink; }};
    if (ReadJpegAt(file.Fd(), request, picture) != ReadVerdict::Read)
        return 0;
    image.Swap(*picture.pixels);
    return 1;
}

int WriteJpegTo(const CDib& image, FILE* stream, int quality, int options, const CEmbedded* embedded)
{
    const int depth = image.GetBitCount();
    if ((depth != 8 && depth != 24) || !stream)
        return 0;
    // One line of red, green, blue, rounded up to 32 bytes.
    const size_t lineBytes = ((3 * static_cast<size_t>(image.GetWidth()) + 31) / 32) * 32;
    std::unique_ptr<JSAMPLE[]> line(new (std::nothrow) JSAMPLE[lineBytes]);
    if (!line)
        return 0;
    JpegCompressor compressor;
    return WriteJpegRows(&compressor, stream, &image, line.get(), quality, options, embedded);
}

int WriteJpegFile(const CDib& image, const char* path, int quality, int options)
{
    const int depth = image.GetBitCount();
    if (depth != 8 && depth != 24)
        return 0;
    CStdFile file;
    if (!file.OpenWrite(path))
        return 0;
    // A file that could not be written whole is not left behind.
    if (!WriteJpegTo(image, file.Get(), quality, options) || !file.Close()) {
        file.Close();
        RemoveFile(path);
        return 0;
    }
    return 1;
}

namespace {

// The high-quality mode writes optimised Huffman tables, and whole chroma from quality 90 up.
int WriteJpegKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    CStdFile file;
    return OpenTargetFile(target, file) &&
           WriteJpegTo(image, file.Get(), static_cast<int>(request.formatCode & 0xFFFF),
                       request.highQuality ? kJpegFinest : 0, request.kept) &&
           file.Close();
}

// The coefficients of every block moved where the turn puts them: a block's own 8 x 8 are
// transposed with it, and a mirror negates the odd frequencies across it.
// The blocks of a component a crop keeps: from its left and top ones, this many across and down
// (as a picture of the crop's size has).
struct CBlockWindow {
    JDIMENSION x0 = 0, y0 = 0, wide = 0, high = 0;
};

CBlockWindow WindowOf(j_decompress_ptr src, const jpeg_component_info& comp, const CTurnRequest& turn)
{
    if (turn.cropWidth <= 0)
        return {0, 0, comp.width_in_blocks, comp.height_in_blocks};
    const auto mcuWide = static_cast<int64_t>(DCTSIZE * src->max_h_samp_factor);
    const auto mcuHigh = static_cast<int64_t>(DCTSIZE * src->max_v_samp_factor);
    const auto blocks = [](int64_t pixels, int samp, int maxSamp) {
        return static_cast<JDIMENSION>((pixels * samp + int64_t{DCTSIZE} * maxSamp - 1) / (int64_t{DCTSIZE} * maxSamp));
    };
    return {static_cast<JDIMENSION>(turn.cropX / mcuWide * comp.h_samp_factor),
            static_cast<JDIMENSION>(turn.cropY / mcuHigh * comp.v_samp_factor),
            blocks(turn.cropWidth, comp.h_samp_factor, src->max_h_samp_factor),
            blocks(turn.cropHeight, comp.v_samp_factor, src->max_v_samp_factor)};
}

void TurnCoefficients(j_decompress_ptr src, jvirt_barray_ptr* from, jvirt_barray_ptr* to, const CTurnRequest& turn)
{
    // Where each of a block's 64 coefficients comes from, and its sign, the same for every block.
    int index[DCTSIZE2], sign[DCTSIZE2];
    for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) {
            index[i * DCTSIZE + j] = turn.transpose ? j * DCTSIZE + i : i * DCTSIZE + j;
            sign[i * DCTSIZE + j] = (turn.mirrorAcross && (j & 1)) != (turn.mirrorDown && (i & 1)) ? -1 : 1;
        }
    const auto common = reinterpret_cast<j_common_ptr>(src);
    for (int ci = 0; ci < src->num_components; ++ci) {
        const CBlockWindow w = WindowOf(src, src->comp_info[ci], turn);
        const JDIMENSION outWide = turn.transpose ? w.high : w.wide;
        const JDIMENSION outHigh = turn.transpose ? w.wide : w.high;
        for (JDIMENSION by = 0; by < outHigh; ++by) {
            JBLOCKROW out = (*src->mem->access_virt_barray)(common, to[ci], by, 1, TRUE)[0];
            const JDIMENSION uy = turn.mirrorDown ? outHigh - 1 - by : by;
            // Untransposed, the whole output row comes from one source row.
            JBLOCKROW row =
                turn.transpose ? nullptr : (*src->mem->access_virt_barray)(common, from[ci], w.y0 + uy, 1, FALSE)[0];
            for (JDIMENSION bx = 0; bx < outWide; ++bx) {
                const JDIMENSION ux = turn.mirrorAcross ? outWide - 1 - bx : bx;
                const JCOEF* in = turn.transpose
                                      ? (*src->mem->access_virt_barray)(common, from[ci], w.y0 + ux, 1, FALSE)[0][w.x0 + uy]
                                      : row[w.x0 + ux];
                JCOEF* made = out[bx];
                for (int k = 0; k < DCTSIZE2; ++k)
                    made[k] = static_cast<JCOEF>(in[index[k]] * sign[k]);
            }
        }
    }
}

// The turn itself, once the header is read: the turned blocks' arrays asked for before the
// coefficients are read (so that they are made together), the coefficients moved into them and
// written with the source's tables. 1 written, 0 for a picture this turn is not made for, -1 when
// libjpeg failed.
int TurnWithLibjpeg(JpegDecompressor& d, JpegCompressor& c, IWriteTarget& target, CStdFile& file,
                    std::vector<jvirt_barray_ptr>& to, const CTurnRequest& turn)
{
    if (setjmp(d.error.jump) || setjmp(c.error.jump))
        return -1;
    jpeg_decompress_struct& info = d.info;
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_GRAYSCALE)
        return 0;
    // A crop is made only from whole blocks on the left and at the top, and only inside.
    const bool crops = turn.cropWidth > 0;
    if (crops && (turn.cropX % (DCTSIZE * info.max_h_samp_factor) || turn.cropY % (DCTSIZE * info.max_v_samp_factor) ||
                  turn.cropX < 0 || turn.cropY < 0 || turn.cropHeight <= 0 ||
                  turn.cropX + turn.cropWidth > info.image_width || turn.cropY + turn.cropHeight > info.image_height))
        return 0;
    const auto keptWidth = static_cast<JDIMENSION>(crops ? turn.cropWidth : info.image_width);
    const auto keptHeight = static_cast<JDIMENSION>(crops ? turn.cropHeight : info.image_height);
    const JDIMENSION outWidth = turn.transpose ? keptHeight : keptWidth;
    const JDIMENSION outHeight = turn.transpose ? keptWidth : keptHeight;
    const auto across = static_cast<JDIMENSION>(DCTSIZE * (turn.transpose ? info.max_v_samp_factor : info.max_h_samp_factor));
    const auto down = static_cast<JDIMENSION>(DCTSIZE * (turn.transpose ? info.max_h_samp_factor : info.max_v_samp_factor));
    if ((turn.mirrorAcross && outWidth % across) || (turn.mirrorDown && outHeight % down))
        return 0;
    const auto roundedUp = [](JDIMENSION n, int step) {
        return static_cast<JDIMENSION>((n + static_cast<JDIMENSION>(step) - 1) / static_cast<JDIMENSION>(step) *
                                       static_cast<JDIMENSION>(step));
    };
    for (int ci = 0; ci < info.num_components; ++ci) {
        const jpeg_component_info& comp = info.comp_info[ci];
        const int stepAcross = turn.transpose ? comp.v_samp_factor : comp.h_samp_factor;
        const int stepDown = turn.transpose ? comp.h_samp_factor : comp.v_samp_factor;
        const CBlockWindow w = WindowOf(&info, comp, turn);
        const JDIMENSION wide = turn.transpose ? w.high : w.wide;
        const JDIMENSION high = turn.transpose ? w.wide : w.high;
        to.push_back((*info.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE,
                                                      roundedUp(wide, stepAcross), roundedUp(high, stepDown),
                                                      static_cast<JDIMENSION>(stepDown)));
    }
    jvirt_barray_ptr* from = jpeg_read_coefficients(&info);
    if (!from || !OpenTargetFile(target, file))
        return 0;
    jpeg_create_compress(&c.info);
    jpeg_stdio_dest(&c.info, file.Get());
    jpeg_copy_critical_parameters(&info, &c.info);
    c.info.image_width = keptWidth;
    c.info.image_height = keptHeight;
    if (turn.transpose) {
        std::swap(c.info.image_width, c.info.image_height);
        for (int ci = 0; ci < c.info.num_components; ++ci)
            std::swap(c.info.comp_info[ci].h_samp_factor, c.info.comp_info[ci].v_samp_factor);
        for (JQUANT_TBL* table : c.info.quant_tbl_ptrs)
            if (table)
                for (int i = 0; i < DCTSIZE; ++i)
                    for (int j = 0; j < i; ++j)
                        std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
    }
    TurnCoefficients(&info, from, to.data(), turn);
    jpeg_write_coefficients(&c.info, to.data());
    if (turn.embedded)
        WriteEmbedded(&c.info, *turn.embedded, static_cast<int>(outWidth), static_cast<int>(outHeight));
    jpeg_finish_compress(&c.info);
    jpeg_finish_decompress(&info);
    return 1;
}

// The turn of a JPEG, made on its coefficients: nothing is decoded or compressed again, so the
// picture loses nothing. Only a turn whose mirrors fall on whole MCUs is made, as a picture's
// partial edge blocks would otherwise move inside it.
TurnVerdict TurnJpeg(const CSourceFile& source, const CTurnRequest& turn, IWriteTarget& target)
{
    if (turn.module != &kJpegModule)
        return TurnVerdict::Pixels;
    JpegDecompressor d(source.fd);
    JpegCompressor c;
    CStdFile file;
    std::vector<jvirt_barray_ptr> to;
    if (!ReadJpegHeader(&d))
        return TurnVerdict::Pixels;
    const int made = TurnWithLibjpeg(d, c, target, file, to, turn);
    if (made == 1 && file.Close())
        return TurnVerdict::Written;
    // Nothing half made stays in the target: the pixels' way starts from an empty file.
    file.Close();
    if (made != 0)
        if (const int fd = target.OpenNew(); fd >= 0 && ::ftruncate(fd, 0) == 0)
            ::lseek(fd, 0, SEEK_SET);
    ClearFailure();
    return TurnVerdict::Pixels;
}

constexpr COutputKind kJpegKinds[] = {{FMT_JPEG, ColourTarget::FullColour, true}};
constexpr const char* kJpegAliases[] = {"jpeg"};
constexpr COutputFormat kJpegOutput = {
    .index = 1,
    .name = "JPEG",
    .cliName = "jpg",
    .aliases = kJpegAliases,
    .extension = ".jpg",
    .logName = "JPG形式",
    .listed = true,
    .colourModes = false,
    .quality = true,
    .kinds = {FMT_JPEG, FMT_JPEG, FMT_JPEG, FMT_JPEG},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kJpegKinds,
    .write = WriteJpegKind,
    .options = {},
    .turnLosslessly = TurnJpeg,
    .maxSide = JPEG_MAX_DIMENSION,
};
constexpr const char* kJpegNames[] = {".jpg"};

}  // namespace

namespace {

constexpr const char* kJpegExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};

}  // namespace


// A JPEG called .jpeg still meets this reader, and its size guard, through its content.
const CFormatModule kJpegModule = {
    .name = "jpeg",
    .recognises = LooksLikeJpeg,
    .extensions = kJpegExtensions,
    .nameExtensions = kJpegNames,
    .readsAnyName = true,
    .read = ReadJpegSource,
    .output = &kJpegOutput,
    .opaque = true,
};
