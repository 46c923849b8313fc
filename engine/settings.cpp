#include "engine/settings.h"

#include <algorithm>
#include <variant>

#include "engine/options.h"
#include "engine/paths.h"
#include "io/folders.h"
#include "io/profile.h"

int ClampQuality(int value) { return std::clamp(value, kMinQuality, kMaxQuality); }

int ClampSpinSize(int value) { return std::clamp(value & 0xFFFF, kMinSize, kMaxSize); }

namespace {

// Every key of the settings file with the member it holds, in the order they are written. Load
// and Save both walk the option table.
template <class Settings, class Visit> void ForEachKey(Settings& s, Visit&& visit)
{
    for (const COptionRow& row : OptionRows())
        std::visit([&](auto member) { visit(row.section, row.key, s.*member); }, row.member);
}

struct KeyReader {
    const CProfile& p;
    void operator()(const char* section, const char* key, std::string& v) const { v = p.GetString(section, key, v); }
    void operator()(const char* section, const char* key, int& v) const { v = p.GetInt(section, key, v); }
    void operator()(const char* section, const char* key, bool& v) const { v = p.GetInt(section, key, v ? 1 : 0) != 0; }
    void operator()(const char* section, const char* key, uint32_t& v) const
    {
        v = static_cast<uint32_t>(p.GetInt(section, key, static_cast<int>(v)));
    }
};

struct KeyWriter {
    CProfile& p;
    void operator()(const char* section, const char* key, const std::string& v) const { p.Set(section, key, v); }
    void operator()(const char* section, const char* key, int v) const { p.Set(section, key, std::to_string(v)); }
    void operator()(const char* section, const char* key, bool v) const { p.Set(section, key, v ? "1" : "0"); }
    void operator()(const char* section, const char* key, uint32_t v) const
    {
        p.Set(section, key, std::to_string(static_cast<int>(v)));
    }
};

}  // namespace

std::string CSettings::Load(const std::string& path)
{
    const CProfile p(path);
    p.Hold();
    ForEachKey(*this, KeyReader{p});
    // As the controls take them: the slider clamps the quality, the spin controls the sizes.
    jpgQuality = ClampQuality(jpgQuality);
    width = ClampSpinSize(width);
    height = ClampSpinSize(height);
    return p.ReadProblem();
}

bool CSettings::Save(const std::string& path) const
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    CProfile p(path);
    ForEachKey(*this, KeyWriter{p});
    return p.Commit();
}

std::string WindowSettingsPath(const std::string& workingDir, const char* configHome, const char* home)
{
    const std::string here = workingDir + kSettingsFileName;
    if (PathExists(here))
        return here;
    std::string base;
    if (configHome && configHome[0] == '/')
        base = AddPathSeparator(configHome);
    else if (home && home[0] == '/')
        base = AddPathSeparator(home) + ".config/";
    else
        return here;
    return base + "orrisvanthel/" + kSettingsFileName;
}
