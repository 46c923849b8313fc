#include "engine/name_template.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// The longest zero padding {n:W} takes: more than any run has files.
constexpr int kMostDigits = 12;

// Each '/'-separated part of a path, empty ones included.
std::vector<std::string> PartsOf(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

std::string Padded(int number, int digits)
{
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

// The longest part of a name file systems take, in bytes.
constexpr size_t kLongestNamePart = 255;

// strftime's text, however long; nullopt when even a large buffer does not hold it (strftime
// answers 0 then, as it does for an empty text).
std::optional<std::string> Formatted(const std::tm& when, const std::string& format)
{
    std::vector<char> text(256);
    for (; text.size() <= 64 * 1024; text.resize(text.size() * 4)) {
        const size_t n = std::strftime(text.data(), text.size(), format.c_str(), &when);
        if (n > 0 || text.size() > 4 * format.size() + 256)
            return std::string(text.data(), n);
    }
    return std::nullopt;
}

std::string DateText(const CNameFacts& facts, const std::string& format)
{
    std::tm when{};
    if (facts.taken)
        when = *facts.taken;
    else
        ::localtime_r(&facts.modified, &when);
    return Formatted(when, format).value_or(std::string());
}

// Whether a date format can make a text longer than a name's part may be: tried on a date whose
// names are long (a Wednesday in September), in every part between its '/'.
bool DateTooLong(const std::string& format)
{
    std::tm sample{};
    sample.tm_year = 2020 - 1900, sample.tm_mon = 8, sample.tm_mday = 30, sample.tm_wday = 3, sample.tm_yday = 273;
    sample.tm_hour = 23, sample.tm_min = 59, sample.tm_sec = 59;
    const std::optional<std::string> text = Formatted(sample, format);
    if (!text)
        return true;
    for (const std::string& part : PartsOf(*text))
        if (part.size() > kLongestNamePart)
            return true;
    return false;
}

}  // namespace

bool CNameTemplate::Parse(const std::string& text, CReason& why)
{
    m_pieces.clear();
    m_needsPicture = m_needsDate = m_needsFolder = m_namesPages = false;
    if (text.empty()) {
        why = "the name template is empty";
        return false;
    }
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty())
            m_pieces.push_back({Field::Text, literal});
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            why = "a '}' in the name template closes no placeholder (write '}}' for a brace)";
            return false;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == std::string::npos) {
            why = "a placeholder of the name template is not closed";
            return false;
        }
        const std::string inside = text.substr(i + 1, close - i - 1);
        const size_t colon = inside.find(':');
        const std::string key = inside.substr(0, colon);
        const std::string argument = colon == std::string::npos ? std::string() : inside.substr(colon + 1);
        Piece piece{Field::Text, {}};
        if (key == "name" || key == "ext" || key == "folder" || key == "w" || key == "h") {
            piece.field = key == "name" ? Field::Name : key == "ext" ? Field::Ext : key == "folder" ? Field::Folder
                          : key == "w"  ? Field::Width
                                        : Field::Height;
            if (colon != std::string::npos) {
                why = {"{{1}} takes no format", {key}};
                return false;
            }
        } else if (key == "n" || key == "page") {
            piece.field = key == "n" ? Field::Number : Field::Page;
            if (colon != std::string::npos) {
                char* end = nullptr;
                const long digits = std::strtol(argument.c_str(), &end, 10);
                if (argument.empty() || *end || argument[0] == '-' || argument[0] == '+' || digits < 1 ||
                    digits > kMostDigits) {
                    why = {"{{1}:{2}}: the width is a number from 1 to {3}, as in {{1}:04}",
                           {key, argument, std::to_string(kMostDigits)}};
                    return false;
                }
                piece.digits = static_cast<int>(digits);
            }
        } else if (key == "date") {
            piece.field = Field::Date;
            piece.text = colon == std::string::npos ? "%Y%m%d" : argument;
            if (piece.text.empty()) {
                why = "{date:} needs a format, as in {date:%Y-%m-%d}";
                return false;
            }
            if (DateTooLong(piece.text)) {
                why = {"{date:{1}} makes a name longer than the {2} bytes a file system takes",
                       {piece.text.substr(0, 40) + (piece.text.size() > 40 ? "..." : ""), std::to_string(kLongestNamePart)}};
                return false;
            }
        } else {
            why = {"unknown placeholder {{1}} in the name template (use {name}, {ext}, {folder}, {n}, {page}, {w}, "
                   "{h} or {date})",
                   {inside}};
            return false;
        }
        flush();
        m_needsPicture = m_needsPicture || piece.field == Field::Width || piece.field == Field::Height ||
                         piece.field == Field::Date;
        m_needsDate = m_needsDate || piece.field == Field::Date;
        m_needsFolder = m_needsFolder || piece.field == Field::Folder;
        m_namesPages = m_namesPages || piece.field == Field::Page;
        m_pieces.push_back(piece);
        i = close;
    }
    flush();
    // Names stay inside the destination: not from its root, not above it.
    if (text[0] == '/') {
        why = "the name template is an absolute path; names are made inside the destination";
        return false;
    }
    for (const std::string& part : PartsOf(text))
        if (part == "..") {
            why = "the name template leaves the destination ('..')";
            return false;
        }
    if (text.back() == '/') {
        why = "the name template ends in a folder; it needs a file name after the last '/'";
        return false;
    }
    return true;
}

