#pragma once
// The language of the texts a person reads, chosen as every Linux program chooses it: the first
// of LANGUAGE (its first entry, when it is a list), LC_ALL, LC_MESSAGES and LANG that is set and
// not empty.

enum class Language {
    // C, POSIX or none set: the program's own texts in Japanese (the log, the window), as they
    // always were, and the help and the reasons in English.
    Default,
    Japanese,  // ja, ja_JP...: Japanese everywhere
    English,  // any other: English everywhere (or that language's catalog, once there is one)
};

// The language the variables give.
Language LanguageOf(const char* language, const char* lcAll, const char* lcMessages, const char* lang);
// The process's, from its environment when first asked.
Language ProgramLanguage();
// The program's own texts (the log's lines, the window's words) are Japanese in this language.
bool OwnTextsInJapanese(Language language);
// The help and the reasons are Japanese in this language.
bool ReasonsInJapanese(Language language);
