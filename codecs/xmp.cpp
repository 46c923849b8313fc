/*
 * Edits XMP packets as text: ParseXml finds the byte ranges, the code here gathers replacements
 * for those ranges, and Applied builds the new string, so bytes outside the edits stay as written.
 * XmpForOutput drops or rewrites properties according to the rules. For packets split in two,
 * ExtendedXmpGuid reads the announced GUID and JoinExtendedXmp merges the second packet into the
 * first. SplitXmpForJpeg goes the other way, moving large properties out until the standard part
 * fits its limit. Edit offsets refer to the text that was parsed, so they must be applied to that
 * same string, all in one pass.
 */
#include "codecs/xmp.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "codecs/md5.h"
#include "codecs/xml.h"
#include "io/failure.h"

namespace {

// Namespaces are compared byte for byte, so the closing '#' or '/' is part of each one.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kXmpNote = "http://ns.adobe.com/xmp/note/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr std::string_view kIptcExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";

// The prefix plays no part, since a packet may bind any prefix to a namespace. An attribute
// without a prefix has an empty uri and so matches none of the namespaces above.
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
    // Sorting lets one forward pass do the work. With edits [10,30) and [15,20), the first moves
    // at to 30 and the second, starting at 15, is skipped. An insertion has begin equal to end and
    // is kept even when it starts exactly where the last edit stopped.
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
    // Only blanks in front are taken. Removing <b/> from "<a/>", a newline, two spaces and "<b/>"
    // cuts [4,11): three blanks and four bytes.
    size_t begin = e.begin;
    while (begin > 0 && IsBlank(text[begin - 1]))
        --begin;
    return {begin, e.end, ""};
}

// What an output does to one property.
enum class Fate { Keep, Remove, SetWidth, SetHeight, SetUpright };

// The first match wins, so removal goes before any rewriting. Keep covers only the name itself:
// CollectEdits still looks inside a kept element, which is how properties below the rdf: elements
// are reached.
Fate FateOf(const CXmlName& name, const CXmpRules& rules)
{
    if (name.uri == kRdf)
        return Fate::Keep;
    // Goes whatever the rules say; SplitXmpForJpeg writes a new announcement when it moves
    // properties out.
    if (Is(name, kXmpNote, "HasExtendedXMP"))
        return Fate::Remove;
    if (rules.withoutLocation && IsLocationProperty(name.uri, name.local))
        return Fate::Remove;
    // A width of 0 means unknown and leaves the recorded value alone; the height below works
    // alike.
    if (rules.width > 0 && (Is(name, kExif, "PixelXDimension") || Is(name, kTiff, "ImageWidth")))
        return Fate::SetWidth;
    if (rules.height > 0 && (Is(name, kExif, "PixelYDimension") || Is(name, kTiff, "ImageLength")))
        return Fate::SetHeight;
    if (rules.turnedUpright && Is(name, kTiff, "Orientation"))
        return Fate::SetUpright;
    return Fate::Keep;
}

// Meaningful only for the Set fates; the results are plain digits, so they need no XML escaping.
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
    // XMP may write a simple property as an attribute of its description or as a child element, so
    // both forms are checked. The element at index is not judged itself, only its attributes and
    // what lies below it.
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
        // A removed child is not descended into, as its whole range goes. An empty element has no
        // content range to overwrite, so it falls through to the recursion, where its attributes
        // are still examined.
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
    // Searches at any depth, so the packet may have a wrapper around rdf:RDF or none.
    for (size_t i = 0; i < doc.elements.size(); ++i)
        if (Is(doc.elements[i].name, kRdf, "RDF"))
            return static_cast<int>(i);
    return -1;
}

// The namespace declarations in force at an element, nearest first, one per prefix.
std::vector<std::pair<std::string, std::string>> DeclarationsAt(const CXmlDocument& doc, int element)
{
    std::vector<std::pair<std::string, std::string>> found;
    // Walking outwards makes the inner declaration win: if a parent binds p to one namespace and
    // the element rebinds it, only the element's binding is returned.
    for (int e = element; e >= 0; e = doc[e].parent)
        for (const auto& d : doc[e].declarations)
            if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == d.first; }))
                found.push_back(d);
    return found;
}

std::string DeclarationText(const std::vector<std::pair<std::string, std::string>>& declarations)
{
    std::string text;
    // The namespace text is the raw bytes ParseXml copied, so it goes back without being escaped
    // again.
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
    // A prefix the element declares itself is left out: repeating it would put the same attribute
    // twice in one tag, which is not well-formed, and its own binding is the one in force.
    for (const auto& d : DeclarationsAt(doc, doc[element].parent))
        if (std::none_of(e.declarations.begin(), e.declarations.end(), [&](const auto& own) { return own.first == d.first; }))
            inherited.push_back(d);
    // After the element's name, before its attributes.
    const size_t nameEnd = NameEnd(text, e.begin + 1);
    // The copy runs to e.end, so content and end tag come along with the start tag.
    return text.substr(e.begin, nameEnd - e.begin) + DeclarationText(inherited) + text.substr(nameEnd, e.end - nameEnd);
}

