/*
 * Writes a line of words onto a picture, from a template whose placeholders are filled with facts
 * about the file and its EXIF. AddText runs the whole path: TextOfTemplate makes the words,
 * FontFileFor asks fontconfig for a font file, DrawWords shapes and renders them into a coverage
 * map, and Lay blends first the rim and then the words into the pixels and their transparency.
 * TextTemplateProblem and TextColourProblem test the settings without a picture, through the same
 * parsers that the drawing uses. Font lookups take turns behind a mutex; the rest works on its
 * arguments and locals.
 */
#include "engine/text_stamp.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/exif.h"
#include "engine/edits.h"
#include "image/dib.h"
#include "io/failure.h"

namespace {

// The EXIF words a template may name, by their tags in the first directory.
const std::map<std::string, uint16_t>& ExifWords()
{
    static const std::map<std::string, uint16_t> words = {
        {"ImageDescription", 0x010E}, {"Make", 0x010F}, {"Model", 0x0110},
        {"Software", 0x0131},         {"Artist", 0x013B}, {"Copyright", 0x8298},
    };
    return words;
}

// Looks through the page's own fields for an ASCII value with this tag. A missing tag, another
// type or unreadable EXIF gives an empty string, so a picture without the field still gets the
// rest of its text. Trailing spaces are cut because some values are padded to a fixed length.
std::string ExifWord(const std::string& exif, uint16_t tag)
{
    CExifFields fields;
    bool bigEndian = false;
    if (exif.empty() || !ReadExifFields(exif, fields, bigEndian))
        return {};
    for (const CIfdField& f : fields.page)
        if (f.tag == tag && f.type == 2) {  // ASCII, up to its terminator
            std::string words = f.value.substr(0, f.value.find('\0'));
            while (!words.empty() && words.back() == ' ')
                words.pop_back();
            return words;
        }
    return {};
}

// Zeros fill up to the width asked, but a longer number is kept whole: 7 in 3 digits is 007, 1234
// in 3 digits stays 1234.
std::string Padded(long long n, int digits)
{
    std::string s = std::to_string(n);
    return s.size() < static_cast<size_t>(digits) ? std::string(static_cast<size_t>(digits) - s.size(), '0') + s : s;
}

}  // namespace

// One pass from left to right, copying plain characters and replacing each placeholder by its
// value. On failure why holds the reason and made whatever was built up to there, so it is to be
// used only after true.
bool TextOfTemplate(const std::string& text, const CNameFacts& facts, const std::string& exif, std::string& made,
                    CReason& why)
{
    made.clear();
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Tested before the single braces, so that a doubled one stands for itself: {{n}} comes
        // out as {n}, not as the number.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            made += c;
            i += 2;
            continue;
        }
        if (c == '}') {
            why = {"invalid text '{1}': a '}' without its '{'", {text}};
            return false;
        }
        if (c != '{') {
            made += c;
            ++i;
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == std::string::npos) {
            why = {"invalid text '{1}': a '{' without its '}'", {text}};
            return false;
        }
        const std::string inside = text.substr(i + 1, close - i - 1);
        // Only the first colon separates, so a date pattern may hold more of them: {date:%H:%M}
        // gives the field date and the argument %H:%M.
        const size_t colon = inside.find(':');
        const std::string field = inside.substr(0, colon), arg = colon == std::string::npos ? "" : inside.substr(colon + 1);
        // An absent or non-numeric argument counts as 0, which means no padding; the upper bound
        // keeps a template from asking for an enormous run of zeros.
        const int digits = std::clamp(std::atoi(arg.c_str()), 0, 12);
        if (field == "name" && arg.empty())
            made += facts.name;
        else if (field == "ext" && arg.empty())
            made += facts.ext;
        else if (field == "folder" && arg.empty())
            made += facts.folder;
        else if (field == "n")
            made += Padded(facts.number, digits);
        else if (field == "page")
            made += Padded(facts.page, digits);
        else if (field == "w" && arg.empty())
            made += std::to_string(facts.width);
        else if (field == "h" && arg.empty())
            made += std::to_string(facts.height);
        else if (field == "date") {
            std::tm when{};
            // The time taken wins over the file's modification time, which is converted to local
            // time.
            if (facts.taken)
                when = *facts.taken;
            else
                localtime_r(&facts.modified, &when);
            char buffer[256];
            // strftime returns 0 when the result does not fit the buffer, and then nothing is
            // added; otherwise n leaves out the terminator.
            const size_t n = std::strftime(buffer, sizeof buffer, arg.empty() ? "%Y-%m-%d" : arg.c_str(), &when);
            made.append(buffer, n);
        } else if (field == "exif" && ExifWords().count(arg))
            made += ExifWord(exif, ExifWords().at(arg));
        else {
            // Reached by an unknown field, an EXIF word outside the table, and an argument on a
            // field that takes none, such as {w:3}.
            why = {"invalid text '{1}': no placeholder {{2}}", {text, inside}};
            return false;
        }
        i = close + 1;
    }
    return true;
}

