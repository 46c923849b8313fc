// Today's source formats (HEIC, AVIF, WebP, JPEG XL) against what their reference decoders
// (heif-convert, avifdec, dwebp, djxl) made of the same files, and transparency on a chosen
// background.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "cli_run.h"
#include "test_util.h"

namespace {

std::filesystem::path Modern(const std::string& name) { return std::filesystem::path(TEST_DATA_DIR) / "modern" / name; }

// A PNG as rows of red, green, blue, alpha, by libpng: samples as stored (no gamma applied), a
// transparent colour (tRNS) as alpha.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// libpng's error exits jump back here, so nothing of this frame is changed after setjmp.
bool ReadPngRows(png_structp png, png_infop info, FILE* file, Rgba& out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * 4);
    std::vector<png_bytep> rows(static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        rows[static_cast<size_t>(y)] = &out.bytes[static_cast<size_t>(y) * out.width * 4];
    png_read_image(png, rows.data());
    return true;
}

Rgba ReadRgbaPng(const std::filesystem::path& path)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return {};
    struct Reader {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    } reader;
    Rgba out;
    return ReadPngRows(reader.png, reader.info, file.get(), out) ? out : Rgba{};
}

// The largest difference of a converted picture from the expected one composited onto bg
// (0x00BBGGRR); -1 when the sizes differ.
int LargestDifference(const CDib& got, const Rgba& expected, uint32_t bg)
{
    if (got.GetWidth() != expected.width || got.GetHeight() != expected.height)
        return -1;
    const int back[3] = {int(bg & 0xFF), int((bg >> 8) & 0xFF), int((bg >> 16) & 0xFF)};
    int largest = 0;
    for (int y = 0; y < expected.height; ++y) {
        const uint8_t* row = got.GetRowPtr(y);
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* e = &expected.bytes[(static_cast<size_t>(y) * expected.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const int want = (e[c] * e[3] + back[c] * (255 - e[3]) + 127) / 255;
                largest = std::max(largest, std::abs(want - int(row[3 * x + 2 - c])));
            }
        }
    }
    return largest;
}

// The source converted to a 24-bit BMP in dir and read back.
bool Converted(const TempDir& dir, const std::string& source, CDib& out, uint32_t background = 0)
{
    const std::string bmp = dir.File("out.bmp");
    std::filesystem::remove(bmp);
    return ConvertImage(bmp.c_str(), FMT_BMP_FULLCOLOR, source.c_str(), {.background = background}) == 1 &&
           out.ReadBmp(bmp.c_str()) == 1;
}

}  // namespace

// Each fixture, made by Debian's own encoder, converts to what the reference decoder made of it,
// within a level; transparent ones on black (the default) and on white.
TEST(ModernSources, DecodeAsTheReferenceDecoders)
{
    TempDir dir;
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"photo.heic", "photo.heic.png"},             // x265 through heif-enc
        {"photo-10bit.avif", "photo-10bit.avif.png"},  // 10 bits a sample, brought to 8
        {"alpha.avif", "alpha.avif.png"},
        {"grid.avif", "grid.avif.png"},  // 2 x 2 tiles joined into one picture, as phones store photos
        {"photo-lossy.webp", "photo-lossy.webp.png"},
        {"photo-lossless.webp", "photo.png"},  // exactly the picture cwebp was given
        {"alpha.webp", "alpha.webp.png"},
        {"animated.webp", "animated.webp.png"},  // the first of two frames
        {"photo.jxl", "photo.jxl.png"},
    };
    for (const Case& c : cases) {
        const Rgba expected = ReadRgbaPng(Modern("expected") / c.expected);
        ASSERT_GT(expected.width, 0) << c.expected;
        for (const uint32_t background : {0x000000u, 0xFFFFFFu}) {
            CDib got;
            ASSERT_TRUE(Converted(dir, Modern(c.file).string(), got, background)) << c.file;
            EXPECT_LE(LargestDifference(got, expected, background), 1) << c.file << " on " << background;
            EXPECT_GE(LargestDifference(got, expected, background), 0) << c.file;
        }
    }
}

