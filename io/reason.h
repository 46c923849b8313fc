#pragma once
// Every reason and warning the program notes has a stable identity: the English text it is known
// by (io/reason_texts.h), a format whose {1}, {2}, ... its arguments fill (sizes, names, counts,
// a library's words). A reason is written where it is noted as that text, and the compiler holds
// it to the catalog: none can be noted that the catalog, and so each language's texts, lack.
// The texts a person reads are made from the identity and the arguments, in any language.

#include <string>
#include <string_view>
#include <vector>

#include "io/reason_texts.h"

// Called only where a text is not in the catalog, which stops the compilation there.
int ReasonNotInTheCatalog();

// Whether two texts are the same, looked at only as far as they agree (compilers bound the work
// of a constant expression).
consteval bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// The identity of an English text of the catalog.
consteval int ReasonIdOf(const char* text)
{
    int id = 0;
    for (const char* known : kReasonTexts) {
        if (SameText(known, text))
            return id;
        ++id;
    }
    return ReasonNotInTheCatalog();
}

// A reason's text as written where it is noted, held to the catalog.
struct CReasonText {
    constexpr CReasonText() = default;  // none
    consteval CReasonText(const char* text) : id(ReasonIdOf(text)) { }
    int id = -1;
};

class CReason {
public:
    // None.
    CReason() = default;
    consteval CReason(const char* text) : m_id(ReasonIdOf(text)) { }
    CReason(CReasonText text, std::vector<std::string> args) : m_id(text.id), m_args(std::move(args)) { }
    // A text that came over a boundary as words (the picture service's): its identity where the
    // catalog holds it exactly, else the words themselves.
    static CReason FromWords(const std::string& words);

    bool Known() const { return m_id >= 0; }
    int Id() const { return m_id; }
    const std::vector<std::string>& Args() const { return m_args; }
    // The English text, its arguments filled in.
    std::string English() const;
    bool operator==(const CReason&) const = default;

private:
    CReason(int id, std::vector<std::string> args) : m_id(id), m_args(std::move(args)) { }

    int m_id = -1;
    std::vector<std::string> m_args;
};

// A text of the catalog or of a language's, its {1}, {2}, ... filled from args.
std::string FillReason(std::string_view format, const std::vector<std::string>& args);
