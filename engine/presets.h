#pragma once
// Named sets of conversion options: the three a user is given (web, archive, mail) and those the
// user saves, as settings files without the folders in the user's config folder under presets/.
// A saved preset of a given one's name takes its place.

#include <string>
#include <vector>

#include "engine/settings.h"

// Letters, digits, '-', '_' and '.', not first, at most 64: a name that is only ever a file name.
bool IsPresetName(const std::string& name);
// Where the user's presets live (ending in '/'), from the user's config folder; empty when that
// is unknown.
std::string PresetFolder(const std::string& userConfigFolder);
// Every preset there is, given and saved, sorted.
std::vector<std::string> PresetNames(const std::string& folder);
// Applies the preset over the options; empty when it did, else why not ("no preset named x").
std::string ApplyPreset(const std::string& folder, const std::string& name, CSettings& options);
// Saves the options' conversion part as the user's preset; false when it cannot be written.
bool SavePreset(const std::string& folder, const std::string& name, const CSettings& options);
// Removes the user's preset of that name (a given one of the name comes back); false when there
// was none or it could not be removed.
bool DeletePreset(const std::string& folder, const std::string& name);
// Whether the user has saved a preset of that name.
bool IsSavedPreset(const std::string& folder, const std::string& name);