// Found by content whatever the name, and by the extensions phones and browsers use.
TEST(ModernSources, FoundByContentAndByName)
{
    TempDir dir;
    for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{
             {"photo.heic", "IMG_0001.HEIC"}, {"photo.heic", "photo.hif"}, {"photo-10bit.avif", "no-extension"},
             {"photo-lossy.webp", "download.jpg"}, {"photo.jxl", "picture.png"}}) {
        const std::string copy = dir.File(name);
        std::filesystem::copy_file(Modern(file), copy, std::filesystem::copy_options::overwrite_existing);
        CDib got;
        EXPECT_TRUE(Converted(dir, copy, got)) << name << ": " << NotedFailure().why;
        EXPECT_EQ(got.GetWidth(), 157) << name;
    }
    // A file cut short is refused with its reason, not half a picture.
    const std::string cut = dir.File("cut.heic");
    const auto bytes = ReadAllBytes(Modern("photo.heic").string());
    WriteAllBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    CDib got;
    EXPECT_FALSE(Converted(dir, cut, got));
}

// A HEIF file that stores a quarter turn (irot): the picture comes out turned, as HEIF readers must
// show it. Made as AVIF, whose encoder is the one the program uses too (x265's keeps memory to
// the end of the process, which the leak checker of the sanitizer build counts).
TEST(ModernSources, HeifRotationIsApplied)
{
    TempDir dir;
    const Rgba small = ReadRgbaPng(Modern("expected") / "animated.webp.png");  // 48 x 40
    ASSERT_EQ(small.width, 48);
    heif_init(nullptr);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(48, 40, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image).code, heif_error_Ok);
    heif_image_add_plane(image, heif_channel_interleaved, 48, 40, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 40; ++y)
        std::memcpy(plane + y * stride, &small.bytes[static_cast<size_t>(y) * 48 * 4], 48 * 4);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->save_alpha_channel = 0;
    options->image_orientation = heif_orientation_rotate_90_cw;
    ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, options, nullptr).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    const std::string turned = dir.File("turned.avif");
    ASSERT_EQ(heif_context_write_to_file(context.get(), turned.c_str()).code, heif_error_Ok);

    CDib got;
    ASSERT_TRUE(Converted(dir, turned, got));
    ASSERT_EQ(got.GetWidth(), 40);
    ASSERT_EQ(got.GetHeight(), 48);
    // Turned a quarter clockwise: the stored picture's top-left corner is now at the top right.
    double error = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* want = &small.bytes[(static_cast<size_t>(39 - x) * 48 + y) * 4];
            const uint8_t* have = got.GetRowPtr(y) + 3 * x;
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(want[c]) - int(have[2 - c]));
        }
    EXPECT_LT(error / (40 * 48 * 3), 6.0);
}

// Transparent PNGs (colour and grey with an alpha channel) on white and on blue: what was
// see-through takes the background; the default stays black.
TEST(ModernSources, TransparencyTakesTheBackground)
{
    TempDir dir;
    for (const char* name : {"basn6a08.png", "basn4a08.png", "basn6a16.png"}) {
        const auto source = CorpusDir("pngsuite") / name;
        const Rgba expected = ReadRgbaPng(source);
        ASSERT_GT(expected.width, 0) << name;
        for (const uint32_t background : {0x000000u, 0xFFFFFFu, 0x3366CCu}) {
            CDib got;
            ASSERT_TRUE(Converted(dir, source.string(), got, background)) << name;
            EXPECT_LE(LargestDifference(got, expected, background), 1) << name << " on " << background;
            EXPECT_GE(LargestDifference(got, expected, background), 0) << name;
        }
    }
}

namespace {

// An animation whose first frame, a half-transparent red w x h picture, sits at (left, top) on a
// canvas of canvasWidth x canvasHeight, assembled by libwebpmux.
std::vector<uint8_t> OffsetAnimation(int canvasWidth, int canvasHeight, int left, int top, int w, int h)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 3] = 128;
    }
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &encoded);
    WebPMux* mux = WebPMuxNew();
    WebPMuxFrameInfo frame{};
    frame.bitstream = {encoded, size};
    frame.x_offset = left;
    frame.y_offset = top;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_BLEND;
    WebPMuxPushFrame(mux, &frame, 1);
    // A second frame, so that the file is an animation by every reader's count.
    WebPMuxPushFrame(mux, &frame, 1);
    const WebPMuxAnimParams params{0xFFFFFFFF, 0};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    std::vector<uint8_t> file(assembled.bytes, assembled.bytes + (ok ? assembled.size : 0));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(encoded);
    return file;
}

}  // namespace

