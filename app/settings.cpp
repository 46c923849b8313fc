/*
 * Loads and saves the window's options through CProfile, under the same section and key names in
 * both directions. The quality and the two sizes are clamped as they are read, while the other
 * numbers are taken as the file has them. Saving clamps nothing and writes the fields as they
 * stand.
 */
#include "app/settings.h"

#include <algorithm>

#include "app/profile.h"

int ClampQuality(int value) { return std::clamp(value, kMinQuality, kMaxQuality); }

// Only the low 16 bits count: 65636 becomes 100, -1 becomes 65535 and then 12000, and 0 is raised
// to 1.
int ClampSpinSize(int value) { return std::clamp(value & 0xFFFF, kMinSize, kMaxSize); }

void CSettings::Load(const std::string& path)
{
    const CProfile p(path);
    desFolder = p.GetString("FILETAB", "DESFOLDER", "");
    jpgQuality = ClampQuality(p.GetInt("FORMTAB", "DESJPGQUALITY", 100));
    changeSize = p.GetInt("OPTITAB", "CHANGESIZE", 0) != 0;
    width = ClampSpinSize(p.GetInt("OPTITAB", "DESWIDTH", 200));
    height = ClampSpinSize(p.GetInt("OPTITAB", "DESHEIGHT", 200));
    desFormat = p.GetInt("FORMTAB", "DESFORMAT", 0);
    desNColor = p.GetInt("FORMTAB", "DESNCOLOR", 0);
    desTifFormat = p.GetInt("FORMTAB", "DESTIFFORMAT", 0);
    chgSzMode = p.GetInt("OPTITAB", "CHGSZMODE", 0);
    chgSzExt = p.GetInt("OPTITAB", "CHGSZEXT", 0);
    extColor = static_cast<uint32_t>(p.GetInt("OPTITAB", "EXTCOLOR", 0));
}

bool CSettings::Save(const std::string& path) const
{
    CProfile p(path);
    bool ok = p.WriteString("FILETAB", "DESFOLDER", desFolder);
    // The write stands before && ok, so a failed key does not stop the later ones from being
    // written, yet still makes the result false.
    ok = p.WriteInt("FORMTAB", "DESJPGQUALITY", jpgQuality) && ok;
    ok = p.WriteInt("OPTITAB", "CHANGESIZE", changeSize ? 1 : 0) && ok;
    ok = p.WriteInt("OPTITAB", "DESWIDTH", width) && ok;
    ok = p.WriteInt("OPTITAB", "DESHEIGHT", height) && ok;
    ok = p.WriteInt("FORMTAB", "DESFORMAT", desFormat) && ok;
    ok = p.WriteInt("FORMTAB", "DESNCOLOR", desNColor) && ok;
    ok = p.WriteInt("FORMTAB", "DESTIFFORMAT", desTifFormat) && ok;
    ok = p.WriteInt("OPTITAB", "CHGSZMODE", chgSzMode) && ok;
    ok = p.WriteInt("OPTITAB", "CHGSZEXT", chgSzExt) && ok;
    ok = p.WriteInt("OPTITAB", "EXTCOLOR", static_cast<int>(extColor)) && ok;
    return ok;
}
