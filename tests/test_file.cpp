/*
 * Checks the file wrappers against real files in a temporary directory: exact reads and seeks,
 * byte order of written words, what each way of opening does to a file, locking between handles,
 * and reopening a stdio stream. WriteAllBytes and ReadAllBytes prepare and inspect the contents
 * apart from the handle under test. Where a CSafeFile has written, it is closed or has left its
 * scope before the bytes are checked.
 */
#include <gtest/gtest.h>

#include "io/file.h"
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
    // The refused read of 40 bytes may have moved the position, so the test returns to the start
    // before asking for exactly the 30 bytes there are.
    ASSERT_TRUE(f.SeekTo(0, 0));
    EXPECT_TRUE(f.ReadExact(buf, 30));
    EXPECT_FALSE(f.ReadByte(buf));
    int64_t pos = -1;
    // Origin 2 counts from the end (30 - 10 = 20) and origin 1 from the current position (20 + 5 =
    // 25).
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
        // The inner scope ends the handle's life before the file is read back.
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
    // The failed read-write open must not have created the file.
    EXPECT_FALSE(FileExists(missing.c_str()));
    EXPECT_FALSE(f.OpenRead(dir.Path().c_str()));

    ASSERT_TRUE(f.OpenReadWrite(path.c_str()));
    // This form keeps the three existing bytes, so one more written at the end makes four;
    // OpenCreate below empties the same file.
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
    EXPECT_EQ(ReadAllBytes(path).size(), 3u);
    reader1.Close();
    reader2.Close();

    // The same objects serve again after their refused opens, once the handles in their way are
    // closed.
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
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, f.Get()), 3u);
    EXPECT_STREQ(buf, "abc");
    // A failed reopen still gives up the earlier stream: Get answers null, and Close must cope
    // with nothing being open.
    EXPECT_FALSE(f.OpenRead(dir.File("missing").c_str()));
    EXPECT_EQ(f.Get(), nullptr);
    f.Close();
}