// An animation's first frame is placed on its canvas where the file says, what it leaves taking
// the background; a canvas larger than a WebP picture can be is refused before any of it is made.
TEST(ModernSources, AnimationFrameOnItsCanvas)
{
    TempDir dir;
    const std::string source = dir.File("offset.webp");
    WriteAllBytes(source, OffsetAnimation(20, 16, 4, 6, 10, 8));
    CDib got;
    ASSERT_TRUE(Converted(dir, source, got, 0x3366CCu)) << NotedFailure().why;  // 0x00BBGGRR
    ASSERT_EQ(got.GetWidth(), 20);
    ASSERT_EQ(got.GetHeight(), 16);
    for (const auto& [x, y, inside] : {std::tuple{0, 0, false}, {4, 6, true}, {13, 13, true}, {14, 6, false},
                                       {4, 14, false}, {19, 15, false}, {3, 9, false}}) {
        const uint8_t* p = got.GetRowPtr(y) + 3 * x;  // blue, green, red
        const int red = inside ? (255 * 128 + 0xCC * 127 + 127) / 255 : 0xCC;
        const int green = inside ? (0x66 * 127 + 127) / 255 : 0x66;
        const int blue = inside ? (0x33 * 127 + 127) / 255 : 0x33;
        EXPECT_NEAR(p[2], red, 1) << x << "," << y;
        EXPECT_NEAR(p[1], green, 1) << x << "," << y;
        EXPECT_NEAR(p[0], blue, 1) << x << "," << y;
    }
    const std::string huge = dir.File("huge-canvas.webp");
    WriteAllBytes(huge, OffsetAnimation(48, 1 << 24, 0, 0, 10, 8));
    EXPECT_FALSE(Converted(dir, huge, got));
    EXPECT_NE(NotedFailure().why.find("too large"), std::string::npos) << NotedFailure().why;
}

namespace {

// A GIF whose logical screen is screenWidth x screenHeight, its one image w x h of the first
// colour.
std::vector<uint8_t> ScreenGif(int screenWidth, int screenHeight, int w, int h)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    const auto le16 = [&](int v) {
        gif.push_back(static_cast<uint8_t>(v));
        gif.push_back(static_cast<uint8_t>(v >> 8));
    };
    le16(screenWidth);
    le16(screenHeight);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C});
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    // No local table; codes of two bits: clear, then end (a valid, if short, picture).
    gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return gif;
}

// A HEIC file whose primary picture's ispe declares width x height.
std::vector<uint8_t> DeclaringHeic(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> heic = ReadAllBytes(Modern("photo.heic").string());
    const std::string tag = "ispe";
    const auto at = std::search(heic.begin(), heic.end(), tag.begin(), tag.end()) - heic.begin();
    for (int i = 0; i < 4; ++i) {
        heic[static_cast<size_t>(at + 8 + i)] = static_cast<uint8_t>(width >> (24 - 8 * i));
        heic[static_cast<size_t>(at + 12 + i)] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    return heic;
}

// ISO BMFF boxes, big-endian, written the way HEIF files hold them.
struct BoxBytes {
    std::vector<uint8_t> bytes;
    BoxBytes& U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    BoxBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    BoxBytes& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    BoxBytes& Text(const std::string& text, bool terminated = false)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return terminated ? U8(0) : *this;
    }
    BoxBytes& Add(const std::vector<uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body)
{
    return BoxBytes().U32(static_cast<uint32_t>(8 + body.size())).Text(type).Add(body).bytes;
}

std::vector<uint8_t> FullBox(const char* type, uint8_t version, uint32_t flags, const std::vector<uint8_t>& body)
{
    return Box(type, BoxBytes().U8(version).U8(flags >> 16).U16(flags & 0xFFFF).Add(body).bytes);
}

// The whole box of the given type first found in bytes (a property such as hvcC).
std::vector<uint8_t> FoundBox(const std::vector<uint8_t>& bytes, const std::string& type)
{
    const auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    if (at == bytes.end() || at - bytes.begin() < 4)
        return {};
    const auto start = static_cast<size_t>(at - bytes.begin()) - 4;
    const uint32_t size = uint32_t{bytes[start]} << 24 | uint32_t{bytes[start + 1]} << 16 |
                          uint32_t{bytes[start + 2]} << 8 | bytes[start + 3];
    if (size < 8 || start + size > bytes.size())
        return {};
    return {bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + size)};
}

