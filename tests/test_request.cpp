/*
 * Pins the numeric layout of format codes and resize words, both which values are accepted and
 * which value each set of dialog choices gives, without converting a picture.
 */
#include <gtest/gtest.h>

#include "engine/request.h"

TEST(Request, Validation)
{
    struct Kind {
        uint32_t code;
        bool valid;
    };
    // The upper 16 bits decide: 0x000C0000 passes and 0x000D0000 does not, while low bits such as
    // the 3 in 0x00090003 are let through.
    const Kind kinds[] = {{0x00000000, true},  {0x000C0000, true},  {0xCDEF1234, true},  {0x000D0000, false},
                          {0x00100000, false}, {0xCDEE0000, false}, {0xFFFF0000, false}, {0x00090003, true}};
    for (const auto& k : kinds)
        EXPECT_EQ(IsValidFormatKind(k.code), k.valid) << std::hex << k.code;
    struct Word {
        uint32_t word;
        bool valid;
    };
    // The low 24 bits may hold any colour; of the top byte, only the bits 0x10 and 0x01 may be
    // set, alone or together.
    const Word words[] = {{0x00000000, true},  {0x00FFFFFF, true},  {0x01123456, true},
                          {0x10000000, true},  {0x11FFFFFF, true},  {0x02000000, false},
                          {0x20000000, false}, {0xFF000000, false}, {0x0F000000, false}};
    for (const auto& w : words)
        EXPECT_EQ(IsValidResizeWord(w.word), w.valid) << std::hex << w.word;
}

TEST(Request, FormatCodesFromTheDialogsChoices)
{
    struct Case {
        int format, colour, tiff, quality;
        uint32_t code;
    };
    // Quality reaches the code only for format 1, where 75 becomes 0x4B. The tiff choice counts
    // only for format 3, and there colour 1 drops it and colour 2 keeps 2 but turns 1 into 0.
    const Case cases[] = {
        {0, 0, 0, 0, 0x00000000},  {0, 1, 2, 0, 0x00030000},   {0, 2, 1, 0, 0x00020000}, {0, 3, 0, 0, 0x00010000},
        {1, 0, 0, 75, 0x0004004B}, {1, 3, 2, 100, 0x00040064}, {2, 0, 0, 0, 0x00050000}, {2, 1, 0, 0, 0x00080000},
        {2, 2, 0, 0, 0x00070000},  {2, 3, 0, 0, 0x00060000},   {3, 0, 0, 0, 0x00090000}, {3, 0, 1, 0, 0x00090001},
        {3, 0, 2, 0, 0x00090002},  {3, 1, 2, 0, 0x000C0000},   {3, 2, 0, 0, 0x000B0000}, {3, 2, 1, 0, 0x000B0000},
        {3, 2, 2, 0, 0x000B0002},  {3, 3, 0, 0, 0x000A0000},   {3, 3, 1, 0, 0x000A0001}, {3, 3, 2, 0, 0x000A0002},
        {4, 0, 0, 0, 0xCDEF0000},  {4, 3, 1, 50, 0xCDEF0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildFormatCode(c.format, c.colour, c.tiff, c.quality), c.code)
            << c.format << "/" << c.colour << "/" << c.tiff;

    // A first argument of 0 sets 0x10000000, a second of 1 sets 0x01000000, and the colour fills
    // the low 24 bits unchanged.
    EXPECT_EQ(BuildResizeWord(0, 0, 0x123456), 0x10123456u);
    EXPECT_EQ(BuildResizeWord(0, 1, 0x0000FF), 0x110000FFu);
    EXPECT_EQ(BuildResizeWord(1, 0, 0xABCDEF), 0x00ABCDEFu);
    EXPECT_EQ(BuildResizeWord(1, 1, 0xFF0000), 0x01FF0000u);
}
