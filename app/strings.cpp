/*
 * Trims, searches and splits UTF-8 text, wraps Japanese text, and words sizes, counts and folders
 * for display or use. The char* helpers edit the caller's buffer in place and step through it by
 * whole characters with CharBytes. GetToken copies nothing itself but gives ExtractToken a buffer,
 * and ExtractToken peels items off the front with MbsFind and TrimSpaces. The path functions read
 * the environment and the working directory at each call, so their answers follow changes to
 * either; no state is kept between calls.
 */
#include "app/strings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/presets.h"
#include "io/catalog.h"
#include "engine/settings.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the character that starts at s, never past the terminator.
size_t CharBytes(const char* s)
{
    // Starting at 1 makes every step move on, even from a stray continuation byte. The caller must
    // not pass the terminator itself, since s[1] would then be read.
    size_t n = 1;
    while (s[n] != '\0' && IsContinuation(static_cast<unsigned char>(s[n])))
        ++n;
    return n;
}

}  // namespace

char* TrimLeftSpaces(char* s)
{
    size_t skip = 0;
    while (s[skip] == ' ')
        ++skip;
    // The ranges overlap, so memmove is needed; the + 1 brings the terminator along.
    if (skip)
        std::memmove(s, s + skip, std::strlen(s + skip) + 1);
    return s;
}

char* TrimRightSpaces(char* s)
{
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = '\0';
    return s;
}

char* TrimSpaces(char* s)
{
    if (*s)
        TrimRightSpaces(TrimLeftSpaces(s));
    return s;
}

size_t MbsCharCount(const char* s)
{
    size_t count = 0;
    for (; *s; s += CharBytes(s))
        ++count;
    return count;
}

size_t MbsFind(const char* pattern, const char* text)
{
    const size_t c = MbsCharCount(pattern);
    const size_t count = MbsCharCount(text);
    // A pattern with more characters than the text cannot match, and leaving here keeps the
    // unsigned subtraction below from wrapping round.
    if (count + 1 <= c)
        return 0;
    // The number of starting characters to try: 5 characters of text and 2 of pattern give 4.
    const size_t m = count - c + 1;
    const size_t patternBytes = std::strlen(pattern);
    const char* start = text;
    for (size_t k = 0; k < m; ++k, start += CharBytes(start)) {
        // Whole characters: the match must end on a character boundary of the text.
        if (std::strncmp(start, pattern, patternBytes) == 0 &&
            !IsContinuation(static_cast<unsigned char>(start[patternBytes])))
            return static_cast<size_t>(start - text) + 1;
    }
    return 0;
}

const char* MbsLastChar(const char* s)
{
    const char* last = s;
    for (const char* p = s; *p; p += CharBytes(p))
        last = p;
    return last;
}

void ExtractToken(char* dst, const char* src, int n, bool* quoted)
{
    *quoted = false;
    dst[0] = '\0';
    if (!src || !*src || n < 1)
        return;
    // dst must hold the whole line, because the copy is cut down in place to the wanted item.
    std::strcpy(dst, src);
    TrimSpaces(dst);
    // Each round drops the front item until item n stands first; running out of text leaves dst
    // empty and quoted false.
    for (int i = 1;; ++i) {
        TrimSpaces(dst);
        const bool isQuoted = dst[0] == '"';
        if (i == n)
            break;
        if (!isQuoted) {
            const size_t p = MbsFind(" ", dst);
            if (p == 0) {
                dst[0] = '\0';
            } else {
                // MbsFind counts from 1, so this keeps the space itself, which the trim below
                // removes.
                std::memmove(dst, dst + p - 1, std::strlen(dst + p - 1) + 1);
            }
        } else {
            std::memmove(dst, dst + 1, std::strlen(dst + 1) + 1);
            const size_t p = MbsFind("\"", dst);
            // No closing quote, or one that ends the line, means no further item. Otherwise dst +
            // p is just past the quote: a b" c gives p = 4, leaving c after the trim.
            if (p == 0 || p >= std::strlen(dst))
                dst[0] = '\0';
            else
                std::memmove(dst, dst + p, std::strlen(dst + p) + 1);
        }
        TrimSpaces(dst);
        if (!*dst)
            return;
    }
    if (dst[0] == '"') {
        std::memmove(dst, dst + 1, std::strlen(dst + 1) + 1);
        const size_t p = MbsFind("\"", dst);
        // Without a closing quote the item runs to the end of the line.
        if (p != 0)
            dst[p - 1] = '\0';
        *quoted = true;
    } else {
        const size_t p = MbsFind(" ", dst);
        if (p != 0) {
            dst[p - 1] = '\0';
            TrimSpaces(dst);
        }
    }
}

