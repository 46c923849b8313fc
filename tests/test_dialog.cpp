// The converter window under Qt Test on the offscreen platform.

#include <QComboBox>
#include <QDBusConnection>
#include <QDropEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <tuple>
#include <variant>
#include <functional>
#include <fstream>

#include "io/language.h"
#include "app/strings.h"
#include "codecs/libraries.h"
#include "engine/edits.h"
#include "engine/formats.h"
#include "engine/options.h"
#include "engine/settings.h"
#include "image/dib.h"
#include "test_util.h"
#include "tiff/tiff_format.h"
#include "ui/about_dlg.h"
#include "ui/converter_app.h"
#include "ui/converter_dlg.h"
#include "ui/preview_pane.h"
#include "ui/rgn_skin_button.h"
#include "ui/skin_slider.h"
#include "ui/window_look.h"

namespace {

// The button of a format, by the name -f gives it.
int Fmt(const char* name) { return FormatButtonId(OutputFormatIndex(name)); }

// The box of a format's own option, by its settings key.
int OptionBox(const char* key)
{
    // Stops at the first control that belongs to a format and carries this key. The null check on
    // option comes before the std::string is built from it, because constructing a string from a
    // null pointer is undefined.
    for (const CControlSpec& c : Controls())
        if (c.format >= 0 && c.option && std::string(c.option) == key)
            return c.id;
    return -1;
}

}  // namespace

namespace {

// The window with its choosers answered by the test and its run observed.
class TestDlg : public CConverterDlg {
public:
    using CConverterDlg::CConverterDlg;
    using CConverterDlg::dropEvent;
    // What ChooseFolder returns. Left empty it stands for a cancelled chooser, and
    // choosersAndClosing relies on the destination then keeping its old value.
    QString folderAnswer;
    // Whether the colour chooser is accepted. While false, ChooseColour leaves the caller's colour
    // untouched and returns false, which is how a test plays a cancel; colourAnswer counts for
    // nothing until this is set.
    bool colourAnswered = false;
    uint32_t colourAnswer = 0;
    // Paths the add-files chooser hands back. The empty default adds no rows, so a test can open
    // the chooser and look only at filesAsked.
    QStringList filesAnswer;
    int filesAsked = 0;
    // Messages the window would have shown in a box, in order. Tests that expect several take them
    // off with takeFirst, so that the next check can again ask for exactly one.
    QStringList told;
    // Values read back from the bar, one per SetProgress call, so a test sees what the user would
    // see and not just the number passed in.
    std::vector<int> progress;
    // Button states sampled at the start of each file, one entry per FileStarting call. They have
    // to be taken during the run, because the buttons are back to normal by the time the click on
    // OK returns.
    std::vector<bool> okHiddenDuringRun, abortShownDuringRun;
    // Hook run from inside the conversion, at the start of a file, with that file's zero-based
    // index. Clicks made in it therefore reach the window in the middle of its run. Empty by
    // default, hence the check before the call.
    std::function<void(int)> onFile;
    int paintsDuringFile = 0;

    // Whether a file is being converted: its log line is begun and not yet ended.
    bool InFile() const
    {
        // The log doubles as the state: "big1.bmp -> " means a file is in work, and once
        // "big1.gif" and a newline follow, it is not. The length test must come first, since
        // size() - 4 on a shorter log would wrap round to a huge position and compare would throw.
        const std::string& log = Log();
        return IsConverting() && log.size() >= 4 && log.compare(log.size() - 4, 4, " -> ") == 0;
    }

    void SetProgress(int position) override
    {
        // The base class has to move the bar first; the next line records the value the bar holds
        // after that.
        CConverterDlg::SetProgress(position);
        progress.push_back(static_cast<QProgressBar*>(Control(IDC_PROGRESS))->value());
    }
    void FileStarting(int index, const std::string&) override
    {
        // isHidden reports whether the button itself was hidden, whatever the state of its
        // parents. OK and Cancel must both be gone for the entry to be true.
        okHiddenDuringRun.push_back(Button(IDOK)->isHidden() && Button(IDCANCEL)->isHidden());
        abortShownDuringRun.push_back(!Button(IDC_ABORT)->isHidden());
        if (onFile)
            onFile(index);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (InFile())
            ++paintsDuringFile;
        CConverterDlg::paintEvent(event);
    }
    QString ChooseFolder() override { return folderAnswer; }
    QString ChooseSourceFolder() override { return sourceFolderAnswer; }
    QString ChooseWatermarkFile() override { return watermarkAnswer; }
    bool OpenFolder(const QString& folder) override
    {
        opened << folder;
        return openAnswer;
    }
    bool InBackground() const override { return background; }
    void Notify(const QString& title, const QString& body) override
    {
        notices << title + "|" + body;
        if (realNotices)
            CConverterDlg::Notify(title, body);
    }

public:
    QString sourceFolderAnswer, watermarkAnswer;
    QStringList opened, notices;
    bool openAnswer = true, background = false, realNotices = false;

protected:
    QStringList ChooseFiles() override
    {
        ++filesAsked;
        return filesAnswer;
    }
    void Tell(const QString& message) override { told << message; }
public:
    // The preset menu's answers: the entry to choose ("削除/mine" inside a submenu), the name to
    // save as, and the answer to a question; what the menu offered.
    QString menuAnswer, presetNameAnswer;
    bool confirmAnswer = true;
    int confirmations = 0;
    QStringList menuOffered, removable;

protected:
    QAction* PopUp(QMenu& menu, const QPoint&) override
    {
        menuOffered.clear();
        removable.clear();
        QAction* found = nullptr;
        for (QAction* a : menu.actions()) {
            if (a->menu()) {
                for (QAction* inner : a->menu()->actions()) {
                    removable << inner->text();
                    if (a->text() + "/" + inner->text() == menuAnswer)
                        found = inner;
                }
                continue;
            }
            if (!a->isSeparator())
                menuOffered << a->text();
            if (a->text() == menuAnswer)
                found = a;
        }
        return found;
    }
    QString ChoosePresetName() override { return presetNameAnswer; }
    void ShowBox(QDialog& box) override
    {
        box.show();
        boxes << box.windowTitle();
        boxSizes << box.size();
        box.grab().toImage().save(OwnTextsInJapanese(ProgramLanguage()) ? SCREENSHOT_DIR "/dialog-about.png"
                                                                         : SCREENSHOT_DIR "/dialog-about-en.png");
    }

public:
    QStringList boxes;
    QList<QSize> boxSizes;

protected:
    bool Confirm(const QString&) override
    {
        ++confirmations;
        return confirmAnswer;
    }
    bool ChooseColour(uint32_t& colour) override
    {
        if (colourAnswered)
            colour = colourAnswer;
        return colourAnswered;
    }
};

// Asks for the control's own hidden flag and not isVisible, which would be false for every child
// of a window that has not been shown. That lets tests check a page before calling Show.
bool Shown(const CConverterDlg& d, int id) { return !d.Control(id)->isHidden(); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a window built on the next line reads the whole text. Opening truncates: a second call
// for the same path replaces the settings and does not add to them.
void WriteIni(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A small 6 x 4 picture at 24 bits. The pixels are not set, as the callers look at names, rows and
// logs and not at the image.
void MakeBmp(const std::filesystem::path& path)
{
    CDib dib;
    dib.Create(6, 4, 24, 0, nullptr);
    dib.WriteBmp(path.c_str());
}

// Hands the window a drop directly, without the drag events that come before a real one. The call
// is synchronous, so the list can be checked as soon as this returns.
void Drop(TestDlg& target, const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    // QDropEvent does not take ownership of the mime data, so it must outlive the dropEvent call
    // and is deleted by hand afterwards.
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    target.dropEvent(&drop);
    delete data;
}

// Input reaches only the widgets of a window on the screen.
void Show(QWidget& w)
{
    // QVERIFY returns from the function it stands in. If the window is not exposed in time, this
    // helper ends and the test is marked failed, but the calling slot carries on with its next
    // line.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// Clicks a drawn pixel of a skin button (its transparent pixels are not part of it).
void Click(QWidget* button)
{
    // An empty mask means the widget has no shape of its own, and its centre will do. Otherwise
    // the first rectangle of the region is used: its top left pixel belongs to the shape, while
    // the corner of the bounding box, on a round button for instance, may lie outside it and the
    // click would miss.
    const QRegion shape = button->mask();
    const QPoint at = shape.isEmpty() ? button->rect().center() : shape.begin()->topLeft();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnTheFilePage();
    void japaneseThroughout();
    void everyControlSaysWhatItDoes();
    void anEnglishRunLog();
    void formatPageRules();
    void optionPageRules();
    void dropsAndDeletes();
    void choosersAndClosing();
    void runThroughTheOkButton();
    void namesThatAreNotUtf8();
    void respondsDuringALargeFile();
    void dropsFolderTrees();
    void screenshots();
    void everyOptionAgreesEverywhere();
    void settingsFileFollowsTheUser();
    void refusesARunWithoutADestination();
    void addFilesDialogOffersEveryPicture();
    void focusIsMarked();
    void treeBoxRereadsFoldersAndQualityShowsItsValue();
    void foldersGiveTheirPicturesOnly();
    void keyboardDrivesTheWindow();
    void reasonsInJapanese();
    void pagesOfAScanInTheLog();
    void scaleFallsBackToWhatFits();
    void webFormatsOnTheFormatPage();
    void theFormatPageHoldsEveryFormat();
    void todaysPicturesOnTheOptionPage();
    void keepDatesOnTheFilePage();
    void replaceOnTheFilePage();
    void sizeTargetOnTheOptionPage();
    void nameTemplateOnTheFilePage();
    void longEdgeBesideTheSizes();
    void presetMenuOnTheFilePage();
    void framesBoxOnTheOptionPage();
    void endOfARun();
    void noticeReachesTheSessionBus();
    void countAndFoldersOnTheFilePage();
    void secondStartHandsItsFilesIn();
    void theDoorIsTheUsersOwn();
    void aboutBoxNamesWhatItRunsWith();
    void theWindowGrows();
    void previewIsWhatTheRunWrites();
    void editPageSetsTheEdits();
};

void DialogTest::startsOnTheFilePage()
{
    TempDir dir;
    const std::string cwd = CurrentDirectory();
    TestDlg d(dir.File("Orrisvanthel.ini"), {"photo.jpg", " /home/u/my pics/b.png ", "  "});
    QCOMPARE(d.Page(), 0);
    QCOMPARE(d.Button(IDC_TAB_FILE)->GetCheck(), 1);
    QCOMPARE(d.Button(IDC_TAB_FORMAT)->GetCheck(), 0);
    QVERIFY(Shown(d, IDC_FILE_LIST) && Shown(d, IDC_ADD_FILES) && Shown(d, IDC_DEST_FOLDER));
    QVERIFY(!Shown(d, Fmt("bmp")) && !Shown(d, IDC_LOG) && !Shown(d, IDC_RESIZE) && !Shown(d, IDC_COLOR_ASIS));
    QVERIFY(Shown(d, IDOK) && Shown(d, IDCANCEL) && !Shown(d, IDC_ABORT));
    QCOMPARE(d.size(), QSize(494, 591));
    const auto rows = d.Rows();
    QCOMPARE(rows.size(), size_t{2});
    QCOMPARE(rows[0].folder, cwd);
    QCOMPARE(rows[0].file, std::string("photo.jpg"));
    QCOMPARE(rows[1].folder, std::string("/home/u/my pics/"));
    QCOMPARE(static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY))->GetPos(), 100);

    // The focus starts on OK and Tab walks the controls in their order, over every page.
    Show(d);
    QCOMPARE(QApplication::focusWidget(), d.Control(IDOK));
    std::vector<QWidget*> chain;
    for (QWidget* w = d.Control(IDOK)->nextInFocusChain(); w != d.Control(IDOK); w = w->nextInFocusChain())
        if (d.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain.push_back(w);
    // TabOrder(), then the controls it does not list, in the order of Controls().
    std::vector<int> order = TabOrder();
    for (const CControlSpec& c : Controls())
        if (c.kind != ControlKind::Panel && c.id != IDC_PROGRESS && c.id != IDC_QUALITY_VALUE &&
            std::find(order.begin(), order.end(), c.id) == order.end())
            order.push_back(c.id);
    std::vector<QWidget*> expected;
    for (size_t i = 1; i < order.size(); ++i)
        expected.push_back(d.Control(order[i])->focusProxy() ? d.Control(order[i])->focusProxy() : d.Control(order[i]));
    QCOMPARE(chain, expected);
    // It grows from today's size, which is its smallest.
    QVERIFY((d.windowFlags() & Qt::WindowMinMaxButtonsHint) == Qt::WindowMinMaxButtonsHint);
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(d.minimumSize(), QSize(494, 591));
    const QList<QSize> sizes = d.windowIcon().availableSizes();
    for (int size : {16, 32, 48})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

// Under an English locale (dialog_tests_en) the run's log, its reasons and the tooltips are
// English: the header, a converted file, a missing one and the summary.
void DialogTest::anEnglishRunLog()
{
    if (OwnTextsInJapanese(ProgramLanguage()))
        QSKIP("an English session's test (dialog_tests_en)");
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    CDib picture;
    picture.Create(20, 10, 24, 0, nullptr);
    picture.WriteBmp((root / "a.bmp").c_str());
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "a.bmp").string(), (root / "missing.gif").string()});
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    Click(d.Button(IDOK));
    const std::string pane = static_cast<QPlainTextEdit*>(d.Control(IDC_LOG))->toPlainText().toStdString();
    for (const char* line : {"Destination folder: ", "Output format: BMP\n", "Output size: as is\n", "a.bmp -> a.bmp\n",
                             "missing.gif -> could not be converted\n", "cannot read: No such file or directory",
                             "Finished: 1 of 2 converted"})
        QVERIFY2(pane.find(line) != std::string::npos, pane.c_str());
    QCOMPARE(d.Control(IDOK)->toolTip(), QString("Convert every file of the list with these settings"));
    QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/dialog-progress-run-en.png"));
}

// Every control a user works says what it does, in the window's language.
void DialogTest::everyControlSaysWhatItDoes()
{
    TempDir dir;
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    for (const CControlSpec& c : Controls()) {
        // The slider's number, the progress bar and the spin arrows say what the field beside
        // them says.
        if (c.kind == ControlKind::Panel || c.id == IDC_QUALITY_VALUE || c.id == IDC_PROGRESS ||
            c.id == IDC_WIDTH_SPIN || c.id == IDC_HEIGHT_SPIN)
            continue;
        QVERIFY2(!d.Control(c.id)->toolTip().isEmpty(), qPrintable(QString("control %1 has no tooltip").arg(c.id)));
    }
    QCOMPARE(d.Control(IDOK)->toolTip(), QString::fromUtf8("リストのファイルをこの設定で変換します"));
    QCOMPARE(d.Control(Fmt("webp"))->toolTip(), QString::fromUtf8("WebP形式で書き出します"));
}

void DialogTest::japaneseThroughout()
{
    QVERIFY(InstallQtTranslations());
    // One of Qt's own dialog texts, to show that Qt's translation is really loaded and not just
    // the program's own strings. The colour dialog is checked only for no longer being English.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("アドレス:"));
    QVERIFY(QCoreApplication::translate("QColorDialog", "Select Color") != "Select Color");
    CAboutDlg about;
    QCOMPARE(about.font().family(), QString("IPAGothic"));
    QCOMPARE(about.font().pointSize(), 9);

    // The folder chooser opens at the desktop folder, or at home without one.
    TempDir dir;
    // The old values are kept and put back before the QCOMPARE lines below. A failing QCOMPARE
    // returns at once, and the slots that follow would then run with a home folder that is gone.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(dir.Path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.File(".config")));
    // Asked three times as the home folder fills up: first with no desktop folder, which gives
    // home itself; then with a plain Desktop; then with user-dirs.dirs naming another folder. The
    // steps must stay in this order, since each answer depends on what exists at that moment.
    const QString start = FolderChooserStart();
    std::filesystem::create_directories(dir.Path() / "Desktop");
    const QString desktop = FolderChooserStart();
    std::filesystem::create_directories(dir.Path() / ".config");
    std::ofstream(dir.File(".config/user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n";
    std::filesystem::create_directories(dir.Path() / "デスクトップ");
    const QString japanese = FolderChooserStart();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(start, QString::fromStdString(dir.Path().string()));
    QCOMPARE(desktop, QString::fromStdString((dir.Path() / "Desktop").string()));
    QCOMPARE(japanese, QString::fromStdString((dir.Path() / "デスクトップ").string()));
}

void DialogTest::formatPageRules()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    struct Case {
        int format, colour, tiff;
        std::vector<int> shown;  // of the colour, TIFF and slider controls
        int tiffAfter;
    };
    const Case cases[] = {
        {0, 1, 0, {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL}, 0},
        {1, 0, 0, {IDC_JPG_QUALITY}, 0},
        {4, 2, 0, {}, 0},
        {3,
         2,
         1,
         {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL, IDC_TIF_BASELINE, IDC_TIF_PACKBITS},
         0},
        {3, 1, 2, {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL}, 2},
        {3,
         3,
         1,
         {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL, IDC_TIF_BASELINE, IDC_TIF_GROUP4,
          IDC_TIF_PACKBITS},
         1},
        // An index out of range takes its default: BMP, as the log's header then says.
        {static_cast<int>(OutputFormats().size()), 0, 0, {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL}, 0},
    };
    const int options[] = {IDC_COLOR_ASIS,   IDC_COLOR_FULL, IDC_COLOR_INDEX,  IDC_COLOR_BILEVEL,
                           IDC_TIF_BASELINE, IDC_TIF_GROUP4, IDC_TIF_PACKBITS, IDC_JPG_QUALITY};
    for (const auto& c : cases) {
        WriteIni(ini,
                 "[FORMTAB]\nDESFORMAT=" + std::to_string(c.format) + "\nDESNCOLOR=" + std::to_string(c.colour) +
                     "\nDESTIFFORMAT=" + std::to_string(c.tiff) + "\n");
        TestDlg d(ini, {});
        Show(d);
        QCOMPARE(d.m_nDesTifFormat, c.tiffAfter);  // already when the window starts
        Click(d.Button(IDC_TAB_FORMAT));
        QCOMPARE(d.Page(), 1);
        for (int id : options) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
            QVERIFY2(Shown(d, id) == expected,
                     qPrintable(QString("format %1 colour %2: control %3").arg(c.format).arg(c.colour).arg(id)));
        }
        for (int f = 0; f < 5; ++f)
            QCOMPARE(d.Button(FormatButtonId(f))->GetCheck(),
                     f == (c.format < static_cast<int>(OutputFormats().size()) ? c.format : 0) ? 1 : 0);
        QVERIFY(!Shown(d, IDC_FILE_LIST));
    }

    // Clicking the chosen format again keeps it chosen; TIF then indexed turns Group 4 to baseline.
    WriteIni(ini, "[FORMTAB]\nDESFORMAT=0\nDESTIFFORMAT=1\n");
    TestDlg d(ini, {});
    Show(d);
    Click(d.Button(IDC_TAB_FORMAT));
    Click(d.Button(Fmt("bmp")));
    QCOMPARE(d.Button(Fmt("bmp"))->GetCheck(), 1);
    Click(d.Button(Fmt("tif")));
    QVERIFY(Shown(d, IDC_TIF_GROUP4));
    Click(d.Button(IDC_COLOR_INDEX));
    QCOMPARE(d.m_nDesTifFormat, 0);
    QVERIFY(!Shown(d, IDC_TIF_GROUP4));
    QCOMPARE(d.Button(IDC_TIF_BASELINE)->GetCheck(), 1);
}

void DialogTest::optionPageRules()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    // The settings file does not exist yet, so this window shows the defaults: resizing is off and
    // the controls that depend on it are hidden.
    TestDlg off(ini, {});
    Show(off);
    off.ShowPage(2);
    QVERIFY(Shown(off, IDC_RESIZE));
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_STRETCH, IDC_ASPECT, IDC_NO_MARGIN, IDC_MARGIN, IDC_MARGIN_COLOR})
        QVERIFY(!Shown(off, id));
    Click(off.Button(IDC_RESIZE));
    // Turning resizing on brings up the size and mode controls, but stretching leaves no margin to
    // colour, so the margin colour stays hidden until the aspect ratio is kept.
    QVERIFY(Shown(off, IDC_WIDTH) && Shown(off, IDC_STRETCH) && !Shown(off, IDC_MARGIN_COLOR));
    QCOMPARE(off.Button(IDC_STRETCH)->GetCheck(), 1);

    WriteIni(ini, "[OPTITAB]\nCHANGESIZE=1\nCHGSZMODE=1\nCHGSZEXT=0\nDESWIDTH=640\n");
    TestDlg aspect(ini, {});
    Show(aspect);
    aspect.ShowPage(2);
    QVERIFY(Shown(aspect, IDC_MARGIN_COLOR) && Shown(aspect, IDC_NO_MARGIN) && Shown(aspect, IDC_MARGIN));
    QCOMPARE(aspect.Button(IDC_NO_MARGIN)->GetCheck(), 1);
    QCOMPARE(static_cast<QSpinBox*>(aspect.Control(IDC_WIDTH))->value(), 640);
    // Going back to stretching must change both the stored mode and the page. Checking
    // m_nChgSzMode as well as the hidden button catches a click that only repaints.
    Click(aspect.Button(IDC_STRETCH));
    QCOMPARE(aspect.m_nChgSzMode, 0);
    QVERIFY(!Shown(aspect, IDC_MARGIN_COLOR));
}

