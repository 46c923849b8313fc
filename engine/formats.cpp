/*
 * Joins the format modules into one registry and answers questions about it: which module reads a
 * content or a name, which output format has an index, name or kind code, what a format can hold.
 * The table of output formats is built on first use, after a check that names, keys and indexes do
 * not clash; a clash ends the process. Later lookups rely on that check, since a format's index is
 * its position in the table.
 */
#include "engine/formats.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/heic.h"
#include "codecs/heif.h"
#include "codecs/jpeg.h"
#include "codecs/jxl.h"
#include "codecs/picture_service.h"
#include "codecs/png.h"
#include "codecs/tiff.h"
#include "codecs/webp.h"
#include "engine/paths.h"
#include "io/file.h"

namespace {

// A file's content is told by the first module whose signature it carries, in this order.
const CFormatModule* const kModules[] = {
    &kBmpModule, &kJpegModule, &kPngModule, &kTiffModule, &kHeifModule, &kWebpModule, &kJxlModule, &kGifModule,
    &kHeicModule,
};

// The names of one kind of thing, told apart without regard to case: the first taken twice.
class CNames {
public:
    // Only the pointer is kept, so the text must outlive the object; the callers here pass
    // literals.
    explicit CNames(const char* what) : m_what(what) { }
    // Only the first clash is told: problem is written while it is empty, though later names are
    // still recorded. Only ASCII letters are lowered, so the locale plays no part: "JPG" and "jpg"
    // clash.
    void Take(const std::string& name, std::string& problem)
    {
        std::string lower;
        for (const char c : name)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!m_taken.insert(lower).second && problem.empty())
            problem = std::string(m_what) + " '" + name + "' is given twice";
    }

private:
    const char* m_what;
    std::set<std::string> m_taken;
};

// The output formats by index, made once from the modules, which are sound.
const std::vector<const COutputFormat*>& Outputs()
{
    static const std::vector<const COutputFormat*> outputs = [] {
        // This must come before the table is filled: it proves the indexes run from 0 without a
        // gap, so no null entry is left and callers may dereference each one.
        if (const std::string problem = RegistryProblem(kModules); !problem.empty()) {
            std::fprintf(stderr, "orrisvanthel: the format registry is broken: %s\n", problem.c_str());
            std::abort();
        }
        std::vector<const COutputFormat*> v;
        for (const CFormatModule* m : kModules)
            if (m->output) {
                // Modules need not stand in index order: if index 3 came first, the table would
                // grow to four entries, three of them null until their modules come up.
                if (v.size() <= static_cast<size_t>(m->output->index))
                    v.resize(static_cast<size_t>(m->output->index) + 1, nullptr);
                v[static_cast<size_t>(m->output->index)] = m->output;
            }
        return v;
    }();
    return outputs;
}

}  // namespace

std::span<const CFormatModule* const> FormatModules() { return kModules; }

std::string RegistryProblem(std::span<const CFormatModule* const> modules)
{
    std::string problem;
    // Each kind of name has its own set, so a module and a format may share a word, while a
    // format's name and the aliases of all formats must differ from one another.
    CNames moduleNames("the module name"), readNames("the extension read"), formatNames("the format name"),
        outputExtensions("the output extension"), kinds("the output kind"), keys("the option key");
    std::vector<int> numbers;
    for (const CFormatModule* m : modules) {
        moduleNames.Take(m->name, problem);
        for (const char* e : m->nameExtensions)
            readNames.Take(e, problem);
        const COutputFormat* f = m->output;
        // A module that only reads has no output, so just its name and extensions are checked.
        if (!f)
            continue;
        numbers.push_back(f->index);
        formatNames.Take(f->cliName, problem);
        for (const char* alias : f->aliases)
            formatNames.Take(alias, problem);
        outputExtensions.Take(f->extension, problem);
        // Kinds are told apart by the upper 16 bits alone, the half FindOutputKind compares:
        // 0x00030000 and 0x00030001 would both count as 3 and clash.
        for (const COutputKind& k : f->outputKinds)
            kinds.Take(std::to_string(k.code >> 16), problem);
        for (const CFormatOption& o : f->options)
            keys.Take(o.key, problem);
        if (!f->write && problem.empty())
            problem = std::string("the format '") + f->cliName + "' has no writer";
    }
    // Once sorted, gapless indexes equal their positions: 0, 1, 3 stops at position 2, where 3
    // stands, and 2 is reported missing.
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size() && problem.empty(); ++i)
        if (numbers[i] != static_cast<int>(i))
            problem = "the output formats are not numbered 0 to " + std::to_string(numbers.size() - 1) +
                      " (" + std::to_string(i) + " is " + (numbers[i] < static_cast<int>(i) ? "taken twice" : "missing") + ")";
    return problem;
}