CReason TextTemplateProblem(const std::string& text)
{
    // A trial run with empty facts. Whether a template is accepted depends on its text alone, so
    // one that passes here is not refused later for a particular picture.
    std::string made;
    CReason why;
    return TextOfTemplate(text, {}, {}, made, why) ? CReason{} : why;
}

namespace {

bool ParseColour(const std::string& text, uint8_t rgba[4])
{
    // The digits are checked first because std::stoi throws on text it cannot convert. On failure
    // rgba is left untouched.
    if ((text.size() != 6 && text.size() != 8) || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // Six digits mean opaque; with eight the loop overwrites this. FF800080 gives 255, 128, 0,
    // 128, in the order red, green, blue, alpha.
    rgba[3] = 255;
    for (size_t i = 0; i < text.size() / 2; ++i)
        rgba[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return true;
}

// The Unicode characters of UTF-8 words (a broken sequence counts as one).
std::vector<uint32_t> CharactersOf(const std::string& words)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < words.size();) {
        const auto c = static_cast<unsigned char>(words[i]);
        const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The mask strips the length bits from the first byte, and each following byte adds six
        // bits. For C3 A9, n is 2, C3 & 1F is 3, and 3 shifted by six with 29 added is E9.
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + static_cast<size_t>(k) < words.size(); ++k)
            v = (v << 6) | (static_cast<unsigned char>(words[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(v);
        i += static_cast<size_t>(n);
    }
    return out;
}

}  // namespace

CReason TextColourProblem(const std::string& text)
{
    uint8_t rgba[4];
    // No colour is no problem: AddText falls back to white.
    return text.empty() || ParseColour(text, rgba) ? CReason{}
                                                   : CReason{"invalid text colour '{1}' (use RRGGBB or RRGGBBAA)", {text}};
}

std::string FontFileFor(const std::string& pattern, const std::string& words)
{
    // fontconfig's state is the process's: one caller at a time.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    FcInit();
    FcPattern* asked = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.empty() ? "sans-serif" : pattern.c_str()));
    if (!asked)
        return {};
    FcCharSet* characters = FcCharSetCreate();
    // Spaces and control characters are left out, so that they have no say in the choice of font.
    for (const uint32_t c : CharactersOf(words))
        if (c > 0x20)
            FcCharSetAddChar(characters, c);
    FcPatternAddCharSet(asked, FC_CHARSET, characters);
    // fontconfig expects both substitutions, the configuration's and then the defaults, before a
    // pattern is matched.
    FcConfigSubstitute(nullptr, asked, FcMatchPattern);
    FcDefaultSubstitute(asked);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, asked, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path belongs to the found pattern, so it is copied before that pattern is destroyed.
    if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (found)
        FcPatternDestroy(found);
    FcCharSetDestroy(characters);
    FcPatternDestroy(asked);
    return file;
}

