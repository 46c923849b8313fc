#include "io/language.h"

#include <cstdlib>
#include <string>

Language LanguageOf(const char* language, const char* lcAll, const char* lcMessages, const char* lang)
{
    std::string chosen;
    const char* const variables[] = {language, lcAll, lcMessages, lang};
    for (const char* value : variables)
        if (value && *value) {
            chosen = value;
            // LANGUAGE is a list of preferences, the first first.
            if (value == language)
                chosen = chosen.substr(0, chosen.find(':'));
            break;
        }
    const std::string name = chosen.substr(0, chosen.find_first_of("_.@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return Language::Default;
    return name == "ja" ? Language::Japanese : Language::English;
}

Language ProgramLanguage()
{
    static const Language language = LanguageOf(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return language;
}

bool OwnTextsInJapanese(Language language) { return language != Language::English; }

bool ReasonsInJapanese(Language language) { return language == Language::Japanese; }
