/*
 * Checks the text helpers: trimming, counting and searching UTF-8, splitting a command line into
 * items, and splitting paths into folder and file. The tests are mostly tables of input and
 * expected result, with multi-byte names among them because byte and character positions differ
 * there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/strings.h"

namespace {

// Items are numbered from 1 and the loop ends when GetToken returns false, not at an empty item,
// since "" in quotes is a valid one.
std::vector<std::string> Tokens(const char* line)
{
    std::vector<std::string> items;
    std::string item;
    for (int n = 1; GetToken(item, line, n); ++n)
        items.push_back(item);
    return items;
}

}  // namespace

TEST(Strings, TrimmingCountingAndFinding)
{
    char a[] = "  a b  ";
    EXPECT_STREQ(TrimSpaces(a), "a b");
    char b[] = "\t x ";
    EXPECT_STREQ(TrimSpaces(b), "\t x");  // only spaces
    char c[] = "   ";
    EXPECT_STREQ(TrimSpaces(c), "");

    EXPECT_EQ(MbsCharCount("abc"), 3u);
    EXPECT_EQ(MbsCharCount("ﾌﾙｶﾗｰ"), 5u);
    EXPECT_EQ(MbsCharCount("２値"), 2u);
    const char cut[] = {'a', '\xE3', '\x81', '\0'};  // a sequence cut short by the terminator
    // The incomplete sequence counts as one character, and the scan stops at the terminator.
    EXPECT_EQ(MbsCharCount(cut), 2u);
    EXPECT_EQ(MbsLastChar(cut), cut + 1);
    EXPECT_STREQ(MbsLastChar("a値"), "値");
    const char* empty = "";
    EXPECT_EQ(MbsLastChar(empty), empty);

    // The result is a byte position counted from 1, with 0 for not found: ２ takes three bytes, so
    // 値 starts at 4.
    EXPECT_EQ(MbsFind(" ", "ab cd"), 3u);
    EXPECT_EQ(MbsFind("値", "２値 x"), 4u);
    EXPECT_EQ(MbsFind("x", "ab"), 0u);
    EXPECT_EQ(MbsFind("abc", "ab"), 0u);
    // A pattern never matches the first bytes of a longer character.
    EXPECT_EQ(MbsFind("\xE5\x80", "\xE5\x80\xA4"), 0u);

    EXPECT_EQ(AddPathSeparator("/home/a"), "/home/a/");
    EXPECT_EQ(AddPathSeparator("/home/a/"), "/home/a/");
    EXPECT_EQ(AddPathSeparator("/"), "/");
    EXPECT_EQ(AddPathSeparator(""), "/");
    EXPECT_EQ(AddPathSeparator("写真"), "写真/");
}

TEST(Strings, CommandLineItems)
{
    struct Case {
        const char* line;
        std::vector<std::string> items;
    };
    // A quote opens an item only at its start, so a"b c" splits at the space and keeps its quotes.
    // A closing quote ends the item even with no space after it.
    const Case cases[] = {
        {"a.png \"/home/u/my pics/b.png\"  c.png", {"a.png", "/home/u/my pics/b.png", "c.png"}},
        {"\"x y\"z", {"x y", "z"}},
        {"a\"b c\"", {"a\"b", "c\""}},
        {"\"  inner  \"", {"  inner  "}},
        {"a \"\" b", {"a", "", "b"}},
        {"   ", {}},
        {"", {}},
        {"写真.png ２値.bmp", {"写真.png", "２値.bmp"}},
        {"\"unclosed item", {"unclosed item"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.line), c.items) << c.line;

    char dst[32];
    // Starts as true, so the false below must have been written by the call. Item 0 does not exist
    // and gives an empty string.
    bool quoted = true;
    ExtractToken(dst, "a b", 0, &quoted);
    EXPECT_STREQ(dst, "");
    EXPECT_FALSE(quoted);
    ExtractToken(dst, "\"q\" r", 1, &quoted);
    EXPECT_STREQ(dst, "q");
    EXPECT_TRUE(quoted);
}

TEST(Strings, PathsAndSourceRows)
{
    // A dot in a folder name does not start an extension; in the file name the last dot does.
    const SplitPathParts p = SplitPath("/a.png/b");
    EXPECT_EQ(p.dir, "/a.png/");
    EXPECT_EQ(p.fname, "b");
    EXPECT_EQ(p.ext, "");
    const SplitPathParts q = SplitPath("x/a.b.c.png");
    EXPECT_EQ(q.fname, "a.b.c");
    EXPECT_EQ(q.ext, ".png");
    EXPECT_EQ(q.drive, "");

    struct Case {
        const char* item;
        const char* folder;
        const char* file;
    };
    // A bare name takes the folder passed in, while an item with a folder of its own keeps it,
    // even a relative one such as sub/.
    const Case cases[] = {
        {"photo.jpg", "/work/", "photo.jpg"}, {"/home/u/my pics/b.png", "/home/u/my pics/", "b.png"},
        {"sub/c.gif", "sub/", "c.gif"},       {"/home/u/folder", "/home/u/", "folder"},
        {"/写真/猫.png", "/写真/", "猫.png"},
    };
    for (const auto& c : cases) {
        const SourceRow row = MakeSourceRow(c.item, "/work/");
        EXPECT_EQ(row.folder, c.folder) << c.item;
        EXPECT_EQ(row.file, c.file) << c.item;
    }
    EXPECT_EQ(MakeSourceRow("x.png", "/work/").Path(), "/work/x.png");
    EXPECT_EQ(TrimWhiteSpace(" \t a b \n"), "a b");
    const std::string cwd = CurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(cwd.back(), '/');
}
