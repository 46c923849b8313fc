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

using Reader = int (CDib::*)(const char*);

void Replay(const std::string& target, Reader read)
{
    for (const auto& path : Inputs(target)) {
        CDib dib;
        const int result = (dib.*read)(path.c_str());
        EXPECT_TRUE(result == 0 || dib.GetBits() != nullptr) << path;
    }
}

TEST(FuzzRegressions, Readers)
{
    Replay("read_bmp", &CDib::ReadBmp);
    Replay("read_png", &CDib::ReadPng);
    Replay("read_jpeg", &CDib::ReadJpeg);
}
