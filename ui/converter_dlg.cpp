#include "ui/converter_dlg.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "app/settings.h"
#include "app/strings.h"
#include "ui/rgn_skin_button.h"
#include "ui/skin_slider.h"

namespace {

constexpr uint32_t kKeyWhite = 0xFFFFFF;
constexpr uint32_t kKeyBlue = 0x0000FF;  // pure blue: the low byte is compared with blue

QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c)
{
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

const std::initializer_list<int> kFilePage = {IDC_ADD_FILES, IDC_CLEAR, IDC_BROWSE_DEST, IDC_FILE_LIST, IDC_DEST_FOLDER};
const std::initializer_list<int> kFormatButtons = {IDC_FMT_BMP, IDC_FMT_JPG, IDC_FMT_PNG, IDC_FMT_TIF, IDC_FMT_GIF};
const std::initializer_list<int> kColourButtons = {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL};
const std::initializer_list<int> kTiffButtons = {IDC_TIF_BASELINE, IDC_TIF_GROUP4, IDC_TIF_PACKBITS};
const std::initializer_list<int> kFormatOptions = {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL,
                                                   IDC_TIF_BASELINE, IDC_TIF_GROUP4, IDC_TIF_PACKBITS, IDC_JPG_QUALITY};
const std::initializer_list<int> kResizeControls = {IDC_WIDTH, IDC_HEIGHT, IDC_STRETCH, IDC_ASPECT,
                                                    IDC_NO_MARGIN, IDC_MARGIN, IDC_MARGIN_COLOR};

QImage Panel(uint16_t id)
{
    CDib dib;
    return LoadBitmap(id, dib) ? DibToImage(dib) : QImage();
}

}  // namespace

CConverterDlg::CConverterDlg(std::string settingsPath, const std::vector<std::string>& items, QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath))
{
    setWindowTitle("Orrisvanthel");
    setWindowIcon(QIcon(":/icons/orrisvanthel-48.png"));
    setFixedSize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    QFont font("IPAGothic");
    font.setPointSize(9);
    setFont(font);
    const int cw = kClientWidth, ch = kClientHeight;

    for (uint16_t id : {139, 145, 146, 157, 158, 159, 160})
        m_panels[id] = Panel(id);

    for (int i = 0; i < 4; ++i)
        MakeButton(IDC_TAB_FILE + i, static_cast<uint16_t>(132 + i), kKeyWhite, 1, 83 + 100 * i, 5, 100, 36);
    MakeButton(IDOK, 130, kKeyWhite, 0, cw - 204, ch - 39, 92, 29);
    MakeButton(IDCANCEL, 131, kKeyWhite, 0, cw - 107, ch - 39, 92, 29);
    MakeButton(IDC_ABORT, 166, kKeyWhite, 0, 15, ch - 39, 92, 29)->hide();
    MakeButton(IDC_ADD_FILES, 136, kKeyWhite, 0, 25, 50, 85, 18);
    MakeButton(IDC_CLEAR, 137, kKeyWhite, 0, cw - 57, 50, 32, 18);
    MakeButton(IDC_BROWSE_DEST, 138, kKeyWhite, 0, 25, 480, 86, 18);

    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({QString::fromUtf8("フォルダ"), QString::fromUtf8("ファイル")});
    m_pList->setColumnWidth(0, 240);
    m_pList->setColumnWidth(1, 200);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setGeometry(25, 70, cw - 50, 400);

    m_pDest = new QLineEdit(this);
    m_pDest->setReadOnly(true);
    m_pDest->setGeometry(25, 500, cw - 50, 22);

    const struct {
        int id;
        uint16_t bitmap;
        int x, y, w;
    } options[] = {
        {IDC_FMT_BMP, 140, 55, 100, 82},      {IDC_FMT_JPG, 141, 55, 150, 80},     {IDC_FMT_PNG, 142, 55, 200, 82},
        {IDC_FMT_TIF, 143, 250, 100, 73},     {IDC_FMT_GIF, 144, 250, 150, 75},    {IDC_COLOR_ASIS, 147, 55, 310, 86},
        {IDC_COLOR_FULL, 148, 55, 350, 77},   {IDC_COLOR_INDEX, 149, 55, 390, 116}, {IDC_COLOR_BILEVEL, 150, 55, 430, 48},
        {IDC_TIF_BASELINE, 151, 275, 310, 87}, {IDC_TIF_GROUP4, 152, 275, 350, 109}, {IDC_TIF_PACKBITS, 153, 275, 390, 77},
    };
    for (const auto& o : options)
        MakeButton(o.id, o.bitmap, kKeyBlue, 1, o.x, o.y, o.w, 18);

    m_pQuality = new CSkinHorzSliderCtrl(this);
    m_pQuality->LoadChannelBitmap(154, kKeyWhite, 0);
    m_pQuality->LoadThumbBitmap(155, kKeyWhite, 0);
    m_pQuality->setGeometry(32, 280, 431, 43);
    m_pQuality->SetOptions(6);
    m_pQuality->SetDirection(-1);
    m_pQuality->SetRange(kMinQuality, kMaxQuality);

    MakeButton(IDC_RESIZE, 156, kKeyBlue, 1, 40, 60, 85, 18);
    m_pWidth = new QSpinBox(this);
    m_pHeight = new QSpinBox(this);
    for (QSpinBox* spin : {m_pWidth, m_pHeight}) {
        spin->setRange(kMinSize, kMaxSize);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    }
    m_pWidth->setGeometry(120, 100, 80, 22);
    m_pHeight->setGeometry(300, 100, 80, 22);
    MakeButton(IDC_STRETCH, 161, kKeyBlue, 1, 80, 180, 145, 18);
    MakeButton(IDC_ASPECT, 162, kKeyBlue, 1, 80, 220, 105, 18);
    MakeButton(IDC_NO_MARGIN, 163, kKeyBlue, 1, 80, 320, 74, 18);
    MakeButton(IDC_MARGIN, 164, kKeyBlue, 1, 80, 360, 74, 18);
    MakeButton(IDC_MARGIN_COLOR, 165, kKeyWhite, 0, 200, 360, 46, 18);

    m_pLog = new QPlainTextEdit(this);
    m_pLog->setReadOnly(true);
    m_pLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pLog->setGeometry(25, 55, cw - 50, 440);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setGeometry(25, 505, cw - 50, 20);
    m_pProgress->setTextVisible(false);

    ReadSettings();
    UpdateFormatControls();
    UpdateResizeControls();
    ShowPage(0);
    for (const std::string& item : items) {
        const std::string trimmed = TrimWhiteSpace(item);
        if (!trimmed.empty())
            AddSourceRow(trimmed);
    }
    // Sees key presses before the focused control does (the Delete key).
    qApp->installEventFilter(this);
}

