#pragma once
// What the program's windows share in looks and language: the font, the icon, Qt's own dialogs
// in Japanese, and where the folder chooser opens.

#include <QFont>
#include <QIcon>
#include <QString>

#include <string>

// IPAGothic 9 pt, the font of the converter window and its About box.
QFont WindowFont();
// The application icon at 16, 32 and 48 pixels.
QIcon WindowIcon();
// Makes Qt's own dialogs (file, folder, colour) speak Japanese; false when the translations are
// not installed, and they stay in English.
bool InstallQtTranslations();
// The user's desktop folder, or the home folder when there is no desktop folder.
QString FolderChooserStart();
// The user's Pictures folder (XDG_PICTURES_DIR); empty when there is none.
QString PicturesFolder();
// Where the add-files dialog opens: the folder it was last used in, else the Pictures folder, else
// home.
QString AddFilesStart(const std::string& lastFolder);

// The scale the window is shown at, in device pixels per pixel of its layout: the screen's own,
// or, when the window (windowHeight, its frame included) would be taller than the screen's
// available height (in pixels of the layout at the screen's scale), the largest quarter step
// that fits, never below 1.
double FittingScale(double screenScale, int availableHeight, int windowHeight);
// When the converter window would not fit the primary screen at its scale, starts the program
// again with Qt's scale factor lowered to the fitting scale (argv as the program was given it);
// returns when it fits, or when it cannot be started again.
void RestartAtFittingScale(char** argv);
