#include "codecs/xmp.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "codecs/md5.h"
#include "io/failure.h"

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kXmpNote = "http://ns.adobe.com/xmp/note/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr std::string_view kIptcExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";

// Deeper nesting than any packet a program writes is taken for an attack on the parser.
constexpr size_t kDeepest = 256;

struct CXmlName {
    std::string prefix, local, uri;
};

struct CXmlAttribute {
    CXmlName name;
    bool declaration = false;  // xmlns or xmlns:prefix
    size_t begin = 0, end = 0;  // from the blank before the name to after the closing quote
    size_t valueBegin = 0, valueEnd = 0;
};

struct CXmlElement {
    CXmlName name;
    size_t begin = 0;  // its '<'
    size_t contentBegin = 0, contentEnd = 0;  // equal for an empty element
    size_t end = 0;  // after its last '>'
    std::vector<CXmlAttribute> attributes;
    std::vector<std::pair<std::string, std::string>> declarations;  // prefix ("" default), namespace
    int parent = -1;
    std::vector<int> children;
};

// A packet's elements in document order; the first is the root.
struct CXmlDocument {
    std::vector<CXmlElement> elements;
    const CXmlElement& operator[](int i) const { return elements[static_cast<size_t>(i)]; }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
size_t NameEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !IsBlank(text[at]) && std::strchr("/>='\"<", text[at]) == nullptr)
        ++at;
    return at;
}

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

bool Is(const CXmlName& name, std::string_view uri, std::string_view local)
{
    return name.uri == uri && name.local == local;
}

// A replacement of the bytes [begin, end).
struct CEdit {
    size_t begin, end;
    std::string text;
};

std::string Applied(const std::string& text, std::vector<CEdit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const CEdit& a, const CEdit& b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const CEdit& e : edits) {
        if (e.begin < at)
            continue;  // inside a range already replaced
        out.append(text, at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// An element's bytes with the blanks that indent it, so a removal leaves no empty line.
CEdit Removal(const std::string& text, const CXmlElement& e)
{
    size_t begin = e.begin;
    while (begin > 0 && IsBlank(text[begin - 1]))
        --begin;
    return {begin, e.end, ""};
}

// What an output does to one property.
enum class Fate { Keep, Remove, SetWidth, SetHeight, SetUpright };

Fate FateOf(const CXmlName& name, const CXmpRules& rules)
{
    if (name.uri == kRdf)
        return Fate::Keep;
    if (Is(name, kXmpNote, "HasExtendedXMP"))
        return Fate::Remove;
    if (rules.withoutLocation && IsLocationProperty(name.uri, name.local))
        return Fate::Remove;
    if (rules.width > 0 && (Is(name, kExif, "PixelXDimension") || Is(name, kTiff, "ImageWidth")))
        return Fate::SetWidth;
    if (rules.height > 0 && (Is(name, kExif, "PixelYDimension") || Is(name, kTiff, "ImageLength")))
        return Fate::SetHeight;
    if (rules.turnedUpright && Is(name, kTiff, "Orientation"))
        return Fate::SetUpright;
    return Fate::Keep;
}

std::string ValueOf(Fate fate, const CXmpRules& rules)
{
    switch (fate) {
    case Fate::SetWidth: return std::to_string(rules.width);
    case Fate::SetHeight: return std::to_string(rules.height);
    case Fate::SetUpright: return "1";
    default: return {};
    }
}

// The edits the rules make to an element's attributes and, below it, its properties.
void CollectEdits(const std::string& text, const CXmlDocument& doc, int index, const CXmpRules& rules,
                  std::vector<CEdit>& edits)
{
    const CXmlElement& e = doc[index];
    for (const CXmlAttribute& a : e.attributes) {
        if (a.declaration)
            continue;
        const Fate fate = FateOf(a.name, rules);
        if (fate == Fate::Remove)
            edits.push_back({a.begin, a.end, ""});
        else if (fate != Fate::Keep)
            edits.push_back({a.valueBegin, a.valueEnd, ValueOf(fate, rules)});
    }
    for (const int child : e.children) {
        const CXmlElement& c = doc[child];
        const Fate fate = FateOf(c.name, rules);
        if (fate == Fate::Remove)
            edits.push_back(Removal(text, c));
        // A value given as text is replaced; one given as a structure is left alone.
        else if (fate != Fate::Keep && c.children.empty() && c.contentEnd > c.contentBegin)
            edits.push_back({c.contentBegin, c.contentEnd, ValueOf(fate, rules)});
        else
            CollectEdits(text, doc, child, rules, edits);
    }
}

// The rdf:RDF element of a packet; -1 when it has none.
int RdfElement(const CXmlDocument& doc)
{
    for (size_t i = 0; i < doc.elements.size(); ++i)
        if (Is(doc.elements[i].name, kRdf, "RDF"))
            return static_cast<int>(i);
    return -1;
}

// The namespace declarations in force at an element, nearest first, one per prefix.
std::vector<std::pair<std::string, std::string>> DeclarationsAt(const CXmlDocument& doc, int element)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (int e = element; e >= 0; e = doc[e].parent)
        for (const auto& d : doc[e].declarations)
            if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == d.first; }))
                found.push_back(d);
    return found;
}