// A HEIC laid out as iOS 18 and later write photos: the primary picture a grid of HEVC tiles
// (here photo.heic's one tile), an HDR gain map beside it as an auxiliary picture of Apple's
// type referencing both the primary and the tone-map derivation (tmap), which derives the HDR
// rendition from the two, and an alternatives group (altr) preferring the tmap to the primary.
std::vector<uint8_t> IosStyleHeic()
{
    const std::vector<uint8_t> photo = ReadAllBytes(Modern("photo.heic").string());
    const std::vector<uint8_t> hvcC = FoundBox(photo, "hvcC");
    const std::vector<uint8_t> mdat = FoundBox(photo, "mdat");
    const std::vector<uint8_t> tile(mdat.begin() + 8, mdat.end());  // the tile, the only item in the data
    // Items: 1 the tile, 2 the grid (primary), 3 the gain map, 4 the tmap derivation.
    const std::vector<uint8_t> grid = BoxBytes().U8(0).U8(0).U8(0).U8(0).U16(157).U16(151).bytes;
    // A tone-map description (ISO 21496-1): one channel, headrooms of 0 and 2 stops, the gain map's
    // range, gamma and offsets.
    BoxBytes tmap;
    tmap.U8(0).U16(0).U16(0).U8(0).U32(0).U32(1).U32(2).U32(1);
    tmap.U32(0).U32(1).U32(2).U32(1).U32(1).U32(1).U32(1).U32(64).U32(1).U32(64);
    const std::vector<uint8_t> idat = BoxBytes().Add(grid).Add(tmap.bytes).bytes;

    auto infe = [](uint16_t id, const char* type, bool hidden) {
        return FullBox("infe", 2, hidden ? 1 : 0, BoxBytes().U16(id).U16(0).Text(type).U8(0).bytes);
    };
    const auto iinf = FullBox("iinf", 0, 0,
                              BoxBytes().U16(4).Add(infe(1, "hvc1", true)).Add(infe(2, "grid", false))
                                  .Add(infe(3, "hvc1", true)).Add(infe(4, "tmap", false)).bytes);
    auto reference = [](const char* type, uint16_t from, std::vector<uint16_t> to) {
        BoxBytes body;
        body.U16(from).U16(static_cast<uint32_t>(to.size()));
        for (const uint16_t id : to)
            body.U16(id);
        return Box(type, body.bytes);
    };
    const auto iref = FullBox("iref", 0, 0,
                              BoxBytes().Add(reference("dimg", 2, {1})).Add(reference("auxl", 3, {2, 4}))
                                  .Add(reference("dimg", 4, {2, 3})).bytes);
    auto ispe = [](uint32_t width, uint32_t height) { return FullBox("ispe", 0, 0, BoxBytes().U32(width).U32(height).bytes); };
    const auto auxC = FullBox("auxC", 0, 0, BoxBytes().Text("urn:com:apple:photo:2020:aux:hdrgainmap", true).bytes);
    // Properties: 1 hvcC, 2 the tile's size, 3 the picture's size, 4 the gain map's type.
    const auto ipco = Box("ipco", BoxBytes().Add(hvcC).Add(ispe(158, 152)).Add(ispe(157, 151)).Add(auxC).bytes);
    const auto ipma = FullBox("ipma", 0, 0,
                              BoxBytes().U32(4)
                                  .U16(1).U8(2).U8(0x81).U8(2)
                                  .U16(2).U8(1).U8(3)
                                  .U16(3).U8(3).U8(0x81).U8(2).U8(4)
                                  .U16(4).U8(1).U8(3).bytes);
    const auto grpl = Box("grpl", FullBox("altr", 0, 0, BoxBytes().U32(5).U32(2).U32(4).U32(2).bytes));
    const auto hdlr = FullBox("hdlr", 0, 0, BoxBytes().U32(0).Text("pict").U32(0).U32(0).U32(0).U8(0).bytes);
    const auto pitm = FullBox("pitm", 0, 0, BoxBytes().U16(2).bytes);
    const auto ftyp = Box("ftyp", BoxBytes().Text("heic").U32(0).Text("mif1").Text("heic").Text("tmap").bytes);

    // iloc (version 1: 4-byte offsets and lengths, construction methods): the tile and the gain
    // map share the data in mdat; the grid and the tmap description are in idat.
    auto iloc = [&](uint32_t tileOffset) {
        BoxBytes body;
        body.U8(0x44).U8(0x00).U16(4);
        auto entry = [&](uint16_t id, uint16_t method, uint32_t offset, uint32_t length) {
            body.U16(id).U16(method).U16(0).U16(1).U32(offset).U32(length);
        };
        entry(1, 0, tileOffset, static_cast<uint32_t>(tile.size()));
        entry(2, 1, 0, static_cast<uint32_t>(grid.size()));
        entry(3, 0, tileOffset, static_cast<uint32_t>(tile.size()));
        entry(4, 1, static_cast<uint32_t>(grid.size()), static_cast<uint32_t>(tmap.bytes.size()));
        return FullBox("iloc", 1, 0, body.bytes);
    };
    auto meta = [&](uint32_t tileOffset) {
        return FullBox("meta", 0, 0,
                       BoxBytes().Add(hdlr).Add(pitm).Add(Box("idat", idat)).Add(iloc(tileOffset)).Add(iinf)
                           .Add(iref).Add(Box("iprp", BoxBytes().Add(ipco).Add(ipma).bytes)).Add(grpl).bytes);
    };
    const size_t before = ftyp.size() + meta(0).size() + 8;  // the tile's place once mdat's header is written
    return BoxBytes().Add(ftyp).Add(meta(static_cast<uint32_t>(before))).Add(Box("mdat", tile)).bytes;
}

