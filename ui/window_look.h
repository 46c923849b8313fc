#pragma once
// What the program's windows share in looks and language: the font, the icon, Qt's own dialogs
// in Japanese, and where the folder chooser opens.

#include <QFont>
#include <QIcon>
#include <QString>

// IPAGothic 9 pt, the font of the converter window and its About box.
QFont WindowFont();
// The application icon at 16, 32 and 48 pixels.
QIcon WindowIcon();
// Makes Qt's own dialogs (file, folder, colour) speak Japanese; false when the translations are
// not installed, and they stay in English.
bool InstallQtTranslations();
// The user's desktop folder, or the home folder when there is no desktop folder.
QString FolderChooserStart();
