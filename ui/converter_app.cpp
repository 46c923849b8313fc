/*
 * Turns the command line into a preset name and a list of items, offers them to a window already
 * open, and otherwise builds and runs one here. The offer comes before the scale check and the
 * dialog, so a start that hands its items over ends without a window of its own. While the dialog
 * runs, the door passes it what later starts hand over.
 */
#include "ui/converter_app.h"

#include <QApplication>

#include <cstdlib>

#include "app/strings.h"
#include "engine/settings.h"
#include "ui/converter_dlg.h"
#include "ui/window_look.h"

CHandedItems ItemsOfCommandLine(const std::vector<std::string>& args, const std::string& cwd)
{
    CHandedItems handed;
    size_t i = 0;
    if (i < args.size() && args[i].rfind("--preset=", 0) == 0)
        handed.preset = args[i++].substr(9);
    else if (i + 1 < args.size() && args[i] == "--preset") {
        handed.preset = args[i + 1];
        i += 2;
    }
    for (; i < args.size(); ++i) {
        const std::string item = TrimWhiteSpace(args[i]);
        if (!item.empty())
            handed.items.push_back(item[0] == '/' ? item : cwd + item);
    }
    return handed;
}

CConverterApp::CConverterApp(int& argc, char** argv)
    : m_argc(argc), m_argv(argv), m_settingsPath(::SettingsPath())
{ }

int CConverterApp::InitInstance()
{
    // Qt takes its own arguments out of argv; a restart at another scale needs them all.
    std::vector<char*> given(m_argv, m_argv + m_argc);
    // Copying m_argc entries leaves out the null pointer that ends an argv array, so it is added
    // here for the restart to find the end.
    given.push_back(nullptr);
    QApplication app(m_argc, m_argv);
    std::vector<std::string> args(m_argv + 1, m_argv + m_argc);
    const CHandedItems handed = ItemsOfCommandLine(args, CurrentDirectory());
    // A window of this user's on this display takes the files, and this start is done.
    if (HandToRunningWindow(handed))
        return 0;
    RestartAtFittingScale(given.data());
    QApplication::setApplicationName("Orrisvanthel");
    QApplication::setFont(WindowFont());
    QApplication::setWindowIcon(WindowIcon());
    InstallQtTranslations();
    CConverterDlg dialog(m_settingsPath, handed.items);
    if (!handed.preset.empty())
        dialog.UsePreset(handed.preset);
    CWindowDoor door([&dialog](const CHandedItems& more) { dialog.TakeHandedItems(more); });
    door.Open();
    dialog.exec();
    return 0;
}