// The grid fixture (2 x 2 tiles of 128 x 64) declaring an output of width x height: its ispe
// and the grid's own description in the file's data.
std::vector<uint8_t> DeclaringGrid(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> grid = ReadAllBytes(Modern("grid.avif").string());
    const std::string tag = "ispe";
    const auto at = static_cast<size_t>(std::search(grid.begin(), grid.end(), tag.begin(), tag.end()) - grid.begin());
    // The grid item's data: version, flags, rows - 1, columns - 1, then 16-bit sizes.
    const uint8_t description[] = {0, 0, 1, 1, 1, 0, 0, 0x80};
    const auto data = static_cast<size_t>(
        std::search(grid.begin(), grid.end(), description, description + 4) - grid.begin());
    for (int i = 0; i < 4; ++i) {
        grid[at + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint32_t{width} >> (24 - 8 * i));
        grid[at + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint32_t{height} >> (24 - 8 * i));
    }
    grid[data + 4] = static_cast<uint8_t>(width >> 8);
    grid[data + 5] = static_cast<uint8_t>(width);
    grid[data + 6] = static_cast<uint8_t>(height >> 8);
    grid[data + 7] = static_cast<uint8_t>(height);
    return grid;
}

}  // namespace

// A HEIC as iOS 18 and later write it converts to its primary picture (the SDR one: its gain
// map and the tone-map derivation are for HDR screens). libheif before 1.18 refuses the whole
// file (the gain map's two references: "Too many auxiliary image references"), which the test
// holds it to, so a fixture that those versions read could not pass it.
TEST(ModernSources, CurrentIphoneLayoutGivesThePrimaryPicture)
{
    TempDir dir;
    const std::string phone = dir.File("IMG_0042.HEIC");
    WriteAllBytes(phone, IosStyleHeic());
    CDib plain;
    ASSERT_TRUE(Converted(dir, Modern("photo.heic").string(), plain));
    CDib got;
    ClearFailure();
    const bool reads = heif_get_version_number_major() > 1 || heif_get_version_number_minor() >= 18;
    ASSERT_EQ(Converted(dir, phone, got), reads) << NotedFailure().why << ": " << NotedFailure().detail;
    if (!reads) {
        EXPECT_NE(NotedFailure().detail.find("Too many auxiliary image references"), std::string::npos)
            << NotedFailure().detail;
        return;
    }
    ASSERT_EQ(got.GetWidth(), 157);
    ASSERT_EQ(got.GetHeight(), 151);
    for (int y = 0; y < 151; ++y)
        ASSERT_EQ(std::memcmp(got.GetRowPtr(y), plain.GetRowPtr(y), 157 * 3), 0) << "row " << y;
}