CConverterDlg::~CConverterDlg() { qApp->removeEventFilter(this); }

CRgnSkinButton* CConverterDlg::MakeButton(int id, uint16_t bitmap, uint32_t key, int toggle, int x, int y, int w, int h)
{
    auto* button = new CRgnSkinButton(this);
    button->LoadSkin(bitmap, key, 0);
    button->SubclassItem(id, this, toggle);
    button->setGeometry(x, y, w, h);
    m_buttons[id] = button;
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

CRgnSkinButton* CConverterDlg::Button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

QWidget* CConverterDlg::Control(int id) const
{
    switch (id) {
    case IDC_FILE_LIST: return m_pList;
    case IDC_DEST_FOLDER: return m_pDest;
    case IDC_JPG_QUALITY: return m_pQuality;
    case IDC_WIDTH: case IDC_WIDTH_SPIN: return m_pWidth;
    case IDC_HEIGHT: case IDC_HEIGHT_SPIN: return m_pHeight;
    case IDC_LOG: return m_pLog;
    case IDC_PROGRESS: return m_pProgress;
    default: return Button(id);
    }
}

void CConverterDlg::SetVisible(std::initializer_list<int> ids, bool visible)
{
    for (int id : ids)
        if (QWidget* w = Control(id))
            w->setVisible(visible);
}

void CConverterDlg::ReadSettings()
{
    CSettings s;
    s.Load(m_settingsPath);
    m_strDesFolder = s.desFolder;
    m_pDest->setText(QString::fromStdString(m_strDesFolder));
    m_pQuality->SetPos(s.jpgQuality);
    Button(IDC_RESIZE)->SetCheck(s.changeSize ? 1 : 0);
    m_pWidth->setValue(s.width);
    m_pHeight->setValue(s.height);
    m_nDesFormat = s.desFormat;
    m_nDesNColor = s.desNColor;
    m_nDesTifFormat = s.desTifFormat;
    m_nChgSzMode = s.chgSzMode;
    m_nChgSzExt = s.chgSzExt;
    m_crExtColor = s.extColor;
}

void CConverterDlg::SaveSettings() const
{
    CSettings s;
    s.desFolder = m_strDesFolder;
    s.jpgQuality = m_pQuality->GetPos();
    s.changeSize = Button(IDC_RESIZE)->GetCheck() == 1;
    s.width = m_pWidth->value();
    s.height = m_pHeight->value();
    s.desFormat = m_nDesFormat;
    s.desNColor = m_nDesNColor;
    s.desTifFormat = m_nDesTifFormat;
    s.chgSzMode = m_nChgSzMode;
    s.chgSzExt = m_nChgSzExt;
    s.extColor = m_crExtColor;
    s.Save(m_settingsPath);
}

void CConverterDlg::ShowPage(int page)
{
    if (page >= 0 && page <= 3) {
        for (int i = 0; i < 4; ++i)
            Button(IDC_TAB_FILE + i)->SetCheck(i == page ? 1 : 0);
        SetVisible(kFilePage, page == 0);
        SetVisible(kFormatButtons, page == 1);
        SetVisible(kFormatOptions, false);
        SetVisible({IDC_RESIZE}, page == 2);
        SetVisible(kResizeControls, false);
        SetVisible({IDC_LOG, IDC_PROGRESS}, page == 3);
        m_nPage = page;
        if (page == 1)
            UpdateFormatControls();
        if (page == 2)
            UpdateResizeControls();
    }
    update();
}

void CConverterDlg::UpdateFormatControls()
{
    if (m_nDesFormat >= 0 && m_nDesFormat <= 4) {
        int i = 0;
        for (int id : kFormatButtons)
            Button(id)->SetCheck(i++ == m_nDesFormat ? 1 : 0);
    }
    SetVisible(kFormatOptions, false);
    auto showColours = [this] {
        SetVisible(kColourButtons, true);
        if (m_nDesNColor >= 0 && m_nDesNColor <= 3) {
            int i = 0;
            for (int id : kColourButtons)
                Button(id)->SetCheck(i++ == m_nDesNColor ? 1 : 0);
        }
    };
    switch (m_nDesFormat) {
    case 0: case 2:
        showColours();
        break;
    case 1:
        SetVisible({IDC_JPG_QUALITY}, true);
        break;
    case 3:
        if (m_nDesNColor == 0 || m_nDesNColor == 3) {
            SetVisible(kTiffButtons, true);
        } else if (m_nDesNColor == 2) {
            // Indexed colour has no Group 4.
            if (m_nDesTifFormat == 1)
                m_nDesTifFormat = 0;
            SetVisible({IDC_TIF_BASELINE, IDC_TIF_PACKBITS}, true);
        }
        Button(IDC_TIF_BASELINE)->SetCheck(m_nDesTifFormat == 0);
        Button(IDC_TIF_GROUP4)->SetCheck(m_nDesTifFormat == 1);
        Button(IDC_TIF_PACKBITS)->SetCheck(m_nDesTifFormat == 2);
        showColours();
        break;
    default:
        break;
    }
}

void CConverterDlg::UpdateResizeControls()
{
    SetVisible(kResizeControls, false);
    if (Button(IDC_RESIZE)->GetCheck() != 1)
        return;
    SetVisible({IDC_WIDTH, IDC_HEIGHT, IDC_STRETCH, IDC_ASPECT}, true);
    if (m_nChgSzMode == 0) {
        Button(IDC_STRETCH)->SetCheck(1);
        Button(IDC_ASPECT)->SetCheck(0);
    } else if (m_nChgSzMode == 1) {
        Button(IDC_STRETCH)->SetCheck(0);
        Button(IDC_ASPECT)->SetCheck(1);
        SetVisible({IDC_NO_MARGIN, IDC_MARGIN, IDC_MARGIN_COLOR}, true);
        if (m_nChgSzExt == 0 || m_nChgSzExt == 1) {
            Button(IDC_NO_MARGIN)->SetCheck(m_nChgSzExt == 0);
            Button(IDC_MARGIN)->SetCheck(m_nChgSzExt == 1);
        }
    }
}

void CConverterDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_TAB_FILE: case IDC_TAB_FORMAT: case IDC_TAB_OPTION:
        ShowPage(m_bConverting ? 3 : id - IDC_TAB_FILE);
        return;
    case IDC_TAB_PROGRESS: ShowPage(3); return;
    case IDOK: OnConvert(); return;
    case IDCANCEL: OnExit(); return;
    case IDC_ABORT: OnAbort(); return;
    case IDC_ADD_FILES:
        for (const QString& path : ChooseFiles())
            AddSourceRow(path.toStdString());
        return;
    case IDC_CLEAR: m_pList->clear(); return;
    case IDC_BROWSE_DEST: {
        const QString folder = ChooseFolder();
        if (!folder.isEmpty()) {
            m_strDesFolder = AddPathSeparator(folder.toStdString());
            m_pDest->setText(QString::fromStdString(m_strDesFolder));
        }
        return;
    }
    case IDC_MARGIN_COLOR: {
        uint32_t colour = m_crExtColor;
        if (ChooseColour(colour)) {
            m_crExtColor = colour;
            update();
        }
        return;
    }
    case IDC_FMT_BMP: case IDC_FMT_JPG: case IDC_FMT_PNG: case IDC_FMT_TIF: case IDC_FMT_GIF: {
        static const std::map<int, int> format = {{IDC_FMT_BMP, 0}, {IDC_FMT_JPG, 1}, {IDC_FMT_PNG, 2},
                                                  {IDC_FMT_TIF, 3}, {IDC_FMT_GIF, 4}};
        m_nDesFormat = format.at(id);
        UpdateFormatControls();
        break;
    }
    case IDC_COLOR_ASIS: case IDC_COLOR_FULL: case IDC_COLOR_INDEX: case IDC_COLOR_BILEVEL:
        m_nDesNColor = id - IDC_COLOR_ASIS;
        UpdateFormatControls();
        break;
    case IDC_TIF_BASELINE: case IDC_TIF_GROUP4: case IDC_TIF_PACKBITS:
        m_nDesTifFormat = id - IDC_TIF_BASELINE;
        UpdateFormatControls();
        break;
    case IDC_RESIZE: UpdateResizeControls(); break;
    case IDC_STRETCH: case IDC_ASPECT:
        m_nChgSzMode = id - IDC_STRETCH;
        UpdateResizeControls();
        break;
    case IDC_NO_MARGIN: case IDC_MARGIN:
        m_nChgSzExt = id - IDC_NO_MARGIN;
        UpdateResizeControls();
        break;
    default:
        return;
    }
    update();  // the panels follow the options
}

