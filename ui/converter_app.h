#pragma once
// The application: the settings file found at start-up, the converter window run
// modally, and nothing left running after it closes.

#include <string>
#include <vector>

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