std::string DeclarationText(const std::vector<std::pair<std::string, std::string>>& declarations)
{
    std::string text;
    for (const auto& [prefix, uri] : declarations)
        text += (prefix.empty() ? std::string(" xmlns=\"") : " xmlns:" + prefix + "=\"") + uri + "\"";
    return text;
}

// An element's start tag as a piece of text, with the declarations it inherits added, so it
// means the same wherever it is put.
std::string SelfContained(const std::string& text, const CXmlDocument& doc, int element)
{
    const CXmlElement& e = doc[element];
    std::vector<std::pair<std::string, std::string>> inherited;
    for (const auto& d : DeclarationsAt(doc, doc[element].parent))
        if (std::none_of(e.declarations.begin(), e.declarations.end(), [&](const auto& own) { return own.first == d.first; }))
            inherited.push_back(d);
    // After the element's name, before its attributes.
    const size_t nameEnd = NameEnd(text, e.begin + 1);
    return text.substr(e.begin, nameEnd - e.begin) + DeclarationText(inherited) + text.substr(nameEnd, e.end - nameEnd);
}

constexpr char kPacketHead[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr char kPacketTail[] = "</rdf:RDF></x:xmpmeta>";

}  // namespace

bool IsLocationProperty(const std::string& uri, const std::string& local)
{
    if (uri == kRdf || uri == kXmlNamespace)
        return false;
    const auto startsWith = [&](std::string_view s) { return local.compare(0, s.size(), s) == 0; };
    const auto endsWith = [&](std::string_view s) {
        return local.size() >= s.size() && local.compare(local.size() - s.size(), s.size(), s) == 0;
    };
    // Coordinates under any namespace (EXIF's GPS fields, drones' and other programs' own), and
    // serial numbers, which tell whose camera it was.
    if (startsWith("GPS") || startsWith("Gps") || local.find("Latitude") != std::string::npos ||
        local.find("Longitude") != std::string::npos || endsWith("Altitude") || endsWith("SerialNumber"))
        return true;
    if (uri == kPhotoshop)
        return local == "City" || local == "State" || local == "Country";
    if (uri == kIptcCore)
        return local == "Location" || local == "CountryCode";
    if (uri == kIptcExt)
        return local == "LocationCreated" || local == "LocationShown";
    return false;
}

std::string XmpForOutput(const std::string& xmp, const CXmpRules& rules)
{
    if (xmp.empty())
        return xmp;
    CXmlDocument doc;
    if (!ParseXml(xmp, doc)) {
        if (!rules.withoutLocation)
            return xmp;
        NoteWarning("the XMP packet is damaged, so it was left out: its location could not be removed");
        return {};
    }
    std::vector<CEdit> edits;
    CollectEdits(xmp, doc, 0, rules, edits);
    return edits.empty() ? xmp : Applied(xmp, std::move(edits));
}

