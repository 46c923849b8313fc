// Replays the fuzz targets' seeds and every input the fuzzers once found trouble with: each must
// be answered, not crash; the sound seeds must read, and every file also goes through the whole
// conversion, so a reader's slip that only a later stage would touch shows too.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "codecs/apng.h"
#include "codecs/bmp.h"
#include "codecs/exif.h"
#include "codecs/frames.h"
#include "codecs/gif_frames.h"
#include "codecs/heif.h"
#include "codecs/jxl.h"
#include "codecs/webp.h"
#include "codecs/xmp.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "io/file.h"
#include "test_util.h"
#include "tiff/g4.h"
#include "tiff/tiff_reader.h"

namespace {

std::vector<std::filesystem::path> Inputs(const std::string& target)
{
    std::vector<std::filesystem::path> files;
    const auto dir = std::filesystem::path(TEST_DATA_DIR) / "fuzz" / target;
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing: nothing would be replayed";
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files.push_back(e.path());
    EXPECT_GE(files.size(), 3u) << dir;
    return files;
}

// Seeds whose names say nothing of damage are sound pictures.
bool Sound(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    for (const char* mark : {"cut", "huge", "loop", "text", "noise", "colours-used", "crash", "leak", "oom", "timeout"})
        if (name.find(mark) != std::string::npos)
            return false;
    return true;
}

// The whole conversion, into kinds that widen, quantize and threshold, in the default mode and
// with the high-quality and orientation modes, and into kinds that keep what the source carries.
void Convert(const std::filesystem::path& path)
{
    TempDir out;
    for (const CConvertMode& mode : {CConvertMode{}, CConvertMode{.highQuality = true, .autoOrient = true}})
        for (const uint32_t kind : {FMT_BMP_ASIS, FMT_BMP_INDEXED, FMT_PNG_BILEVEL, FMT_GIF}) {
            const std::string target = out.File("o");
            ConvertImage(target.c_str(), kind, path.c_str(), mode);
            ConvertImageResized(target.c_str(), kind, 0x01FF8000, 33, 17, path.c_str(), mode);
            std::filesystem::remove(target);
        }    // What outputs keep of a source: its profile, EXIF (rewritten) and XMP, into pages that carry them.
    const CConvertMode keep{.colourProfile = kProfileKeep, .metadata = kMetadataNoLocation};
    for (const uint32_t kind : {FMT_TIFF_FULLCOLOR, FMT_PNG_INDEXED, FMT_JPEG | 80}) {
        const std::string target = out.File("kept");
        ConvertImage(target.c_str(), kind, path.c_str(), keep);
        std::filesystem::remove(target);
    }
}

}  // namespace

using Reader = std::function<int(CDib&, const char*)>;

void Replay(const std::string& target, const Reader& read)
{
    for (const auto& path : Inputs(target)) {
        CDib dib;
        const int result = read(dib, path.c_str());
        EXPECT_TRUE(result == 0 || dib.GetBits() != nullptr) << path;
        if (Sound(path)) {
            EXPECT_EQ(result, 1) << path;
        }
        Convert(path);
    }
}

TEST(FuzzRegressions, Readers)
{
    Replay("read_bmp", [](CDib& dib, const char* path) { return dib.ReadBmp(path) || ReadBmpVariant(dib, path); });
    Replay("read_png", [](CDib& dib, const char* path) { return dib.ReadPng(path); });
    Replay("read_jpeg", [](CDib& dib, const char* path) { return dib.ReadJpeg(path); });
    for (const auto& path : Inputs("read_jpeg")) {
        const auto bytes = ReadAllBytes(path.string());
        const int orientation = ExifOrientation(bytes.data(), bytes.size());
        EXPECT_TRUE(orientation >= 0 && orientation <= 8) << path;
        if (path.filename().string().rfind("jpeg-exif-", 0) == 0 && Sound(path)) {
            EXPECT_NE(orientation, 0) << path;
        }
    }
    for (const auto& path : Inputs("read_tiff")) {
        CDib dib;
        const bool ok = ReadTiff(&dib, path.c_str(), 1);
        EXPECT_TRUE(!ok || dib.GetBits() != nullptr) << path;
        EXPECT_TRUE(ok || !Sound(path)) << path;
        Convert(path);
        CountTiffPages(path.c_str());
        FindLastIfdLink(path.c_str());
    }
}

