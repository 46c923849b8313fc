#pragma once
// The converter window: four pages (File, Format, Option, Progress) on one skinned dialog,
// every option a picture button, the conversion run behind the OK button.

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/folder_tree.h"
#include "ui/dialog_controls.h"
#include "ui/window_door.h"

class CRgnSkinButton;
class QLabel;
class CPreviewPane;
class CThumbnails;
class CSkinHorzSliderCtrl;
class QPlainTextEdit;
class QLineEdit;
class QAction;
class QMenu;
class QComboBox;
class QProgressBar;
class QSpinBox;
class QTimer;
class QTreeWidget;

// The add-files dialog's filters: every picture the program reads first, then one per format.
QStringList OpenFileFilters();

class CConverterDlg : public QDialog, public IBatchHost {
    Q_OBJECT
public:
    // settingsPath: the settings file; items: command-line items that become source rows.
    CConverterDlg(std::string settingsPath, const std::vector<std::string>& items, QWidget* parent = nullptr);
    ~CConverterDlg() override;

    void ShowPage(int page);
    void UpdateFormatControls();
    void UpdateResizeControls();
    void OnConvert();
    void OnAbort() { m_bAbort = 1; }
    void OnExit();
    void OnAbout();
    // Appends a source row for a path, by the source-row rule; a folder adds a row for each of
    // its files (all below it when the recursive box is checked).
    void AddSourceRow(const std::string& path);
    void DeleteSelectedRows();
    // Chooses a preset, as its menu does; false (and said) when there is none of that name.
    bool UsePreset(const std::string& name);
    // What a second start of the program hands in: its preset, then its items as rows, the
    // window brought to the front.
    void TakeHandedItems(const CHandedItems& handed);
    // Reads again the folders whose files are listed, after the subfolder box changed: their rows
    // are replaced where the first one stood.
    void RereadFolders();

    // Reached by tests and by the event filter.
    CRgnSkinButton* Button(int id) const;
    QWidget* Control(int id) const;
    QTreeWidget* FileList() const { return m_pList; }
    std::vector<SourceRow> Rows() const;
    int Page() const { return m_nPage; }
    bool IsConverting() const { return m_bConverting != 0; }
    const std::string& Log() const { return m_strLog; }
    // Whether the current page and options show a control or panel; controls that pages do
    // not manage (the tabs, OK, Cancel, Abort) answer whether they are visible.
    bool IsShown(int id) const;
    // What the File page says of the list: how many files and their size together.
    QString FileCountText() const { return m_fileCount; }
    // The last run's result, once one has ended.
    const CBatchResult& LastRun() const { return m_lastRun; }
    // The preview, beside the pages or in a window of its own; whether it is in sight.
    CPreviewPane* Preview() const { return m_pPreview; }
    bool PreviewBeside() const;
    bool PreviewInSight() const;
    // Opens the preview in its own window (the link's command while the window is narrow).
    void OpenPreview();

    // Option state.
    std::string m_strDesFolder;
    int m_nDesFormat = 0;
    int m_nDesNColor = 0;
    int m_nDesTifFormat = 0;
    int m_nChgSzMode = 0;
    int m_nChgSzExt = 0;
    int m_nRotate = 0;  // clockwise quarters
    int m_nFlip = 0;
    uint32_t m_crExtColor = 0;
    uint32_t m_crBackground = 0;  // what shows through transparent pixels

    static constexpr int kClientWidth = ::kClientWidth;
    static constexpr int kClientHeight = ::kClientHeight;