void CConverterDlg::AddSourceRow(const std::string& path)
{
    const SourceRow row = MakeSourceRow(path, CurrentDirectory());
    auto* item = new QTreeWidgetItem(m_pList);
    item->setText(0, QString::fromStdString(row.folder));
    item->setText(1, QString::fromStdString(row.file));
}

void CConverterDlg::DeleteSelectedRows()
{
    for (QTreeWidgetItem* item : m_pList->selectedItems())
        delete item;  // the list owns its rows; deleting one removes it
}

std::vector<SourceRow> CConverterDlg::Rows() const
{
    std::vector<SourceRow> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(i);
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    return rows;
}

QString CConverterDlg::ChooseFolder()
{
    return QFileDialog::getExistingDirectory(this, QString::fromUtf8("変換先フォルダ"));
}

QStringList CConverterDlg::ChooseFiles()
{
    const QString filter = QString::fromUtf8(
        "BMPﾌｧｲﾙ(*.BMP) (*.BMP *.bmp);;JPGﾌｧｲﾙ(*.JPG) (*.JPG *.jpg);;PNGﾌｧｲﾙ(*.PNG) (*.PNG *.png);;"
        "GIFﾌｧｲﾙ(*.GIF) (*.GIF *.gif);;すべてのﾌｧｲﾙ(*.*) (*)");
    return QFileDialog::getOpenFileNames(this, QString(), QString(), filter);
}

