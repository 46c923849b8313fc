// JPEG XL output: lossy within a PSNR floor, lossless exact, and a JPEG source recompressed so
// that djxl rebuilds it bit for bit; all read back by djxl, libjxl's own decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "cli_run.h"
#include "image/dib.h"
#include "jpeg_fixture.h"
#include "dib_pixels.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {


bool HaveDjxl() { return std::system("command -v djxl >/dev/null 2>&1") == 0; }

// The JPEG XL file decoded by djxl into a PNG, read back.
bool DecodeWithDjxl(const fs::path& jxl, const fs::path& png, CDib& out)
{
    const std::string command = "djxl '" + jxl.string() + "' '" + png.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && out.LoadFile(png.c_str());
}

}  // namespace

// Lossy at the default quality within a floor, at quality 30 smaller and still the picture;
// lossless, the pixels exactly.
TEST(JpegXlOutput, LossyWithinAFloorAndLosslessExact)
{
    if (!HaveDjxl())
        GTEST_SKIP() << "no djxl (libjxl-tools)";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib photo;
    MakePhoto(photo, 160, 120);
    ASSERT_EQ(photo.WriteBmp((root / "photo.bmp").c_str()), 1);
    const struct {
        const char* args;
        double floor;
    } cases[] = {{"", 38}, {"--jxl-quality 30", 27}, {"--lossless", 99}, {"--jxl-quality 100", 99}};
    uintmax_t defaultBytes = 0;
    for (const auto& c : cases) {
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, std::string("-f jxl ") + c.args + " -o out photo.bmp");
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        CDib back;
        ASSERT_TRUE(DecodeWithDjxl(root / "out" / "photo.jxl", root / "back.png", back)) << c.args;
        ASSERT_EQ(back.GetWidth(), 160);
        EXPECT_GE(Psnr(photo, back), c.floor) << c.args;
        const uintmax_t bytes = fs::file_size(root / "out" / "photo.jxl");
        if (std::string(c.args).empty())
            defaultBytes = bytes;
        if (std::string(c.args) == "--jxl-quality 30") {
            EXPECT_LT(bytes, defaultBytes);
        }
    }
}

// A JPEG source under --lossless is recompressed from its own bytes: djxl rebuilds the JPEG bit
// for bit, at a fraction of what its pixels would take. One carrying EXIF is rebuilt only when
// the run keeps metadata; under the default rule its pixels are stored, and the EXIF is not.
TEST(JpegXlOutput, AJpegIsRebuiltBitForBit)
{
    if (!HaveDjxl())
        GTEST_SKIP() << "no djxl (libjxl-tools)";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib photo;
    MakePhoto(photo, 160, 120);
    ASSERT_TRUE(WriteJpegFixture((root / "plain.jpg").string(), photo, {.quality = 85}));
    // A little EXIF: II, one directory with Make.
    const std::string exif("II*\0\x08\0\0\0\x01\0\x0F\x01\x02\0\x05\0\0\0\x1A\0\0\0\0\0\0\0Cam!\0", 31);
    ASSERT_TRUE(WriteJpegFixture((root / "camera.jpg").string(), photo, {.quality = 85, .exif = exif}));
    const struct {
        const char* source;
        const char* args;
        bool rebuilt;
    } cases[] = {{"plain.jpg", "", true}, {"camera.jpg", "", false}, {"camera.jpg", "--metadata keep", true}};
    for (const auto& c : cases) {
        fs::remove_all(root / "out");
        const CliResult r = RunCliIn(root, std::string("-f jxl --lossless ") + c.args + " -o out " + c.source);
        ASSERT_EQ(r.status, 0) << c.source << c.args << r.err;
        const std::string jxl = (root / "out" / (fs::path(c.source).stem().string() + ".jxl")).string();
        const std::string rebuilt = (root / "rebuilt.jpg").string();
        fs::remove(rebuilt);
        const bool decoded = std::system(("djxl '" + jxl + "' '" + rebuilt + "' >/dev/null 2>&1").c_str()) == 0;
        ASSERT_TRUE(decoded) << c.source << c.args;
        const bool same = ReadAllBytes(rebuilt) == ReadAllBytes((root / c.source).string());
        EXPECT_EQ(same, c.rebuilt) << c.source << c.args;
        if (c.rebuilt) {
            EXPECT_LT(fs::file_size(jxl), fs::file_size(root / c.source)) << c.source;
        }
        // The EXIF travels in the rebuilt JPEG only where it was kept.
        const std::string make = CommandOutput("exiftool -s3 -Make '" + rebuilt + "' 2>/dev/null");
        EXPECT_EQ(make == "Cam!\n", std::string(c.args) == "--metadata keep") << c.source << c.args << make;
    }
    // Written from its pixels, a kept EXIF block is the file's Exif box.
    fs::remove_all(root / "out");
    ASSERT_EQ(RunCliIn(root, "-f jxl --metadata keep -o out camera.jpg").status, 0);
    EXPECT_EQ(CommandOutput("exiftool -s3 -Make '" + (root / "out" / "camera.jxl").string() + "' 2>/dev/null"), "Cam!\n");
}

