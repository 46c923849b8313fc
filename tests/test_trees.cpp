// Folder trees: a folder converted with its subfolders, the outputs mirroring them under the
// destination.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "engine/folder_tree.h"
#include "image/dib.h"
#include "io/folders.h"

namespace {

namespace fs = std::filesystem;

void MakePicture(const fs::path& path)
{
    CDib dib;
    dib.Create(5, 3, 24, 0, nullptr);
    if (path.extension() == ".png")
        dib.WritePng(path.c_str());
    else
        dib.WriteBmp(path.c_str());
}

// photos/ three levels deep, with a name that clashes inside one subfolder (a.bmp and a.png both
// become a.gif) and names shared across subfolders, a file that is no picture, a hidden folder, a
// hidden file, and a symbolic link that loops back to the top.
fs::path MakeTree(const fs::path& root)
{
    const fs::path photos = root / "photos";
    for (const char* sub : {"2019/summer", "2020", ".thumbnails"})
        fs::create_directories(photos / sub);
    for (const char* file : {"a.bmp", "2019/a.bmp", "2019/a.png", "2019/summer/a.bmp", "2020/b.bmp",
                             ".thumbnails/t.bmp", "2020/.hidden.bmp"})
        MakePicture(photos / file);
    std::ofstream(photos / "2020" / "broken.jpg") << "not a picture";
    fs::create_directory_symlink("..", photos / "2020" / "loop");
    return photos;
}

}  // namespace

TEST(Trees, FolderRowsWalkInByteOrderAndSkipHiddenAndLinks)
{
    TempDir dir;
    const fs::path photos = MakeTree(dir.Path());
    const std::string base = photos.string() + "/";
    const auto tree = FolderRows(photos.string(), true);
    ASSERT_EQ(tree.size(), 6u);
    const char* expected[][2] = {{"2019/", "a.bmp"}, {"2019/", "a.png"},     {"2019/summer/", "a.bmp"},
                                 {"2020/", "b.bmp"}, {"2020/", "broken.jpg"}, {"", "a.bmp"}};
    for (size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(tree[i].subfolder, expected[i][0]) << i;
        EXPECT_EQ(tree[i].file, expected[i][1]) << i;
        EXPECT_EQ(tree[i].folder, base + expected[i][0]) << i;
    }
    const auto flat = FolderRows(photos.string(), false);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].Path(), base + "a.bmp");
    EXPECT_EQ(flat[0].subfolder, "");
}

TEST(Trees, RecursiveRunMirrorsTheTree)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeTree(root);
    fs::create_directories(root / "out" / "2019");
    MakePicture(root / "out" / "2019" / "a.gif");  // taken before the run
    const CliResult r = RunCliIn(root, "-r -f gif -o out photos");
    EXPECT_EQ(r.status, 1);  // broken.jpg fails
    for (const char* made : {"out/a.gif", "out/2019/a_1.gif", "out/2019/a_2.gif", "out/2019/summer/a.gif", "out/2020/b.gif"})
        EXPECT_TRUE(fs::exists(root / made)) << made;
    EXPECT_FALSE(fs::exists(root / "out" / "2019" / "a_3.gif"));
    EXPECT_FALSE(fs::exists(root / "out" / "a_1.gif"));
    EXPECT_FALSE(fs::exists(root / "out" / ".thumbnails"));
    EXPECT_FALSE(fs::exists(root / "out" / "2020" / "loop"));
    // The log shows each output's place below the destination.
    const std::string photos = "photos";
    for (const std::string& line :
         {photos + "/2019/a.bmp -> 2019/a_1.gif\n", photos + "/2019/a.png -> 2019/a_2.gif\n",
          photos + "/2020/broken.jpg -> 変換できませんでした\n", photos + "/2019/summer/a.bmp -> 2019/summer/a.gif\n",
          photos + "/a.bmp -> a.gif\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("終了しました： 変換5件 / 全6件"), std::string::npos);

    // Without -r the folder stands for the files directly inside it.
    const CliResult flat = RunCliIn(root, "-f bmp -o out photos");
    EXPECT_EQ(flat.status, 0);
    EXPECT_NE(flat.out.find("全1件"), std::string::npos);
}

TEST(Trees, NeverWritesThroughALinkInTheDestination)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeTree(root);
    fs::create_directories(root / "out");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "out" / "2020");
    const CliResult r = RunCliIn(root, "-r -f png -o out photos");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_NE(r.out.find("/2020/b.bmp -> 変換できませんでした\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(root / "out" / "2019" / "summer" / "a.png"));
    EXPECT_FALSE(fs::exists(root / "out" / "2020" / "b.png"));
}

TEST(Trees, TheSettingKeepsTheChoice)
{
    TempDir dir;
    const fs::path root = dir.Path();
    MakeTree(root);
    fs::create_directories(root / "out");
    ASSERT_EQ(RunCliIn(root, "-r --save").status, 0);
    const auto ini = ReadAllBytes((root / "Orrisvanthel.ini").string());
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("RECURSIVE=1"), std::string::npos);
    const CliResult r = RunCliIn(root, "-f bmp -o out photos");
    EXPECT_NE(r.out.find("全6件"), std::string::npos) << r.out;
    EXPECT_NE(RunCliIn(root, "--no-recursive -f bmp -o out photos").out.find("全1件"), std::string::npos);
}