void DialogTest::dropsAndDeletes()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "folder" / "sub");
    MakeBmp(root / "folder" / "x.bmp");
    MakeBmp(root / "folder" / "sub" / "y.bmp");
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    Show(d);
    d.ShowPage(2);
    const QString a = QString::fromStdString((root / "a.png").string());
    Drop(d, {a, QString::fromStdString((root / "b.gif").string()), QString::fromStdString((root / "c.bmp").string())});
    QCOMPARE(d.Page(), 0);
    auto rows = d.Rows();
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[0].file, std::string("a.png"));
    QCOMPARE(rows[2].file, std::string("c.bmp"));
    QCOMPARE(rows[0].folder, root.string() + "/");

    // A folder adds the files directly inside it (the tree box is off).
    Drop(d, {QString::fromStdString((root / "folder").string())});
    // The same file and the same folder again are not listed twice.
    Drop(d, {a, QString::fromStdString((root / "folder").string())});
    rows = d.Rows();
    QCOMPARE(rows.size(), size_t{4});
    QCOMPARE(rows[3].folder, (root / "folder").string() + "/");
    QCOMPARE(rows[3].file, std::string("x.bmp"));
    QCOMPARE(rows[3].subfolder, std::string());

    // Delete with rows 1 and 3 selected, from the list's keyboard.
    d.filesAnswer = {QString::fromStdString((root / "z.jpg").string()), a};
    Click(d.Button(IDC_ADD_FILES));
    QTreeWidget* list = d.FileList();
    QCOMPARE(list->topLevelItemCount(), 5);
    for (int i : {1, 3})
        list->topLevelItem(i)->setSelected(true);
    d.ShowPage(1);
    QTest::keyClick(list, Qt::Key_Delete);  // not on the File page: nothing
    QCOMPARE(list->topLevelItemCount(), 5);
    d.ShowPage(0);
    QTest::keyClick(list, Qt::Key_Delete);
    rows = d.Rows();
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[0].file, std::string("a.png"));
    QCOMPARE(rows[1].file, std::string("c.bmp"));
    QCOMPARE(rows[2].file, std::string("z.jpg"));
    QTest::keyClick(list, Qt::Key_Delete);  // nothing selected: nothing
    QCOMPARE(list->topLevelItemCount(), 3);
    // In a text field Delete edits the text, and the selected rows stay.
    list->topLevelItem(0)->setSelected(true);
    for (const int field : {IDC_DEST_FOLDER, IDC_NAME_TEMPLATE}) {
        auto* edit = static_cast<QLineEdit*>(d.Control(field));
        edit->setText(QStringLiteral("abc"));
        edit->setFocus();
        edit->setCursorPosition(0);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QStringLiteral("bc"));
        QCOMPARE(list->topLevelItemCount(), 3);
    }
    list->topLevelItem(0)->setSelected(false);
    // A deleted row can be listed again, and so can every row after Clear.
    Drop(d, {QString::fromStdString((root / "b.gif").string())});
    QCOMPARE(list->topLevelItemCount(), 4);
    Click(d.Button(IDC_CLEAR));
    QCOMPARE(list->topLevelItemCount(), 0);
    Drop(d, {a});
    QCOMPARE(list->topLevelItemCount(), 1);
}

void DialogTest::choosersAndClosing()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    TestDlg d(ini, {});
    Show(d);
    Click(d.Button(IDC_BROWSE_DEST));  // cancelled
    QCOMPARE(d.m_strDesFolder, std::string());
    d.folderAnswer = QString::fromStdString(dir.Path().string());
    Click(d.Button(IDC_BROWSE_DEST));
    QCOMPARE(d.m_strDesFolder, dir.Path().string() + "/");
    // The root already ends in a slash, so the slash added to other folders must not be doubled.
    d.folderAnswer = "/";
    Click(d.Button(IDC_BROWSE_DEST));
    QCOMPARE(d.m_strDesFolder, std::string("/"));

    // The margin colour button is offered only with resizing on and the aspect ratio kept, so both
    // are set before the Option page is shown and the button clicked.
    d.m_nChgSzMode = 1;
    d.Button(IDC_RESIZE)->SetCheck(1);
    d.ShowPage(2);
    d.m_crExtColor = 0x123456;
    Click(d.Button(IDC_MARGIN_COLOR));  // cancelled
    QCOMPARE(d.m_crExtColor, 0x123456u);
    d.colourAnswered = true;
    d.colourAnswer = 0x0000FF;
    Click(d.Button(IDC_MARGIN_COLOR));
    QCOMPARE(d.m_crExtColor, 0x0000FFu);

    Click(d.Button(IDC_HIGH_QUALITY));
    QVERIFY(d.ReadOptions().highQuality);
    // Changing an option does not touch the disk. The settings are written when the window closes,
    // which is why the file is looked for before reject and read after it.
    QVERIFY(!std::filesystem::exists(ini));
    d.reject();  // Escape: closes and saves every setting
    const auto bytes = ReadAllBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    // Untouched settings are written along with the changed ones, so defaults such as DESWIDTH=200
    // are in the file too. The margin colour is saved in decimal: 0x0000FF becomes 255.
    for (const char* key :
         {"DESFOLDER=/", "DESJPGQUALITY=100", "CHANGESIZE=1", "DESWIDTH=200", "DESHEIGHT=200", "DESFORMAT=0",
          "DESNCOLOR=0", "DESTIFFORMAT=0", "CHGSZMODE=1", "CHGSZEXT=0", "EXTCOLOR=255", "HIGHQUALITY=1"})
        QVERIFY2(text.find(key) != std::string::npos, key);
}

void DialogTest::runThroughTheOkButton()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    std::vector<std::string> items;
    for (int i = 0; i < 10; ++i) {
        const auto path = root / ("p" + std::to_string(i) + ".bmp");
        MakeBmp(path);
        items.push_back(path.string());
    }
    items.push_back((root / "missing.png").string());
    WriteIni((root / "Orrisvanthel.ini").string(), "[FORMTAB]\nDESFORMAT=2\n");
    TestDlg d((root / "Orrisvanthel.ini").string(), items);
    d.m_strDesFolder = (root / "out").string() + "/";
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    // First a whole run: eleven files, one failing.
    Click(d.Button(IDOK));
    QCOMPARE(d.Page(), 3);
    QVERIFY(!d.IsConverting());
    QVERIFY(Shown(d, IDOK) && Shown(d, IDCANCEL) && !Shown(d, IDC_ABORT));
    // The bar moves once per file, for the missing one too, so eleven files end at 11 although ten
    // were converted.
    QCOMPARE(d.progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (size_t i = 0; i < d.okHiddenDuringRun.size(); ++i)
        QVERIFY(d.okHiddenDuringRun[i] && d.abortShownDuringRun[i]);
    // The log starts with the destination, the format and the size, then has a line per file and
    // the closing count. It is compared whole, so any change to its wording or blank lines must be
    // made here as well.
    std::string expected = "変換先フォルダ：" + d.m_strDesFolder + "\n出力フォーマット：PNG形式\n出力サイズ：等倍\n\n";
    for (int i = 0; i < 10; ++i)
        expected += items[static_cast<size_t>(i)] + " -> p" + std::to_string(i) + ".png\n";
    expected += items[10] + " -> 変換できませんでした\n\n終了しました： 変換10件 / 全11件\n";
    QCOMPARE(d.Log(), expected);
    // The pane shows the log with why a file failed, in Japanese, on an indented line under its own.
    std::string shown = expected;
    // The reason goes straight after the failed file's line, and only in the pane. Log() keeps the
    // shorter text, which is why the two are compared with different strings.
    shown.insert(shown.find("変換できませんでした\n") + std::string("変換できませんでした\n").size(),
                 "　　ファイルを読めません：ファイルがありません\n");
    QCOMPARE(static_cast<QPlainTextEdit*>(d.Control(IDC_LOG))->toPlainText().toStdString(), shown);

    // Then abort during file 3 of 10; Escape and the tabs during the run change nothing.
    delete d.FileList()->takeTopLevelItem(10);
    d.progress.clear();
    // Index 2 is the third file. The clicks come before it is converted, and still it is finished:
    // Abort takes effect between files, so the progress below ends at 3 and not at 2.
    d.onFile = [&](int index) {
        if (index == 2) {
            d.reject();
            Click(d.Button(IDC_TAB_FILE));
            QCOMPARE(d.Page(), 3);
            Click(d.Button(IDC_ABORT));
            Click(d.Button(IDOK));  // a second OK during the run does nothing
        }
    };
    Click(d.Button(IDOK));
    QVERIFY(d.isVisible());
    QCOMPARE(d.progress, (std::vector<int>{1, 2, 3}));
    QVERIFY(d.Log().find("終了しました： 変換3件 / 全10件") != std::string::npos);
    // The first run already wrote p2.png, so the second one takes a new name and does not
    // overwrite it.
    QVERIFY(d.Log().find("p2.bmp -> p2_1.png\n") != std::string::npos);
    QVERIFY(Shown(d, IDOK) && !Shown(d, IDC_ABORT));
}

void DialogTest::dropsFolderTrees()
{
    // With the tree box checked, a dropped folder adds every file below it, and the run mirrors
    // its subfolders under the destination.
    TempDir dir;
    const auto root = dir.Path();
    // The folder whose name begins with a dot holds a picture as well, to show that hidden folders
    // are passed over when the tree is read.
    for (const char* sub : {"photos/2019", "photos/2020/june", "photos/.cache", "out"})
        std::filesystem::create_directories(root / sub);
    for (const char* file : {"photos/a.bmp", "photos/2019/a.bmp", "photos/2020/june/b.bmp", "photos/.cache/c.bmp"})
        MakeBmp(root / file);
    WriteIni(dir.File("Orrisvanthel.ini"), "[FILETAB]\nRECURSIVE=1\n[FORMTAB]\nDESFORMAT=2\n");
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    QCOMPARE(d.Button(IDC_RECURSIVE)->GetCheck(), 1);
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    Drop(d, {QString::fromStdString((root / "photos").string())});
    const auto rows = d.Rows();
    // Four pictures lie below the folder, but the one in .cache is not listed. Files of the
    // subfolders come before those directly in the dropped folder, whose subfolder is empty.
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[0].subfolder, std::string("2019/"));
    QCOMPARE(rows[1].subfolder, std::string("2020/june/"));
    QCOMPARE(rows[2].subfolder, std::string());
    Click(d.Button(IDOK));
    // Two sources are both called a.bmp. They do not collide, because each output goes into the
    // subfolder its source came from.
    for (const char* made : {"out/a.png", "out/2019/a.png", "out/2020/june/b.png"})
        QVERIFY2(std::filesystem::exists(root / made), made);
    QVERIFY(!std::filesystem::exists(root / "out" / ".cache"));
    QVERIFY2(d.Log().find("2020/june/b.bmp -> 2020/june/b.png\n") != std::string::npos, d.Log().c_str());
    // Unchecked, the box reaches the settings as off.
    Click(d.Button(IDC_RECURSIVE));
    QVERIFY(!d.ReadOptions().recursive);

    // A folder whose files cannot all be listed (here, deeper than a path may be long) is said in
    // the next run's log, not skipped in silence.
    Click(d.Button(IDC_RECURSIVE));
    // Going down by directory descriptor is what makes the tree possible. 250 levels of 20 letters
    // and a slash come to 5250 characters, more than the 4096 Linux allows in one path, so a full
    // path could not create the deepest ones.
    int fd = ::open((root / "photos").c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    const std::string level(20, 'd');
    for (int i = 0; i < 250 && fd >= 0; ++i) {
        ::mkdirat(fd, level.c_str(), 0755);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // The parent is closed once its child is open, so only one descriptor is held at a time.
        // If a level cannot be opened, fd becomes -1 and the loop ends.
        fd = next;
    }
    if (fd >= 0)
        ::close(fd);
    // The folder is already listed from the first drop. Clearing the list makes the second drop
    // read it afresh, now with the deep tree in it.
    Click(d.Button(IDC_CLEAR));
    Drop(d, {QString::fromStdString((root / "photos").string())});
    Click(d.Button(IDOK));
    // Only the beginning of the path is compared: how far down the reading gets before it fails is
    // not fixed here.
    QVERIFY2(d.Log().find("フォルダを読めませんでした：" + (root / "photos").string() + "/" + level) != std::string::npos,
             d.Log().c_str());
    // Done by rm, which works its way down one directory at a time and so can remove a tree whose
    // full paths are too long to pass to a single call.
    std::system(("rm -rf '" + (root / "photos" / level).string() + "'").c_str());
}

