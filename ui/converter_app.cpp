#include "ui/converter_app.h"

#include <QApplication>

#include <cstdlib>

#include "app/strings.h"
#include "engine/settings.h"
#include "ui/converter_dlg.h"
#include "ui/window_look.h"

CConverterApp::CConverterApp(int& argc, char** argv)
    : m_argc(argc), m_argv(argv), m_settingsPath(::SettingsPath())
{ }

int CConverterApp::InitInstance()
{
    // Qt takes its own arguments out of argv; a restart at another scale needs them all.
    std::vector<char*> given(m_argv, m_argv + m_argc);
    given.push_back(nullptr);
    QApplication app(m_argc, m_argv);
    RestartAtFittingScale(given.data());
    QApplication::setApplicationName("Orrisvanthel");
    QApplication::setFont(WindowFont());
    QApplication::setWindowIcon(WindowIcon());
    InstallQtTranslations();
    // Every argument is one source item.
    std::vector<std::string> items;
    for (int i = 1; i < m_argc; ++i)
        items.emplace_back(m_argv[i]);
    CConverterDlg dialog(m_settingsPath, items);
    dialog.exec();
    return 0;
}
