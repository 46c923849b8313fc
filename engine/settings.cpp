#include "engine/settings.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "engine/options.h"
#include "engine/paths.h"
#include "io/folders.h"
#include "io/settings_file.h"

int ClampQuality(int value) { return std::clamp(value, kMinQuality, kMaxQuality); }

int ClampSpinSize(int value) { return std::clamp(value & 0xFFFF, kMinSize, kMaxSize); }

namespace {

// Every key of the settings file with the member it holds, in the order they are written. Load
// and Save both walk the option table.
template <class Settings, class Visit> void ForEachKey(Settings& s, Visit&& visit)
{
    for (const COptionRow& row : OptionRows())
        std::visit([&](auto member) { visit(row, s.*member); }, row.member);
}

struct KeyReader {
    const CSettingsFile& p;
    void operator()(const COptionRow& r, std::string& v) const { v = p.GetString(r.section, r.key, v); }
    void operator()(const COptionRow& r, int& v) const { v = p.GetInt(r.section, r.key, v); }
    void operator()(const COptionRow& r, bool& v) const { v = p.GetInt(r.section, r.key, v ? 1 : 0) != 0; }
    void operator()(const COptionRow& r, uint32_t& v) const
    {
        if (r.kind != OptionKind::Rgb) {
            v = static_cast<uint32_t>(p.GetInt(r.section, r.key, static_cast<int>(v)));
            return;
        }
        // RRGGBB; anything else keeps the colour it had.
        if (const auto colour = ParseRgb(p.GetString(r.section, r.key, "")))
            v = *colour;
    }
};

struct KeyWriter {
    CSettingsFile& p;
    void operator()(const COptionRow& r, const std::string& v) const { p.Set(r.section, r.key, v); }
    void operator()(const COptionRow& r, int v) const { p.Set(r.section, r.key, std::to_string(v)); }
    void operator()(const COptionRow& r, bool v) const { p.Set(r.section, r.key, v ? "1" : "0"); }
    void operator()(const COptionRow& r, uint32_t v) const
    {
        p.Set(r.section, r.key, r.kind == OptionKind::Rgb ? RgbText(v) : std::to_string(static_cast<int>(v)));
    }
};

}  // namespace

std::string CSettings::Load(const std::string& path)
{
    const CSettingsFile p(path);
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
    CSettingsFile p(path);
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

std::optional<uint32_t> ParseRgb(const std::string& text)
{
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const unsigned long rgb = std::stoul(text, nullptr, 16);
    return static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

std::string RgbText(uint32_t colour)
{
    char text[7];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return text;
}
