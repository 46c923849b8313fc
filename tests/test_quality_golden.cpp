// Outputs of the default quality, byte for byte: every kind from sources of every depth, unsized
// and resized four ways, hashed and compared with the hashes of the program before the
// high-quality mode existed. ORRISVANTHEL_PRINT_GOLDEN=1 prints the table instead.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/pipeline.h"
#include "engine/request.h"
#include "output_kinds.h"
#include "test_util.h"

namespace {

struct Kind {
    const char* name;
    const char* extension;
    // Besides the kind, the code carries its options in the same word: a TIFF compression is ORed
    // in, and so is the JPEG quality of 90.
    uint32_t formatCode;
};
// The order matters: kGolden is read by a running index, so a kind inserted in the middle shifts
// every later hash.
const Kind kKinds[] = {
    {"bmp-asis", ".bmp", FMT_BMP_ASIS},
    {"bmp-bilevel", ".bmp", FMT_BMP_BILEVEL},
    {"bmp-indexed", ".bmp", FMT_BMP_INDEXED},
    {"png-full", ".png", FMT_PNG_FULLCOLOR},
    {"png-asis", ".png", FMT_PNG_ASIS},
    {"gif", ".gif", FMT_GIF},
    {"tif-g4", ".tif", FMT_TIFF_BILEVEL | TIFF_COMP_G4},
    {"tif-packbits", ".tif", FMT_TIFF_INDEXED | TIFF_COMP_PACKBITS},
    {"jpg-90", ".jpg", FMT_JPEG | 90},
};

const char* const kSources[] = {
    CORPUS_DIR "/libtiff/rgb-3c-8b.tiff",       CORPUS_DIR "/libtiff/palette-1c-8b.tiff",
    CORPUS_DIR "/pngsuite/basn3p04.png",        CORPUS_DIR "/pngsuite/basn2c16.png",
    CORPUS_DIR "/libtiff/miniswhite-1c-1b.tiff", TEST_DATA_DIR "/jpeg/texture-320x240.jpg",
};

// When resized is false the other three fields are not read.
struct Size {
    bool resized;
    uint32_t resizeWord;
    int width, height;
};
// All five sizes feed one hash, so changing any row changes every golden value. The margin colour
// is 0x00BBGGRR: 0x3366FF is blue 0x33, green 0x66, red 0xFF.
const Size kSizes[] = {
    {false, 0, 0, 0},
    {true, RESIZE_STRETCH, 23, 17},
    {true, RESIZE_STRETCH, 300, 200},
    {true, 0, 64, 64},
    {true, RESIZE_MARGINS | 0x3366FF, 64, 64},
};

uint64_t Fnv(uint64_t h, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    // Folding in the length marks where one output ends and the next begins in the chained hash.
    return (h ^ bytes.size()) * 0x100000001B3ull;
}

// Hashes of every size of one source in one kind, in the order of kSources, then kKinds.
const uint64_t kGolden[] = {
#include "data/quality_golden.inc"
};

}  // namespace

TEST(QualityOff, OutputsStayByteForByte)
{
    // Only the variable's presence counts; setting it to 0 prints as well.
    const bool print = std::getenv("ORRISVANTHEL_PRINT_GOLDEN") != nullptr;
    TempDir dir;
    size_t n = 0;
    for (const char* source : kSources)
        for (const Kind& kind : kKinds) {
            uint64_t h = 0xCBF29CE484222325ull;
            for (const Size& size : kSizes) {
                const std::string out = dir.File(std::string("out") + kind.extension);
                const int ok = size.resized ? ConvertImageResized(out.c_str(), kind.formatCode, size.resizeWord,
                                                                  size.width, size.height, source)
                                            : ConvertImage(out.c_str(), kind.formatCode, source);
                // A refused conversion hashes as two marker bytes, so one that starts or stops
                // succeeding also changes the result.
                h = Fnv(h, ok ? ReadAllBytes(out) : std::vector<uint8_t>{0xFA, 0x11});
                std::remove(out.c_str());
            }
            if (print) {
                std::printf("    0x%016llxull,  // %s %s\n", static_cast<unsigned long long>(h),
                            std::strrchr(source, '/') + 1, kind.name);
            } else {
                // Stops the test before reading past a table that is too short.
                ASSERT_LT(n, std::size(kGolden));
                EXPECT_EQ(h, kGolden[n]) << source << " as " << kind.name;
            }
            ++n;
        }
    if (!print) {
        // Catches leftover hashes: six sources by nine kinds need exactly 54.
        EXPECT_EQ(n, std::size(kGolden));
    }
}
