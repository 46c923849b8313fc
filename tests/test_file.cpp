/*
 * Tests the file classes CSafeFile and CStdFile, the helpers FileExists and RemoveFile, and
 * CgroupMemoryLimit against real files in a TempDir. File contents are prepared with WriteAllBytes
 * and checked with ReadAllBytes, so the class under test does not vouch for its own reads and
 * writes. The steps within a test build on each other: the file position, the open handles and the
 * bytes on disk carry over from one check to the next. The last test builds a small directory tree
 * that stands in for the system root.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "io/file.h"
#include "io/memory_limit.h"
#include "test_util.h"

TEST(File, ReadExactRefusesShortReads)
{
    TempDir dir;
    const std::string path = dir.File("thirty");
    WriteAllBytes(path, std::vector<uint8_t>(30, 7));
    CSafeFile f;
    ASSERT_TRUE(f.OpenRead(path.c_str()));
    uint8_t buf[40];
    EXPECT_FALSE(f.ReadExact(buf, 40));
    // The refused read may have moved the position, so the test returns to the start before asking
    // for the 30 bytes that exist.
    ASSERT_TRUE(f.SeekTo(0, 0));
    EXPECT_TRUE(f.ReadExact(buf, 30));
    EXPECT_FALSE(f.ReadByte(buf));
    int64_t pos = -1;
    // The second argument picks the origin: 0 the start, 1 the current position, 2 the end. Here
    // 30 - 10 = 20, then 20 + 5 = 25.
    EXPECT_TRUE(f.SeekTo(-10, 2, &pos));
    EXPECT_EQ(pos, 20);
    EXPECT_TRUE(f.SeekTo(5, 1, &pos));
    EXPECT_EQ(pos, 25);
    EXPECT_TRUE(f.GetPos(&pos));
    EXPECT_EQ(pos, 25);
    // A failed seek leaves the position and the caller's value as they were.
    EXPECT_FALSE(f.SeekTo(-100, 0, &pos));
    EXPECT_EQ(pos, 25);
    EXPECT_FALSE(f.SeekTo(0, 3));
    // Read only: writes fail.
    EXPECT_FALSE(f.WriteAll(buf, 1));
}

TEST(File, WritesLittleEndianWords)
{
    TempDir dir;
    const std::string path = dir.File("words");
    {
        // The inner scope destroys the writer before the bytes are read back.
        CSafeFile f;
        ASSERT_TRUE(f.OpenCreate(path.c_str()));
        EXPECT_TRUE(f.WriteWord(0x1234));
        EXPECT_TRUE(f.WriteDword(1));
        EXPECT_TRUE(f.WriteDword(0xA1B2C3D4));
    }
    EXPECT_EQ(ReadAllBytes(path), (std::vector<uint8_t>{0x34, 0x12, 1, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(File, OpeningForms)
{
    TempDir dir;
    const std::string path = dir.File("existing");
    const std::string missing = dir.File("missing");
    WriteAllBytes(path, {1, 2, 3});

    CSafeFile f;
    EXPECT_FALSE(f.OpenRead(missing.c_str()));
    EXPECT_FALSE(f.OpenReadWrite(missing.c_str()));
    // Opening for read and write must not create the file as a side effect.
    EXPECT_FALSE(FileExists(missing.c_str()));
    EXPECT_FALSE(f.OpenRead(dir.Path().c_str()));

    ASSERT_TRUE(f.OpenReadWrite(path.c_str()));
    // Without this seek the new byte would overwrite the first one and the size would stay 3, not
    // become 4.
    EXPECT_TRUE(f.SeekTo(0, 2));
    EXPECT_TRUE(f.WriteAll("\x04", 1));
    f.Close();
    EXPECT_EQ(ReadAllBytes(path).size(), 4u);

    ASSERT_TRUE(f.OpenCreate(path.c_str()));
    f.Close();
    EXPECT_TRUE(ReadAllBytes(path).empty());

    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_TRUE(FileExists(dir.Path().c_str()));
    RemoveFile(path.c_str());
    EXPECT_FALSE(FileExists(path.c_str()));
    RemoveFile(path.c_str());  // a second deletion fails quietly
}

TEST(File, LocksKeepReadersAndWritersApart)
{
    TempDir dir;
    const std::string path = dir.File("locked");
    WriteAllBytes(path, {1, 2, 3});

    CSafeFile reader1, reader2, writer;
    ASSERT_TRUE(reader1.OpenRead(path.c_str()));
    EXPECT_TRUE(reader2.OpenRead(path.c_str()));
    EXPECT_FALSE(writer.OpenReadWrite(path.c_str()));
    // Creation must not empty a file that a reader holds.
    EXPECT_FALSE(writer.OpenCreate(path.c_str()));
    // Still three bytes: a refused creation must fail before it truncates.
    EXPECT_EQ(ReadAllBytes(path).size(), 3u);
    reader1.Close();
    reader2.Close();

    ASSERT_TRUE(writer.OpenReadWrite(path.c_str()));
    EXPECT_FALSE(reader1.OpenRead(path.c_str()));
    writer.Close();
    EXPECT_TRUE(reader1.OpenRead(path.c_str()));
}

TEST(File, StdFileReopenClosesFirst)
{
    TempDir dir;
    const std::string path = dir.File("std");
    CStdFile f;
    ASSERT_TRUE(f.OpenWrite(path.c_str()));
    EXPECT_EQ(std::fputs("abc", f.Get()) >= 0, true);
    ASSERT_TRUE(f.OpenRead(path.c_str()));  // closes (and flushes) the writer
    // The zeroed fourth byte terminates the three characters read, as the string comparison needs.
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, f.Get()), 3u);
    EXPECT_STREQ(buf, "abc");
    // A failed reopen still gives up the earlier file, so Get returns null and the Close below has
    // nothing to close.
    EXPECT_FALSE(f.OpenRead(dir.File("missing").c_str()));
    EXPECT_EQ(f.Get(), nullptr);
    f.Close();
}

// The memory limit of the process's own control group: a Slurm job's or a container's group deep in
// the tree, not the root's; the least along the path counts; v1's memory controller too; a mount of
// a group below the top (a container's view) is read from its own top.
TEST(File, CgroupMemoryLimitOfTheProcessesOwnGroup)
{
    struct Case {
        const char* what;
        const char* cgroup;  // /proc/self/cgroup
        const char* mountinfo;
        std::vector<std::pair<const char*, const char*>> files;  // limit files below the root
        // UINT64_MAX means that no limit was found.
        uint64_t expected;
    };
    // The fourth field is the group mounted there and the fifth is the mount point. In the
    // container case the fourth equals the process's own group, so its limit lies directly in
    // /sys/fs/cgroup.
    const char* v2 = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const char* v1 = "40 1 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                     "41 1 0:37 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n";
    // In the v1 case the cpu group's file holds 1, which would win as the least if the wrong
    // controller were followed; the right answer is the job's 536870912, below the root's figure.
    const Case cases[] = {
        {"v2: the job's own group", "0::/system.slice/slurmstepd.scope/job_7\n", v2,
         {{"sys/fs/cgroup/memory.max", "max\n"},
          {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/memory.max", "419430400\n"}},
         419430400},
        {"v2: a parent's tighter limit", "0::/user.slice/app/leaf\n", v2,
         {{"sys/fs/cgroup/user.slice/memory.max", "300000000\n"},
          {"sys/fs/cgroup/user.slice/app/leaf/memory.max", "max\n"}},
         300000000},
        {"v2: none set", "0::/a\n", v2, {{"sys/fs/cgroup/a/memory.max", "max\n"}}, UINT64_MAX},
        {"v1: the memory controller's group", "5:cpu:/x\n4:memory:/batch/job9\n", v1,
         {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/batch/job9/memory.limit_in_bytes", "536870912\n"},
          {"sys/fs/cgroup/cpu/x/memory.limit_in_bytes", "1\n"}},
         536870912},
        {"v2: a container's mount of its own group", "0::/kubepods/pod1/c1\n",
         "30 1 0:26 /kubepods/pod1/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/memory.max", "268435456\n"}},
         268435456},
        {"nothing readable", "", "", {}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        // A fresh root for each case keeps one case's limit files out of the next.
        TempDir dir;
        std::filesystem::create_directories(dir.Path() / "proc/self");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // CgroupMemoryLimit reads it.
        std::ofstream(dir.Path() / "proc/self/cgroup") << c.cgroup;
        std::ofstream(dir.Path() / "proc/self/mountinfo") << c.mountinfo;
        for (const auto& [file, text] : c.files) {
            std::filesystem::create_directories((dir.Path() / file).parent_path());
            std::ofstream(dir.Path() / file) << text;
        }
        EXPECT_EQ(CgroupMemoryLimit(dir.Path().string()), c.expected) << c.what;
    }
}