// The extended packet is built between these two strings; the rdf prefix bound here is the one the
// moved descriptions use.
constexpr char kPacketHead[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr char kPacketTail[] = "</rdf:RDF></x:xmpmeta>";

}  // namespace

bool IsLocationProperty(const std::string& uri, const std::string& local)
{
    // Names in the RDF and xml namespaces are structure, so they are exempt before the name
    // patterns are tried.
    if (uri == kRdf || uri == kXmlNamespace)
        return false;
    // Matching is case-sensitive. RelativeAltitude and LensSerialNumber match by their endings,
    // whatever their namespace.
    const auto startsWith = [&](std::string_view s) { return local.compare(0, s.size(), s) == 0; };
    const auto endsWith = [&](std::string_view s) {
        return local.size() >= s.size() && local.compare(local.size() - s.size(), s.size(), s) == 0;
    };
    // Coordinates under any namespace (EXIF's GPS fields, drones' and other programs' own), and
    // serial numbers, which tell whose camera it was.
    if (startsWith("GPS") || startsWith("Gps") || local.find("Latitude") != std::string::npos ||
        local.find("Longitude") != std::string::npos || endsWith("Altitude") || endsWith("SerialNumber"))
        return true;
    // These names are too general to match everywhere, so they count only under their own
    // namespace.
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
    // Without a parse no edit can be placed. The packet then passes unchanged, sizes and
    // orientation included, unless location must go, in which case all of it is dropped.
    if (!ParseXml(xmp, doc)) {
        if (!rules.withoutLocation)
            return xmp;
        NoteWarning("the XMP packet is damaged, so it was left out: its location could not be removed");
        return {};
    }
    std::vector<CEdit> edits;
    // Index 0 exists because ParseXml fails on a text without elements.
    CollectEdits(xmp, doc, 0, rules, edits);
    return edits.empty() ? xmp : Applied(xmp, std::move(edits));
}

std::string ExtendedXmpGuid(const std::string& standard)
{
    CXmlDocument doc;
    if (!ParseXml(standard, doc))
        return {};
    // The GUID may stand as element text or as an attribute value; the first one in document order
    // is returned, and an empty string when there is none.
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
    // Both packets need an rdf:RDF. One written as <rdf:RDF/> has contentEnd after its "/>", so
    // text inserted there would land outside the element; equal offsets are therefore refused.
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
    // A zero-width edit just before the closing tag of rdf:RDF, applied in the same pass as the
    // removals because its offset refers to the original text.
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
    // Only child elements can move. Properties written as attributes stay in the standard packet
    // and count towards its size.
    for (const int description : doc[rdf].children)
        for (const int property : doc[description].children)
            properties.push_back(property);
    // Largest first keeps the number of moved properties small; the stable sort leaves equal sizes
    // in document order, so the same packet always splits the same way.
    std::stable_sort(properties.begin(), properties.end(), [&](int a, int b) {
        return doc[a].end - doc[a].begin > doc[b].end - doc[b].begin;
    });
    // The announcement goes on the first description: its declaration and the 32-digit GUID.
    const int first = doc[rdf].children.front();
    // The zeros hold the place of the GUID, which can't be known until the moved text is complete.
    // Only the length matters here.
    const std::string announcement = " xmlns:xmpNote=\"" + std::string(kXmpNote) + "\" xmpNote:HasExtendedXMP=\"" +
                                     std::string(32, '0') + "\"";
    const size_t firstNameEnd = NameEnd(xmp, doc[first].begin + 1);
    // Tracks the size the standard packet will have. With a limit of 65000 and a packet of 100000
    // bytes, the 104-byte announcement makes 100104; moving a property of 40000 bytes leaves
    // 60104, and the loop stops.
    size_t size = xmp.size() + announcement.size();
    std::vector<CEdit> edits;
    std::string moved;
    for (const int property : properties) {
        if (size <= standardLimit)
            break;
        const CEdit removal = Removal(xmp, doc[property]);
        size -= removal.end - removal.begin;
        edits.push_back(removal);
        // Each property gets a description of its own carrying the declarations in force at its
        // old parent, so its prefixes still resolve in the new packet.
        moved += "<rdf:Description rdf:about=\"\"" + DeclarationText(DeclarationsAt(doc, doc[property].parent)) + ">" +
                 xmp.substr(doc[property].begin, doc[property].end - doc[property].begin) + "</rdf:Description>";
    }
    // Everything movable has gone and the rest is still too large, so the result is empty rather
    // than over the limit.
    if (size > standardLimit)
        return {};
    CJpegXmp split;
    split.extended = kPacketHead + moved + kPacketTail;
    // The digest covers the finished extended packet, so nothing may be added to it after this.
    // Its 32 hex digits match the length already counted.
    split.guid = Md5Hex(split.extended);
    edits.push_back({firstNameEnd, firstNameEnd,
                     " xmlns:xmpNote=\"" + std::string(kXmpNote) + "\" xmpNote:HasExtendedXMP=\"" + split.guid + "\""});
    split.standard = Applied(xmp, std::move(edits));
    return split;
}