// A JPEG that libjxl cannot keep bit for bit (arithmetic coding, cut before its end, CMYK) still
// converts losslessly from its pixels, but says so, and none of libjxl's own lines reach the
// terminal.
TEST(JpegXlOutput, AJpegThatCannotBeKeptSaysSo)
{
    if (!HaveDjxl() || std::system("command -v jpegtran >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no djxl (libjxl-tools) or jpegtran (libjpeg-turbo-progs)";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib photo;
    MakePhoto(photo, 64, 48);
    ASSERT_TRUE(WriteJpegFixture((root / "plain.jpg").string(), photo, {.quality = 85}));
    ASSERT_EQ(std::system(("cd '" + root.string() + "' && jpegtran -arithmetic plain.jpg > arithmetic.jpg").c_str()), 0);
    const std::vector<uint8_t> whole = ReadAllBytes((root / "plain.jpg").string());
    ASSERT_GT(whole.size(), 2u);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 2);  // no EOI
    WriteAllBytes((root / "no-eoi.jpg").string(), cut);
    CommandOutput("/usr/bin/python3 -c \"from PIL import Image; Image.new('CMYK', (16, 8), (10, 200, 30, 40)).save('" +
                  (root / "cmyk.jpg").string() + "', quality=90)\"");
    const char* warning = "warning: this JPEG cannot be kept bit for bit in JPEG XL; its pixels were kept losslessly";
    for (const char* source : {"arithmetic.jpg", "no-eoi.jpg", "cmyk.jpg", "plain.jpg"}) {
        ASSERT_TRUE(fs::exists(root / source)) << source;
        const CliResult r = RunCliIn(root, std::string("-f jxl --lossless -o out ") + source);
        EXPECT_EQ(r.status, 0) << source << r.err;
        const bool kept = std::string(source) == "plain.jpg";
        EXPECT_EQ(r.err.find(warning) != std::string::npos, !kept) << source << r.err;
        EXPECT_EQ(r.err.find("lib/jxl"), std::string::npos) << source << r.err;
        EXPECT_EQ(r.err.find("JXL_FAILURE"), std::string::npos) << source << r.err;
        const fs::path jxl = root / "out" / (fs::path(source).stem().string() + ".jxl");
        ASSERT_TRUE(fs::exists(jxl)) << source;
        // Kept, djxl rebuilds the JPEG itself; else it writes the pixels, and no JPEG from them.
        const std::string rebuilt = (root / (std::string(source) + ".rebuilt.jpg")).string();
        std::system(("djxl '" + jxl.string() + "' '" + rebuilt + "' >/dev/null 2>&1").c_str());
        EXPECT_EQ(ReadAllBytes(rebuilt) == ReadAllBytes((root / source).string()), kept) << source;
    }
}