// A folder whose files cannot all be listed is never skipped in silence: the run names it on
// standard error and ends with status 1, whatever it converted. A path longer than the system
// takes (a tree 300 levels deep) stands for every such folder; a folder without permission too,
// where the tests do not run as root (which may list anything).
TEST(Trees, AFolderThatCannotBeListedIsSaid)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "photos" / "top");
    MakePicture(root / "photos" / "top" / "a.bmp");
    // 300 levels of 20-character names, made relative to each level's descriptor, since the
    // whole path is longer than a path may be.
    int fd = ::open((root / "photos").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string level(20, 'd');
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0) << i;
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
    }
    ::close(fd);
    fs::create_directories(root / "out");
    CliResult r = RunCliIn(root, "-j 1 -r -o out -f png photos");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("終了しました： 変換1件 / 全1件"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot list the folder photos/" + level + "/" + level), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
    std::error_code ec;
    fs::remove_all(root / "photos" / level, ec);  // too deep for a plain removal: cut it short
    if (ec)
        std::system(("rm -rf '" + (root / "photos" / level).string() + "' 2>/dev/null").c_str());

    if (::geteuid() != 0) {
        fs::create_directories(root / "photos" / "closed");
        fs::permissions(root / "photos" / "closed", fs::perms::none);
        r = RunCliIn(root, "-j 1 -r -o out -f png photos");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot list the folder photos/closed/"), std::string::npos) << r.err;
        r = RunCliIn(root, "-j 1 -o out -f png photos/closed");
        EXPECT_EQ(r.status, 1) << r.err;
        fs::permissions(root / "photos" / "closed", fs::perms::owner_all);
    }
}

// Runs and shards that share a destination not made yet all race to make it: whoever loses the
// race finds the folder there, which is what it asked for. A file of that name is still refused.
TEST(Trees, RunsRacingToMakeOneDestinationAllGetIt)
{
    TempDir dir;
    for (int trial = 0; trial < 40; ++trial) {
        const std::string folder = dir.File("out" + std::to_string(trial));
        std::vector<CReason> why(8);
        std::vector<std::thread> runs;
        for (CReason& w : why)
            runs.emplace_back([&w, &folder] { w = MakeDestinationFolder(folder); });
        for (std::thread& t : runs)
            t.join();
        for (const CReason& w : why)
            ASSERT_FALSE(w.Known()) << "trial " << trial << ": " << w.English();
    }
    std::ofstream(dir.File("taken")) << "x";
    EXPECT_EQ(MakeDestinationFolder(dir.File("taken")).English(), "something other than a folder has that name");
}

// A symbolic link swapped in for an output's subfolder while its picture is being converted (the
// folder renamed away, a link to another folder put in its place) never receives the output: the
// file is made and named in the folder as it was opened.
TEST(Trees, ALinkSwappedInDuringTheRunIsNotFollowed)
{
    TempDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "photos" / "sub");
    fs::create_directories(root / "elsewhere");
    CDib noise;
    ASSERT_TRUE(noise.Create(2400, 2400, 24, 0, nullptr));
    std::mt19937 rng(7);
    for (int y = 0; y < noise.GetHeight(); ++y)
        for (int x = 0; x < 3 * noise.GetWidth(); ++x)
            noise.GetRowPtr(y)[x] = static_cast<uint8_t>(rng());
    ASSERT_EQ(noise.WritePng((root / "photos" / "sub" / "big.png").c_str()), 1);
    CliResult r;
    std::thread run([&] { r = RunCliIn(root, "-j 1 -r -f avif --avif-speed 5 -o out photos"); });
    // As soon as the run has made the subfolder, it is swapped for a link.
    bool swapped = false;
    for (int i = 0; i < 20000 && !swapped; ++i) {
        std::error_code ec;
        if (fs::is_directory(root / "out" / "sub", ec)) {
            fs::rename(root / "out" / "sub", root / "out" / "sub-moved");
            fs::create_directory_symlink(root / "elsewhere", root / "out" / "sub");
            swapped = true;
        } else {
            ::usleep(500);
        }
    }
    run.join();
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << r.out << r.err;
    // Converted, the output is in the folder it was made in, under its new name.
    if (r.status == 0) {
        EXPECT_TRUE(fs::exists(root / "out" / "sub-moved" / "big.avif")) << r.out;
    }
}
