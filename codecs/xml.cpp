#include "codecs/xml.h"

#include <cstring>

namespace {

// Deeper nesting than any packet a program writes is taken for an attack on the parser.
constexpr size_t kDeepest = 256;

bool StartsWithAt(const std::string& text, size_t at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

CXmlName SplitName(std::string_view qname)
{
    const size_t colon = qname.find(':');
    if (colon == std::string_view::npos)
        return {"", std::string(qname), ""};
    return {std::string(qname.substr(0, colon)), std::string(qname.substr(colon + 1)), ""};
}

// The namespace a prefix stands for at an element; empty when none is declared.
std::string Resolve(const CXmlDocument& doc, int element, const std::string& prefix)
{
    if (prefix == "xml")
        return std::string(kXmlNamespace);
    for (int e = element; e >= 0; e = doc[e].parent)
        for (const auto& [declared, uri] : doc[e].declarations)
            if (declared == prefix)
                return uri;
    return {};
}

// A name runs to the first blank, '/', '>', '=' or quote.
size_t SkipBlanks(const std::string& text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// Parses a start tag at text[at] == '<' into element; answers the position after it, or npos.
size_t ParseStartTag(const std::string& text, size_t at, CXmlElement& element, bool& empty)
{
    const size_t nameEnd = NameEnd(text, at + 1);
    if (nameEnd == at + 1)
        return std::string::npos;
    element.name = SplitName(std::string_view(text).substr(at + 1, nameEnd - at - 1));
    size_t i = nameEnd;
    for (;;) {
        const size_t blank = i;
        i = SkipBlanks(text, i);
        if (i >= text.size())
            return std::string::npos;
        if (text[i] == '>') {
            empty = false;
            return i + 1;
        }
        if (text[i] == '/') {
            if (i + 1 >= text.size() || text[i + 1] != '>')
                return std::string::npos;
            empty = true;
            return i + 2;
        }
        // An attribute: a blank before it, its name, '=', a quoted value without '<'.
        if (i == blank)
            return std::string::npos;
        const size_t attrNameEnd = NameEnd(text, i);
        if (attrNameEnd == i)
            return std::string::npos;
        const std::string qname = text.substr(i, attrNameEnd - i);
        size_t j = SkipBlanks(text, attrNameEnd);
        if (j >= text.size() || text[j] != '=')
            return std::string::npos;
        j = SkipBlanks(text, j + 1);
        if (j >= text.size() || (text[j] != '"' && text[j] != '\''))
            return std::string::npos;
        const size_t close = text.find(text[j], j + 1);
        if (close == std::string::npos || text.find('<', j + 1) < close)
            return std::string::npos;
        CXmlAttribute a;
        a.name = SplitName(qname);
        a.begin = blank;
        a.valueBegin = j + 1;
        a.valueEnd = close;
        a.end = close + 1;
        if (qname == "xmlns" || a.name.prefix == "xmlns") {
            a.declaration = true;
            element.declarations.emplace_back(qname == "xmlns" ? std::string() : a.name.local,
                                              text.substr(a.valueBegin, a.valueEnd - a.valueBegin));
        }
        element.attributes.push_back(std::move(a));
        i = close + 1;
    }
}

// The elements of a packet with their byte ranges and namespaces; false when it is not
// well-formed XML, holds a document type declaration, or nests too deep.
}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t NameEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !IsBlank(text[at]) && std::strchr("/>='\"<", text[at]) == nullptr)
        ++at;
    return at;
}

bool ParseXml(const std::string& text, CXmlDocument& doc)
{
    std::vector<int> open;
    bool rootClosed = false;
    size_t i = StartsWithAt(text, 0, "\xEF\xBB\xBF") ? 3 : 0;  // a byte-order mark
    while (i < text.size()) {
        if (text[i] != '<') {
            const size_t next = text.find('<', i);
            // Outside the root only blanks (and the NULs some writers end a packet with) stand.
            if (open.empty())
                for (size_t k = i; k < std::min(next, text.size()); ++k)
                    if (!IsBlank(text[k]) && text[k] != '\0')
                        return false;
            if (next == std::string::npos)
                break;
            i = next;
            continue;
        }
        if (StartsWithAt(text, i, "<!--")) {
            const size_t close = text.find("-->", i + 4);
            if (close == std::string::npos)
                return false;
            i = close + 3;
        } else if (StartsWithAt(text, i, "<![CDATA[")) {
            const size_t close = text.find("]]>", i + 9);
            if (open.empty() || close == std::string::npos)
                return false;
            i = close + 3;
        } else if (StartsWithAt(text, i, "<?")) {
            const size_t close = text.find("?>", i + 2);
            if (close == std::string::npos)
                return false;
            i = close + 2;
        } else if (StartsWithAt(text, i, "<!")) {
            return false;  // a document type: XMP has none, and its entities are not followed
        } else if (StartsWithAt(text, i, "</")) {
            const size_t nameEnd = NameEnd(text, i + 2);
            const size_t close = SkipBlanks(text, nameEnd);
            if (open.empty() || close >= text.size() || text[close] != '>')
                return false;
            CXmlElement& e = doc.elements[static_cast<size_t>(open.back())];
            const std::string qname = text.substr(i + 2, nameEnd - i - 2);
            if (qname != (e.name.prefix.empty() ? e.name.local : e.name.prefix + ":" + e.name.local))
                return false;
            e.contentEnd = i;
            e.end = close + 1;
            open.pop_back();
            rootClosed = open.empty();
            i = close + 1;
        } else {
            if (rootClosed || open.size() >= kDeepest)
                return false;
            CXmlElement e;
            bool empty = false;
            const size_t after = ParseStartTag(text, i, e, empty);
            if (after == std::string::npos)
                return false;
            e.begin = i;
            e.contentBegin = e.contentEnd = after;
            e.end = after;
            e.parent = open.empty() ? -1 : open.back();
            const int index = static_cast<int>(doc.elements.size());
            if (e.parent >= 0)
                doc.elements[static_cast<size_t>(e.parent)].children.push_back(index);
            doc.elements.push_back(std::move(e));
            // A prefix must be declared: a property whose namespace is unknown could not be
            // told to be a location.
            CXmlElement& added = doc.elements.back();
            added.name.uri = Resolve(doc, index, added.name.prefix);
            if (!added.name.prefix.empty() && added.name.uri.empty())
                return false;
            for (CXmlAttribute& a : added.attributes)
                if (!a.declaration && !a.name.prefix.empty() &&
                    (a.name.uri = Resolve(doc, index, a.name.prefix)).empty())
                    return false;
            if (empty)
                rootClosed = open.empty();
            else
                open.push_back(index);
            i = after;
        }
    }
    return open.empty() && !doc.elements.empty();
}

