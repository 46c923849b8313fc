#pragma once
// The application: the settings file found at start-up, the converter window run
// modally, and nothing left running after it closes.

#include <string>
#include <vector>

#include "ui/window_door.h"

// What the command line asks of the window: --preset NAME (or --preset=NAME) first, then the items,
// each trimmed and taken from the working directory (cwd, ending in '/') when it names no root;
// empty items are dropped.
CHandedItems ItemsOfCommandLine(const std::vector<std::string>& args, const std::string& cwd);

class CConverterApp {
public:
    CConverterApp(int& argc, char** argv);
    // Runs the window; answers the process's exit status.
    int InitInstance();

    const std::string& SettingsPath() const { return m_settingsPath; }

private:
    int& m_argc;
    char** m_argv;
    std::string m_settingsPath;
};