void DialogTest::respondsDuringALargeFile()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    // Two large pictures full of colours: quantizing either to a GIF takes a good while.
    CDib dib;
    // A row of 3000 pixels at 3 bytes is 9000 bytes, a multiple of 4, so the loop below fills the
    // rows to their end with no padding left over.
    const int w = 3000, h = 3000;
    QVERIFY(dib.Create(w, h, 24, 0, nullptr));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dib.GetRowPtr(y);
        // Mixes both coordinates so that neighbouring bytes differ and many colours appear. At x =
        // 4, y = 8 it gives 28 + 104 + (32 >> 5) = 133. The largest product, 8999 * 2999, still
        // fits an int.
        for (int x = 0; x < 3 * w; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
    }
    QVERIFY(dib.WriteBmp((root / "big1.bmp").c_str()));
    QVERIFY(dib.WriteBmp((root / "big2.bmp").c_str()));
    WriteIni((root / "Orrisvanthel.ini").string(), "[FORMTAB]\nDESFORMAT=4\n");
    TestDlg d((root / "Orrisvanthel.ini").string(), {(root / "big1.bmp").string(), (root / "big2.bmp").string()});
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);

    // A timer asks for a repaint while the first file converts, then presses Abort.
    int ticksDuringFile = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks outside a file are ignored, so the count shows that events were handled while a
        // picture was being converted and not merely between two of them.
        if (!d.InFile())
            return;
        ++ticksDuringFile;
        d.update();
        // Tested for equality, so Abort is pressed once however many ticks follow. Waiting for the
        // third leaves time for the repaint asked for by update, which only queues a paint, to
        // happen inside the same file.
        if (ticksDuringFile == 3)
            Click(d.Button(IDC_ABORT));
    });
    // The click on OK returns only when the run is over. The timer has to be started before it,
    // and its ticks arrive through the events the window handles while converting.
    timer.start();
    Click(d.Button(IDOK));
    timer.stop();
    QVERIFY2(ticksDuringFile >= 3, qPrintable(QString::number(ticksDuringFile)));
    QVERIFY(d.paintsDuringFile >= 1);
    // Abort lets the file in work finish and stops before the next, so the count is 1 of 2, the
    // first GIF exists and the second was not begun.
    QVERIFY2(d.Log().find("big1.bmp -> big1.gif\n\n終了しました： 変換1件 / 全2件\n") != std::string::npos, d.Log().c_str());
    QVERIFY(std::filesystem::exists(root / "out" / "big1.gif"));
    QVERIFY(!std::filesystem::exists(root / "out" / "big2.gif"));
    QVERIFY(!d.IsConverting() && Shown(d, IDOK) && !Shown(d, IDC_ABORT));
}

void DialogTest::namesThatAreNotUtf8()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    // These bytes are not valid UTF-8, so a QString could not carry them there and back unchanged.
    // The name stays a std::string from the drop to the output file.
    const std::string name = "\x82\xa0\x89\xe6.gif";  // Shift_JIS bytes
    CDib dib;
    QVERIFY(dib.Create(6, 4, 8, 0, nullptr));
    QVERIFY(dib.WriteGif((root / name).c_str()));
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    // A file manager drops the name's bytes percent-encoded.
    auto* data = new QMimeData;
    // The list of addresses is written out by hand because the Drop helper goes through QString
    // and would already have spoilt the name. The percent codes stand for the same bytes as in
    // name above.
    data->setData("text/uri-list", QByteArray("file://") + QByteArray::fromStdString(root.string()) +
                                       "/%82%A0%89%E6.gif\r\n");
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    d.dropEvent(&drop);
    delete data;
    QCOMPARE(d.Rows().size(), size_t{1});
    // Compared byte for byte. Any conversion to text and back on the way into the list would show
    // here, before the run hides it behind a file that cannot be found.
    QCOMPARE(d.Rows()[0].file, name);
    Click(d.Button(IDOK));
    QVERIFY2(d.Log().find(" -> \x82\xa0\x89\xe6.bmp\n") != std::string::npos, d.Log().c_str());
    QVERIFY(std::filesystem::exists(root / "out" / "\x82\xa0\x89\xe6.bmp"));
}

// Inside each corner of a picture's box the window must look as it does just beside the box:
// a shaped picture lets the panel show round its outline, and a backing has the panel's colour.
void CheckCorners(const QImage& shot, const QRect& box, const QString& what)
{
    // The neighbour is taken from the same pixel row, so a background that changes from top to
    // bottom does not count as a difference. QRect's right and bottom edges still belong to the
    // box, so one step to the right of them is the first pixel outside.
    const struct {
        QPoint inside, beside;
    } corners[] = {
        {box.topLeft(), box.topLeft() - QPoint(1, 0)},
        {box.topRight(), box.topRight() + QPoint(1, 0)},
        {box.bottomLeft(), box.bottomLeft() - QPoint(1, 0)},
        {box.bottomRight(), box.bottomRight() + QPoint(1, 0)},
    };
    for (const auto& c : corners)
        QVERIFY2(shot.pixel(c.inside) == shot.pixel(c.beside),
                 qPrintable(QString("%1: corner (%2, %3) is #%4, beside it #%5")
                                .arg(what)
                                .arg(c.inside.x())
                                .arg(c.inside.y())
                                .arg(shot.pixel(c.inside) & 0xFFFFFF, 6, 16, QChar('0'))
                                .arg(shot.pixel(c.beside) & 0xFFFFFF, 6, 16, QChar('0'))));
}

void DialogTest::screenshots()
{
    TempDir dir;
    WriteIni(dir.File("Orrisvanthel.ini"),
             "[FORMTAB]\nDESFORMAT=3\nDESNCOLOR=3\nDESTIFFORMAT=1\n"
             "[OPTITAB]\nCHANGESIZE=1\nCHGSZMODE=1\nCHGSZEXT=1\nEXTCOLOR=3381759\n");
    TestDlg d(dir.File("Orrisvanthel.ini"), {"/home/user/写真/猫.jpg", "/home/user/scan.tif"});
    Show(d);
    const char* pages[] = {"file", "format", "option", "progress"};
    auto check = [&](const QString& name) {
        QApplication::processEvents();
        const QImage shot = d.grab().toImage();
        QCOMPARE(shot.size(), QSize(494, 591));
        for (const CControlSpec& c : Controls()) {
            if (c.kind != ControlKind::Button || !d.IsShown(c.id))
                continue;
            CheckCorners(shot, d.Control(c.id)->geometry(), QString("%1: button %2").arg(name).arg(c.id));
        }
        const auto* slider = static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY));
        if (d.IsShown(IDC_JPG_QUALITY)) {
            const QRect box = slider->geometry();
            CheckCorners(shot, box, name + ": slider channel");
            const int left = slider->ThumbLeft(slider->GetPos());
            const int width = (slider->ThumbRight(slider->GetPos()) - left) / 2 * 2;
            CheckCorners(shot, QRect(box.x() + left, box.y(), width, box.height()), name + ": slider thumb");
        }
        // Beside the Japanese pictures, those of an English session (dialog_tests_en).
        const QString language = OwnTextsInJapanese(ProgramLanguage()) ? QString() : QStringLiteral("-en");
        QVERIFY(shot.save(QString(SCREENSHOT_DIR "/dialog-%1%2.png").arg(name, language)));
    };
    for (int page = 0; page < 4; ++page) {
        d.ShowPage(page);
        check(pages[page]);
    }
    d.ShowPage(kPageEdit);
    check("edit");
    d.ShowPage(kPageFormat);
    for (const COutputFormat* format : OutputFormats()) {
        QVERIFY(Shown(d, FormatButtonId(format->index)));
        Click(d.Button(FormatButtonId(format->index)));
        QCOMPARE(d.m_nDesFormat, format->index);
        for (const COutputFormat* other : OutputFormats())
            QCOMPARE(d.Button(FormatButtonId(other->index))->GetCheck(), other == format ? 1 : 0);
        check(QString("format-%1").arg(format->cliName));
    }
    // The slider's thumb away from the end, over the ticks.
    Click(d.Button(Fmt("jpg")));
    static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY))->SetPos(60);
    check("format-jpg-60");
}


// Every option of the option table, walked: its flag on the command line, saved with --save,
// read back from the settings file and shown by the window give the same value; and the flag
// that turns an option off does the same the other way.
void DialogTest::everyOptionAgreesEverywhere()
{
    // A picture for the rows that name one (the watermark).
    TempDir pictures;
    MakeBmp(pictures.Path() / "mark.bmp");
    const std::string picture = (pictures.Path() / "mark.bmp").string();
    for (const COptionRow& row : OptionRows()) {
        if (!row.longFlag)
            continue;
        struct Try {
            std::string args;
            std::function<bool(const CSettings&)> holds;
        };
        std::vector<Try> tries;
        const std::string flag = std::string("--") + row.longFlag;
        switch (row.kind) {
        case OptionKind::Flag: {
            tries.push_back({flag, [&row](const CSettings& s) { return OptionValue(row, s) == 1; }});
            tries.push_back({std::string("--") + row.noFlag, [&row](const CSettings& s) { return OptionValue(row, s) == 0; }});
            break;
        }
        case OptionKind::Number:
        case OptionKind::Quality: {
            const int value = row.low + 1;
            tries.push_back({flag + " " + std::to_string(value),
                             [&row, value](const CSettings& s) { return OptionValue(row, s) == value; }});
            break;
        }
        case OptionKind::Choice: {
            const auto m = std::get<int CSettings::*>(row.member);
            const int last = static_cast<int>(row.names.size()) - 1;
            tries.push_back({flag + " " + row.names[static_cast<size_t>(last)],
                             [m, last](const CSettings& s) { return s.*m == last; }});
            break;
        }
        case OptionKind::Folder: {
            const auto m = std::get<std::string CSettings::*>(row.member);
            tries.push_back({flag + " /srv/pictures", [m](const CSettings& s) { return s.*m == "/srv/pictures/"; }});
            break;
        }
        case OptionKind::Size: {
            const auto m = std::get<bool CSettings::*>(row.member);
            tries.push_back({flag + " 33x44", [m](const CSettings& s) { return s.*m && s.width == 33 && s.height == 44; }});
            tries.push_back({std::string("--") + row.noFlag, [m](const CSettings& s) { return !(s.*m); }});
            break;
        }
        case OptionKind::Margin: {
            const auto m = std::get<int CSettings::*>(row.member);
            tries.push_back({flag + "=102030", [m](const CSettings& s) { return s.*m == 1 && s.extColor == 0x302010u; }});
            tries.push_back({std::string("--") + row.noFlag, [m](const CSettings& s) { return s.*m == 0; }});
            break;
        }
        case OptionKind::Text: {
            // Words each row takes: a name template, a crop, a sharpening, an offset, a colour, a picture.
            const auto m = std::get<std::string CSettings::*>(row.member);
            for (const std::string& words : {std::string("{date:%Y}/{name}_{n:03}"), std::string("16:9"),
                                             std::string("1,1,0.01"), std::string("10,20"), std::string("102030C0"),
                                             picture})
                if (!row.check || !row.check(words).Known()) {
                    // A value that may be left out is given with '='.
                    tries.push_back({flag + (row.impliedText ? "='" : " '") + words + "'",
                                     [m, words](const CSettings& s) { return s.*m == words; }});
                    break;
                }
            if (row.impliedText) {
                const std::string implied = row.impliedText;
                tries.push_back({flag, [m, implied](const CSettings& s) { return s.*m == implied; }});
            }
            if (row.noFlag)
                tries.push_back({std::string("--") + row.noFlag, [m](const CSettings& s) { return (s.*m).empty(); }});
            break;
        }
        case OptionKind::Rgb: {
            const auto m = std::get<uint32_t CSettings::*>(row.member);
            tries.push_back({flag + " 102030", [m](const CSettings& s) { return s.*m == 0x302010u; }});
            break;
        }
        case OptionKind::Bytes: {
            const auto m = std::get<int CSettings::*>(row.member);
            tries.push_back({flag + " 500K", [m](const CSettings& s) { return s.*m == 500 * 1024; }});
            tries.push_back({std::string("--") + row.noFlag, [m](const CSettings& s) { return s.*m == 0; }});
            break;
        }
        case OptionKind::Colour: break;
        }
        QVERIFY2(!tries.empty(), row.key);
        TempDir dir;
        WriteIni(dir.File("Orrisvanthel.ini"), "");
        for (const Try& t : tries) {
            const std::string command = "cd '" + dir.Path().string() + "' && '" ORRISVANTHEL_BATCH "' " + t.args +
                                        " --save >/dev/null 2>&1";
            QVERIFY2(std::system(command.c_str()) == 0, t.args.c_str());
            CSettings saved;
            QVERIFY2(saved.Load(dir.File("Orrisvanthel.ini")).empty(), t.args.c_str());
            QVERIFY2(t.holds(saved), (t.args + ": as saved").c_str());
            TestDlg d(dir.File("Orrisvanthel.ini"), {});
            QVERIFY2(t.holds(d.ReadOptions()), (t.args + ": in the window").c_str());
        }
    }
}

// Where the window's settings live, by what the working directory holds and the environment says;
// then a save into a folder not made yet, and one that cannot be made.
void DialogTest::settingsFileFollowsTheUser()
{
    TempDir dir;
    const auto root = dir.Path();
    const std::string withFile = (root / "scripts").string() + "/", without = (root / "bare").string() + "/";
    std::filesystem::create_directories(withFile);
    std::filesystem::create_directories(without);
    WriteIni(withFile + "Orrisvanthel.ini", "[FORMTAB]\nDESFORMAT=2\n");
    const std::string config = (root / "config").string();
    struct Case {
        const char* what;
        std::string cwd;
        const char* configHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {"a file in the working directory", withFile, config.c_str(), "/home/u", withFile + "Orrisvanthel.ini"},
        {"none: XDG_CONFIG_HOME", without, config.c_str(), "/home/u", config + "/orrisvanthel/Orrisvanthel.ini"},
        {"none: unset, HOME", without, nullptr, "/home/u", "/home/u/.config/orrisvanthel/Orrisvanthel.ini"},
        {"none: relative XDG_CONFIG_HOME", without, "rel", "/home/u/", "/home/u/.config/orrisvanthel/Orrisvanthel.ini"},
        {"none: nothing known", without, "", nullptr, without + "Orrisvanthel.ini"},
        {"an unwritable folder (/)", "/", config.c_str(), "/home/u", config + "/orrisvanthel/Orrisvanthel.ini"},
    };
    for (const Case& c : cases)
        QCOMPARE(SettingsPath(c.cwd, c.configHome, c.home), c.expected);

    // The application takes that rule for the folder it starts in.
    {
        const auto before = std::filesystem::current_path();
        std::filesystem::current_path(withFile);
        int argc = 1;
        char name[] = "orrisvanthel";
        char* argv[] = {name, nullptr};
        const CConverterApp app(argc, argv);
        std::filesystem::current_path(before);
        QCOMPARE(app.SettingsPath(), withFile + "Orrisvanthel.ini");
    }

    // The first save makes the folder, and the next window reads what it saved.
    const std::string saved = SettingsPath(without, config.c_str(), nullptr);
    {
        TestDlg d(saved, {});
        Click(d.Button(IDC_HIGH_QUALITY));
        d.reject();
        QVERIFY(d.told.isEmpty());
    }
    TestDlg again(saved, {});
    QVERIFY(again.ReadOptions().highQuality);

    // orrisvanthel-batch started from another folder saves into that folder, never into the
    // window's state, which a window started from a third folder still finds as it left it.
    const std::string elsewhere = (root / "elsewhere").string(), third = (root / "third").string() + "/";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(third);
    const std::string batch = "cd '" + elsewhere + "' && XDG_CONFIG_HOME='" + config + "' '" ORRISVANTHEL_BATCH "' ";
    QCOMPARE(std::system((batch + "-f webp -s 1600x1600 --save").c_str()), 0);
    QVERIFY(std::filesystem::exists(elsewhere + "/Orrisvanthel.ini"));
    TestDlg fromThird(SettingsPath(third, config.c_str(), nullptr), {});
    const CSettings kept = fromThird.ReadOptions();
    QVERIFY(kept.highQuality);
    QCOMPARE(kept.desFormat, CSettings().desFormat);
    QVERIFY(!kept.changeSize);

    // A save that cannot be made is said, in the window's language.
    WriteIni((root / "blocked").string(), "a file where the folder should be");
    const std::string blocked = SettingsPath(without, (root / "blocked").c_str(), nullptr);
    TestDlg d(blocked, {});
    d.reject();
    QCOMPARE(d.told.size(), 1);
    QVERIFY(d.told[0].startsWith(QString::fromUtf8("設定を保存できませんでした：")));
    QVERIFY(d.told[0].contains(QString::fromStdString(blocked)));
}

