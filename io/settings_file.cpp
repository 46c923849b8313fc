#include "io/settings_file.h"

#include "io/failure.h"
#include "io/file.h"
#include "io/output_file.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    // The first ']' ends the name and the rest of the line is ignored: "[ View ] x" opens "View".
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a key=value line.
bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    // Only the first '=' splits the line, so "a = b=c" gives the key "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

}  // namespace

CSettingsFile::CSettingsFile(std::string path) : m_path(std::move(path)) {}

void CSettingsFile::Reload() const
{
    m_lines.clear();
    m_readProblem.clear();
    struct stat st {};
    // A missing file counts as an empty one. Other stat errors go on to the open, whose failure is
    // recorded and makes Commit refuse.
    if (::stat(m_path.c_str(), &st) != 0 && errno == ENOENT)
        return;
    ClearFailure();
    const int fd = OpenRegularForReading(m_path.c_str());
    if (fd < 0) {
        m_readProblem = NotedFailure().why;
        return;
    }
    std::string text;
    // The reason is taken before close, which may change errno.
    if (!ReadToEnd(fd, text))
        m_readProblem = std::strerror(errno);
    ::close(fd);
    // A last line without a newline still counts, and a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
}

std::string CSettingsFile::GetString(const std::string& section, const std::string& key, const std::string& def) const
{
    std::string current, k, v;
    bool inSection = false;
    if (!m_editing && !m_held)
        Reload();
    for (const std::string& line : m_lines) {
        if (SectionOf(line, current)) {
            inSection = SameName(current, section);
        } else if (inSection && KeyOf(line, k, v) && SameName(k, key)) {
            // A value in double quotes is read without them.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return def;
}

int CSettingsFile::GetInt(const std::string& section, const std::string& key, int def) const
{
    const std::string s = GetString(section, key, "");
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return def;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{UINT32_MAX});
    // Values wrap as 32-bit numbers, so an unsigned colour written large reads back the same.
    return static_cast<int>(static_cast<uint32_t>(negative ? -v : v));
}

void CSettingsFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    if (std::none_of(m_edited.begin(), m_edited.end(), [&](const std::string& e) { return SameName(e, section); }))
        m_edited.push_back(section);
    // The first change starts from the file as it is now; later ones build on it until Commit.
    if (!m_editing) {
        if (!m_held)
            Reload();
        m_editing = true;
    }
    std::vector<std::string>& lines = m_lines;
    std::string current, k, v;
    bool inSection = false;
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
                lines[i] = k + "=" + value;
                return;
            }
            if (!Trim(lines[i]).empty())
                sectionEnd = static_cast<long>(i) + 1;
        }
    }
    if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, key + "=" + value);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
}

bool CSettingsFile::Commit()
{
    m_editing = false;
    // A file that is there but could not be read is not written over: its lines would be lost.
    if (!m_readProblem.empty())
        return false;
    // A symbolic link keeps pointing at the settings: the file it names is the one replaced, but
    // only when it holds settings already (or nothing): a link to another file (a shell's start-up
    // file) never gets sections appended to it.
    std::string target = m_path;
    char resolved[PATH_MAX];
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(m_path.c_str(), resolved)) {
        target = resolved;
        if (!HoldsSettings(target)) {
            errno = EPERM;
            return false;
        }
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    std::string text;
    for (const std::string& line : m_lines)
        text += line + '\n';

    const size_t slash = target.rfind('/');
    COutputFile file;
    if (!file.Create(slash == std::string::npos ? std::string() : target.substr(0, slash + 1)))
        return false;
    if (existed)
        ::fchmod(file.Fd(), st.st_mode & 07777);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(file.Fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(file.Fd()) == 0 && file.Replace(target);
}

bool CSettingsFile::HoldsSettings(const std::string& path) const
{
    const CSettingsFile other(path);
    other.Reload();
    if (!other.m_readProblem.empty())
        return false;
    std::string name;
    bool blank = true;
    for (const std::string& line : other.m_lines) {
        if (SectionOf(line, name) &&
            std::any_of(m_edited.begin(), m_edited.end(), [&](const std::string& e) { return SameName(e, name); }))
            return true;
        blank = blank && Trim(line).empty();
    }
    return blank;
}

bool CSettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Set(section, key, value);
    return Commit();
}

bool CSettingsFile::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}