namespace {

// FreeType's objects, released on every path.
struct CFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~CFreeType()
    {
        // The face goes first: closing the library also frees its faces, and the handle would then
        // dangle.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// How much of each pixel of a w x h box the words cover (0 to 255).
struct CCoverage {
    int w = 0, h = 0;
    std::vector<uint8_t> v;
    // Outside the box nothing is covered, which lets the rim search reach past the edges without
    // checks of its own.
    uint8_t At(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[static_cast<size_t>(y) * w + x]; }
};

// The words shaped and drawn at size pixels, with room around them for the outline.
bool DrawWords(const std::string& words, const std::string& font, int size, int margin, CCoverage& cover)
{
    // Declared before the HarfBuzz objects are made, so that it is released after them; their font
    // holds its own reference to the face.
    CFreeType ft;
    if (FT_Init_FreeType(&ft.library) || FT_New_Face(ft.library, font.c_str(), 0, &ft.face) ||
        FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(size)))
        return false;
    hb_font_t* hbFont = hb_ft_font_create_referenced(ft.face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, words.c_str(), static_cast<int>(words.size()), 0, -1);
    // Script, direction and language are guessed from the text, so it has to be in the buffer
    // already.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* places = hb_buffer_get_glyph_positions(buffer, &count);
    long advance = 0;
    // Advances are in 64ths of a pixel and are summed as such, so that rounding does not add up
    // from glyph to glyph; 6400 makes 100 pixels.
    for (unsigned i = 0; i < count; ++i)
        advance += places[i].x_advance;
    const int ascender = static_cast<int>(ft.face->size->metrics.ascender >> 6);
    // FreeType gives the descender as a negative distance below the baseline; -320 becomes 5
    // pixels.
    const int descender = static_cast<int>(-(ft.face->size->metrics.descender >> 6));
    cover.w = static_cast<int>(advance >> 6) + 2 * margin + 2;
    cover.h = ascender + descender + 2 * margin;
    // Multiplied in 64 bits so that the test itself cannot overflow. A box that fails it skips the
    // drawing but still reaches the release of the HarfBuzz objects below.
    const bool fits = cover.w > 0 && cover.h > 0 && int64_t{cover.w} * cover.h < (int64_t{1} << 28);
    if (fits)
        cover.v.assign(static_cast<size_t>(cover.w) * static_cast<size_t>(cover.h), 0);
    long penX = 0;
    for (unsigned i = 0; fits && i < count; ++i) {
        // After shaping, codepoint holds the font's glyph index, no longer a Unicode character.
        if (!FT_Load_Glyph(ft.face, glyphs[i].codepoint, FT_LOAD_DEFAULT) &&
            !FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL)) {
            const FT_Bitmap& b = ft.face->glyph->bitmap;
            const int x0 = margin + static_cast<int>((penX + places[i].x_offset) >> 6) + ft.face->glyph->bitmap_left;
            // Rows count downwards while FreeType and HarfBuzz measure upwards from the baseline,
            // hence the subtractions.
            const int y0 = margin + ascender - static_cast<int>(places[i].y_offset >> 6) - ft.face->glyph->bitmap_top;
            for (unsigned r = 0; r < b.rows; ++r)
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = x0 + static_cast<int>(col), y = y0 + static_cast<int>(r);
                    if (x >= 0 && y >= 0 && x < cover.w && y < cover.h) {
                        uint8_t& to = cover.v[static_cast<size_t>(y) * cover.w + x];
                        // Neighbouring glyphs may overlap; the larger coverage is kept, so a later
                        // glyph's empty corner does not erase an earlier stroke.
                        to = std::max(to, b.buffer[static_cast<size_t>(r) * static_cast<size_t>(b.pitch) + col]);
                    }
                }
        }
        penX += places[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    return fits;
}

// Lays colour over a pixel, by coverage a (0 to 1) and in proportion to its own alpha.
void Lay(uint8_t* p, uint8_t* alphaByte, bool premultiplied, const uint8_t rgb[3], double a)
{
    const double own = alphaByte ? *alphaByte / 255.0 : 1.0;
    // The usual "over" blend. On an opaque pixel of 100, a colour of 200 at a = 0.25 gives 125; on
    // a fully transparent one at a = 0.5 the new colour replaces the hidden one and the alpha
    // becomes 128.
    const double outA = a + own * (1 - a);
    for (int c = 0; c < 3; ++c) {
        // A premultiplied colour is divided by its alpha before mixing and multiplied by the new
        // alpha afterwards; the cap catches rounding that would push it above full.
        const double mine = premultiplied && own > 0 ? std::min(1.0, p[c] / 255.0 / own) : p[c] / 255.0;
        const double mixed = (rgb[c] / 255.0 * a + mine * own * (1 - a)) / outA;
        p[c] = static_cast<uint8_t>(std::lround(255 * (premultiplied ? mixed * outA : mixed)));
    }
    if (alphaByte)
        *alphaByte = static_cast<uint8_t>(std::lround(outA * 255));
}

}  // namespace