void DialogTest::refusesARunWithoutADestination()
{
    TempDir dir;
    const auto root = dir.Path();
    MakeBmp(root / "p.bmp");
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "p.bmp").string()});
    Show(d);
    d.ShowPage(kPageOption);
    auto* dest = static_cast<QLineEdit*>(d.Control(IDC_DEST_FOLDER));

    // Empty (or blank): refused, with the cursor in the field on the File page.
    for (const char* typed : {"", "   "}) {
        dest->setText(typed);
        dest->setModified(true);
        Click(d.Button(IDOK));
        QCOMPARE(d.told.size(), 1);
        QCOMPARE(d.told.takeFirst(), QString::fromUtf8("変換先フォルダを指定してください。"));
        QCOMPARE(d.Page(), kPageFile);
        QCOMPARE(QApplication::focusWidget(), dest);
        QVERIFY(d.Log().empty());
    }

    // A folder whose parent is missing cannot be made: refused, nothing made.
    dest->setFocus();
    QTest::keyClicks(dest, QString::fromStdString((root / "no" / "such").string()));
    Click(d.Button(IDOK));
    QCOMPARE(d.told.size(), 1);
    QVERIFY(d.told.takeFirst().startsWith(QString::fromUtf8("変換先フォルダを作れませんでした：")));
    QVERIFY(!std::filesystem::exists(root / "no"));
    QVERIFY(d.Log().empty());

    // A typed path of a missing folder: the folder is made and the run goes into it.
    dest->clear();
    QTest::keyClicks(dest, QString::fromStdString((root / "made").string()));
    Click(d.Button(IDOK));
    QVERIFY(d.told.isEmpty());
    QCOMPARE(d.m_strDesFolder, (root / "made").string() + "/");
    QVERIFY(d.Log().find("変換先フォルダ：" + (root / "made").string() + "/\n") == 0);
    QVERIFY(std::filesystem::exists(root / "made" / "p.bmp"));
    QCOMPARE(d.ReadOptions().desFolder, (root / "made").string() + "/");

    // An empty list is said, and makes nothing: no run, no log, no destination folder.
    TestDlg empty(dir.File("Orrisvanthel.ini"), {});
    Show(empty);
    empty.ShowPage(kPageOption);
    auto* emptyDest = static_cast<QLineEdit*>(empty.Control(IDC_DEST_FOLDER));
    emptyDest->setText(QString::fromStdString((root / "never").string()));
    emptyDest->setModified(true);
    Click(empty.Button(IDOK));
    QCOMPARE(empty.told.size(), 1);
    QCOMPARE(empty.told[0], QString::fromUtf8("変換するファイルがありません。ファイルを追加してください。"));
    QCOMPARE(empty.Page(), kPageFile);
    QVERIFY(empty.Log().empty());
    QVERIFY(!std::filesystem::exists(root / "never"));
}

void DialogTest::addFilesDialogOffersEveryPicture()
{
    const QStringList filters = OpenFileFilters();
    QVERIFY(filters.size() >= 3);
    const QString all = filters[0];
    QVERIFY2(all.startsWith(QString::fromUtf8("すべての画像ﾌｧｲﾙ (")), qPrintable(all));
    // The program's own readers, the picture service's (ICO and PBM come with Qt), in both cases.
    for (const char* ext : {"bmp", "jpg", "jpeg", "png", "tif", "tiff", "gif", "heic", "avif", "webp", "jxl", "ico", "pbm"}) {
        const QString lower = QString("*.") + ext;
        QVERIFY2(all.contains(lower + " " + lower.toUpper()), ext);
    }
    // Then the existing entries, as they were, the format rows' and every file last.
    const char* const rows[] = {"BMPﾌｧｲﾙ(*.BMP) (*.BMP *.bmp)", "JPGﾌｧｲﾙ(*.JPG) (*.JPG *.jpg)",
                                "PNGﾌｧｲﾙ(*.PNG) (*.PNG *.png)", "GIFﾌｧｲﾙ(*.GIF) (*.GIF *.gif)",
                                "WEBPﾌｧｲﾙ(*.WEBP) (*.WEBP *.webp)", "AVIFﾌｧｲﾙ(*.AVIF) (*.AVIF *.avif)",
                                "JXLﾌｧｲﾙ(*.JXL) (*.JXL *.jxl)", "HEICﾌｧｲﾙ(*.HEIC) (*.HEIC *.heic)",
                                "すべてのﾌｧｲﾙ(*.*) (*)"};
    QCOMPARE(filters.size(), 1 + static_cast<int>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i)
        QCOMPARE(filters[static_cast<int>(i) + 1], QString::fromUtf8(rows[i]));

    // It opens in the folder it was last used in (kept in the settings), else in Pictures, else
    // at home.
    TempDir dir;
    const auto root = dir.Path();
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(root.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.File(".config")));
    const QString bare = AddFilesStart("");
    std::filesystem::create_directories(root / "Pictures");
    const QString pictures = AddFilesStart((root / "gone/").string());
    std::filesystem::create_directories(root / "shots");
    MakeBmp(root / "shots" / "a.bmp");
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {});
        d.filesAnswer = {QString::fromStdString((root / "shots" / "a.bmp").string())};
        Click(d.Button(IDC_ADD_FILES));
        QCOMPARE(d.Rows().size(), size_t{1});
        d.reject();
    }
    TestDlg again(ini, {});
    const QString last = AddFilesStart(again.ReadOptions().srcFolder);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(bare, QString::fromStdString(root.string()));
    QCOMPARE(pictures, QString::fromStdString((root / "Pictures").string()));
    QCOMPARE(last, QString::fromStdString((root / "shots").string() + "/"));
}

// Dotted pixels on the top of the frame the window draws around a focused control.
int FocusMarkPixels(QWidget& window, const QWidget* control)
{
    const QImage shot = window.grab().toImage();
    // Two pixels out on the left and top and one on the right and bottom. For a control over x =
    // 10 to 19 the frame runs from 8 to 20. The geometry is relative to the control's parent, so
    // this fits controls placed directly in the window.
    const QRect frame = control->geometry().adjusted(-2, -2, 1, 1);
    int black = 0;
    for (int x = frame.left(); x <= frame.right(); ++x)
        black += shot.pixel(x, frame.top()) == qRgb(0, 0, 0);
    return black;
}

void DialogTest::focusIsMarked()
{
    TempDir dir;
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    Show(d);
    d.activateWindow();
    QWidget* ok = d.Control(IDOK);
    QCOMPARE(QApplication::focusWidget(), ok);
    QApplication::processEvents();
    // The line is dotted, so only part of its pixels are black. A quarter of the width leaves room
    // for the pattern and is still far more than stray dark pixels would give.
    QVERIFY(FocusMarkPixels(d, ok) >= ok->width() / 4);
    QTest::keyClick(&d, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.Control(IDCANCEL));
    QApplication::processEvents();
    // The frame lies outside the control, so the window has to repaint that strip when the focus
    // leaves. A mark left behind shows up here as a count above zero.
    QCOMPARE(FocusMarkPixels(d, ok), 0);
    QVERIFY(FocusMarkPixels(d, d.Control(IDCANCEL)) >= ok->width() / 4);
    // A choice on the Format page, reached by Tab, and the slider.
    d.ShowPage(kPageFormat);
    Click(d.Button(Fmt("jpg")));
    d.Control(Fmt("png"))->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QVERIFY(FocusMarkPixels(d, d.Control(Fmt("png"))) >= 15);
    d.Control(IDC_JPG_QUALITY)->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QCOMPARE(FocusMarkPixels(d, d.Control(Fmt("png"))), 0);
    QVERIFY(FocusMarkPixels(d, d.Control(IDC_JPG_QUALITY)) >= 100);
    QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/focus-mark.png"));
}

void DialogTest::treeBoxRereadsFoldersAndQualityShowsItsValue()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "folder" / "sub");
    MakeBmp(root / "folder" / "x.bmp");
    MakeBmp(root / "folder" / "sub" / "y.bmp");
    MakeBmp(root / "a.bmp");
    MakeBmp(root / "b.bmp");
    // The folder stands between two files on purpose, to show that its pictures keep that place
    // when the tree box changes and are not moved to the end.
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "a.bmp").string(), (root / "folder").string(), (root / "b.bmp").string()});
    Show(d);
    auto files = [&] {
        std::vector<std::string> names;
        for (const SourceRow& row : d.Rows())
            names.push_back(row.subfolder + row.file);
        return names;
    };
    QCOMPARE(files(), (std::vector<std::string>{"a.bmp", "x.bmp", "b.bmp"}));
    Click(d.Button(IDC_RECURSIVE));
    // The folder is read again and now gives two pictures, the one from its subfolder first. The
    // rows of the single files stay where they were.
    QCOMPARE(files(), (std::vector<std::string>{"a.bmp", "sub/y.bmp", "x.bmp", "b.bmp"}));
    Click(d.Button(IDC_RECURSIVE));
    QCOMPARE(files(), (std::vector<std::string>{"a.bmp", "x.bmp", "b.bmp"}));

    // The quality's number beside the slider, from the settings and from the mouse.
    d.ShowPage(kPageFormat);
    Click(d.Button(Fmt("jpg")));
    auto* value = static_cast<QLabel*>(d.Control(IDC_QUALITY_VALUE));
    QVERIFY(Shown(d, IDC_QUALITY_VALUE));
    QCOMPARE(value->text(), QString("100"));
    auto* slider = static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY));
    // A click in the middle of the channel must move the thumb off its end. The exact value
    // depends on the drawing, so the test asks only that it is below 100 and that the number
    // beside it agrees.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    QVERIFY(slider->GetPos() < 100);
    QCOMPARE(value->text(), QString::number(slider->GetPos()));
    Click(d.Button(Fmt("png")));
    QVERIFY(!Shown(d, IDC_QUALITY_VALUE));
}

// A phone's folder in the list: its pictures are rows, its sidecars are counted in the run's log,
// and the run ends with every row converted.
void DialogTest::foldersGiveTheirPicturesOnly()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "phone");
    std::filesystem::create_directories(root / "out");
    // An ending in capitals, as cameras write it, must be recognised as a picture just the same.
    MakeBmp(root / "phone" / "IMG_0001.BMP");
    for (const char* sidecar : {"IMG_0001.AAE", "IMG_0002.MOV"})
        WriteIni((root / "phone" / sidecar).string(), "not a picture");
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "phone").string()});
    QCOMPARE(d.Rows().size(), size_t{1});
    QCOMPARE(d.Rows()[0].file, std::string("IMG_0001.BMP"));
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    Click(d.Button(IDOK));
    QVERIFY2(d.Log().find("画像ではないファイルを除外しました：2件\n") != std::string::npos, d.Log().c_str());
    // The two files left out are reported on their own line and are not part of the total, so the
    // run ends at 1 of 1 and not 1 of 3.
    QVERIFY2(d.Log().find("終了しました： 変換1件 / 全1件") != std::string::npos, d.Log().c_str());
}

// Enter and Space act on the focused button, link, tab or box; Enter elsewhere presses 変換開始;
// the slider moves by the keys; Tab walks the File page as it reads.
void DialogTest::keyboardDrivesTheWindow()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    MakeBmp(root / "a.bmp");
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "a.bmp").string()});
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    const auto press = [&](int id, Qt::Key key) {
        d.Control(id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.Control(id)->focusProxy() ? d.Control(id)->focusProxy() : d.Control(id), key);
    };

    // The link opens the add-files dialog, and nothing is converted.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        press(IDC_ADD_FILES, key);
    QCOMPARE(d.filesAsked, 3);
    QVERIFY(d.Log().empty());
    QVERIFY(!std::filesystem::exists(root / "out" / "a.bmp"));

    // A tab shows its page; a box turns over, by Space and by Enter.
    press(IDC_TAB_OPTION, Qt::Key_Return);
    QCOMPARE(d.Page(), int(kPageOption));
    const bool hq = d.ReadOptions().highQuality;
    press(IDC_HIGH_QUALITY, Qt::Key_Space);
    QCOMPARE(d.ReadOptions().highQuality, !hq);
    press(IDC_HIGH_QUALITY, Qt::Key_Return);
    QCOMPARE(d.ReadOptions().highQuality, hq);
    QVERIFY(d.Log().empty());

    // The slider: a step, a page, the ends.
    press(IDC_TAB_FORMAT, Qt::Key_Space);
    Click(d.Button(Fmt("jpg")));
    auto* slider = static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY));
    slider->SetPos(60);
    const struct {
        Qt::Key key;
        int position;
    } moves[] = {{Qt::Key_Left, 59}, {Qt::Key_Right, 60}, {Qt::Key_Right, 61}, {Qt::Key_PageUp, 54},
                 {Qt::Key_PageDown, 61}, {Qt::Key_Home, 25}, {Qt::Key_Left, 25}, {Qt::Key_End, 100}};
    for (const auto& m : moves) {
        press(IDC_JPG_QUALITY, m.key);
        QCOMPARE(slider->GetPos(), m.position);
    }
    QCOMPARE(static_cast<QLabel*>(d.Control(IDC_QUALITY_VALUE))->text(), QString("100"));

    // Tab on the File page, as it reads.
    press(IDC_TAB_FILE, Qt::Key_Space);
    d.Control(IDC_ADD_FILES)->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> walked;
    for (int i = 0; i < 12; ++i) {
        walked.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    std::vector<QWidget*> expected;
    for (const int id : {IDC_ADD_FILES, IDC_RECURSIVE, IDC_PRESETS, IDC_CLEAR, IDC_FILE_LIST, IDC_REPLACE,
                         IDC_SKIP_LARGER, IDC_BROWSE_DEST, IDC_SKIP_EXISTING, IDC_KEEP_DATES, IDC_DEST_FOLDER,
                         IDC_NAME_TEMPLATE})
        expected.push_back(d.Control(id));
    QCOMPARE(walked, expected);

    // Enter in the list presses the default button: the run.
    press(IDC_FILE_LIST, Qt::Key_Return);
    QVERIFY2(d.Log().find("a.bmp -> a.jpg") != std::string::npos, d.Log().c_str());
}

// Under each failed row, why, in the program's Japanese words: a picture WebP cannot hold, a phone
// photo cut short, a file that is no picture, a missing one. A folder that cannot be made is said
// in Japanese too.
void DialogTest::reasonsInJapanese()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    CDib wide;
    wide.Create(20000, 2, 24, 0, nullptr);
    wide.WriteBmp((root / "wide.bmp").c_str());
    auto heic = ReadAllBytes(TEST_DATA_DIR "/modern/photo.heic");
    heic.resize(3000);
    WriteAllBytes((root / "cut.heic").string(), heic);
    WriteIni((root / "text.png").string(), "hello");
    std::vector<std::string> items = {(root / "wide.bmp").string(), (root / "cut.heic").string(),
                                      (root / "text.png").string(), (root / "missing.gif").string()};
    WriteIni(dir.File("Orrisvanthel.ini"), "[FORMTAB]\nDESFORMAT=5\n");
    TestDlg d(dir.File("Orrisvanthel.ini"), items);
    d.m_strDesFolder = (root / "out").string() + "/";
    Show(d);
    Click(d.Button(IDOK));
    const std::string pane = static_cast<QPlainTextEdit*>(d.Control(IDC_LOG))->toPlainText().toStdString();
    for (const char* reason : {"　　変換できません：WebPの画像は一辺16383ピクセルまでです（この画像は 20000 x 2 になります）\n",
                               "　　ファイルを読めません：ファイルがありません\n",
                               "　　ファイルを読めません：ファイルが途中で終わっています\n",
                               "　　ファイルを読めません：画像ファイルではないか、対応していない形式です\n"})
        QVERIFY2(pane.find(reason) != std::string::npos, pane.c_str());
    QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/dialog-failed-rows.png"));

    // The destination's parent is missing: the message box says so in Japanese.
    d.ShowPage(kPageFile);
    auto* dest = static_cast<QLineEdit*>(d.Control(IDC_DEST_FOLDER));
    dest->setText(QString::fromStdString((root / "no" / "such").string()));
    dest->setModified(true);
    Click(d.Button(IDOK));
    QCOMPARE(d.told.size(), 1);
    QVERIFY2(d.told[0].endsWith(QString::fromUtf8("（親フォルダがありません）")), qPrintable(d.told[0]));
}

