#include "ui/window_look.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "io/language.h"
#include "ui/dialog_controls.h"

QFont WindowFont()
{
    QFont font("IPAGothic");
    font.setPointSize(9);
    return font;
}

QIcon WindowIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/orrisvanthel-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool InstallQtTranslations()
{
    // Qt's dialogs speak the window's language: Japanese where the window is Japanese, else the
    // session's own where Qt has a catalog for it (English, Qt's own, where it has none).
    const QLocale locale = OwnTextsInJapanese(ProgramLanguage()) ? QLocale(QLocale::Japanese, QLocale::Japan)
                                                                 : QLocale::system();
    // Dates and numbers in the dialogs as that desktop writes them.
    QLocale::setDefault(locale);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString FolderChooserStart()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

QString PicturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QString();
}

QString AddFilesStart(const std::string& lastFolder)
{
    const QString last = QFile::decodeName(QByteArray::fromStdString(lastFolder));
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString pictures = PicturesFolder();
    return pictures.isEmpty() ? QDir::homePath() : pictures;
}

double FittingScale(double screenScale, int availableHeight, int windowHeight)
{
    if (windowHeight <= 0 || availableHeight <= 0 || screenScale <= 1)
        return screenScale;
    const double fits = std::floor(availableHeight * screenScale / windowHeight * 4) / 4;
    return std::max(1.0, std::min(screenScale, fits));
}

void RestartAtFittingScale(char** argv)
{
    // Once only: the program started again keeps the scale it was given.
    constexpr const char* kFitted = "ORRISVANTHEL_SCALE_FITTED";
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (std::getenv(kFitted) || !screen)
        return;
    // The title bar and the frame are not known before the window is shown; 40 pixels is what
    // the common window managers take.
    const double scale = screen->devicePixelRatio();
    const double fitting = FittingScale(scale, screen->availableGeometry().height(), kClientHeight + 40);
    if (fitting >= scale)
        return;
    const char* given = std::getenv("QT_SCALE_FACTOR");
    const double factor = (given && std::atof(given) > 0 ? std::atof(given) : 1.0) * fitting / scale;
    setenv("QT_SCALE_FACTOR", std::to_string(factor).c_str(), 1);
    setenv(kFitted, "1", 1);
    execv("/proc/self/exe", argv);
}
