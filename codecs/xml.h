#pragma once
// XML as XMP packets use it, tokenized in place: each element and attribute with its namespace
// and the byte ranges it spans in the text, so that an edit can remove or replace exactly those
// bytes and leave the rest as it was written.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The namespace the xml: prefix stands for.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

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

// Whether a character is XML's white space.
bool IsBlank(char c);
// Where the name that starts at at ends in the text.
size_t NameEnd(const std::string& text, size_t at);
// The elements of a text in document order, their namespaces resolved; false for text that is
// not well-formed, or nested deeper than any packet a program writes.
bool ParseXml(const std::string& text, CXmlDocument& doc);
