/*
 * Fills a CSettings from the option table, reads and writes it as a settings file, and finds where
 * that file lies. The constructor, Read and Write walk the same rows, so an option added to the
 * table gets its default and its place in the file without code here. The four public load and
 * save methods differ only in whether folder rows take part. Colours are held with red in the low
 * byte but stored as RRGGBB, and ParseRgb and RgbText convert between the two.
 */
#include "engine/settings.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "engine/options.h"
#include "engine/paths.h"
#include "io/folders.h"
#include "io/settings_file.h"

int ClampQuality(int value) { return std::clamp(value, kMinQuality, kMaxQuality); }

// Only the low 16 bits count before the limits apply: 66336 becomes 800, and -1 becomes 65535 and
// then at most kMaxSize.
int ClampSpinSize(int value) { return std::clamp(value & 0xFFFF, kMinSize, kMaxSize); }

namespace {

// Every key of the settings file in the order they are written: Load and Save both walk the
// option table. A folder and a template are text; every other value is a number, a colour RRGGBB.
constexpr const char* kVersionSection = "ORRISVANTHEL";
constexpr const char* kVersionKey = "VERSION";

void ReadKey(const CSettingsFile& p, const COptionRow& r, CSettings& s, int version)
{
    // A row newer than the file keeps the value it had, even if the key is there.
    if (version < r.readSince)
        return;
    if (const auto* folder = std::get_if<std::string CSettings::*>(&r.member)) {
        s.**folder = p.GetString(r.section, r.key, s.**folder);
        return;
    }
    if (r.kind != OptionKind::Rgb) {
        // The value now held backs up the former key, and that result backs up the present key. A
        // file with only the former key is therefore still understood, and the present key wins
        // where both are there.
        const int held = r.formerKey ? p.GetInt(r.section, r.formerKey, OptionValue(r, s)) : OptionValue(r, s);
        const int value = p.GetInt(r.section, r.key, held);
        SetOptionValue(r, s, r.kind == OptionKind::Flag ? (value != 0 ? 1 : 0) : value);
        return;
    }
    // RRGGBB; anything else keeps the colour it had.
    if (const auto colour = ParseRgb(p.GetString(r.section, r.key, "")))
        SetOptionValue(r, s, static_cast<int>(*colour));
}

// The kind decides, not the member's type, so text that is not a folder still goes with the
// conversion settings.
bool IsFolderRow(const COptionRow& r) { return r.kind == OptionKind::Folder; }

void WriteKey(CSettingsFile& p, const COptionRow& r, const CSettings& s)
{
    if (const auto* folder = std::get_if<std::string CSettings::*>(&r.member))
        p.Set(r.section, r.key, s.**folder);
    else if (r.kind == OptionKind::Rgb)
        p.Set(r.section, r.key, RgbText(static_cast<uint32_t>(OptionValue(r, s))));
    else
        p.Set(r.section, r.key, std::to_string(OptionValue(r, s)));
}

}  // namespace

CSettings::CSettings()
{
    // The variant says which kind of member a row points to, and so which of its two defaults
    // applies.
    for (const COptionRow& row : OptionRows())
        if (const auto* text = std::get_if<std::string CSettings::*>(&row.member))
            this->**text = row.defaultText;
        else
            SetOptionValue(row, *this, row.defaultValue);
}

std::string CSettings::Load(const std::string& path) { return Read(path, true); }

std::string CSettings::LoadConversion(const std::string& path) { return Read(path, false); }

bool CSettings::Save(const std::string& path) const { return Write(path, true); }

bool CSettings::SaveConversion(const std::string& path) const { return Write(path, false); }

std::string CSettings::Read(const std::string& path, bool folders)
{
    const CSettingsFile p(path);
    p.Hold();
    // A file without a version counts as version 1, the oldest.
    const int version = p.GetInt(kVersionSection, kVersionKey, 1);
    for (const COptionRow& row : OptionRows())
        if (folders || !IsFolderRow(row))
            ReadKey(p, row, *this, version);
    // As the controls take them: the slider clamps the quality, the spin controls the sizes.
    jpgQuality = ClampQuality(jpgQuality);
    width = ClampSpinSize(width);
    height = ClampSpinSize(height);
    return p.ReadProblem();
}

bool CSettings::Write(const std::string& path, bool folders) const
{
    const size_t slash = path.rfind('/');
    // A bare name has no folder to make, and neither has a file directly under the root, where the
    // slash is at 0.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    CSettingsFile p(path);
    for (const COptionRow& row : OptionRows())
        if (folders || !IsFolderRow(row))
            WriteKey(p, row, *this);
    // The current version is stamped whatever the file held before, so that the rows just written
    // pass the readSince test when read back.
    p.Set(kVersionSection, kVersionKey, std::to_string(kSettingsVersion));
    return p.Commit();
}

std::string UserConfigFolder(const char* configHome, const char* home)
{
    // Only an absolute path is accepted; a relative or empty one falls through to the home folder,
    // and without either the result is empty.
    if (configHome && configHome[0] == '/')
        return AddPathSeparator(configHome) + "orrisvanthel/";
    if (home && home[0] == '/')
        return AddPathSeparator(home) + ".config/orrisvanthel/";
    return {};
}

std::string SettingsPath(const std::string& workingDir, const char* configHome, const char* home)
{
    // The name is joined on directly, so workingDir must end with its separator. This path is also
    // the answer when there is no user folder, though no file exists there yet.
    const std::string here = workingDir + kSettingsFileName;
    if (PathExists(here))
        return here;
    const std::string user = UserConfigFolder(configHome, home);
    return user.empty() ? here : user + kSettingsFileName;
}

std::optional<uint32_t> ParseRgb(const std::string& text)
{
    // Six hex digits exactly, so stoul below cannot throw and never meets a sign or a prefix.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const unsigned long rgb = std::stoul(text, nullptr, 16);
    // Red and blue change places: "FF8000" becomes 0x0080FF.
    return static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

std::string RgbText(uint32_t colour)
{
    char text[7];
    // The low byte is printed first, which undoes ParseRgb: 0x0080FF gives "FF8000" again. A top
    // byte would be ignored.
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return text;
}