bool CConverterDlg::ChooseColour(uint32_t& colour)
{
    const QColor chosen = QColorDialog::getColor(FromColorRef(colour), this);
    if (!chosen.isValid())
        return false;
    colour = ToColorRef(chosen);
    return true;
}

void CConverterDlg::OnExit()
{
    if (m_bConverting)
        return;
    SaveSettings();
    QDialog::reject();
}

void CConverterDlg::reject() { OnExit(); }

void CConverterDlg::closeEvent(QCloseEvent* event)
{
    if (m_bConverting) {
        event->ignore();
        return;
    }
    event->accept();
    OnExit();
}

void CConverterDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CConverterDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QString::fromUtf8("バージョン情報 Orrisvanthel(&A)..."), this, &CConverterDlg::OnAbout);
    menu.exec(event->globalPos());
}

void CConverterDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnAbout();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnConvert();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CConverterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key acts on the list from whatever control of this window has the focus.
    if (event->type() == QEvent::KeyPress && m_nPage == 0 && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget)))
            DeleteSelectedRows();
    }
    return QDialog::eventFilter(watched, event);
}

void CConverterDlg::mousePressEvent(QMouseEvent* event)
{
    // A press on the background drags the window.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CConverterDlg::dropEvent(QDropEvent* event)
{
    ShowPage(0);
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            QString path = url.toLocalFile();
            // A dropped folder is one row named after the folder itself.
            while (path.size() > 1 && path.endsWith('/'))
                path.chop(1);
            AddSourceRow(path.toStdString());
        }
    event->acceptProposedAction();
}