// A module without a recogniser is passed over; the result is null when none claims the bytes, so
// callers must test it.
const CFormatModule* ModuleByContent(const uint8_t* head, size_t size)
{
    for (const CFormatModule* m : kModules)
        if (m->recognises && m->recognises(head, size))
            return m;
    return nullptr;
}

// The extension is compared with its dot, unlike in LooksLikePicture, which skips it. A null path
// counts as having no extension.
const CFormatModule* ModuleByName(const char* path)
{
    const std::string ext = path ? SplitPath(path).ext : std::string();
    for (const CFormatModule* m : kModules)
        for (const char* own : m->nameExtensions)
            if (strcasecmp(ext.c_str(), own) == 0)
                return m;
    return nullptr;
}

std::span<const COutputFormat* const> OutputFormats() { return Outputs(); }

bool CarriesAlpha(const COutputFormat& format)
{
    for (const COutputKind& k : format.outputKinds)
        if (k.carriesAlpha)
            return true;
    return false;
}

// The modules' extensions come first, then those of the picture loader not yet listed. The list is
// made once, so suffixes the loader gains later are not seen by this process.
std::span<const std::string> ReadableExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const CFormatModule* module : FormatModules())
            all.insert(all.end(), module->extensions.begin(), module->extensions.end());
        for (const std::string& suffix : CPictureLoader::Suffixes())
            if (std::find(all.begin(), all.end(), suffix) == all.end())
                all.push_back(suffix);
        return all;
    }();
    return extensions;
}

bool LooksLikePicture(const std::string& path)
{
    // A hidden file's leading dot starts no extension.
    const SplitPathParts parts = SplitPath(path);
    // A real extension decides alone, without opening the file: notes.txt is refused even if it
    // holds a picture. Names such as "photo." go on to the content check.
    if (parts.ext.size() > 1 && !parts.fname.empty()) {
        for (const std::string& readable : ReadableExtensions())
            if (strcasecmp(readable.c_str(), parts.ext.c_str() + 1) == 0)
                return true;
        return false;
    }
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; the check below then turns
    // away whatever is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::vector<uint8_t> head = regular ? ReadBytesAt(fd, 0, 64) : std::vector<uint8_t>();
    ::close(fd);
    return ModuleByContent(head.data(), head.size()) != nullptr;
}

// An index out of range gives format 0, not an error, so the -1 of OutputFormatIndex must be
// caught before it is passed here.
const COutputFormat& OutputFormat(int desFormat)
{
    const auto& outputs = Outputs();
    return desFormat >= 0 && static_cast<size_t>(desFormat) < outputs.size() ? *outputs[static_cast<size_t>(desFormat)]
                                                                             : *outputs.front();
}

// Only the main name is compared, without regard to case; an alias gives -1.
int OutputFormatIndex(const std::string& cliName)
{
    for (const COutputFormat* f : Outputs())
        if (strcasecmp(f->cliName, cliName.c_str()) == 0)
            return f->index;
    return -1;
}

CReason UnavailableReason(const COutputFormat& format) { return format.unavailable ? format.unavailable() : CReason(); }

