// Compiles a language's catalog (a gettext .po file: each text's identity, its English text, as
// msgid, and the language's text as msgstr) into a table the program is built with, so that
// translators work in the ecosystem's format and the program reads no file at run time.
//   make_catalog NAME CATALOG.po OUTPUT.cpp      defines kNAMECatalog and kNAMECatalogSize

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text of a quoted .po string, its escapes undone; false for a line that is not one.
bool Unquoted(const std::string& line, size_t from, std::string& text)
{
    const size_t open = line.find('"', from);
    const size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open)
        return false;
    for (size_t i = open + 1; i < close; ++i) {
        if (line[i] != '\\' || i + 1 >= close) {
            text += line[i];
            continue;
        }
        const char c = line[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return true;
}

// A text as a C++ string literal.
std::string Literal(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_catalog NAME CATALOG.po OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "make_catalog: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> texts;
    std::string line, id, text, *into = nullptr;
    bool inEntry = false;
    const auto flush = [&] {
        if (inEntry && !id.empty())
            texts.emplace_back(id, text);
        id.clear(), text.clear(), into = nullptr, inEntry = false;
    };
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("msgid ", 0) == 0) {
            flush();
            inEntry = true;
            into = &id;
        } else if (line.rfind("msgstr ", 0) == 0) {
            into = &text;
        } else if (line.empty() || line[0] == '#') {
            continue;
        } else if (line[0] != '"' || !into) {
            std::fprintf(stderr, "make_catalog: %s:%d: not a line of a catalog\n", argv[2], number);
            return 1;
        }
        if (!Unquoted(line, 0, *into)) {
            std::fprintf(stderr, "make_catalog: %s:%d: a text without its quotes\n", argv[2], number);
            return 1;
        }
    }
    flush();
    std::ofstream out(argv[3], std::ios::trunc);
    out << "// Made by scripts/make_catalog from " << argv[2] << "; not edited by hand.\n\n"
        << "#include \"io/catalog.h\"\n\n"
        << "extern const CCatalogText k" << argv[1] << "Catalog[] = {\n";
    for (const auto& [msgid, msgstr] : texts)
        out << "    {" << Literal(msgid) << ", " << Literal(msgstr) << "},\n";
    out << "};\nextern const size_t k" << argv[1] << "CatalogSize = " << texts.size() << ";\n";
    if (!out) {
        std::fprintf(stderr, "make_catalog: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
