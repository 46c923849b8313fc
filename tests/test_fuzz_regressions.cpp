// Replays every input the fuzzers once found trouble with: each must be answered, not crash.

#include <gtest/gtest.h>

#include <filesystem>

#include "image/dib.h"
#include "test_util.h"

namespace {

std::vector<std::filesystem::path> Inputs(const std::string& target)
{
    std::vector<std::filesystem::path> files;
    const auto dir = std::filesystem::path(TEST_DATA_DIR) / "fuzz" / target;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files.push_back(e.path());
    return files;
}

}  // namespace

TEST(FuzzRegressions, ReadBmp)
{
    for (const auto& path : Inputs("read_bmp")) {
        CDib dib;
        const int result = dib.ReadBmp(path.c_str());
        EXPECT_TRUE(result == 0 || dib.GetBits() != nullptr) << path;
    }
}