bool GetToken(std::string& result, const char* line, int n)
{
    result.clear();
    if (!line)
        return false;
    std::vector<char> buffer(std::strlen(line) + 1, '\0');
    bool quoted = false;
    ExtractToken(buffer.data(), line, n, &quoted);
    if (buffer[0] != '\0') {
        result = buffer.data();
        return true;
    }
    // An empty buffer means a missing item unless quotes were seen, as in "".
    return quoted;
}

std::string TrimWhiteSpace(const std::string& s)
{
    const char* space = " \t\n\r\f\v";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

SourceRow MakeSourceRow(const std::string& item, const std::string& cwd)
{
    const SplitPathParts p = SplitPath(item);
    SourceRow row;
    row.folder = p.dir.empty() ? AddPathSeparator(cwd) : AddPathSeparator(p.drive + p.dir);
    row.file = p.fname + p.ext;
    return row;
}

std::string SettingsPath()
{
    return SettingsPath(CurrentDirectory(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string UserPresetFolder()
{
    return PresetFolder(UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::string CurrentDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return AddPathSeparator(buffer.data());
        // Only ERANGE, a buffer too small, is worth another try with double the room; any other
        // failure falls back to a relative folder.
        if (errno != ERANGE)
            return "./";
        buffer.resize(buffer.size() * 2);
    }
}

std::string FlowedJapanese(const std::string& text, size_t width)
{
    // The text as pieces: each character beyond ASCII, each run of ASCII other than spaces, and
    // the spaces.
    std::vector<std::string> pieces;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0x80) {
            // The lead byte gives the length, so 0xE3 means 3 bytes. At the end of the text substr
            // takes only what is left.
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            pieces.push_back(text.substr(i, length));
            i += length;
        } else if (text[i] == ' ' || text[i] == '\n') {
            // A line break in the input counts as a space, so old breaks are flowed again.
            pieces.emplace_back(" ");
            ++i;
        } else {
            size_t end = i;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 && text[end] != ' ' && text[end] != '\n')
                ++end;
            pieces.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    const auto columnsOf = [](const std::string& p) {
        return static_cast<unsigned char>(p[0]) >= 0x80 ? size_t{2} : p.size();
    };
    const auto closes = [](const std::string& p) { return p == "、" || p == "。" || p == "）" || p == "」" || p == "，"; };
    std::string out, line;
    size_t columns = 0;
    for (const std::string& p : pieces) {
        if (p == " " && line.empty())
            continue;
        // At width 10, five full-width characters fill the line and a sixth breaks it, but a
        // closing mark stays and takes it to 12 columns. An ASCII word wider than the line is kept
        // whole.
        if (!line.empty() && columns + columnsOf(p) > width && !closes(p)) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            // An opening bracket goes down with what it opens.
            std::string carried;
            for (const char* opening : {"（", "「"})
                if (line.size() > std::strlen(opening) && line.compare(line.size() - std::strlen(opening), std::string::npos, opening) == 0) {
                    carried = opening;
                    line.resize(line.size() - carried.size());
                }
            out += line + "\n";
            line = carried;
            // A bracket carried down already fills two columns of the new line.
            columns = carried.empty() ? 0 : 2;
            if (p == " ")
                continue;
        }
        line += p;
        columns += columnsOf(p);
    }
    return out + line;
}

std::string BytesText(int64_t bytes)
{
    bytes = std::max<int64_t>(bytes, 0);
    if (bytes < 1024)
        return OwnText({"{1} bytes", {std::to_string(bytes)}});
    char text[32];
    const double kb = static_cast<double>(bytes) / 1024;
    // Units change at 1000, not 1024, to keep the number short: 1,023 KB is shown as 1.0 MB.
    if (kb < 1000)
        std::snprintf(text, sizeof text, "%.0f KB", kb);
    else if (kb < 1024.0 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f GB", kb / (1024.0 * 1024));
    return text;
}

std::string GroupedDigits(int64_t n)
{
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
    // not fit the signed type.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const std::string digits = std::to_string(magnitude);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in when the digits left are a multiple of three; i > 0 keeps one from
        // leading 492,916, where six are left at the start.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return n < 0 ? "-" + text : text;
}