void CConverterDlg::paintEvent(QPaintEvent*)
{
    const int cw = kClientWidth, ch = kClientHeight;
    QPainter p(this);
    p.fillRect(0, 0, cw, ch, QColor(0xA0, 0xA0, 0xA0));
    p.fillRect(9, 39, cw - 18, ch - 88, QColor(0x60, 0x60, 0x60));
    p.fillRect(11, 41, cw - 22, ch - 92, QColor(0xE0, 0xE0, 0xE0));
    if (m_nPage == 1) {
        p.drawImage(30, 60, m_panels[139]);
        if (m_nDesFormat == 0 || m_nDesFormat == 2 || m_nDesFormat == 3)
            p.drawImage(30, 280, m_panels[145]);
        if (m_nDesFormat == 3 && m_nDesNColor != 1)
            p.drawImage(250, 280, m_panels[146]);
    } else if (m_nPage == 2 && Button(IDC_RESIZE)->GetCheck() == 1) {
        p.drawImage(60, 100, m_panels[157]);
        p.drawImage(240, 100, m_panels[158]);
        p.drawImage(55, 150, m_panels[159]);
        if (m_nChgSzMode == 1) {
            p.drawImage(55, 290, m_panels[160]);
            p.fillRect(255, 359, 20, 20, FromColorRef(m_crExtColor));
        }
    }
}

CBatchOptions CConverterDlg::ReadOptions()
{
    CBatchOptions o;
    o.desFolder = m_strDesFolder;
    o.desFormat = m_nDesFormat;
    o.desNColor = m_nDesNColor;
    o.desTifFormat = m_nDesTifFormat;
    o.jpgQuality = m_pQuality->GetPos();
    o.resize = Button(IDC_RESIZE)->GetCheck() == 1;
    o.width = static_cast<uint32_t>(m_pWidth->value());
    o.height = static_cast<uint32_t>(m_pHeight->value());
    o.chgSzMode = m_nChgSzMode;
    o.chgSzExt = m_nChgSzExt;
    o.extColor = m_crExtColor;
    return o;
}

void CConverterDlg::AppendLog(const std::string& text)
{
    m_strLog += text;
    // The pane shows the whole log, scrolled to its end.
    m_pLog->moveCursor(QTextCursor::End);
    m_pLog->insertPlainText(QString::fromStdString(text));
    m_pLog->verticalScrollBar()->setValue(m_pLog->verticalScrollBar()->maximum());
}

void CConverterDlg::SetProgress(int position) { m_pProgress->setValue(position); }

void CConverterDlg::PumpMessages() { QCoreApplication::processEvents(); }

void CConverterDlg::BeginRunLog(int rows)
{
    m_bConverting = 1;
    m_bAbort = 0;
    ShowPage(3);
    Button(IDOK)->hide();
    Button(IDCANCEL)->hide();
    Button(IDC_ABORT)->show();
    m_strLog.clear();
    m_pLog->clear();
    WriteRunHeader(*this, ReadOptions());
    m_pProgress->setRange(0, std::min(rows, 0xFFFF));
    m_pProgress->setValue(0);
}

void CConverterDlg::OnConvert()
{
    if (m_bConverting)
        return;
    const int count = m_pList->topLevelItemCount();
    BeginRunLog(count);
    RunBatch(*this, count, [this](int i) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(i);
        return item ? SourceRow{item->text(0).toStdString(), item->text(1).toStdString()} : SourceRow{};
    });
    m_bConverting = 0;
    m_bAbort = 0;
    Button(IDOK)->show();
    Button(IDCANCEL)->show();
    Button(IDC_ABORT)->hide();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("バージョン情報 Orrisvanthel"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/icons/orrisvanthel-32.png"));
    icon->setGeometry(17, 26, 32, 32);
    auto* name = new QLabel("Orrisvanthel Version 1.0", this);
    name->setGeometry(60, 15, 240, 16);
    auto* line = new QLabel(QString::fromUtf8("画像ファイルの一括変換"), this);
    line->setGeometry(60, 38, 240, 16);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(267, 11, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(353, 84);
}
