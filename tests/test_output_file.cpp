// Files that get their names only when whole: nameless or under a temporary name, never
// replacing anything unless asked to, and never left behind.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "io/output_file.h"
#include "test_util.h"

namespace {

bool Write(COutputFile& f, const std::string& text)
{
    return ::write(f.Fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Text(const std::filesystem::path& p)
{
    const auto bytes = ReadAllBytes(p.string());
    return {bytes.begin(), bytes.end()};
}

// Every entry of a folder, hidden ones included.
size_t Entries(const std::filesystem::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

}  // namespace

TEST(OutputFile, NamesOnlyWhatIsFreeAndLeavesNothingElse)
{
    for (const bool nameless : {true, false}) {
        TempDir dir;
        const auto root = dir.Path();
        WriteAllBytes((root / "taken").string(), {'o', 'l', 'd'});
        std::filesystem::create_directory(root / "folder");
        std::filesystem::create_symlink(root / "taken", root / "link");
        std::filesystem::create_symlink(root / "nowhere", root / "dangling");
        {
            COutputFile f;
            ASSERT_TRUE(f.Create(root.string(), nameless));
            EXPECT_EQ(f.TemporaryPath().empty(), nameless);
            ASSERT_TRUE(Write(f, "new"));
            // Anything under the name counts as taken, and nothing behind it is touched.
            for (const char* name : {"taken", "folder", "link", "dangling"}) {
                errno = 0;
                EXPECT_FALSE(f.LinkNoReplace((root / name).string())) << name;
                EXPECT_EQ(errno, EEXIST) << name;
            }
            EXPECT_EQ(Text(root / "taken"), "old");
            EXPECT_FALSE(std::filesystem::exists(root / "nowhere"));
            ASSERT_TRUE(f.LinkNoReplace((root / "fresh").string()));
            EXPECT_EQ(Text(root / "fresh"), "new");
        }
        EXPECT_EQ(Entries(root), 5u) << nameless;  // taken, folder, link, dangling, fresh

        // A file that is never named leaves nothing, whichever way it was made.
        {
            COutputFile f;
            ASSERT_TRUE(f.Create(root.string(), nameless));
            ASSERT_TRUE(Write(f, "lost"));
        }
        EXPECT_EQ(Entries(root), 5u) << nameless;

        // Replace moves a whole file over an existing one.
        {
            COutputFile f;
            ASSERT_TRUE(f.Create(root.string(), nameless));
            ASSERT_TRUE(Write(f, "replaced"));
            ASSERT_TRUE(f.Replace((root / "taken").string()));
        }
        EXPECT_EQ(Text(root / "taken"), "replaced");
        EXPECT_EQ(Entries(root), 5u) << nameless;
    }
}

TEST(OutputFile, TemporaryNamesGoWhenTheProgramIsStopped)
{
    TempDir dir;
    COutputFile f;
    ASSERT_TRUE(f.Create(dir.Path().string(), false));
    const std::string temp = f.TemporaryPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(std::filesystem::path(temp).filename().string()[0], '.');  // hidden
    EXPECT_TRUE(std::filesystem::exists(temp));
    // What the signal handler does.
    RemoveTemporaryFiles();
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(OutputFile, FailsInAFolderThatIsNotThere)
{
    TempDir dir;
    COutputFile f;
    EXPECT_FALSE(f.Create((dir.Path() / "missing").string()));
    EXPECT_LT(f.Fd(), 0);
}
