#pragma once
// The catalogs of the texts a person reads, one per language, by each text's identity (its
// English text, io/reason_texts.h): po/LANGUAGE.po, compiled into the program when it is built
// (scripts/make_catalog). English is the identities' own.

#include <cstddef>
#include <string>

#include "io/language.h"
#include "io/reason.h"

struct CCatalogText {
    const char* id;  // the English text
    const char* text;
};
extern const CCatalogText kJapaneseCatalog[];
extern const size_t kJapaneseCatalogSize;

// The Japanese text of an identity; null for one the catalog lacks (or words from outside).
const char* JapaneseOf(int id);
// The catalog's entries whose identity is no text of the program's (a text reworded or
// removed, its translation left behind); empty when there is none.
std::string CatalogStrays();

// A text in a language, its arguments filled in: the catalog's where it has one, else English.
std::string TextIn(Language language, const CReason& text);
// The program's own words (the log's lines), in the program's language: Japanese unless the
// language is another.
std::string OwnText(const CReason& text);