bool AddText(CDib& picture, CDib* alpha, bool premultiplied, const CEdits& edits, const std::string& exif)
{
    if (edits.text.empty())
        return true;
    CNameFacts facts = edits.textFacts;
    // The size is that of the picture being drawn on, so {w} and {h} name it as it is after any
    // resizing.
    facts.width = picture.GetWidth();
    facts.height = picture.GetHeight();
    std::string words;
    CReason why;
    if (!TextOfTemplate(edits.text, facts, exif, words, why))
        return RefuseConversion(why);
    // A template may come to nothing, for instance when it names only an EXIF field the source
    // lacks.
    if (words.empty())
        return true;
    const std::string font = FontFileFor(edits.font, words);
    if (font.empty())
        return RefuseConversion({"no font has the characters of '{1}'", {words}});
    // The size is a percentage of the picture's height: 4 on 1000 rows gives 40 pixels, and an
    // outline of 40 / 14 = 2.
    const int size = std::max(6, static_cast<int>(std::lround(picture.GetHeight() * edits.textSize / 100.0)));
    const int outline = std::max(1, size / 14);
    CCoverage cover;
    if (!DrawWords(words, font, size, outline, cover))
        return RefuseConversion({"the font {1} cannot draw '{2}'", {font, words}});
    uint8_t rgba[4] = {255, 255, 255, 255};
    ParseColour(edits.textColour.empty() ? "FFFFFF" : edits.textColour, rgba);
    const uint8_t colour[3] = {rgba[2], rgba[1], rgba[0]};  // the picture's blue, green, red
    // The outline: a dark rim as wide as outline round every stroke, or a light one round dark words.
    const bool darkWords = rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114 < 128 * 1000;
    // The weights add up to 1000, so the test is for a brightness below 128. Pure red comes to
    // 76245, under 128000, and gets the light rim.
    const uint8_t rim[3] = {static_cast<uint8_t>(darkWords ? 255 : 0), static_cast<uint8_t>(darkWords ? 255 : 0),
                            static_cast<uint8_t>(darkWords ? 255 : 0)};
    const int pw = picture.GetWidth(), ph = picture.GetHeight();
    const int gap = std::lround(pw * 0.02);
    const CRectangle at = Placed(edits.textGravity, pw, ph, cover.w, cover.h, gap, gap);
    const int x0 = static_cast<int>(at.x), y0 = static_cast<int>(at.y);
    // Bytes per pixel of the transparency, which is addressed with the picture's own coordinates
    // and so must be of its size.
    const int alphaStep = alpha ? alpha->GetBitCount() / 8 : 0;
    const double opacity = rgba[3] / 255.0;
    // Rows and columns of the box that fall outside the picture are skipped: with y0 at -5 drawing
    // starts at the box's row 5.
    for (int y = std::max(0, -y0); y < cover.h && y0 + y < ph; ++y) {
        uint8_t* row = picture.GetRowPtr(y0 + y);
        uint8_t* alphaRow = alpha ? alpha->GetRowPtr(y0 + y) : nullptr;
        for (int x = std::max(0, -x0); x < cover.w && x0 + x < pw; ++x) {
            // The strongest coverage in a square reaching outline pixels each way, 5 x 5 for an
            // outline of 2. DrawWords was given the same outline as its margin, which leaves the
            // rim room inside the box.
            int around = 0;
            for (int dy = -outline; dy <= outline; ++dy)
                for (int dx = -outline; dx <= outline; ++dx)
                    around = std::max<int>(around, cover.At(x + dx, y + dy));
            // Three bytes a pixel: the picture has to be in full colour here, before it is brought
            // to the output's colours.
            uint8_t* p = row + 3 * (x0 + x);
            uint8_t* a = alphaRow ? alphaRow + alphaStep * (x0 + x) : nullptr;
            // The rim goes down first and fainter, so that the words laid next cover it wherever
            // they are solid.
            if (around > 0)
                Lay(p, a, premultiplied, rim, around / 255.0 * 0.6 * opacity);
            if (const int c = cover.At(x, y); c > 0)
                Lay(p, a, premultiplied, colour, c / 255.0 * opacity);
            // Lay changes one alpha byte; a grey plane stored in three channels needs the other
            // two to match.
            if (a && alphaStep == 3)
                a[1] = a[2] = a[0];
        }
    }
    return true;
}
