/*
 * Reads and edits a text file of sections and keys, holding only its path in memory. Each lookup
 * reads the file afresh and walks its lines, tracking whether the current one lies in the wanted
 * section; a write does the same walk, changes or adds one line and writes the whole text back.
 * Reader and writer share the same line parsers, so they agree on what counts as a section or a
 * key. Integers travel as text through the string methods.
 */
#include "io/profile.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& s)
{
    const char* space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The section a line opens, if it is a section line.
bool SectionOf(const std::string& line, std::string& name)
{
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    // Text after the first closing bracket is ignored, so "[ Main ] x" opens section "Main".
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a key=value line.
bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    // Splits at the first equals sign, so a value may contain more: "a = b=c" gives key "a" and
    // value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

}  // namespace

CProfile::CProfile(std::string path) : m_path(std::move(path)) { }

std::vector<std::string> CProfile::ReadLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Removes the carriage return of CRLF files; WriteString then ends every line with a plain
        // newline. A file that cannot be opened yields no lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string CProfile::GetString(const std::string& section, const std::string& key, const std::string& def) const
{
    std::string current, k, v;
    bool inSection = false;
    for (const std::string& line : ReadLines()) {
        if (SectionOf(line, current)) {
            inSection = SameName(current, section);
        } else if (inSection && KeyOf(line, k, v) && SameName(k, key)) {
            // A value in double quotes is read without them.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            // The first match wins over later duplicates.
            return v;
        }
    }
    return def;
}

int CProfile::GetInt(const std::string& section, const std::string& key, int def) const
{
    const std::string s = GetString(section, key, "");
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return def;
    int64_t v = 0;
    // Capping at each digit keeps v * 10 far inside 64 bits however long the number is. Reading
    // stops at the first non-digit, so "12px" gives 12.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{UINT32_MAX});
    // Values wrap as 32-bit numbers, so an unsigned colour written large reads back the same.
    return static_cast<int>(static_cast<uint32_t>(negative ? -v : v));
}

bool CProfile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::vector<std::string> lines = ReadLines();
    std::string current, k, v;
    bool inSection = false;
    // Also a state: -1 means the section was not found, -2 that an existing line was replaced and
    // nothing is to be inserted.
    long sectionEnd = -1;  // index after the last line of the section, where a new key goes
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SectionOf(lines[i], current)) {
            if (inSection)
                break;
            inSection = SameName(current, section);
            if (inSection)
                sectionEnd = static_cast<long>(i) + 1;
        } else if (inSection) {
            if (KeyOf(lines[i], k, v) && SameName(k, key)) {
                // Keeps the key's spelling from the file, but drops spaces around the equals sign.
                lines[i] = k + "=" + value;
                sectionEnd = -2;
                break;
            }
            // Blank lines do not move the insertion point, so a new key joins the section's last
            // text line. With "[a]", "x=1", "", "[b]", a new key in a goes in at index 2, before
            // the blank line.
            if (!Trim(lines[i]).empty())
                sectionEnd = static_cast<long>(i) + 1;
        }
    }
    if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, key + "=" + value);
    } else if (sectionEnd == -1) {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
    std::ostringstream text;
    for (const std::string& line : lines)
        text << line << '\n';
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Flushing first makes a failed open or write show in the returned stream state.
    return static_cast<bool>(out.flush());
}

bool CProfile::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}