std::string ExtendedXmpGuid(const std::string& standard)
{
    CXmlDocument doc;
    if (!ParseXml(standard, doc))
        return {};
    for (const CXmlElement& e : doc.elements) {
        if (Is(e.name, kXmpNote, "HasExtendedXMP") && e.children.empty())
            return standard.substr(e.contentBegin, e.contentEnd - e.contentBegin);
        for (const CXmlAttribute& a : e.attributes)
            if (Is(a.name, kXmpNote, "HasExtendedXMP"))
                return standard.substr(a.valueBegin, a.valueEnd - a.valueBegin);
    }
    return {};
}

std::string JoinExtendedXmp(const std::string& standard, const std::string& extended)
{
    CXmlDocument main, more;
    if (!ParseXml(standard, main) || !ParseXml(extended, more))
        return standard;
    const int rdf = RdfElement(main), moreRdf = RdfElement(more);
    if (rdf < 0 || moreRdf < 0 || main[rdf].contentEnd == main[rdf].contentBegin)
        return standard;
    // The extended packet's descriptions, each with the namespaces it inherits, go at the end of
    // the standard packet's rdf:RDF.
    std::string added;
    for (const int description : more[moreRdf].children)
        added += SelfContained(extended, more, description);
    std::vector<CEdit> edits;
    CollectEdits(standard, main, 0, CXmpRules{}, edits);  // no size known: only the announcement goes
    edits.push_back({main[rdf].contentEnd, main[rdf].contentEnd, added});
    return Applied(standard, std::move(edits));
}

CJpegXmp SplitXmpForJpeg(const std::string& xmp, size_t standardLimit)
{
    if (xmp.size() <= standardLimit)
        return {xmp, {}, {}};
    CXmlDocument doc;
    if (!ParseXml(xmp, doc))
        return {};
    const int rdf = RdfElement(doc);
    if (rdf < 0 || doc[rdf].children.empty())
        return {};
    // The properties of every description, largest first.
    std::vector<int> properties;
    for (const int description : doc[rdf].children)
        for (const int property : doc[description].children)
            properties.push_back(property);
    std::stable_sort(properties.begin(), properties.end(), [&](int a, int b) {
        return doc[a].end - doc[a].begin > doc[b].end - doc[b].begin;
    });
    // The announcement goes on the first description: its declaration and the 32-digit GUID.
    const int first = doc[rdf].children.front();
    const std::string announcement = " xmlns:xmpNote=\"" + std::string(kXmpNote) + "\" xmpNote:HasExtendedXMP=\"" +
                                     std::string(32, '0') + "\"";
    const size_t firstNameEnd = NameEnd(xmp, doc[first].begin + 1);
    size_t size = xmp.size() + announcement.size();
    std::vector<CEdit> edits;
    std::string moved;
    for (const int property : properties) {
        if (size <= standardLimit)
            break;
        const CEdit removal = Removal(xmp, doc[property]);
        size -= removal.end - removal.begin;
        edits.push_back(removal);
        moved += "<rdf:Description rdf:about=\"\"" + DeclarationText(DeclarationsAt(doc, doc[property].parent)) + ">" +
                 xmp.substr(doc[property].begin, doc[property].end - doc[property].begin) + "</rdf:Description>";
    }
    if (size > standardLimit)
        return {};
    CJpegXmp split;
    split.extended = kPacketHead + moved + kPacketTail;
    split.guid = Md5Hex(split.extended);
    edits.push_back({firstNameEnd, firstNameEnd,
                     " xmlns:xmpNote=\"" + std::string(kXmpNote) + "\" xmpNote:HasExtendedXMP=\"" + split.guid + "\""});
    split.standard = Applied(xmp, std::move(edits));
    return split;
}