// Each colour entry is a bit mask of compressions: a value of 5 has bits 0 and 2 set, so it allows
// 0 and 2 but not 1. The ranges are tested first, to keep the index and the shift within bounds.
bool AllowsCompression(const COutputFormat& format, int desNColor, int desTifFormat)
{
    return desNColor >= 0 && desNColor <= 3 && desTifFormat >= 0 && desTifFormat <= 2 &&
           (format.compressions[desNColor] & (1u << desTifFormat)) != 0;
}

// The lower half of the code holds details of the one output and is masked off: 0x00030002 finds
// the kind 0x00030000. An unknown code gives an empty result.
CKindOfFormat FindOutputKind(uint32_t formatCode)
{
    for (const COutputFormat* f : Outputs())
        for (const COutputKind& k : f->outputKinds)
            if (k.code == (formatCode & 0xFFFF0000))
                return {&k, f};
    return {};
}

// The low byte of the code picks the target where the kind has a table: with two entries, 0 and 1
// are looked up and 2 is refused. A kind without a table has one target for every compression.
ColourTarget TargetOf(const COutputKind& k, uint32_t formatCode)
{
    if (k.byCompression.empty())
        return k.target;
    const size_t compression = formatCode & 0xFF;
    return compression < k.byCompression.size() ? k.byCompression[compression] : ColourTarget::Refused;
}

// The kind is tested first, as an empty one has no format to ask. A format whose appendsPage is 0
// never appends.
bool AppendsPage(const CKindOfFormat& kind, uint32_t formatCode)
{
    return kind && (formatCode & kind.format->appendsPage) != 0;
}

// A lossless option that is switched on takes away the effect of quality; a format without such an
// option goes by its quality flag alone.
bool SizeFollowsQuality(const COutputFormat& format, const CFormatValues& values)
{
    return format.quality && !(format.losslessKey && values.Get(format.losslessKey) != 0);
}

// The options are listed by format index, then in each format's own order, paired with their
// format so that a caller can go from one to the other.
std::span<const CFormatOptionOf> FormatOptions()
{
    static const std::vector<CFormatOptionOf> options = [] {
        std::vector<CFormatOptionOf> v;
        for (const COutputFormat* f : Outputs())
            for (const CFormatOption& o : f->options)
                v.push_back({&o, f});
        return v;
    }();
    return options;
}

// Three words give "a, b or c", two give "a or b", one stands alone, and an empty list gives an
// empty text.
std::string Listed(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// "JPEG, WebP and AVIF": the formats that answer the question.
std::string FormatsWhere(bool (*holds)(const COutputFormat&))
{
    std::vector<std::string> names;
    for (const COutputFormat* f : OutputFormats())
        if (holds(*f))
            names.push_back(f->name);
    std::string text = Listed(names);
    // The last " or " is the one Listed put before the final name; a single name has no such joint
    // and stays as it is.
    if (const size_t last = text.rfind(" or "); last != std::string::npos)
        text.replace(last, 4, " and ");
    return text;
}

// This and the predicates below have the signature FormatsWhere takes, so each can be passed to it
// by name.
bool TakesQuality(const COutputFormat& f) { return f.quality; }
// One kind that embeds is enough, even if the format's other kinds do not.
bool Carries(const COutputFormat& f)
{
    for (const COutputKind& k : f.outputKinds)
        if (k.embeds)
            return true;
    return false;
}
bool CarriesNothing(const COutputFormat& f) { return !Carries(f); }
bool WritesAnimations(const COutputFormat& f) { return f.openAnimation != nullptr; }
bool AnimatesByHabit(const COutputFormat& f) { return f.openAnimation && f.animatesByDefault; }
bool WritesPages(const COutputFormat& f) { return f.writesPages; }
// This and FlattensByHabit divide the formats that carry alpha; a format without alpha answers
// false to both.
bool KeepsAlphaByHabit(const COutputFormat& f) { return CarriesAlpha(f) && f.alphaByDefault; }
bool FlattensByHabit(const COutputFormat& f) { return CarriesAlpha(f) && !f.alphaByDefault; }

