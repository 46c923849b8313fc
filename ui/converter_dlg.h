#pragma once
// The converter window: four pages (File, Format, Option, Progress) on one skinned dialog,
// every option a picture button, the conversion run behind the OK button.

#include <QDialog>
#include <QImage>
#include <QString>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/batch.h"

class CRgnSkinButton;
class CSkinHorzSliderCtrl;
class QPlainTextEdit;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QTreeWidget;

// Control ids.
enum ControlId {
    IDOK = 1, IDCANCEL = 2,
    IDC_TAB_FILE = 1000, IDC_TAB_FORMAT, IDC_TAB_OPTION, IDC_TAB_PROGRESS, IDC_ADD_FILES, IDC_CLEAR,
    IDC_FMT_BMP, IDC_FILE_LIST, IDC_DEST_FOLDER, IDC_BROWSE_DEST, IDC_FMT_JPG, IDC_FMT_PNG, IDC_FMT_TIF,
    IDC_FMT_GIF, IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL, IDC_TIF_BASELINE,
    IDC_TIF_GROUP4, IDC_TIF_PACKBITS, IDC_JPG_QUALITY, IDC_RESIZE, IDC_WIDTH, IDC_WIDTH_SPIN, IDC_HEIGHT,
    IDC_HEIGHT_SPIN, IDC_STRETCH, IDC_ASPECT, IDC_NO_MARGIN, IDC_MARGIN, IDC_MARGIN_COLOR, IDC_LOG,
    IDC_PROGRESS, IDC_ABORT,
};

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
    // Appends a source row for a path, by the source-row rule.
    void AddSourceRow(const std::string& path);
    void DeleteSelectedRows();

    // Reached by tests and by the event filter.
    CRgnSkinButton* Button(int id) const;
    QWidget* Control(int id) const;
    QTreeWidget* FileList() const { return m_pList; }
    std::vector<SourceRow> Rows() const;
    int Page() const { return m_nPage; }
    bool IsConverting() const { return m_bConverting != 0; }
    const std::string& Log() const { return m_strLog; }

    // Option state.
    std::string m_strDesFolder;
    int m_nDesFormat = 0;
    int m_nDesNColor = 0;
    int m_nDesTifFormat = 0;
    int m_nChgSzMode = 0;
    int m_nChgSzExt = 0;
    uint32_t m_crExtColor = 0;

    static constexpr int kClientWidth = 494;
    static constexpr int kClientHeight = 591;

    // IBatchHost
    CBatchOptions ReadOptions() override;
    void AppendLog(const std::string& text) override;
    void SetProgress(int position) override;
    void PumpMessages() override;
    bool AbortRequested() override { return m_bAbort != 0; }

public slots:
    void reject() override;

protected:
    // The choosers; tests replace them. Empty, or invalid, when the user cancelled.
    virtual QString ChooseFolder();
    virtual QStringList ChooseFiles();
    virtual bool ChooseColour(uint32_t& colour);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRgnSkinButton* MakeButton(int id, uint16_t bitmap, uint32_t key, int toggle, int x, int y, int w, int h);
    void ReadSettings();
    void SaveSettings() const;
    void BeginRunLog(int rows);
    void OnCommand(int id);
    void SetVisible(std::initializer_list<int> ids, bool visible);

    std::string m_settingsPath;
    std::map<int, CRgnSkinButton*> m_buttons;
    std::map<int, QImage> m_panels;  // bitmaps painted on the background
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pDest = nullptr;
    CSkinHorzSliderCtrl* m_pQuality = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pHeight = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
    QProgressBar* m_pProgress = nullptr;
    int m_nPage = 0;
    int m_bConverting = 0;
    int m_bAbort = 0;
    std::string m_strLog;
};

// The About box.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
