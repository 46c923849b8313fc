/*
 * Checks the packed words that describe a conversion, then the consistency of the list of output
 * formats. The word tests are tables fed to pure functions: one set tells valid codes from invalid
 * ones, the other builds codes from the numbers of dialog choices. The registry tests append
 * made-up formats to a copy of the real module list and read the text RegistryProblem returns,
 * where an empty string means the list is sound.
 */
#include <gtest/gtest.h>

#include "engine/formats.h"
#include "engine/request.h"

#include <string>
#include <vector>

TEST(Request, Validation)
{
    struct Kind {
        uint32_t code;
        bool valid;
    };
    // The upper 16 bits decide in these cases: 0x000C passes and 0x000D does not, 0xCDEF passes
    // and its neighbour 0xCDEE does not. The low half may hold values the builder cases below
    // never produce, such as 0x00090003.
    const Kind kinds[] = {{0x00000000, true},  {0x000C0000, true},  {0xCDEF1234, true},  {0x000D0000, false},
                          {0x00100000, false}, {0xCDEE0000, false}, {0xFFFF0000, false}, {0x00090003, true}};
    for (const auto& k : kinds)
        EXPECT_EQ(IsValidFormatKind(k.code), k.valid) << std::hex << k.code;
    struct Word {
        uint32_t word;
        bool valid;
    };
    // The low 24 bits are free. Of the top byte, only the bits 0x01 and 0x10 may be set, alone or
    // together.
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
    // For formats 0, 2 and 3 the upper half starts at 0, 5 or 9, and a nonzero colour choice c
    // adds 4 - c: format 2 with colour 1 gives 5 + 3 = 8. Format 1 puts quality in the low half
    // (75 is 0x4B) and ignores colour and tiff. With format 3, tiff choice 1 falls back to 0 under
    // colour 2.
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

    // A first argument of 0 sets 0x10000000, a second of 1 sets 0x01000000, and the colour passes
    // through unchanged.
    EXPECT_EQ(BuildResizeWord(0, 0, 0x123456), 0x10123456u);
    EXPECT_EQ(BuildResizeWord(0, 1, 0x0000FF), 0x110000FFu);
    EXPECT_EQ(BuildResizeWord(1, 0, 0xABCDEF), 0x00ABCDEFu);
    EXPECT_EQ(BuildResizeWord(1, 1, 0xFF0000), 0x01FF0000u);
}

namespace {

// A format of the test's own, numbered as asked, to add to the registry's list.
struct CTrialFormat {
    // The module points at this object's own output, so the object must not be copied, and must
    // outlive any list its module is put in.
    explicit CTrialFormat(int index, const char* name, const char* extension)
        : output{.index = index, .name = name, .cliName = name, .aliases = {}, .extension = extension,
                 .logName = name, .listed = false, .colourModes = false, .quality = false, .kinds = {},
                 .compressions = {}, .outputKinds = kinds, .write = Write, .options = {}},
          module{.name = name, .recognises = nullptr, .extensions = {}, .nameExtensions = {}, .readsAnyName = false,
                 .read = nullptr, .output = &output}
    {
        // Each index gets its own kind code, for example 10 gives 0x7A0A0000, so two trial formats
        // never clash by kind and hide the problem under test.
        kinds[0] = {0x7A000000u + (static_cast<uint32_t>(index) << 16), ColourTarget::FullColour, false};
    }
    static int Write(const CDib&, IWriteTarget&, const CWriteRequest&) { return 0; }
    COutputKind kinds[1]{};
    COutputFormat output;
    CFormatModule module;
};

std::string ProblemWith(std::initializer_list<const CFormatModule*> added)
{
    // Only the copied list of pointers grows; the registry itself stays as it was for later tests.
    std::vector<const CFormatModule*> modules(FormatModules().begin(), FormatModules().end());
    modules.insert(modules.end(), added);
    return RegistryProblem(modules);
}

}  // namespace

// The registry numbers its output formats 0, 1, 2, ... and no two formats share a name, an
// extension, a kind or a key; a format added with the next numbers is sound, a gap or a name
// taken twice is not.
TEST(Formats, TheRegistryChecksItself)
{
    EXPECT_EQ(RegistryProblem(FormatModules()), "");
    // With numbering from 0, the count is also the first free number.
    const int n = static_cast<int>(OutputFormats().size());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(OutputFormats()[static_cast<size_t>(i)]->index, i);
    const CTrialFormat tenth(n, "trial", ".trial"), eleventh(n + 1, "other", ".other");
    EXPECT_EQ(ProblemWith({&tenth.module, &eleventh.module}), "");
    // Added without its predecessor, n + 1 leaves a gap at n, and the message must name that
    // number.
    EXPECT_NE(ProblemWith({&eleventh.module}).find("(" + std::to_string(n) + " is missing)"), std::string::npos);
    const CTrialFormat twice(n - 1, "again", ".again");
    EXPECT_NE(ProblemWith({&twice.module}).find("taken twice"), std::string::npos);
    // Each of these takes the free number n and clashes in one respect only, so the exact message
    // shows which check caught it. They share n, and so go into separate lists.
    const CTrialFormat jpeg(n, "JPG", ".trial"), jpegExtension(n, "trial", ".JPG");
    EXPECT_EQ(ProblemWith({&jpeg.module}), "the format name 'JPG' is given twice");
    EXPECT_EQ(ProblemWith({&jpegExtension.module}), "the output extension '.JPG' is given twice");
}