    // IBatchHost. ReadOptions is the one way from the controls to the options record.
    CSettings ReadOptions() override;
    void AppendLog(const std::string& text) override;
    void SetProgress(int position) override;
    void PumpMessages() override;
    bool AbortRequested() override { return m_bAbort != 0; }
    // Why a file failed, or what is worth knowing about one that converted: an indented line
    // under its line in the pane; the log's own lines stay as they are.
    void Report(const std::string& source, const CFileReport& report) override;

public slots:
    void reject() override;

protected:
    // A message in a box of its own; tests replace it.
    virtual void Tell(const QString& message);
    // The choosers; tests replace them. Empty, or invalid, when the user cancelled.
    virtual QString ChooseFolder();
    virtual QStringList ChooseFiles();
    virtual bool ChooseColour(uint32_t& colour);
    // The preset menu's choice (null: none), the name a preset is saved as (empty: cancelled),
    // and a yes-or-no question.
    virtual QAction* PopUp(QMenu& menu, const QPoint& at);
    virtual QString ChoosePresetName();
    virtual bool Confirm(const QString& question);
    // A box of the window's own (the About box), shown modally; tests replace it.
    virtual void ShowBox(QDialog& box);
    // The watermark's picture; empty when the user cancelled.
    virtual QString ChooseWatermarkFile();
    // A folder whose pictures to add; empty when the user cancelled.
    virtual QString ChooseSourceFolder();
    // Shows a folder in the desktop's file manager; false when none could be started.
    virtual bool OpenFolder(const QString& folder);
    // Whether the user is working in another window, and a notice on the desktop.
    virtual bool InBackground() const;
    virtual void Notify(const QString& title, const QString& body);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeControls();
    // Walks the Tab key through kTabOrder, then through the controls it does not list.
    void SetTabOrder();
    // The one way from the options record to the controls: normalises it, then sets the
    // members and every control, and shows what the page and the options call for.
    void ApplyOptions(CSettings options);
    // Shows, hides and checks every control the pages manage, from IsShown and the options.
    void SyncControls();
    void BeginRunLog(int rows, const CSourceDisposal* replace);
    // The window's size and place, kept in the settings file's own section beside the options.
    void RestoreWindowPlace();
    bool SaveWindowPlace() const;
    // After a run: the link to its folder, and a notice when the window is behind others.
    void EndRun(const CBatchResult& result);
    // Counts the listed files and their bytes again, a moment after the list changed.
    void RecountFiles();
    // Asks for the preview a moment after the choice or a setting changed, and asks it now.
    void SchedulePreview();
    void RequestPreview();
    // Puts the preview beside the pages when the window is wide enough, else hides it there.
    void PlacePreview();
    // Lists a row at index (-1: at the end) unless the same row is listed; origin is the folder
    // the row was read from, "" for a file added by itself. False when it was there already.
    bool AddRow(const SourceRow& row, const std::string& origin = {}, int index = -1);
    // Takes the destination field's text as the destination folder, with its separator.
    void TakeTypedDestination();
    // Refuses a run without a destination folder, making a missing last folder of it; true when
    // the run may start.
    bool DestinationReady();
    // Refuses a run whose name template makes no names or names outside the destination.
    bool NameTemplateReady();
    // Refuses a run whose crop or sharpening words are no edit, on the Edit page.
    bool EditsReady();
    // The プリセット menu: a preset to apply, 名前を付けて保存..., and 削除 of a saved one.
    void ShowPresetMenu();
    void OnCommand(int id);

    std::string m_settingsPath;
    CSettings m_shown;  // the options as last applied to the controls
    // Folders added to the list whose files could not all be listed: said in the next run's log.
    std::vector<CFolderProblem> m_unlisted;
    // How many files of each folder added to the list are not pictures: said in the run's log.
    std::map<std::string, int> m_leftOut;
    std::map<int, CRgnSkinButton*> m_buttons;
    std::map<int, QImage> m_panels;  // pictures painted on the background, by control id
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pDest = nullptr;
    QLineEdit* m_pName = nullptr;  // the name template
    QLabel* m_pQualityValue = nullptr;
    // The listed rows (folder, file and subfolder), so that one is never listed twice.
    std::set<std::string> m_rowKeys;
    CSkinHorzSliderCtrl* m_pQuality = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pMaxSize = nullptr;  // the size target in KB, for the box beside it
    QSpinBox* m_pHeight = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
    QLineEdit* m_pCrop = nullptr;  // the crop's words, kept while the box is off
    QComboBox* m_pGravity = nullptr;
    QLineEdit* m_pSharpen = nullptr;
    QLineEdit* m_pWatermark = nullptr;  // the watermark's file, kept while the box is off
    QComboBox* m_pWatermarkGravity = nullptr;
    QSpinBox* m_pWatermarkSize = nullptr;  // percent of the output's width
    QLineEdit* m_pWatermarkOffset = nullptr;  // X,Y; empty: the default
    QSpinBox* m_pWatermarkOpacity = nullptr;  // percent
    QSpinBox* m_pTextSize = nullptr;  // percent of the output's height
    QSpinBox* m_pTrimFuzz = nullptr;  // percent
    QComboBox* m_pTextGravity = nullptr;
    QComboBox* m_pFont = nullptr;  // the default first, then the system's families; a pattern may be typed
    QLineEdit* m_pText = nullptr;  // the words' template, kept while the box is off
    QProgressBar* m_pProgress = nullptr;
    int m_nPage = 0;
    int m_bConverting = 0;
    int m_bAbort = 0;
    std::string m_strLog;
    CBatchResult m_lastRun;
    std::string m_runFolder;  // where the last run wrote
    QString m_fileCount;
    bool m_recountDue = false;
    CPreviewPane* m_pPreview = nullptr;
    QDialog* m_pPreviewWindow = nullptr;  // the preview's own window, once opened
    QTimer* m_pPreviewDue = nullptr;
    // Declared last, so that it stops before the list it hands its pictures to goes.
    std::unique_ptr<CThumbnails> m_thumbnails;
};
