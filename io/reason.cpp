#include "io/reason.h"

#include <cstdlib>
#include <iterator>

int ReasonNotInTheCatalog() { std::abort(); }

namespace {

// Whether the words are the format with arguments in its places: each argument as few
// characters as let the rest match. The arguments found are added to args.
bool Matches(std::string_view format, std::string_view words, std::vector<std::string>& args)
{
    size_t place = format.find('{');
    while (place != std::string_view::npos &&
           !(place + 2 < format.size() && format[place + 1] >= '1' && format[place + 1] <= '9' && format[place + 2] == '}'))
        place = format.find('{', place + 1);
    if (place == std::string_view::npos)
        return format == words;
    if (words.substr(0, place) != format.substr(0, place))
        return false;
    const std::string_view rest = format.substr(place + 3);
    for (size_t end = place; end <= words.size(); ++end) {
        std::vector<std::string> more{std::string(words.substr(place, end - place))};
        if (Matches(rest, words.substr(end), more)) {
            args.insert(args.end(), more.begin(), more.end());
            return true;
        }
    }
    return false;
}

}  // namespace

CReason CReason::FromWords(const std::string& words)
{
    // The first entry stands for words of no known text. Of the texts the words match, the one
    // that says most of them itself ("the picture is too large ({1} x {2})" before "{1} ({2})").
    int best = -1;
    size_t bestOwn = 0;
    std::vector<std::string> bestArgs;
    for (int id = 1; id < static_cast<int>(std::size(kReasonTexts)); ++id) {
        std::vector<std::string> args;
        if (!Matches(kReasonTexts[id], words, args))
            continue;
        size_t argBytes = 0;
        for (const std::string& a : args)
            argBytes += a.size();
        const size_t own = words.size() - argBytes;
        if (best < 0 || own > bestOwn)
            best = id, bestOwn = own, bestArgs = std::move(args);
    }
    return best >= 0 ? CReason(best, std::move(bestArgs)) : CReason("{1}", {words});
}

std::string CReason::English() const
{
    return m_id < 0 ? std::string() : FillReason(kReasonTexts[m_id], m_args);
}

std::string FillReason(std::string_view format, const std::vector<std::string>& args)
{
    std::string text;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 2 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9' &&
            format[i + 2] == '}') {
            const size_t arg = static_cast<size_t>(format[i + 1] - '1');
            text += arg < args.size() ? args[arg] : std::string();
            i += 2;
            continue;
        }
        text += format[i];
    }
    return text;
}