// A scanned letter of three pages: into TIFF every page, the log line saying so; into PNG its
// first page, and the warning in Japanese under its line.
void DialogTest::pagesOfAScanInTheLog()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    for (int page = 0; page < 3; ++page) {
        CDib letter;
        letter.Create(40 + page, 30, 1, 0, nullptr);
        QCOMPARE(letter.WriteTiff((root / "letter.tif").c_str(), page == 0 ? 0 : TIFF_APPEND_PAGE), 1);
    }
    for (const auto& [format, line, warning] :
         {std::tuple{"3", "letter.tif -> letter.tif (3ﾍﾟｰｼﾞ)\n", ""},
          std::tuple{"2", "letter.tif -> letter.png\n", "　　注意：3ページのうち最初のページだけを変換しました\n"}}) {
        WriteIni(dir.File("Orrisvanthel.ini"), std::string("[FORMTAB]\nDESFORMAT=") + format + "\n");
        TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "letter.tif").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        Click(d.Button(IDOK));
        const std::string pane = static_cast<QPlainTextEdit*>(d.Control(IDC_LOG))->toPlainText().toStdString();
        QVERIFY2(pane.find(line) != std::string::npos, pane.c_str());
        QVERIFY2(!*warning || pane.find(warning) != std::string::npos, pane.c_str());
        if (*warning)
            QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/dialog-pages-warning.png"));
    }
}

void DialogTest::scaleFallsBackToWhatFits()
{
    // The space available is counted in units of the current scale, so 400 at 3.0 is 1200 device
    // pixels. Divided by the window's 631 that is 1.90, and the result goes down to the next
    // quarter, 1.75. Rounding up would make the window taller than the space.
    const struct {
        double scale;
        int available, window;
        double expected;
    } cases[] = {
        {1.0, 1000, 631, 1.0},   // fits
        {2.0, 1040, 631, 2.0},   // 200 % on a 2160-pixel screen: fits
        {2.0, 482, 631, 1.5},    // 200 % on 1280x1024 with a 60-pixel panel: 964 / 631 = 1.53
        {3.0, 400, 631, 1.75},   // 1200 device pixels
        {2.0, 300, 631, 1.0},    // not even at 100 %: never below it
        {1.25, 700, 631, 1.25},
        {1.0, 400, 631, 1.0},    // already at 100 %: nothing to give
    };
    for (const auto& c : cases)
        QCOMPARE(FittingScale(c.scale, c.available, c.window), c.expected);
}

// The format buttons are laid out from the count of formats: up to sixteen, each at a place of
// its own inside the output-format group, the formats of today where they always were.
void DialogTest::theFormatPageHoldsEveryFormat()
{
    const CControlSpec* group = FindControlSpec(IDC_PANEL_FORMAT);
    QVERIFY(group);
    const QRect inside(group->x, group->y + 20, group->w, group->h - 20);
    int widest = 0;
    for (const COutputFormat* f : OutputFormats())
        widest = std::max(widest, FindControlSpec(FormatButtonId(f->index))->w);
    QVERIFY(widest > 40);
    const int today = static_cast<int>(OutputFormats().size());
    for (int count = today; count <= 16; ++count) {
        std::vector<QRect> places;
        for (int i = 0; i < count; ++i) {
            const CFormatPlace p = FormatButtonPlace(i, count);
            const QRect box(p.x, p.y, widest, 18);
            QVERIFY2(inside.contains(box), qPrintable(QString("%1 of %2").arg(i).arg(count)));
            for (const QRect& other : places)
                QVERIFY2(!other.adjusted(-4, -4, 4, 4).intersects(box), qPrintable(QString("%1 of %2").arg(i).arg(count)));
            places.push_back(box);
        }
    }
    const std::pair<int, int> kept[] = {{55, 100}, {55, 150}, {55, 200}, {250, 100}, {250, 150}, {250, 200}, {360, 100}, {360, 150}};
    for (int i = 0; i < today && i < 8; ++i) {
        const CControlSpec* spec = FindControlSpec(FormatButtonId(i));
        QCOMPARE(std::make_pair(spec->x, spec->y), kept[i]);
    }
}

void DialogTest::webFormatsOnTheFormatPage()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {});
        Show(d);
        d.ShowPage(kPageFormat);
        QVERIFY(Shown(d, Fmt("webp")) && Shown(d, Fmt("avif")));
        Click(d.Button(Fmt("avif")));
        QCOMPARE(d.m_nDesFormat, OutputFormatIndex("avif"));
        // AVIF has a quality but no lossless box, and neither of the two web formats' pages may
        // inherit the colour choices of the older ones.
        QVERIFY(Shown(d, IDC_JPG_QUALITY) && !Shown(d, OptionBox("WEBPLOSSLESS")) && !Shown(d, IDC_COLOR_ASIS));
        Click(d.Button(Fmt("webp")));
        QCOMPARE(d.m_nDesFormat, OutputFormatIndex("webp"));
        QCOMPARE(d.Button(Fmt("avif"))->GetCheck(), 0);
        QVERIFY(Shown(d, IDC_JPG_QUALITY) && Shown(d, OptionBox("WEBPLOSSLESS")));
        // The slider shows and sets the quality of the format chosen.
        auto* slider = static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY));
        // The three formats start from different qualities: 80 for WebP, 65 for AVIF and 100 for
        // JPEG. After WebP is set to 70, going through the others and back must find 70 again, so
        // the value is stored per format and not in the slider.
        QCOMPARE(slider->GetPos(), 80);
        slider->SetPos(70);
        Click(d.Button(Fmt("avif")));
        QCOMPARE(slider->GetPos(), 65);
        Click(d.Button(Fmt("jpg")));
        QCOMPARE(slider->GetPos(), 100);
        Click(d.Button(Fmt("webp")));
        QCOMPARE(slider->GetPos(), 70);
        QCOMPARE(static_cast<QLabel*>(d.Control(IDC_QUALITY_VALUE))->text(), QString("70"));
        Click(d.Button(OptionBox("WEBPLOSSLESS")));
        d.ShowPage(kPageOption);
        QVERIFY(!Shown(d, IDC_SHRINK_ONLY));  // only with resizing on
        Click(d.Button(IDC_RESIZE));
        QVERIFY(Shown(d, IDC_SHRINK_ONLY));
        Click(d.Button(IDC_SHRINK_ONLY));
        d.reject();
    }
    CSettings saved;
    QVERIFY(saved.Load(ini).empty());
    QCOMPARE(saved.desFormat, OutputFormatIndex("webp"));
    QVERIFY(saved.formatValues.Get("WEBPLOSSLESS") && saved.shrinkOnly && saved.changeSize);
    QCOMPARE(saved.formatValues.Get("WEBPQUALITY"), 70);
    // The slider is shared, so a change made under WebP could end up in the JPEG setting. This
    // makes sure it did not.
    QCOMPARE(saved.jpgQuality, 100);
    TestDlg again(ini, {});
    again.ShowPage(kPageFormat);
    QCOMPARE(again.Button(Fmt("webp"))->GetCheck(), 1);
    QCOMPARE(again.Button(OptionBox("WEBPLOSSLESS"))->GetCheck(), 1);
}

// The shooting information and colour profile boxes and the background colour: saved, and a
// no-location or ignore rule from the settings file survives the box that shows the choice.
void DialogTest::todaysPicturesOnTheOptionPage()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    // Two of these values are finer than a box can show: 2 for the shooting information keeps it
    // without the location, and 2 for the profile ignores it. The box can only be on or off, so
    // the window must remember the value itself until the box is clicked.
    WriteIni(ini, "[OPTITAB]\nMETADATA=2\nBACKGROUND=FFFFFF\nCOLORPROFILE=2\n");
    {
        TestDlg d(ini, {});
        Show(d);
        d.ShowPage(kPageOption);
        QVERIFY(Shown(d, IDC_KEEP_METADATA) && Shown(d, IDC_BACKGROUND_COLOR));
        QCOMPARE(d.Button(IDC_KEEP_METADATA)->GetCheck(), 1);
        QCOMPARE(d.ReadOptions().metadata, int(kMetadataNoLocation));
        QCOMPARE(d.ReadOptions().background, 0xFFFFFFu);
        d.colourAnswered = true;
        d.colourAnswer = 0x3366CC;  // 0x00BBGGRR
        Click(d.Button(IDC_BACKGROUND_COLOR));
        QCOMPARE(d.ReadOptions().background, 0x3366CCu);
        Click(d.Button(IDC_KEEP_METADATA));
        QCOMPARE(d.ReadOptions().metadata, int(kMetadataStrip));
        Click(d.Button(IDC_KEEP_METADATA));
        // Off and on again gives the plain keep, not the rule without the location. The special
        // value lasts only as long as the user leaves the box alone.
        QCOMPARE(d.ReadOptions().metadata, int(kMetadataKeep));
        QVERIFY(Shown(d, IDC_KEEP_PROFILE));
        QCOMPARE(d.Button(IDC_KEEP_PROFILE)->GetCheck(), 0);  // ignoring is not keeping
        QCOMPARE(d.ReadOptions().colourProfile, int(kProfileIgnore));
        Click(d.Button(IDC_KEEP_PROFILE));
        QCOMPARE(d.ReadOptions().colourProfile, int(kProfileKeep));
        Click(d.Button(IDC_KEEP_PROFILE));
        QCOMPARE(d.ReadOptions().colourProfile, int(kProfileSrgb));

        // The transparency box shows what the chosen format does: WebP keeps it by habit, PNG
        // flattens it; turned, it keeps or flattens whatever the format; JPEG has no box.
        const auto boxFor = [&](const char* format) {
            d.ShowPage(kPageFormat);
            Click(d.Button(Fmt(format)));
            d.ShowPage(kPageOption);
            return Shown(d, IDC_KEEP_ALPHA) ? d.Button(IDC_KEEP_ALPHA)->GetCheck() : -1;
        };
        QCOMPARE(boxFor("webp"), 1);
        QCOMPARE(boxFor("png"), 0);
        QCOMPARE(boxFor("jpg"), -1);
        // Looking at three formats changed what the box shows but must not count as a choice; the
        // setting is still automatic until the box is clicked.
        QCOMPARE(d.ReadOptions().alpha, int(kAlphaAuto));
        QCOMPARE(boxFor("webp"), 1);
        Click(d.Button(IDC_KEEP_ALPHA));
        QCOMPARE(d.ReadOptions().alpha, int(kAlphaFlatten));
        // Once clicked off, the choice holds for the other formats as well, so AVIF now shows 0.
        QCOMPARE(boxFor("avif"), 0);
        QCOMPARE(boxFor("tif"), 0);
        Click(d.Button(IDC_KEEP_ALPHA));
        QCOMPARE(d.ReadOptions().alpha, int(kAlphaKeep));
        QCOMPARE(boxFor("png"), 1);
        d.reject();
    }
    const auto bytes = ReadAllBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY2(text.find("METADATA=1") != std::string::npos, text.c_str());
    // 0x3366CC is held as blue, green, red; the file has it as red, green, blue, so it is written
    // CC6633.
    QVERIFY2(text.find("BACKGROUND=CC6633") != std::string::npos, text.c_str());
    QVERIFY2(text.find("COLORPROFILE=0") != std::string::npos, text.c_str());
    QVERIFY2(text.find("ALPHA=1") != std::string::npos, text.c_str());
}

// 更新日時を残す: off by default; on, a run dates its outputs as their sources, and it is saved.
void DialogTest::keepDatesOnTheFilePage()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    CDib dib;
    dib.Create(4, 3, 24, 0, nullptr);
    dib.WriteBmp((root / "old.bmp").c_str());
    // The first entry is the time of last access, the second that of the last change, which is the
    // one compared below. Its half second shows that the fraction is carried over and not cut to
    // whole seconds.
    const timespec taken[2] = {{981173045, 0}, {981173045, 500000000}};
    QCOMPARE(::utimensat(AT_FDCWD, (root / "old.bmp").c_str(), taken, 0), 0);
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {(root / "old.bmp").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        QVERIFY(Shown(d, IDC_KEEP_DATES));
        QCOMPARE(d.Button(IDC_KEEP_DATES)->GetCheck(), 0);
        Click(d.Button(IDC_KEEP_DATES));
        QVERIFY(d.ReadOptions().keepDates);
        // The output is looked at right after the click, since the run has ended when it returns.
        // The date must therefore be set after the last write to the file, which would otherwise
        // move it to now.
        Click(d.Button(IDOK));
        struct stat st {};
        QCOMPARE(::stat((root / "out" / "old.bmp").c_str(), &st), 0);
        QCOMPARE(st.st_mtim.tv_sec, taken[1].tv_sec);
        QCOMPARE(st.st_mtim.tv_nsec, taken[1].tv_nsec);
        d.reject();
    }
    const auto bytes = ReadAllBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY2(text.find("KEEPDATES=1") != std::string::npos, text.c_str());
}

