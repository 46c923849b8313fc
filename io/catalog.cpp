/*
 * Finds the Japanese wording of a text by its identity and falls back to English where there is
 * none. The catalog is keyed by English text, so the first lookup turns it into a table indexed by
 * identity, which later lookups share.
 */
#include "io/catalog.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The identity of an English text; -1 for none.
int IdOfText(const char* english)
{
    for (size_t id = 0; id < std::size(kReasonTexts); ++id)
        if (std::strcmp(kReasonTexts[id], english) == 0)
            return static_cast<int>(id);
    return -1;
}

// Built once, on the first call. An identity without a translation stays null, and of two entries
// with the same English text the later one wins.
const std::vector<const char*>& JapaneseById()
{
    static const std::vector<const char*> texts = [] {
        std::vector<const char*> v(std::size(kReasonTexts), nullptr);
        for (size_t k = 0; k < kJapaneseCatalogSize; ++k)
            if (const int id = IdOfText(kJapaneseCatalog[k].id); id >= 0)
                v[static_cast<size_t>(id)] = kJapaneseCatalog[k].text;
        return v;
    }();
    return texts;
}

}  // namespace

const char* JapaneseOf(int id)
{
    return id >= 0 && static_cast<size_t>(id) < JapaneseById().size() ? JapaneseById()[static_cast<size_t>(id)] : nullptr;
}

std::string CatalogStrays()
{
    std::string strays;
    for (size_t k = 0; k < kJapaneseCatalogSize; ++k)
        if (IdOfText(kJapaneseCatalog[k].id) < 0)
            strays += std::string(strays.empty() ? "" : "; ") + kJapaneseCatalog[k].id;
    return strays;
}

std::string TextIn(Language language, const CReason& text)
{
    // A null from JapaneseOf, as for identity -1, falls through to the English.
    if (language == Language::Japanese)
        if (const char* japanese = JapaneseOf(text.Id()))
            return FillReason(japanese, text.Args());
    return text.English();
}

std::string OwnText(const CReason& text)
{
    return TextIn(OwnTextsInJapanese(ProgramLanguage()) ? Language::Japanese : Language::English, text);
}
