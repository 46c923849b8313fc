// HEIC output through libheif's HEVC plugin: read back by heif-convert (libheif's own tool) at a
// PSNR that of AVIF at the same quality, transparency kept; without the plugin, the format is
// said to be unavailable and a run asking for it is refused before it begins.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "cli_run.h"
#include "dib_pixels.h"
#include "image/dib.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

bool HaveHeifConvert() { return std::system("command -v heif-convert >/dev/null 2>&1") == 0; }

// The file decoded by heif-convert into a PNG, read back.
bool Decoded(const fs::path& heif, const fs::path& png, CDib& out)
{
    const std::string command = "heif-convert '" + heif.string() + "' '" + png.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && out.LoadFile(png.c_str());
}

}  // namespace

TEST(HeicOutput, ReadsBackAsAvifDoesAtTheSameQuality)
{
    if (!HaveHeifConvert())
        GTEST_SKIP() << "no heif-convert (libheif-examples)";
    TempDir dir;
    const fs::path root = dir.Path();
    CDib photo;
    MakePhoto(photo, 160, 120);
    ASSERT_EQ(photo.WriteBmp((root / "photo.bmp").c_str()), 1);
    for (const int quality : {50, 80}) {
        double psnr[2] = {0, 0};
        int i = 0;
        for (const char* format : {"heic", "avif"}) {
            fs::remove_all(root / "out");
            const std::string q = std::to_string(quality);
            const CliResult r = RunCliIn(root, std::string("-o out -f ") + format + " --heic-quality " + q +
                                                   " --avif-quality " + q + " photo.bmp");
            ASSERT_EQ(r.status, 0) << format << r.err;
            CDib back;
            ASSERT_TRUE(Decoded(root / "out" / (std::string("photo.") + format), root / "back.png", back)) << format;
            ASSERT_EQ(back.GetWidth(), 160);
            ASSERT_EQ(back.GetHeight(), 120);
            psnr[i++] = Psnr(photo, back);
        }
        EXPECT_GT(psnr[0], 30.0) << quality;
        EXPECT_GT(psnr[0], psnr[1] - 3.0) << quality << ": HEIC " << psnr[0] << " dB, AVIF " << psnr[1] << " dB";
    }
    // Transparency is kept, as in AVIF: heif-info tells the alpha channel.
    const std::string made = PythonOutput(
        "import sys\nfrom PIL import Image\nim = Image.new('RGBA', (40, 30), (200, 30, 30, 255))\n"
        "im.paste((0, 0, 0, 0), (0, 0, 20, 30))\nim.save(sys.argv[1])\nprint('made')\n",
        {(root / "clear.png").string()});
    ASSERT_EQ(made, "made\n");
    ASSERT_EQ(RunCliIn(root, "-o out -f heic clear.png").status, 0);
    const std::string info = CommandOutput("heif-info '" + (root / "out" / "clear.heic").string() + "' 2>&1");
    EXPECT_NE(info.find("alpha channel: yes"), std::string::npos) << info;
}

TEST(HeicOutput, WithoutThePluginItIsUnavailableAndRefused)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "no-plugins");
    CDib dib;
    ASSERT_TRUE(dib.Create(8, 8, 24, 0, nullptr));
    ASSERT_TRUE(dib.WriteBmp((root / "a.bmp").c_str()));
    const std::string hidden = "LIBHEIF_PLUGIN_PATH='" + (root / "no-plugins").string() + "'";
    const CliResult r = RunCliIn(root, "-o out -f heic a.bmp", hidden);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("libheif-plugin-x265"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "out"));
    // A further output of HEIC is refused the same way; --help says why.
    EXPECT_EQ(RunCliIn(root, "-o out -f png --also '-f heic' a.bmp", hidden).status, 2);
    const CliResult help = RunCliIn(root, "--help", hidden);
    EXPECT_NE(help.out.find("HEIC"), std::string::npos);
    EXPECT_NE(help.out.find("libheif-plugin-x265"), std::string::npos) << help.out;
    // With it, the same run converts.
    EXPECT_EQ(RunCliIn(root, "-o out -f heic a.bmp").status, 0);
}