// 元のファイルを置き換える: never saved, asked for each run; a yes puts each output beside its
// source and the source in the trash. 大きければスキップ is the IFLARGER rule, saved.
void DialogTest::replaceOnTheFilePage()
{
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "pics");
    CDib dib;
    dib.Create(4, 3, 24, 0, nullptr);
    dib.WriteBmp((root / "pics" / "old.bmp").c_str());
    const std::string ini = dir.File("Orrisvanthel.ini");
    WriteIni(ini, "[FORMTAB]\nDESFORMAT=2\n");
    const QByteArray dataHome = QByteArray(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "");
    const bool hadDataHome = std::getenv("XDG_DATA_HOME") != nullptr;
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    {
        TestDlg d(ini, {(root / "pics" / "old.bmp").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        QVERIFY(Shown(d, IDC_REPLACE) && Shown(d, IDC_SKIP_LARGER));
        QCOMPARE(d.Button(IDC_REPLACE)->GetCheck(), 0);
        Click(d.Button(IDC_REPLACE));
        // No: nothing is converted, nothing moves.
        d.confirmAnswer = false;
        Click(d.Button(IDOK));
        QCOMPARE(d.confirmations, 1);
        QVERIFY(std::filesystem::exists(root / "pics" / "old.bmp"));
        QVERIFY(!std::filesystem::exists(root / "pics" / "old.png"));
        d.confirmAnswer = true;
        Click(d.Button(IDOK));
        QCOMPARE(d.confirmations, 2);
        QVERIFY(std::filesystem::exists(root / "pics" / "old.png"));
        QVERIFY(!std::filesystem::exists(root / "pics" / "old.bmp"));
        QVERIFY(std::filesystem::exists(root / "data" / "Trash" / "files" / "old.bmp"));
        QVERIFY(!std::filesystem::exists(root / "out"));
        Click(d.Button(IDC_SKIP_LARGER));
        QCOMPARE(d.ReadOptions().ifLarger, static_cast<int>(kIfLargerSkip));
        d.reject();
    }
    if (hadDataHome)
        ::setenv("XDG_DATA_HOME", dataHome.constData(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    const auto bytes = ReadAllBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY2(text.find("IFLARGER=1") != std::string::npos, text.c_str());
    QVERIFY2(text.find("REPLACE") == std::string::npos, text.c_str());
    // A new window never starts out replacing.
    TestDlg again(ini, {});
    Show(again);
    QCOMPARE(again.Button(IDC_REPLACE)->GetCheck(), 0);
    QCOMPARE(again.Button(IDC_SKIP_LARGER)->GetCheck(), 1);
    again.reject();
}

// ファイルサイズ上限: for the formats with a quality, its number shown while it is checked; the
// target is saved in bytes and comes back as it was.
void DialogTest::sizeTargetOnTheOptionPage()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    WriteIni(ini, "[FORMTAB]\nDESFORMAT=1\n");
    {
        TestDlg d(ini, {});
        Show(d);
        d.ShowPage(kPageOption);
        QVERIFY(Shown(d, IDC_MAX_SIZE) && !Shown(d, IDC_MAX_SIZE_VALUE));
        // Zero stands for no limit. Checking the box puts in a starting value of 500, counted in
        // units of 1024 bytes by the number field and in bytes by the setting.
        QCOMPARE(d.ReadOptions().maxSize, 0);
        Click(d.Button(IDC_MAX_SIZE));
        QVERIFY(Shown(d, IDC_MAX_SIZE_VALUE));
        QCOMPARE(d.ReadOptions().maxSize, 500 * 1024);
        static_cast<QSpinBox*>(d.Control(IDC_MAX_SIZE_VALUE))->setValue(200);
        QCOMPARE(d.ReadOptions().maxSize, 200 * 1024);
        d.ShowPage(kPageFormat);
        Click(d.Button(Fmt("png")));
        d.ShowPage(kPageOption);
        // PNG has no quality to lower, so the box and its number both go. The limit is only hidden
        // and not cleared: choosing WebP below brings the number back without another click.
        QVERIFY(!Shown(d, IDC_MAX_SIZE) && !Shown(d, IDC_MAX_SIZE_VALUE));
        d.ShowPage(kPageFormat);
        Click(d.Button(Fmt("webp")));
        d.ShowPage(kPageOption);
        QVERIFY(Shown(d, IDC_MAX_SIZE_VALUE));
        QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/dialog-option-webp.png"));
        d.reject();
    }
    const auto bytes = ReadAllBytes(ini);
    // 200 * 1024 = 204800. The file holds bytes, so a reader that took the number for the field's
    // own unit would be wrong by a factor of 1024.
    QVERIFY2(std::string(bytes.begin(), bytes.end()).find("MAXSIZE=204800") != std::string::npos,
             std::string(bytes.begin(), bytes.end()).c_str());
    TestDlg again(ini, {});
    QCOMPARE(again.Button(IDC_MAX_SIZE)->GetCheck(), 1);
    QCOMPARE(static_cast<QSpinBox*>(again.Control(IDC_MAX_SIZE_VALUE))->value(), 200);
}

// ファイル名: the template names the outputs and their folders, is saved, and one that would
// write outside the destination is refused before anything runs.
void DialogTest::nameTemplateOnTheFilePage()
{
    TempDir dir;
    const auto root = dir.Path();
    CDib dib;
    dib.Create(4, 3, 24, 0, nullptr);
    dib.WriteBmp((root / "old.bmp").c_str());
    const timespec noon[2] = {{981201600, 0}, {981201600, 0}};  // 2001-02-03
    QCOMPARE(::utimensat(AT_FDCWD, (root / "old.bmp").c_str(), noon, 0), 0);
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {(root / "old.bmp").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        auto* name = static_cast<QLineEdit*>(d.Control(IDC_NAME_TEMPLATE));
        QVERIFY(Shown(d, IDC_NAME_TEMPLATE));
        QCOMPARE(name->text(), QString("{name}"));
        name->setText("../{name}");
        Click(d.Button(IDOK));
        QCOMPARE(d.told.size(), 1);
        QVERIFY2(d.told[0].contains(QString::fromUtf8("変換先フォルダの外")), qPrintable(d.told[0]));
        QVERIFY(!std::filesystem::exists(root / "out"));
        QCOMPARE(QApplication::focusWidget(), name);
        name->setText("{date:%Y}/{name}_{n:02}");
        Click(d.Button(IDOK));
        QVERIFY2(std::filesystem::exists(root / "out" / "2001" / "old_01.bmp"), d.Log().c_str());
        QVERIFY2(d.Log().find("old.bmp -> 2001/old_01.bmp") != std::string::npos, d.Log().c_str());
        d.reject();
    }
    const auto bytes = ReadAllBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY2(text.find("NAMETEMPLATE={date:%Y}/{name}_{n:02}") != std::string::npos, text.c_str());
    TestDlg again(ini, {});
    QCOMPARE(static_cast<QLineEdit*>(again.Control(IDC_NAME_TEMPLATE))->text(), QString("{date:%Y}/{name}_{n:02}"));
}

// 長辺で指定: one number for the longer side, the aspect ratio kept, never enlarging unless asked;
// the choice is saved, and -s N from the command line shows as it.
void DialogTest::longEdgeBesideTheSizes()
{
    TempDir dir;
    const auto root = dir.Path();
    const std::string ini = dir.File("Orrisvanthel.ini");
    WriteIni(ini, "[OPTITAB]\nCHANGESIZE=1\nDESWIDTH=300\nDESHEIGHT=200\nCHGSZMODE=0\n");
    CDib wide, small;
    wide.Create(600, 400, 24, 0, nullptr);
    wide.WriteBmp((root / "wide.bmp").c_str());
    small.Create(100, 50, 24, 0, nullptr);
    small.WriteBmp((root / "small.bmp").c_str());
    {
        TestDlg d(ini, {(root / "wide.bmp").string(), (root / "small.bmp").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        d.ShowPage(kPageOption);
        QVERIFY(Shown(d, IDC_LONG_EDGE) && Shown(d, IDC_HEIGHT) && Shown(d, IDC_STRETCH));
        QVERIFY(!d.IsShown(IDC_LABEL_LONG_EDGE));
        Click(d.Button(IDC_LONG_EDGE));
        QVERIFY(!Shown(d, IDC_HEIGHT) && !Shown(d, IDC_STRETCH) && !Shown(d, IDC_MARGIN));
        QVERIFY(d.IsShown(IDC_LABEL_LONG_EDGE) && !d.IsShown(IDC_LABEL_WIDTH));
        QCOMPARE(static_cast<QSpinBox*>(d.Control(IDC_WIDTH))->value(), 300);
        QCOMPARE(d.Button(IDC_SHRINK_ONLY)->GetCheck(), 1);
        const CSettings o = d.ReadOptions();
        QVERIFY(o.longEdge && o.width == 300 && o.height == 300 && o.chgSzMode == kModeAspect && o.chgSzExt == 0);
        QVERIFY(d.grab().toImage().save(SCREENSHOT_DIR "/dialog-option-long-edge.png"));
        Click(d.Button(IDOK));
        CDib out;
        QVERIFY(out.ReadBmp((root / "out" / "wide.bmp").c_str()));
        QCOMPARE(out.GetWidth(), 300);
        QCOMPARE(out.GetHeight(), 200);
        QVERIFY(out.ReadBmp((root / "out" / "small.bmp").c_str()));
        QCOMPARE(out.GetWidth(), 100);
        d.ShowPage(kPageOption);
        // Turned off, the two sizes stand for the same box.
        Click(d.Button(IDC_LONG_EDGE));
        QVERIFY(Shown(d, IDC_HEIGHT) && !d.ReadOptions().longEdge);
        QCOMPARE(static_cast<QSpinBox*>(d.Control(IDC_HEIGHT))->value(), 300);
        Click(d.Button(IDC_LONG_EDGE));
        d.reject();
    }
    {
        TestDlg again(ini, {});
        QCOMPARE(again.Button(IDC_LONG_EDGE)->GetCheck(), 1);
    }
    const std::string command = "cd '" + root.string() + "' && '" ORRISVANTHEL_BATCH "' -s 640 --save >/dev/null 2>&1";
    QCOMPARE(std::system(command.c_str()), 0);
    TestDlg fromTheCommandLine(ini, {});
    QCOMPARE(fromTheCommandLine.Button(IDC_LONG_EDGE)->GetCheck(), 1);
    QCOMPARE(static_cast<QSpinBox*>(fromTheCommandLine.Control(IDC_WIDTH))->value(), 640);
}

// プリセット: a given preset applied, the options saved under a name (asked before one is
// replaced, refused for a name that is not a file name), chosen again, and deleted.
void DialogTest::presetMenuOnTheFilePage()
{
    TempDir dir;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.File("config")));
    const std::string saved = dir.File("config") + "/orrisvanthel/presets/mine.ini";
    {
        TestDlg d(dir.File("Orrisvanthel.ini"), {});
        d.m_strDesFolder = dir.File("out") + "/";
        Show(d);
        d.menuAnswer = "web";
        Click(d.Button(IDC_PRESETS));
        QVERIFY(d.menuOffered.contains("web") && d.menuOffered.contains("archive") && d.menuOffered.contains("mail"));
        QVERIFY(d.removable.isEmpty());
        QCOMPARE(d.m_nDesFormat, OutputFormatIndex("webp"));
        QCOMPARE(d.Button(IDC_LONG_EDGE)->GetCheck(), 1);
        QCOMPARE(d.Button(IDC_HIGH_QUALITY)->GetCheck(), 1);
        QCOMPARE(d.ReadOptions().width, 2048);

        d.ShowPage(kPageFormat);
        Click(d.Button(Fmt("png")));
        d.ShowPage(kPageFile);
        d.menuAnswer = QString::fromUtf8("名前を付けて保存...");
        d.presetNameAnswer = "../mine";
        Click(d.Button(IDC_PRESETS));
        QCOMPARE(d.told.size(), 1);
        QVERIFY(!std::filesystem::exists(saved));
        d.presetNameAnswer = "mine";
        Click(d.Button(IDC_PRESETS));
        QVERIFY(std::filesystem::exists(saved));
        const auto bytes = ReadAllBytes(saved);
        const std::string text(bytes.begin(), bytes.end());
        QVERIFY2(text.find("DESFORMAT=2") != std::string::npos && text.find("DESFOLDER") == std::string::npos,
                 text.c_str());
        QCOMPARE(d.confirmations, 0);

        d.menuAnswer = "mail";
        Click(d.Button(IDC_PRESETS));
        QCOMPARE(d.m_nDesFormat, OutputFormatIndex("jpg"));
        QVERIFY(d.menuOffered.contains("mine") && d.removable == QStringList{"mine"});
        // Saving over it is asked first; no leaves it as it was.
        d.menuAnswer = QString::fromUtf8("名前を付けて保存...");
        d.confirmAnswer = false;
        Click(d.Button(IDC_PRESETS));
        QCOMPARE(d.confirmations, 1);
        QCOMPARE(ReadAllBytes(saved), bytes);
        d.menuAnswer = "mine";
        Click(d.Button(IDC_PRESETS));
        QCOMPARE(d.m_nDesFormat, OutputFormatIndex("png"));
        QCOMPARE(d.m_strDesFolder, dir.File("out") + "/");  // a preset leaves the folders alone

        d.menuAnswer = QString::fromUtf8("削除/mine");
        Click(d.Button(IDC_PRESETS));
        QVERIFY(!std::filesystem::exists(saved));
        d.menuAnswer = "";
        Click(d.Button(IDC_PRESETS));
        QVERIFY(!d.menuOffered.contains("mine"));
        d.reject();
    }
    qputenv("XDG_CONFIG_HOME", configHome);
}

// アニメーションを残す: shown for the formats that animate, checked by each one's habit (WebP
// keeps animations, GIF takes the first frame); turned, it asks for all frames or the first.
void DialogTest::framesBoxOnTheOptionPage()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {});
        Show(d);
        const auto boxFor = [&](const char* format) {
            d.ShowPage(kPageFormat);
            Click(d.Button(Fmt(format)));
            d.ShowPage(kPageOption);
            return Shown(d, IDC_KEEP_FRAMES) ? d.Button(IDC_KEEP_FRAMES)->GetCheck() : -1;
        };
        QCOMPARE(boxFor("webp"), 1);
        QCOMPARE(boxFor("gif"), 0);
        QCOMPARE(boxFor("jpg"), -1);
        QCOMPARE(d.ReadOptions().frames, int(kFramesAuto));
        QCOMPARE(boxFor("gif"), 0);
        Click(d.Button(IDC_KEEP_FRAMES));
        QCOMPARE(d.ReadOptions().frames, int(kFramesAll));
        QCOMPARE(boxFor("webp"), 1);
        Click(d.Button(IDC_KEEP_FRAMES));
        QCOMPARE(d.ReadOptions().frames, int(kFramesFirst));
        QCOMPARE(boxFor("gif"), 0);
        d.reject();
    }
    const auto bytes = ReadAllBytes(ini);
    QVERIFY2(std::string(bytes.begin(), bytes.end()).find("FRAMES=2") != std::string::npos,
             std::string(bytes.begin(), bytes.end()).c_str());
}

// When a run ends the window offers its folder, and tells the desktop when the user is elsewhere;
// a stopped run says how far it got (in the English log; the Japanese one keeps its summary).
void DialogTest::endOfARun()
{
    const bool japanese = OwnTextsInJapanese(ProgramLanguage());
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    std::vector<std::string> items;
    for (int i = 0; i < 4; ++i) {
        const auto path = root / ("p" + std::to_string(i) + ".bmp");
        MakeBmp(path);
        items.push_back(path.string());
    }
    items.push_back((root / "missing.png").string());
    WriteIni((root / "Orrisvanthel.ini").string(), "[FORMTAB]\nDESFORMAT=2\n");
    TestDlg d((root / "Orrisvanthel.ini").string(), items);
    const std::string out = (root / "out").string() + "/";
    d.m_strDesFolder = out;
    Show(d);
    QVERIFY(!Shown(d, IDC_OPEN_DEST));

    // In front: no notice; the link opens the folder the run wrote into, even after the
    // destination changed, and says so when no file manager would start.
    d.onFile = [&](int) { QVERIFY(!Shown(d, IDC_OPEN_DEST)); };
    Click(d.Button(IDOK));
    QVERIFY(d.notices.isEmpty());
    QCOMPARE(d.LastRun().done, 5);
    for (int page = 0; page < 4; ++page) {
        d.ShowPage(page);
        QVERIFY(Shown(d, IDC_OPEN_DEST));
    }
    d.m_strDesFolder = (root / "elsewhere").string() + "/";
    Click(d.Button(IDC_OPEN_DEST));
    QCOMPARE(d.opened, QStringList{QString::fromStdString(out)});
    d.openAnswer = false;
    Click(d.Button(IDC_OPEN_DEST));
    QCOMPARE(d.told.size(), 1);
    QVERIFY(d.told[0].contains(QString::fromStdString(out)));

    // Behind other windows: the desktop hears how many converted and failed, and of a stop.
    d.m_strDesFolder = out;
    d.background = true;
    Click(d.Button(IDOK));
    const QString finished = japanese ? "変換が終わりました|変換4件、失敗1件" : "Conversion finished|4 converted, 1 failed";
    QCOMPARE(d.notices, QStringList{finished});
    d.onFile = [&](int index) {
        if (index == 1)
            Click(d.Button(IDC_ABORT));
    };
    Click(d.Button(IDOK));
    QCOMPARE(d.LastRun().done, 2);
    QVERIFY(d.LastRun().aborted);
    QCOMPARE(d.notices.size(), 2);
    QCOMPARE(d.notices[1], japanese ? QString("変換を中断しました|変換2件、失敗0件")
                                    : QString("Conversion stopped|2 converted, 0 failed"));
    const char* summary = japanese ? "\n終了しました： 変換2件 / 全5件\n" : "\nStopped after 2 of 5: 2 converted\n";
    QVERIFY2(d.Log().find(summary) != std::string::npos, d.Log().c_str());
    QVERIFY(Shown(d, IDC_OPEN_DEST));
    const QString language = japanese ? QString() : QStringLiteral("-en");
    QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-run-ended%1.png").arg(language)));
}

// Under dbus-run-session (dialog_tests_bus) the notice reaches a listener on the session bus.
class CNoticeListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList heard;
public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        heard << app + "|" + icon + "|" + summary + "|" + body + "|" + hints.value("desktop-entry").toString();
        return 1;
    }
};

void DialogTest::noticeReachesTheSessionBus()
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        if (std::getenv("ORRISVANTHEL_TEST_BUS"))
            QFAIL("no session bus under dbus-run-session");
        QSKIP("needs a session bus (dialog_tests_bus)");
    }
    // A connection of its own, so that the notice travels through the bus to it.
    QDBusConnection listening = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notice-listener");
    CNoticeListener listener;
    QVERIFY(listening.registerService("org.freedesktop.Notifications"));
    QVERIFY(listening.registerObject("/org/freedesktop/Notifications", &listener, QDBusConnection::ExportAllSlots));
    TempDir dir;
    MakeBmp(dir.Path() / "a.bmp");
    std::filesystem::create_directories(dir.Path() / "out");
    TestDlg d(dir.File("Orrisvanthel.ini"), {(dir.Path() / "a.bmp").string()});
    d.m_strDesFolder = (dir.Path() / "out").string() + "/";
    d.background = d.realNotices = true;
    Show(d);
    Click(d.Button(IDOK));
    QTRY_COMPARE(listener.heard.size(), 1);
    QCOMPARE(listener.heard[0], "Orrisvanthel|orrisvanthel|" + d.notices[0] + "|orrisvanthel");
    listening.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notice-listener");
}

