// Every file of the BMP Suite either reads with Qt's pixels or is refused; none crashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "qt_compare.h"
#include "test_util.h"

namespace {

// Files the reader refuses (and hands to the system picture loader in a conversion): other
// header sizes, compression, top-down rows, bad sizes and tables. A change in this list shows.
const std::set<std::string> kRefused = {
    "b/badbitcount.bmp",     "b/badheadersize.bmp", "b/badpalettesize.bmp", "b/badrle.bmp",
    "b/badrle4.bmp",         "b/badrle4bis.bmp",    "b/badrle4ter.bmp",     "b/badrlebis.bmp",
    "b/badrleter.bmp",       "b/badwidth.bmp",      "b/reallybig.bmp",      "b/rgb16-880.bmp",
    "b/rletopdown.bmp",      "b/shortfile.bmp",     "g/pal4rle.bmp",        "g/pal8os2.bmp",
    "g/pal8rle.bmp",         "g/pal8topdown.bmp",   "g/pal8v4.bmp",         "g/pal8v5.bmp",
    "g/rgb16-565.bmp",       "g/rgb16-565pal.bmp",  "g/rgb16bfdef.bmp",     "g/rgb32bf.bmp",
    "g/rgb32bfdef.bmp",      "q/pal1huffmsb.bmp",   "q/pal2.bmp",           "q/pal2color.bmp",
    "q/pal4rlecut.bmp",      "q/pal4rletrns.bmp",   "q/pal8os2-hs.bmp",     "q/pal8os2-sz.bmp",
    "q/pal8os2sp.bmp",       "q/pal8os2v2-16.bmp",  "q/pal8os2v2-sz.bmp",   "q/pal8os2v2.bmp",
    "q/pal8oversizepal.bmp", "q/pal8rlecut.bmp",    "q/pal8rletrns.bmp",    "q/rgb16-231.bmp",
    "q/rgb16-3103.bmp",      "q/rgb24jpeg.bmp",     "q/rgb24lprof.bmp",     "q/rgb24png.bmp",
    "q/rgb24prof.bmp",       "q/rgb24prof2.bmp",    "q/rgb24rle24.bmp",     "q/rgb32-111110.bmp",
    "q/rgb32-7187.bmp",      "q/rgb32-xbgr.bmp",    "q/rgb32h52.bmp",       "q/rgba16-1924.bmp",
    "q/rgba16-4444.bmp",     "q/rgba16-5551.bmp",   "q/rgba32-1.bmp",       "q/rgba32-1010102.bmp",
    "q/rgba32-2.bmp",        "q/rgba32-61754.bmp",  "q/rgba32-81284.bmp",   "q/rgba32abf.bmp",
    "q/rgba32h56.bmp",       "q/rgba64.bmp",
};

// Files the reader takes as they stand where Qt disagrees: the planes field is never examined,
// so this one reads as the picture it is a copy of.
const std::map<std::string, std::string> kComparedWith = {
    {"b/badplanes.bmp", "g/pal1.bmp"},
};

// Indices past the declared colours take the image's default table entries, where Qt paints
// black: only the declared colours are compared.
const std::set<std::string> kIndicesPastTable = {"b/pal8badindex.bmp"};

}  // namespace

TEST(BmpCorpus, ReadsLikeQtOrRefuses)
{
    const auto root = CorpusDir("bmpsuite");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no BMP Suite at " << root;
    std::set<std::string> refused;
    int read = 0;
    for (const char* sub : {"g", "q", "b"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(root / sub))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const std::string name = std::string(sub) + "/" + path.filename().string();
            CDib dib;
            if (!dib.ReadBmp(path.c_str())) {
                refused.insert(name);
                EXPECT_EQ(dib.GetBits(), nullptr) << name;
                continue;
            }
            ++read;
            const auto sibling = kComparedWith.find(name);
            const std::string reference =
                sibling == kComparedWith.end() ? path.string() : (root / sibling->second).string();
            EXPECT_EQ(CompareWithQt(dib, reference, kIndicesPastTable.count(name) > 0), "") << name;
        }
    }
    EXPECT_GT(read, 10);
    for (const auto& name : refused)
        EXPECT_TRUE(kRefused.count(name)) << name << " is refused";
    for (const auto& name : kRefused)
        EXPECT_TRUE(refused.count(name)) << name << " is read";
}
