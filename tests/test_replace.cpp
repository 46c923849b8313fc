// Replacing the originals: each output beside its source, the source in the desktop's trash (or
// a backup folder), and at no instant neither of them under a real name, whenever the run dies.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "cli_run.h"
#include "image/dib.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSources = 12;

// Half BMP (its output takes its very name), half PNG (its output a name beside it).
void MakeSources(const TempDir& dir, const fs::path& folder)
{
    fs::create_directories(folder);
    for (int i = 0; i < kSources; ++i) {
        CDib dib;
        ASSERT_TRUE(dib.Create(64 + i, 48, 24, 0, nullptr));
        for (int y = 0; y < 48; ++y)
            std::memset(dib.GetRowPtr(y), (i * 20 + y) & 0xFF, static_cast<size_t>(3 * (64 + i)));
        ASSERT_TRUE(dib.WriteBmp((folder / ("p" + std::to_string(i) + ".bmp")).c_str()));
    }
    for (int i = 0; i < kSources; i += 2) {
        const fs::path bmp = folder / ("p" + std::to_string(i) + ".bmp");
        ASSERT_EQ(RunCliIn(dir.Path(), "-f png -o '" + folder.string() + "' '" + bmp.string() + "'").status, 0);
        fs::remove(bmp);
    }
}

// Starts the program replacing the folder's sources as BMP, the trash below data.
pid_t StartReplacing(const fs::path& folder, const fs::path& data)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(ORRISVANTHEL_BATCH, ORRISVANTHEL_BATCH, "-f", "bmp", "-j", "3", "--replace", folder.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// What the trash holds: each entry's original path (from its .trashinfo) and its file.
std::map<std::string, fs::path> TrashEntries(const fs::path& trash)
{
    std::map<std::string, fs::path> entries;
    if (!fs::exists(trash / "info"))
        return entries;
    for (const auto& info : fs::directory_iterator(trash / "info")) {
        std::ifstream in(info.path());
        std::string line, path;
        while (std::getline(in, line))
            if (line.rfind("Path=", 0) == 0)
                path = line.substr(5);
        const fs::path file = trash / "files" / info.path().stem();
        if (fs::exists(file))
            entries[path] = file;
    }
    return entries;
}

}  // namespace

TEST(Replace, AWholeRunPutsOutputsBesideTheirSourcesAndTheTrashGivesThemBack)
{
    TempDir dir;
    const fs::path pics = dir.Path() / "pics", data = dir.Path() / "data";
    MakeSources(dir, pics);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& f : fs::directory_iterator(pics))
        before[f.path().string()] = ReadAllBytes(f.path().string());
    const pid_t pid = StartReplacing(pics, data);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Every source has its output beside it, under its own name and nothing else.
    for (int i = 0; i < kSources; ++i)
        EXPECT_TRUE(fs::exists(pics / ("p" + std::to_string(i) + ".bmp"))) << i;
    EXPECT_EQ(std::distance(fs::directory_iterator(pics), fs::directory_iterator()), kSources);
    // Each .trashinfo names where its file was, percent-escaped as file managers read it, and
    // the file is the source byte for byte.
    const auto entries = TrashEntries(data / "Trash");
    ASSERT_EQ(entries.size(), before.size());
    for (const auto& [path, bytes] : before) {
        ASSERT_TRUE(entries.count(path)) << path;
        EXPECT_EQ(ReadAllBytes(entries.at(path).string()), bytes) << path;
    }
}

TEST(Replace, KilledAtAnyMomentItLeavesTheSourceOrTheOutputOfEveryFile)
{
    std::mt19937 random(20270103);
    // How long a whole run takes, so the kills fall all over it.
    double whole = 0;
    {
        TempDir dir;
        MakeSources(dir, dir.Path() / "pics");
        const auto began = std::chrono::steady_clock::now();
        int status = 0;
        ::waitpid(StartReplacing(dir.Path() / "pics", dir.Path() / "data"), &status, 0);
        whole = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
    }
    int cutShort = 0;
    for (int run = 0; run < 40; ++run) {
        TempDir dir;
        const fs::path pics = dir.Path() / "pics";
        MakeSources(dir, pics);
        const pid_t pid = StartReplacing(pics, dir.Path() / "data");
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<int>(std::uniform_real_distribution<double>(0, whole)(random))));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            ++cutShort;
        const auto entries = TrashEntries(dir.Path() / "data" / "Trash");
        for (int i = 0; i < kSources; ++i) {
            const std::string stem = "p" + std::to_string(i);
            const fs::path source = pics / (stem + (i % 2 == 0 ? ".png" : ".bmp"));
            const bool output = fs::exists(pics / (stem + ".bmp")) || fs::exists(pics / (stem + "_1.bmp"));
            EXPECT_TRUE(fs::exists(source) || entries.count(source.string()) || output)
                << "run " << run << ": neither the source nor the output of " << stem;
        }
        // No half-written file under a real name: every BMP there reads whole.
        for (const auto& f : fs::directory_iterator(pics))
            if (f.path().extension() == ".bmp") {
                CDib dib;
                EXPECT_TRUE(dib.ReadBmp(f.path().c_str())) << "run " << run << ": " << f.path();
            }
    }
    // The kills fell inside runs, not only after them.
    EXPECT_GT(cutShort, 10);
}

TEST(Replace, ASourceThatCannotBeMovedStaysWithAWarning)
{
    TempDir dir;
    CDib dib;
    ASSERT_TRUE(dib.Create(4, 4, 24, 0, nullptr));
    ASSERT_TRUE(dib.WriteBmp(dir.File("x.bmp").c_str()));
    const std::string shm = "/dev/shm/orrisvanthel-backup-" + std::to_string(::getpid());
    struct stat here {}, there {};
    if (::stat("/dev/shm", &there) != 0 || ::stat(dir.Path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    fs::create_directory(shm);
    const CliResult r = RunCliIn(dir.Path(), "-f png --replace --backup '" + shm + "' x.bmp");
    fs::remove_all(shm);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.File("x.bmp")));
    EXPECT_TRUE(fs::exists(dir.File("x.png")));
    EXPECT_NE(r.err.find("another file system"), std::string::npos) << r.err;
    // Into a folder of its file system it goes, under a free name.
    fs::create_directory(dir.File("old"));
    WriteAllBytes(dir.File("old/x.bmp"), {'k'});
    const auto bytes = fs::file_size(dir.File("x.bmp"));
    const CliResult moved = RunCliIn(dir.Path(), "-f png --replace --backup old --report r.jsonl x.bmp");
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_FALSE(fs::exists(dir.File("x.bmp")));
    EXPECT_TRUE(fs::exists(dir.File("x_1.png")));
    EXPECT_EQ(ReadAllBytes(dir.File("old/x.bmp")), std::vector<uint8_t>{'k'});
    EXPECT_TRUE(fs::exists(dir.File("old/x_1.bmp")));
    // The report says where the source went, and measures it there.
    EXPECT_EQ(PythonOutput("import sys, json\nr = json.loads(open(sys.argv[1]).readline())\n"
                           "print(r['source_moved_to'].endswith('/old/x_1.bmp'), r['bytes_in'])\n",
                           {dir.File("r.jsonl")}),
              "True " + std::to_string(bytes) + "\n");
    // Misuse is refused before anything moves.
    for (const char* args : {"--backup old x.bmp", "--replace --backup nowhere x_1.png", "--replace --stdout x_1.png"})
        EXPECT_EQ(RunCliIn(dir.Path(), std::string("-f png ") + args).status, 2) << args;
}