// The File page counts the files listed and their bytes, and adds a whole folder by button.
void DialogTest::countAndFoldersOnTheFilePage()
{
    const bool japanese = OwnTextsInJapanese(ProgramLanguage());
    TempDir dir;
    const auto root = dir.Path();
    MakeBmp(root / "a.bmp");  // 134 bytes each
    std::filesystem::create_directories(root / "more");
    for (const char* name : {"b.bmp", "c.bmp", "notes.txt"})
        MakeBmp(root / "more" / name);
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "a.bmp").string(), (root / "gone.bmp").string()});
    Show(d);
    // A missing file counts as a row of no bytes, and has no small picture beside its name.
    QTRY_COMPARE(d.FileCountText(), japanese ? QString("2ファイル　合計134バイト") : QString("2 files, 134 bytes"));
    QTRY_VERIFY(!d.FileList()->topLevelItem(0)->icon(1).isNull());
    const QSize thumbnail = d.FileList()->topLevelItem(0)->icon(1).availableSizes().value(0);
    QVERIFY2(thumbnail == QSize(20, 13) || thumbnail == QSize(20, 14), qPrintable(QString("%1x%2").arg(thumbnail.width()).arg(thumbnail.height())));
    QTest::qWait(100);
    QVERIFY(d.FileList()->topLevelItem(1)->icon(1).isNull());
    d.FileList()->clear();
    QTRY_COMPARE(d.FileCountText(), QString());
    d.sourceFolderAnswer = QString::fromStdString((root / "more").string() + "/");
    Click(d.Button(IDC_ADD_FOLDER));
    const auto rows = d.Rows();
    QCOMPARE(rows.size(), size_t{2});
    QCOMPARE(rows[0].file + rows[1].file, std::string("b.bmpc.bmp"));
    QTRY_COMPARE(d.FileCountText(), japanese ? QString("2ファイル　合計268バイト") : QString("2 files, 268 bytes"));
    // Cancelled, nothing changes; a big list is said in KB, MB and GB.
    d.sourceFolderAnswer.clear();
    Click(d.Button(IDC_ADD_FOLDER));
    QCOMPARE(d.Rows().size(), size_t{2});
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {{1023, nullptr}, {1024, "1 KB"}, {492916, "481 KB"}, {1023 * 1024, "1.0 MB"},
                 {int64_t{5} << 30, "5.0 GB"}, {-3, nullptr}};
    for (const auto& c : sizes) {
        const std::string bytes = c.bytes < 0 ? "0" : std::to_string(c.bytes);
        const std::string expected = c.text ? c.text : japanese ? bytes + "バイト" : bytes + " bytes";
        QCOMPARE(BytesText(c.bytes), expected);
    }
    const QString language = japanese ? QString() : QStringLiteral("-en");
    QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-file-count%1.png").arg(language)));
}

namespace {

// An environment variable set (or, with null, unset) for one test, as it was afterwards.
class CEnvFor {
public:
    CEnvFor(const char* name, const char* value) : m_name(name)
    {
        if (const char* was = std::getenv(name))
            m_was = was;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~CEnvFor() { m_was ? setenv(m_name.c_str(), m_was->c_str(), 1) : unsetenv(m_name.c_str()); }

private:
    std::string m_name;
    std::optional<std::string> m_was;
};

}  // namespace

// A second start with files while the window is open lists them in it, in their order, with its
// preset chosen, and ends at once with status 0.
void DialogTest::secondStartHandsItsFilesIn()
{
    TempDir dir;
    const auto root = dir.Path();
    const auto runtime = root / "runtime";
    std::filesystem::create_directories(runtime);
    QVERIFY(::chmod(runtime.c_str(), 0700) == 0);
    CEnvFor runtimeDir("XDG_RUNTIME_DIR", runtime.c_str()), display("DISPLAY", ":door-test"),
        wayland("WAYLAND_DISPLAY", nullptr);
    MakeBmp(root / "a.bmp");
    MakeBmp(root / "b.bmp");
    TestDlg d(dir.File("Orrisvanthel.ini"), {(root / "a.bmp").string()});
    Show(d);
    auto door = std::make_unique<CWindowDoor>([&d](const CHandedItems& handed) { d.TakeHandedItems(handed); });
    QVERIFY(door->Open());
    // While it answers, a second window cannot take the door from it.
    CWindowDoor other([](const CHandedItems&) {});
    QVERIFY(!other.Open());

    QProcess second;
    second.setWorkingDirectory(QString::fromStdString(root.string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    second.setProcessEnvironment(env);
    second.start(ORRISVANTHEL_WINDOW, {"--preset", "mail", "b.bmp", QString::fromStdString((root / "a.bmp").string()),
                                       " c.bmp "});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    if (second.state() != QProcess::NotRunning)
        second.kill();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    std::string files;
    for (const SourceRow& row : d.Rows()) {
        QCOMPARE(row.folder, AddPathSeparator(root.string()));
        files += row.file + " ";
    }
    QCOMPARE(files, std::string("a.bmp b.bmp c.bmp "));  // a.bmp was listed: once is enough
    QCOMPARE(d.m_nDesFormat, OutputFormatIndex("jpg"));

    // A socket left behind by a window that is gone answers no one: the next window takes its place.
    const std::string path = WindowDoorPath();
    QVERIFY(path.rfind(runtime.string() + "/", 0) == 0);
    door.reset();
    QVERIFY(!std::filesystem::exists(path));
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    QVERIFY(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    ::close(left);
    QVERIFY(std::filesystem::is_socket(path));
    CWindowDoor next([](const CHandedItems&) {});
    QVERIFY(next.Open());
}

// The door lies where no other user can reach it or put one of theirs in its place, and what
// passes through it is read back exactly, or not at all.
void DialogTest::theDoorIsTheUsersOwn()
{
    TempDir dir;
    const auto root = dir.Path();
    const std::string uid = std::to_string(::getuid());
    for (const char* folder : {"private", "open", "tmp-ok", "tmp-open", "tmp-link"})
        std::filesystem::create_directories(root / folder);
    ::chmod((root / "private").c_str(), 0700);
    ::chmod((root / "open").c_str(), 0755);
    std::filesystem::create_directories(root / ("tmp-open/orrisvanthel-" + uid));
    ::chmod((root / ("tmp-open/orrisvanthel-" + uid)).c_str(), 0777);
    std::filesystem::create_symlink(root / "private", root / ("tmp-link/orrisvanthel-" + uid));
    CEnvFor wayland("WAYLAND_DISPLAY", nullptr);
    const struct {
        const char *runtime, *tmp, *display;
        std::string expected;  // below the test's folder; empty: no door
    } cases[] = {
        {"private", "tmp-ok", ":0", "private/orrisvanthel-door-_0"},
        {"private", "tmp-ok", "host:1.0/../x", "private/orrisvanthel-door-host_1.0_.._x"},
        {"private", "tmp-ok", nullptr, "private/orrisvanthel-door"},
        {"open", "tmp-ok", ":0", "tmp-ok/orrisvanthel-" + uid + "/orrisvanthel-door-_0"},
        {nullptr, "tmp-ok", ":0", "tmp-ok/orrisvanthel-" + uid + "/orrisvanthel-door-_0"},
        {"open", "tmp-open", ":0", ""},
        {nullptr, "tmp-link", ":0", ""},
    };
    for (const auto& c : cases) {
        const std::string runtime = c.runtime ? (root / c.runtime).string() : "";
        const std::string tmp = (root / c.tmp).string();
        CEnvFor r("XDG_RUNTIME_DIR", c.runtime ? runtime.c_str() : nullptr), t("TMPDIR", tmp.c_str()),
            x("DISPLAY", c.display);
        QCOMPARE(WindowDoorPath(), c.expected.empty() ? std::string() : (root / c.expected).string());
    }
    struct stat st{};
    QVERIFY(::stat((root / ("tmp-ok/orrisvanthel-" + uid)).c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);

    // Names are bytes: a new line, Shift_JIS, spaces all come through; a broken message is refused.
    const CHandedItems sent{"web", {"/a b/line\nbreak.jpg", "/\x8e\xca\x90\x5e.png", "/x"}};
    const std::string message = DoorMessage(sent);
    CHandedItems read;
    QVERIFY(ReadDoorMessage(message, read));
    QCOMPARE(read.preset, sent.preset);
    QVERIFY(read.items == sent.items);
    QVERIFY(ReadDoorMessage(DoorMessage({}), read) && read.preset.empty() && read.items.empty());
    std::string foreign = message;
    foreign[9] = 'X';
    for (const std::string& bad : {message.substr(0, message.size() - 1), message + std::string(1, '\0'), foreign,
                                   std::string(), message.substr(8)})
        QVERIFY(!ReadDoorMessage(bad, read));

    // The command line: a preset first, then the items from the working directory.
    const struct {
        std::vector<std::string> args;
        std::string preset;
        std::vector<std::string> items;
    } lines[] = {
        {{"a.jpg", "/b/c.png"}, "", {"/w/a.jpg", "/b/c.png"}},
        {{"--preset", "web", " x.jpg ", "  "}, "web", {"/w/x.jpg"}},
        {{"--preset=mail"}, "mail", {}},
        {{"x.jpg", "--preset", "web"}, "", {"/w/x.jpg", "/w/--preset", "/w/web"}},
        {{"--preset"}, "", {"/w/--preset"}},
    };
    for (const auto& l : lines) {
        const CHandedItems got = ItemsOfCommandLine(l.args, "/w/");
        QCOMPARE(got.preset, l.preset);
        QVERIFY(got.items == l.items);
    }
}

// The About box gives the version, the licence, every library with its version and licence, and
// the manual; F1 and the window's right-click menu open it.
void DialogTest::aboutBoxNamesWhatItRunsWith()
{
    const QString text = CAboutDlg::Text();
    for (const QString& part : {QString(ORRISVANTHEL_VERSION), QString("MIT"), QString(kManualUrl),
                                QString("Qt&nbsp;&nbsp;</td><td>") + qVersion()})
        QVERIFY2(text.contains(part), qPrintable(part));
    const QRegularExpression version("^[0-9]+\\.[0-9]+(\\.[0-9]+)?$");
    QVERIFY(LibrariesUsed().size() >= 9);
    for (const CLibraryUsed& l : LibrariesUsed()) {
        QVERIFY2(version.match(QString::fromStdString(l.version)).hasMatch(), (l.name + " " + l.version).c_str());
        QVERIFY(!l.licence.empty());
        QVERIFY(text.contains(QString::fromStdString(l.name + "&nbsp;&nbsp;</td><td>" + l.version)));
    }
    TempDir dir;
    TestDlg d(dir.File("Orrisvanthel.ini"), {});
    Show(d);
    QTest::keyClick(&d, Qt::Key_F1);
    d.menuAnswer = OwnTextsInJapanese(ProgramLanguage()) ? QString("バージョン情報 Orrisvanthel(&A)...")
                                                         : QString("About Orrisvanthel (&A)...");
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), d.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&d, &click);
    const QString title = OwnTextsInJapanese(ProgramLanguage()) ? QString("バージョン情報 Orrisvanthel")
                                                                 : QString("About Orrisvanthel");
    QCOMPARE(d.boxes, (QStringList{title, title}));
    QVERIFY(d.boxSizes[0].width() >= 300 && d.boxSizes[0].height() >= 200);
}

// Enlarged, the list and the log take the room, the run's buttons stay at the bottom right and
// the tabs and the Format and Option pages where they were; at its smallest every control is at
// today's place. Its size and place are kept with the settings.
void DialogTest::theWindowGrows()
{
    TempDir dir;
    const std::string ini = dir.File("Orrisvanthel.ini");
    auto at = [](const CConverterDlg& d, int id) { return d.Control(id)->geometry(); };
    auto today = [](int id) {
        const CControlSpec* c = FindControlSpec(id);
        return QRect(c->x, c->y, c->w, c->h);
    };
    {
        TestDlg d(ini, {"/home/user/a-rather-long-folder-name/with-a-subfolder/and-a-picture-named-at-length.jpg"});
        Show(d);
        for (const CControlSpec& c : Controls())
            if (c.kind != ControlKind::Panel)
                QCOMPARE(at(d, c.id), today(c.id));
        // Narrower than the preview needs, the pages take all the room; wider, they share it with
        // the preview beside them, and the run's buttons stay at the window's corner.
        for (const int wide : {900, 1100}) {
            d.resize(wide, 800);
            QApplication::processEvents();
            const int dx = PagesWidth(wide) - 494, wx = wide - 494, dy = 800 - 591;
            QCOMPARE(dx, wide < kPreviewBesideFrom ? wx : 550 - 494);
            const struct {
                int id;
                QRect expected;
            } places[] = {
                {IDOK, today(IDOK).translated(wx, dy)},
                {IDCANCEL, today(IDCANCEL).translated(wx, dy)},
                {IDC_ABORT, today(IDC_ABORT).translated(0, dy)},
                {IDC_OPEN_DEST, today(IDC_OPEN_DEST).translated(0, dy)},
                {IDC_TAB_FILE, today(IDC_TAB_FILE)},
                {IDC_TAB_PROGRESS, today(IDC_TAB_PROGRESS)},
                {IDC_FILE_LIST, today(IDC_FILE_LIST).adjusted(0, 0, dx, dy)},
                {IDC_CLEAR, today(IDC_CLEAR).translated(dx, 0)},
                {IDC_DEST_FOLDER, today(IDC_DEST_FOLDER).translated(0, dy).adjusted(0, 0, dx, 0)},
                {IDC_BROWSE_DEST, today(IDC_BROWSE_DEST).translated(0, dy)},
                {IDC_LOG, today(IDC_LOG).adjusted(0, 0, dx, dy)},
                {IDC_PROGRESS, today(IDC_PROGRESS).translated(0, dy).adjusted(0, 0, dx, 0)},
                {Fmt("webp"), today(Fmt("webp"))},
                {IDC_JPG_QUALITY, today(IDC_JPG_QUALITY)},
                {IDC_RESIZE, today(IDC_RESIZE)},
            };
            for (const auto& p : places)
                QCOMPARE(at(d, p.id), p.expected);
            QCOMPARE(d.PreviewBeside(), wide >= kPreviewBesideFrom);
            QCOMPARE(Shown(d, IDC_PREVIEW), wide < kPreviewBesideFrom);
            // Nothing of the File page is left outside the window or on top of another control.
            for (const CControlSpec& a : Controls())
                for (const CControlSpec& b : Controls())
                    if (a.page == kPageFile && b.page == kPageFile && a.id < b.id && a.kind != ControlKind::Panel &&
                        b.kind != ControlKind::Panel)
                        QVERIFY2(!at(d, a.id).intersects(at(d, b.id)), qPrintable(QString("%1 %2").arg(a.id).arg(b.id)));
            if (d.PreviewBeside())
                QVERIFY(!d.Preview()->geometry().intersects(at(d, IDC_FILE_LIST)) &&
                        !d.Preview()->geometry().intersects(at(d, IDOK)) &&
                        QRect(0, 0, wide, 800).contains(d.Preview()->geometry()));
        }
        QVERIFY(QRect(0, 0, 1100, 800).contains(at(d, IDOK)));
        const QString language = OwnTextsInJapanese(ProgramLanguage()) ? QString() : QStringLiteral("-en");
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-file-1100%1.png").arg(language)));
        d.ShowPage(kPageProgress);
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-progress-1100%1.png").arg(language)));
        d.resize(494, 591);
        QApplication::processEvents();
        for (const CControlSpec& c : Controls())
            if (c.kind != ControlKind::Panel)
                QCOMPARE(at(d, c.id), today(c.id));
        d.resize(700, 595);
        d.move(10, 5);
        QApplication::processEvents();
        d.reject();
    }
    {
        TestDlg d(ini, {});
        QCOMPARE(d.size(), QSize(700, 595));
        QCOMPARE(d.pos(), QPoint(10, 5));
    }
    // Saved on a larger screen, or beside this one: brought inside it, or left to the desktop.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    WriteIni(ini, "[WINDOW]\nWIDTH=9000\nHEIGHT=9000\nLEFT=20000\nTOP=5\n");
    TestDlg big(ini, {});
    QCOMPARE(big.size(), QSize(std::max(494, room.width()), std::max(591, room.height())));
    QVERIFY(big.pos().x() < 20000);
    WriteIni(ini, "[WINDOW]\nWIDTH=12\nHEIGHT=-4\n");
    TestDlg odd(ini, {});
    QCOMPARE(odd.size(), QSize(494, 591));
}

// The preview's output is the file the run then writes for that source at those settings, byte
// for byte in size; it follows a setting changed, and says why a file cannot be read. Beside the
// pages in a wide window, in a window of its own from the link in a narrow one.
void DialogTest::previewIsWhatTheRunWrites()
{
    const bool japanese = OwnTextsInJapanese(ProgramLanguage());
    TempDir dir;
    const auto root = dir.Path();
    CDib photo;
    QVERIFY(photo.Create(120, 80, 24, 0, nullptr));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            uint8_t* px = photo.GetRowPtr(y) + 3 * x;
            px[0] = static_cast<uint8_t>(2 * x);
            px[1] = static_cast<uint8_t>(3 * y);
            px[2] = static_cast<uint8_t>((x * y) & 0xFF);
        }
    QVERIFY(photo.WriteBmp((root / "photo.bmp").c_str()));
    std::ofstream(root / "broken.png") << "\x89PNG\r\n\x1a\nnot really";
    const struct {
        const char* format;
        const char* ini;
        const char* output;
        int width, height;
    } cases[] = {
        {"jpg", "DESJPGQUALITY=60\n[OPTITAB]\nCHANGESIZE=1\nDESWIDTH=60\nDESHEIGHT=60\nCHGSZMODE=1\n", "photo.jpg", 60, 40},
        {"png", "DESNCOLOR=2\n", "photo.png", 120, 80},
        {"tif", "DESNCOLOR=3\nDESTIFFORMAT=1\n", "photo.tif", 120, 80},
        {"webp", "", "photo.webp", 120, 80},
        {"avif", "", "photo.avif", 120, 80},
        {"jxl", "", "photo.jxl", 120, 80},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string ini = (root / ("case" + std::to_string(n) + ".ini")).string();
        const auto out = root / ("out" + std::to_string(n++));
        std::filesystem::create_directories(out);
        WriteIni(ini, "[FORMTAB]\nDESFORMAT=" + std::to_string(OutputFormatIndex(c.format)) + "\n" + c.ini);
        TestDlg d(ini, {(root / "photo.bmp").string(), (root / "broken.png").string()});
        d.m_strDesFolder = out.string() + "/";
        d.resize(1100, 700);
        Show(d);
        QVERIFY(d.PreviewBeside() && d.Preview()->isVisible());
        d.FileList()->setCurrentItem(d.FileList()->topLevelItem(0));
        QTRY_VERIFY_WITH_TIMEOUT(!d.Preview()->Busy() && d.Preview()->Made(), 10000);
        QCOMPARE(d.Preview()->Source(), (root / "photo.bmp").string());
        QVERIFY2(d.Preview()->HasPictures(), c.format);
        const int64_t previewed = d.Preview()->OutputBytes();
        const QString caption = d.Preview()->OutputCaption();
        QVERIFY2(caption.contains(QString("%1 x %2").arg(c.width).arg(c.height)), qPrintable(caption));
        QVERIFY2(caption.contains(QString::fromStdString(GroupedDigits(previewed))), qPrintable(caption));
        QVERIFY(d.Preview()->SourceCaption().contains("120 x 80"));
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-preview-%1%2.png")
                                            .arg(c.output)
                                            .arg(japanese ? "" : "-en")));
        // Nothing was written while previewing.
        QVERIFY(std::filesystem::is_empty(out));
        Click(d.Button(IDOK));
        QCOMPARE(static_cast<int64_t>(std::filesystem::file_size(out / c.output)), previewed);

        // A file that cannot be read says why, in the log's words.
        d.FileList()->setCurrentItem(d.FileList()->topLevelItem(1));
        QTRY_VERIFY_WITH_TIMEOUT(!d.Preview()->Busy() && d.Preview()->Source() == (root / "broken.png").string(), 10000);
        QVERIFY(!d.Preview()->Made());
        QVERIFY2(d.Preview()->OutputCaption().startsWith(japanese ? "変換できませんでした\nファイルを読めません"
                                                                   : "could not be converted\ncannot read"),
                 qPrintable(d.Preview()->OutputCaption()));
    }