// Today's formats, whose modules read an open file onto a background colour.
TEST(FuzzRegressions, TodaysFormats)
{
    const std::pair<const char*, const CFormatModule*> readers[] = {
        {"read_heif", &kHeifModule}, {"read_webp", &kWebpModule}, {"read_jxl", &kJxlModule}};
    for (const auto& [target, module] : readers)
        Replay(target, [module](CDib& dib, const char* path) {
            CSafeFile file;
            if (!file.OpenRead(path))
                return 0;
            CSourcePicture picture;
            const CSourceFile source{.fd = file.Fd(), .path = path};
            if (module->read(source, {.background = 0x00FFFFFF}, picture) != ReadVerdict::Read)
                return 0;
            dib.Swap(*picture.pixels);
            return 1;
        });
}

// The animation readers, every frame of each input read onto its canvas, as the fuzz target reads
// them: none may read outside what it holds.
TEST(FuzzRegressions, Frames)
{
    for (const auto& path : Inputs("read_frames")) {
        CSafeFile file;
        ASSERT_TRUE(file.OpenRead(path.c_str())) << path;
        const std::vector<uint8_t> head = ReadAllBytes(path.string());
        const CSourceFile source{file.Fd(), "input", head.data(), std::min<size_t>(head.size(), 16)};
        for (const FrameOpener open : {OpenGifFrames, OpenApngFrames, kWebpModule.openFrames}) {
            std::unique_ptr<IFrameReader> frames;
        const ReadVerdict verdict = open(source, frames);
            const uint8_t* rgba = nullptr;
            int delay = 0, n = 0;
            while (frames && n < 64 && frames->Next(rgba, delay))
                ++n;
            EXPECT_EQ(frames != nullptr, verdict == ReadVerdict::Read) << path;
            EXPECT_TRUE(!frames || n > 0 || frames->Verdict() != ReadVerdict::Read) << path;
        }
    }
}

TEST(FuzzRegressions, DecodeG4)
{
    TempDir dir;
    for (const auto& path : Inputs("decode_g4")) {
        auto bytes = ReadAllBytes(path.string());
        if (bytes.size() < 3)
            continue;
        const int width = 1 + (bytes[0] | bytes[1] << 8);
        bytes.erase(bytes.begin(), bytes.begin() + 2);
        const std::string data = dir.File("g4.bin");
        WriteAllBytes(data, bytes);
        CSafeFile file;
        CBitReader reader;
        ASSERT_TRUE(file.OpenRead(data.c_str()) && reader.Alloc(0x10000));
        if (!reader.Attach(&file))
            continue;
        std::vector<uint8_t> previous, row;
        for (int y = 0; y < 64; ++y) {
            row.assign(static_cast<size_t>((width + 7) / 8), 0);
            if (!DecodeG4Row(reader, width, y ? previous.data() : nullptr, row.data()))
                break;
            previous.swap(row);
        }
    }
}

// XMP packets, sound and damaged, under the rules their first byte gives: each is answered; a
// packet rewritten without the location holds none of it, and a split's standard part keeps to
// its limit.
TEST(FuzzRegressions, Xmp)
{
    for (const auto& path : Inputs("xmp")) {
        const auto bytes = ReadAllBytes(path.string());
        ASSERT_FALSE(bytes.empty()) << path;
        const std::string xmp(bytes.begin() + 1, bytes.end());
        const CXmpRules rules{.width = 1 + bytes[0], .height = 2 + bytes[0], .turnedUpright = (bytes[0] & 1) != 0,
                              .withoutLocation = (bytes[0] & 2) != 0};
        const std::string out = XmpForOutput(xmp, rules);
        if (rules.withoutLocation) {
            for (const char* place : {"GPSLatitude", "GPSLongitude", "photoshop:City"})
                EXPECT_EQ(out.find(place), std::string::npos) << path << ": " << place;
        }
        const size_t limit = 64 + 8 * size_t{bytes[0]};
        const CJpegXmp split = SplitXmpForJpeg(xmp, limit);
        EXPECT_LE(split.standard.size(), limit) << path;
        JoinExtendedXmp(xmp.substr(0, xmp.size() / 2), xmp.substr(xmp.size() / 2));
    }
}