bool CNameTemplate::Compose(const CNameFacts& facts, std::string& composed, CReason& why) const
{
    std::string made;
    for (const Piece& p : m_pieces) {
        switch (p.field) {
        case Field::Text: made += p.text; break;
        case Field::Name: made += facts.name; break;
        case Field::Ext: made += facts.ext; break;
        case Field::Folder: made += facts.folder; break;
        case Field::Number: made += Padded(facts.number, p.digits); break;
        case Field::Page: made += Padded(std::max(1, facts.page), p.digits); break;
        case Field::Width: made += std::to_string(facts.width); break;
        case Field::Height: made += std::to_string(facts.height); break;
        case Field::Date: made += DateText(facts, p.text); break;
        }
    }
    // Empty folders (a source folder with no name, "a//b") fall away; a folder "." or ".." would
    // leave the one the name is made in. The file's own name takes an extension, so any text
    // serves there (a source named ".." + ".jpg" has always made "..bmp").
    const std::vector<std::string> parts = PartsOf(made);
    std::string name;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k] == "." || parts[k] == "..") {
            why = {"the name template makes a folder '{1}', which would leave the destination", {parts[k]}};
            return false;
        }
        if (!parts[k].empty())
            name += parts[k] + "/";
    }
    if (parts.size() > 1 && parts.back().empty()) {
        why = "the name template makes no file name after the last '/' for this file";
        return false;
    }
    composed = name + parts.back();
    // A page written alone is told from its source's other pages even where the template does
    // not name it.
    if (facts.page > 0 && !m_namesPages)
        composed += "-" + std::to_string(facts.page);
    return true;
}

CReason NameTemplateProblem(const std::string& text)
{
    CNameTemplate t;
    CReason why;
    if (!t.Parse(text, why))
        return why;
    // A format of its own can still write a name that leaves, whatever the file.
    CNameFacts sample;
    sample.name = "photo";
    sample.ext = "jpg";
    sample.folder = "photos";
    sample.number = 1;
    sample.width = 640;
    sample.height = 480;
    sample.modified = ::time(nullptr);
    std::string name;
    return t.Compose(sample, name, why) ? CReason() : why;
}

std::string FolderNameOf(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.empty() ? "." : path.c_str(), nullptr),
                                                               &std::free);
        if (!real)
            return {};
        const std::string resolved = real.get();
        last = resolved.substr(resolved.rfind('/') + 1);
    }
    return last;
}