    // A setting changed is previewed a moment later, as the run then writes it.
    const auto out = root / "changed";
    std::filesystem::create_directories(out);
    WriteIni(dir.File("changed.ini"), "[FORMTAB]\nDESFORMAT=1\nDESJPGQUALITY=90\n");
    TestDlg d(dir.File("changed.ini"), {(root / "photo.bmp").string()});
    d.m_strDesFolder = out.string() + "/";
    Show(d);
    // Narrow: the link opens the preview in its own window.
    QVERIFY(!d.PreviewBeside() && !d.PreviewInSight() && Shown(d, IDC_PREVIEW));
    Click(d.Button(IDC_PREVIEW));
    QVERIFY(d.PreviewInSight() && d.Preview()->isVisible() && d.Preview()->window() != &d);
    QTRY_VERIFY_WITH_TIMEOUT(!d.Preview()->Busy() && d.Preview()->Made(), 10000);
    const int64_t at90 = d.Preview()->OutputBytes();
    d.ShowPage(kPageFormat);
    QTest::keyClick(d.Control(IDC_JPG_QUALITY), Qt::Key_Home);  // the lowest quality
    QCOMPARE(static_cast<CSkinHorzSliderCtrl*>(d.Control(IDC_JPG_QUALITY))->GetPos(), kMinQuality);
    QTRY_VERIFY_WITH_TIMEOUT(!d.Preview()->Busy() && d.Preview()->OutputBytes() != at90, 10000);
    const int64_t at30 = d.Preview()->OutputBytes();
    QVERIFY(at30 < at90);
    Click(d.Button(IDOK));
    QCOMPARE(static_cast<int64_t>(std::filesystem::file_size(out / "photo.jpg")), at30);
    // Made wide, the preview comes beside the pages and its window goes.
    d.resize(1100, 700);
    QApplication::processEvents();
    QVERIFY(d.Preview()->window() == &d && d.Preview()->isVisible());
}

// The Edit page: a crop with its place, a turn, a mirror and sharpening, as the run then makes
// them, kept with the settings; words that are no edit are refused before the run.
void DialogTest::editPageSetsTheEdits()
{
    const bool japanese = OwnTextsInJapanese(ProgramLanguage());
    TempDir dir;
    const auto root = dir.Path();
    std::filesystem::create_directories(root / "out");
    MakeBmp(root / "a.bmp");  // 6 x 4
    const std::string ini = dir.File("Orrisvanthel.ini");
    {
        TestDlg d(ini, {(root / "a.bmp").string()});
        d.m_strDesFolder = (root / "out").string() + "/";
        Show(d);
        Click(d.Button(IDC_TAB_EDIT));
        QCOMPARE(d.Page(), int(kPageEdit));
        QCOMPARE(d.Button(IDC_TAB_EDIT)->GetCheck(), 1);
        QCOMPARE(d.Button(IDC_TAB_OPTION)->GetCheck(), 0);
        QVERIFY(Shown(d, IDC_CROP) && Shown(d, IDC_ROTATE_90) && Shown(d, IDC_FLIP_VERTICAL) && Shown(d, IDC_SHARPEN));
        QVERIFY(!Shown(d, IDC_CROP_SPEC) && !Shown(d, IDC_GRAVITY) && !Shown(d, IDC_SHARPEN_SPEC));
        QVERIFY(!Shown(d, IDC_FILE_LIST) && !Shown(d, IDC_RESIZE));
        QCOMPARE(d.Button(IDC_ROTATE_0)->GetCheck(), 1);
        QCOMPARE(d.Button(IDC_FLIP_NONE)->GetCheck(), 1);
        // Nothing edits until asked.
        CSettings o = d.ReadOptions();
        QVERIFY(o.crop.empty() && o.sharpen.empty() && o.rotate == 0 && o.flip == 0);
        Click(d.Button(IDC_CROP));
        QVERIFY(Shown(d, IDC_CROP_SPEC) && Shown(d, IDC_GRAVITY));
        auto* crop = static_cast<QLineEdit*>(d.Control(IDC_CROP_SPEC));
        crop->setText("1:1");
        static_cast<QComboBox*>(d.Control(IDC_GRAVITY))->setCurrentIndex(kGravityEast);
        Click(d.Button(IDC_ROTATE_90));
        Click(d.Button(IDC_FLIP_HORIZONTAL));
        Click(d.Button(IDC_SHARPEN));
        QVERIFY(Shown(d, IDC_SHARPEN_SPEC));
        o = d.ReadOptions();
        QCOMPARE(o.crop, std::string("1:1"));
        QCOMPARE(o.gravity, int(kGravityEast));
        QCOMPARE(o.rotate, 1);
        QCOMPARE(o.flip, 1);
        QCOMPARE(o.sharpen, std::string(kDefaultSharpen));
        QCOMPARE(d.Button(IDC_ROTATE_90)->GetCheck(), 1);
        QCOMPARE(d.Button(IDC_ROTATE_0)->GetCheck(), 0);
        const QString language = japanese ? QString() : QStringLiteral("-en");
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-edit%1.png").arg(language)));

        // Words that are no crop: said, on the Edit page, and nothing is converted.
        crop->setText("wide");
        d.ShowPage(kPageFile);
        Click(d.Button(IDOK));
        QCOMPARE(d.told.size(), 1);
        QVERIFY2(d.told[0].contains("wide"), qPrintable(d.told[0]));
        QCOMPARE(d.Page(), int(kPageEdit));
        QVERIFY(std::filesystem::is_empty(root / "out"));

        // A watermark that is no picture: said, and nothing is converted.
        crop->setText("1:1");
        Click(d.Button(IDC_SHARPEN));  // off again
        std::ofstream(root / "notes.txt") << "words";
        // Turned on without a picture, the box asks for one; cancelled, it turns off again.
        Click(d.Button(IDC_WATERMARK));
        QCOMPARE(d.Button(IDC_WATERMARK)->GetCheck(), 0);
        d.watermarkAnswer = QString::fromStdString((root / "notes.txt").string());
        Click(d.Button(IDC_WATERMARK));
        QVERIFY(Shown(d, IDC_WATERMARK_FILE) && Shown(d, IDC_WATERMARK_BROWSE) && Shown(d, IDC_WATERMARK_GRAVITY));
        QCOMPARE(d.ReadOptions().watermark, (root / "notes.txt").string());
        Click(d.Button(IDOK));
        QCOMPARE(d.told.size(), 2);
        QVERIFY2(d.told[1].contains("notes.txt"), qPrintable(d.told[1]));
        QVERIFY(std::filesystem::is_empty(root / "out"));

        // The run makes what the page says: the picture, of one colour, trimmed to its top left
        // pixel, then cropped, turned, mirrored and watermarked.
        MakeBmp(root / "mark.bmp");
        d.watermarkAnswer = QString::fromStdString((root / "mark.bmp").string());
        Click(d.Button(IDC_WATERMARK_BROWSE));
        static_cast<QComboBox*>(d.Control(IDC_WATERMARK_GRAVITY))->setCurrentIndex(kGravityNorthWest);
        Click(d.Button(IDC_TRIM));
        o = d.ReadOptions();
        QCOMPARE(o.trim, std::string("0"));
        QCOMPARE(o.watermarkGravity, int(kGravityNorthWest));
        d.ShowPage(kPageEdit);
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-edit-all%1.png").arg(language)));
        Click(d.Button(IDOK));
        CDib out;
        QVERIFY(out.ReadBmp((root / "out" / "a.bmp").c_str()));
        QCOMPARE(out.GetWidth(), 1);
        QCOMPARE(out.GetHeight(), 1);
        // The trim's tolerance beside its box.
        d.ShowPage(kPageEdit);
        QVERIFY(Shown(d, IDC_TRIM_FUZZ));
        static_cast<QSpinBox*>(d.Control(IDC_TRIM_FUZZ))->setValue(12);
        QCOMPARE(d.ReadOptions().trim, std::string("12"));
        static_cast<QSpinBox*>(d.Control(IDC_TRIM_FUZZ))->setValue(0);
        // Words: a template with no such placeholder is said before a run; a good one is kept.
        d.ShowPage(kPageEdit);
        Click(d.Button(IDC_TEXT));
        QVERIFY(Shown(d, IDC_TEXT_TEMPLATE));
        auto* words = static_cast<QLineEdit*>(d.Control(IDC_TEXT_TEMPLATE));
        words->setText("{nope}");
        Click(d.Button(IDOK));
        QCOMPARE(d.told.size(), 3);
        QVERIFY2(d.told[2].contains("nope"), qPrintable(d.told[2]));
        words->setText(QString::fromUtf8("© {name}"));
        QCOMPARE(d.ReadOptions().text, std::string("© {name}"));
        // The watermark's size and opacity, the words' size, colour and place: shown with their
        // boxes, at the settings' defaults, and taken as set.
        QVERIFY(Shown(d, IDC_WATERMARK_SIZE) && Shown(d, IDC_WATERMARK_OPACITY));
        QVERIFY(Shown(d, IDC_TEXT_SIZE) && Shown(d, IDC_TEXT_COLOUR) && Shown(d, IDC_TEXT_GRAVITY));
        auto* markSize = static_cast<QSpinBox*>(d.Control(IDC_WATERMARK_SIZE));
        auto* opacity = static_cast<QSpinBox*>(d.Control(IDC_WATERMARK_OPACITY));
        auto* textSize = static_cast<QSpinBox*>(d.Control(IDC_TEXT_SIZE));
        QCOMPARE(markSize->value(), 20);
        QCOMPARE(opacity->value(), 100);
        QCOMPARE(textSize->value(), 4);
        markSize->setValue(35);
        opacity->setValue(60);
        textSize->setValue(7);
        static_cast<QComboBox*>(d.Control(IDC_TEXT_GRAVITY))->setCurrentIndex(kGravityNorthEast);
        d.colourAnswered = true;
        d.colourAnswer = 0x0000FF;  // 0x00BBGGRR: red
        Click(d.Button(IDC_TEXT_COLOUR));
        o = d.ReadOptions();
        QCOMPARE(o.watermarkSize, 35);
        QCOMPARE(o.watermarkOpacity, 60);
        QCOMPARE(o.textSize, 7);
        QCOMPARE(o.textGravity, int(kGravityNorthEast));
        QCOMPARE(o.textColour, std::string("FF0000"));
        // The font: the desktop's by default (no name kept), else the one chosen or typed.
        auto* font = static_cast<QComboBox*>(d.Control(IDC_TEXT_FONT));
        QVERIFY(Shown(d, IDC_TEXT_FONT));
        QVERIFY(o.font.empty());
        font->setCurrentText("DejaVu Sans:bold");
        QCOMPARE(d.ReadOptions().font, std::string("DejaVu Sans:bold"));
        // The watermark's offset: empty, the default; else X,Y.
        auto* offset = static_cast<QLineEdit*>(d.Control(IDC_WATERMARK_OFFSET));
        QVERIFY(Shown(d, IDC_WATERMARK_OFFSET));
        QVERIFY(d.ReadOptions().watermarkOffset.empty());
        offset->setText("5,7");
        QCOMPARE(d.ReadOptions().watermarkOffset, std::string("5,7"));
        d.ShowPage(kPageEdit);
        QVERIFY(d.grab().toImage().save(QString(SCREENSHOT_DIR "/dialog-edit-words%1.png").arg(language)));
        d.reject();
    }
    // Kept with the settings, and shown again.
    TestDlg again(ini, {});
    const CSettings o = again.ReadOptions();
    QCOMPARE(o.crop, std::string("1:1"));
    QCOMPARE(o.gravity, int(kGravityEast));
    QCOMPARE(o.rotate, 1);
    QCOMPARE(o.flip, 1);
    QVERIFY(o.sharpen.empty());
    QCOMPARE(static_cast<QLineEdit*>(again.Control(IDC_SHARPEN_SPEC))->text(), QString(kDefaultSharpen));
    QCOMPARE(again.Button(IDC_FLIP_HORIZONTAL)->GetCheck(), 1);
    QCOMPARE(o.watermark, (root / "mark.bmp").string());
    QCOMPARE(o.trim, std::string("0"));
    QCOMPARE(o.text, std::string("© {name}"));
    QCOMPARE(o.watermarkOpacity, 60);
    QCOMPARE(o.textColour, std::string("FF0000"));
    QCOMPARE(static_cast<QSpinBox*>(again.Control(IDC_TEXT_SIZE))->value(), 7);
    QCOMPARE(o.font, std::string("DejaVu Sans:bold"));
    QCOMPARE(o.watermarkOffset, std::string("5,7"));
}

// Supplies main with a QApplication and runs the slots. Because the Q_OBJECT class is defined in a
// source file and not in a header, the moc output has to be included after it, or the meta-object
// the runner needs would not be linked.
QTEST_MAIN(DialogTest)
#include "test_dialog.moc"
