/*
 * Resolves a preset name to conversion options: a settings file in the user's folder is tried
 * first, then a built-in table of functions that write into the options. Listing merges the two
 * sources, while saving and deleting touch the files alone. Paths are joined as folder + name +
 * extension, so the folder must already end in '/' and the name is checked before it becomes part
 * of a path. An empty folder means that nothing is saved; the built-in presets still work.
 */
#include "engine/presets.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/request.h"
#include "io/folders.h"

namespace {

constexpr const char* kPresetExtension = ".ini";

// A function over the options, not a whole set of them: what apply does not assign keeps the value
// the caller had.
struct CGivenPreset {
    const char* name;
    std::function<void(CSettings&)> apply;
};

// What people ask for most: pictures for a web page, an archive that loses nothing, photos for
// a mail.
const std::vector<CGivenPreset>& GivenPresets()
{
    // Built on the first call and kept until the program ends, so the pointers FindGiven returns
    // stay valid.
    static const std::vector<CGivenPreset> presets = {
        {"web",
         [](CSettings& s) {
             s.desFormat = OutputFormatIndex("webp");
             s.desNColor = kColorAsIs;
             SetLongEdge(s, 2048);
             s.highQuality = true;
             s.metadata = kMetadataStrip;
             s.colourProfile = kProfileSrgb;
             // The softness of the shrink taken back, as ImageMagick's -unsharp 0x0.75+0.75+0.008.
             s.sharpen = kDefaultSharpen;
         }},
        {"archive",
         [](CSettings& s) {
             s.desFormat = OutputFormatIndex("png");
             s.desNColor = kColorAsIs;
             // A size left in the options from before would otherwise still be applied.
             s.changeSize = false;
             s.metadata = kMetadataKeep;
             s.colourProfile = kProfileKeep;
             s.alpha = kAlphaKeep;
         }},
        {"mail",
         [](CSettings& s) {
             s.desFormat = OutputFormatIndex("jpg");
             s.desNColor = kColorFull;
             SetLongEdge(s, 1280);
             s.highQuality = true;
             s.jpgQuality = 90;
             // 1048576 bytes; ConvertModeOf passes it on as maxBytes, and a limit above 0 also
             // rules out the lossless turn.
             s.maxSize = 1024 * 1024;
             s.sharpen = kDefaultSharpen;
         }},
    };
    return presets;
}

const CGivenPreset* FindGiven(const std::string& name)
{
    for (const CGivenPreset& p : GivenPresets())
        if (name == p.name)
            return &p;
    return nullptr;
}

}  // namespace

bool IsPresetName(const std::string& name)
{
    // With no leading '.' here and no '/' among the characters below, neither ".." nor "../x"
    // passes, so folder + name stays inside the folder.
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.';
    });
}

std::string PresetFolder(const std::string& userConfigFolder)
{
    return userConfigFolder.empty() ? std::string() : userConfigFolder + "presets/";
}

std::vector<std::string> PresetNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const CGivenPreset& p : GivenPresets())
        names.emplace_back(p.name);
    std::vector<std::string> files, folders;
    if (!folder.empty() && ListFolder(folder, files, folders))
        for (const std::string& file : files) {
            // For "web2.ini", 8 characters less 4 gives 4, where the extension must start. The min
            // keeps a name shorter than the extension from wrapping below zero: it gives 0, and
            // the comparison fails. A file named just ".ini" matches but leaves an empty name,
            // which IsPresetName refuses.
            const size_t dot = file.size() - std::min(file.size(), std::char_traits<char>::length(kPresetExtension));
            if (file.compare(dot, std::string::npos, kPresetExtension) == 0 && IsPresetName(file.substr(0, dot)))
                names.push_back(file.substr(0, dot));
        }
    // Sorting comes first because unique drops only neighbours; a saved "web" beside the given one
    // is then listed once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string ApplyPreset(const std::string& folder, const std::string& name, CSettings& options)
{
    if (!IsPresetName(name))
        return "'" + name + "' is not a preset name (letters, digits, '-', '_' and '.')";
    const std::string path = folder.empty() ? std::string() : folder + name + kPresetExtension;
    // A saved file that exists but cannot be loaded ends here with its problem; the given preset
    // of that name is not used instead.
    if (!path.empty() && PathExists(path)) {
        const std::string problem = options.LoadConversion(path);
        return problem.empty() ? problem : "cannot read the preset " + path + " (" + problem + ")";
    }
    if (const CGivenPreset* given = FindGiven(name)) {
        given->apply(options);
        return {};
    }
    return "no preset named '" + name + "' (--list-presets lists them)";
}

bool SavePreset(const std::string& folder, const std::string& name, const CSettings& options)
{
    return !folder.empty() && IsPresetName(name) && options.SaveConversion(folder + name + kPresetExtension);
}

bool IsSavedPreset(const std::string& folder, const std::string& name)
{
    return !folder.empty() && IsPresetName(name) && PathExists(folder + name + kPresetExtension);
}

bool DeletePreset(const std::string& folder, const std::string& name)
{
    // IsSavedPreset also checks the name and the folder, so it has to run before the path reaches
    // unlink.
    return IsSavedPreset(folder, name) && ::unlink((folder + name + kPresetExtension).c_str()) == 0;
}