// A declared size that the file's data does not back is refused from its header, in
// milliseconds and without its memory: an animation's canvas far larger than its frames paint, a
// GIF's screen far larger than its first image, a HEIF grid far larger than its tiles, a HEIF
// picture beyond libheif's limit (said as
// the size it is, as the other readers say it). Canvases the data does back still convert.
TEST(ModernSources, DeclaredSizesMustBeBackedByData)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;  // null: converts
    } cases[] = {
        {"bomb.webp", OffsetAnimation(16383, 16383, 0, 0, 1, 1),
         "the header declares 16383 x 16383 pixels, far more than the file holds"},
        {"stage.webp", OffsetAnimation(4000, 4000, 100, 100, 1, 1), nullptr},
        {"bomb.gif", ScreenGif(16000, 16000, 1, 1), "the header declares 16000 x 16000 pixels, far more than the file holds"},
        {"stage.gif", ScreenGif(300, 200, 10, 10), nullptr},
        {"grid.avif", DeclaringGrid(16000, 16000), "the header declares 16000 x 16000 pixels, far more than the file holds"},
        {"small-grid.avif", DeclaringGrid(256, 128), nullptr},
        // Within libheif's limit, but wider than the tiles paint.
        {"wide.heic", DeclaringHeic(65535, 1), "the HEIF file is damaged"},
        {"huge.heic", DeclaringHeic(100000, 100000), "the picture is too large (100000 x 100000)"},
    };
    for (const Case& c : cases) {
        const std::string source = dir.File(c.name);
        WriteAllBytes(source, c.bytes);
        CDib got;
        ClearFailure();
        EXPECT_EQ(Converted(dir, source, got), c.why == nullptr) << c.name;
        EXPECT_EQ(NotedFailure().why, c.why ? c.why : "") << c.name;
    }
}

// An AVIF that is an image sequence alone (a track, no still picture, as some encoders write
// animations) gives its first frame, said; one whose tables lead nowhere is refused for what it is.
TEST(ModernSources, AnImageSequenceAloneGivesItsFirstFrame)
{
    if (std::system("command -v avifenc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no avifenc (libavif-bin)";
    TempDir dir;
    const std::string made = CommandOutput(
        "cd '" + dir.Path().string() + "' && /usr/bin/python3 -c \"from PIL import Image\n"
        "Image.new('RGB', (16, 12), (255, 0, 0)).save('f1.png'); Image.new('RGB', (16, 12), (0, 0, 255)).save('f2.png')\" && "
        "avifenc -s 10 f1.png f2.png seq.avif >/dev/null 2>&1 && /usr/bin/python3 -c \"import struct\n"
        "d = open('seq.avif', 'rb').read(); out = b''; i = 0\n"
        "while i < len(d):\n"
        "    size, kind = struct.unpack('>I4s', d[i:i + 8]); size = size or len(d) - i\n"
        "    out += d[i:i + 4] + b'free' + d[i + 8:i + size] if kind == b'meta' else d[i:i + size]; i += size\n"
        "open('track.avif', 'wb').write(out)\" 2>&1");
    ASSERT_TRUE(std::filesystem::exists(dir.File("track.avif"))) << made;
    // With its still picture it converts; without, its first frame does.
    EXPECT_EQ(RunCliIn(dir.Path(), "-f png -o still seq.avif").status, 0);
    const CliResult r = RunCliIn(dir.Path(), "-f png -o out track.avif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the file is an image sequence; only its first frame was converted"), std::string::npos) << r.err;
    CDib first, still;
    ASSERT_TRUE(first.LoadFile(dir.File("out/track.png").c_str()));
    ASSERT_TRUE(still.LoadFile(dir.File("still/seq.png").c_str()));
    ASSERT_EQ(first.GetWidth(), 16);
    ASSERT_EQ(first.GetHeight(), 12);
    // The first frame is red, as the still picture avifenc stores beside it.
    const uint8_t* px = first.GetRowPtr(6) + 3 * 8;
    EXPECT_GT(px[2], 200);
    EXPECT_LT(px[0], 60);
    // Its sample table cut off: refused for what it is.
    std::string cut = [&] {
        const auto bytes = ReadAllBytes(dir.File("track.avif"));
        return std::string(bytes.begin(), bytes.end());
    }();
    const size_t stsz = cut.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    cut.replace(stsz, 4, "xxxx");
    WriteAllBytes(dir.File("broken.avif"), std::vector<uint8_t>(cut.begin(), cut.end()));
    const CliResult broken = RunCliIn(dir.Path(), "-f png -o out broken.avif");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("an image sequence without a still picture"), std::string::npos) << broken.err;
}
