/*
 * Shows the converter window and runs conversions from it. MakeControls builds the controls from a
 * table of specs, ReadOptions gathers their state into a CSettings, and ApplyOptions normalises
 * such a set and writes it back, so a command that changes an option reads, changes and applies.
 * m_shown carries the settings that have no control from one round to the next. The files to
 * convert live in the list's rows, and m_rowKeys keeps them free of duplicates. OnConvert checks
 * the fields and starts the run, which reports back into this window while m_bConverting holds off
 * closing and a second run.
 */
#include "ui/converter_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <variant>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QFontDatabase>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "app/reasons.h"
#include "io/catalog.h"
#include "io/language.h"
#include "app/strings.h"
#include "codecs/picture_service.h"
#include "engine/folder_tree.h"
#include "engine/formats.h"
#include "engine/name_template.h"
#include "engine/options.h"
#include "engine/edits.h"
#include "engine/presets.h"
#include "engine/text_stamp.h"
#include "engine/watermark.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "io/folders.h"
#include "io/settings_file.h"
#include "ui/about_dlg.h"
#include "ui/background_run.h"
#include "ui/desktop_notice.h"
#include "ui/preview_pane.h"
#include "ui/thumbnails.h"
#include "ui/rgn_skin_button.h"
#include "ui/skin_slider.h"
#include "ui/window_look.h"

namespace {

// A text of the window in its language: the program's own Japanese, or English.
QString Said(const CReason& text) { return QString::fromStdString(OwnText(text)); }
// Whether the window speaks Japanese (reasons in it too).
bool InWindowLanguage() { return OwnTextsInJapanese(ProgramLanguage()); }

}  // namespace

namespace {

// The side of a listed file's small picture.
constexpr int kThumbnailEdge = 20;

// What the size target's number starts at: a common upload form's limit.
constexpr int kDefaultMaxSizeKb = 500;

// Red sits in the lowest byte and blue in the third: 0x0080FF gives red 255, green 128, blue 0, an
// orange.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c)
{
    // The inverse of FromColorRef. The colour's alpha is dropped and the top byte stays 0.
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
        static_cast<uint32_t>(c.blue()) << 16;
}

QImage Panel(uint16_t id)
{
    // A bitmap that cannot be loaded gives a null image, which paintEvent can still pass to
    // drawImage: nothing is drawn for it.
    CDib dib;
    return LoadBitmap(id, dib) ? DibToImage(dib) : QImage();
}

// The position of id among the buttons of a choice, or -1.
int IndexIn(std::span<const int> ids, int id)
{
    // The position found is also the value stored in the settings, so the order of the ids in a
    // choice's array carries meaning: moving a button there changes what its value selects.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return static_cast<int>(i);
    return -1;
}

// Checks the button of value among the buttons of a choice; a value that names none leaves
// them as they are.
void CheckChoice(const CConverterDlg& d, std::span<const int> ids, int value)
{
    // The sign is tested before the cast, since -1 as a size_t would be a huge number rather than
    // a missing one.
    if (value < 0 || static_cast<size_t>(value) >= ids.size())
        return;
    for (size_t i = 0; i < ids.size(); ++i)
        d.Button(ids[i])->SetCheck(static_cast<int>(i) == value ? 1 : 0);
}

// A check box shows an on/off option, or a choice: checked for its control's checkedValue, or
// for any value but the first.
// The transparency box shows what the shown format does with it: kept when told so, or by the
// format's habit.
bool OptionChecked(const CSettings& o, const CControlSpec& c)
{
    // FindOption's answer is used without a test, so c.option has to name an option that exists.
    // With the value on automatic, the box can change its look when the format changes, though the
    // setting itself stays the same.
    const int value = OptionValue(*FindOption(c.option), o);
    if (c.id == IDC_KEEP_ALPHA)
        return value == kAlphaKeep || (value == kAlphaAuto && OutputFormat(o.desFormat).alphaByDefault);
    if (c.id == IDC_KEEP_FRAMES)
        return value == kFramesAll || (value == kFramesAuto && OutputFormat(o.desFormat).animatesByDefault);
    // With a checkedValue of 2, a value of 1 shows as unchecked; with a checkedValue of 0, both 1
    // and 2 show as checked.
    return c.checkedValue != 0 ? value == c.checkedValue : value != 0;
}

// A box changes its choice only when it is turned: a value it does not stand for survives it
// (no-location under the box that shows keeping, ignore under the one that shows keeping the
// profile unchecked). The transparency box, turned, keeps or flattens whatever the format.
void SetOptionChecked(CSettings& o, const CControlSpec& c, bool checked)
{
    // This test is what protects an automatic value: ReadOptions comes here for each option box,
    // and without it a box merely showing the format's habit would turn automatic into a fixed
    // choice.
    if (checked == OptionChecked(o, c))
        return;
    // The transparency and animation boxes have an explicit value for off. Writing 0 for them by
    // habit would lose the difference between turned off and left to the format, if 0 is not that
    // value.
    const int off = c.id == IDC_KEEP_ALPHA ? kAlphaFlatten : c.id == IDC_KEEP_FRAMES ? kFramesFirst : 0;
    SetOptionValue(*FindOption(c.option), o, checked ? std::max(c.checkedValue, 1) : off);
}

// Where a list row keeps its folder's and file's bytes, and the subfolder its output goes into.
constexpr int kRowBytes = Qt::UserRole;
// Kept in the first column, as is the origin. kRowBytes is used in both columns: the folder in the
// first, the file in the second.
constexpr int kRowSubfolder = Qt::UserRole + 1;
constexpr int kRowOrigin = Qt::UserRole + 2;  // the folder a row was read from

// The zero byte cannot occur in a path, so it keeps the parts apart: folder "a" with file "bc" and
// folder "ab" with file "c" get different keys. The subfolder counts as well, so one file can be
// listed twice if its outputs go to different subfolders.
std::string RowKey(const SourceRow& row) { return row.folder + '\0' + row.file + '\0' + row.subfolder; }

SourceRow RowOf(const QTreeWidgetItem* item)
{
    // Read from the stored bytes and not from the visible text, which may have lost bytes that are
    // not UTF-8. The order follows SourceRow's fields: folder, file, subfolder.
    return {item->data(0, kRowBytes).toByteArray().toStdString(), item->data(1, kRowBytes).toByteArray().toStdString(),
            item->data(0, kRowSubfolder).toByteArray().toStdString()};
}

// A dropped file's name as the bytes the system uses: a file URL carries them percent-encoded.
std::string LocalPathBytes(const QUrl& url)
{
    // The fully encoded form is plain ASCII, so toLatin1 loses nothing, and decoding it afterwards
    // gives back the raw bytes. %83%65 becomes the two bytes 0x83 0x65 even though they are not
    // valid UTF-8; going through a decoded QString would replace them.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

}  // namespace

CConverterDlg::CConverterDlg(std::string settingsPath, const std::vector<std::string>& items, QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath))
{
    setWindowTitle("Orrisvanthel");
    // An application window that grows from its smallest size, today's layout.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowIcon(WindowIcon());
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    setFont(WindowFont());

    // The controls have to exist before the steps below. The tips are set on them, ApplyOptions
    // writes into them, and AddSourceRow reads the subfolder button, which is why the items come
    // after the settings have been applied.
    MakeControls();
    for (const CControlTip& t : ControlTips())
        if (QWidget* control = Control(t.id))
            control->setToolTip(Said(CReason(t.tip, {})));
    for (const COutputFormat* f : OutputFormats())
        if (QWidget* button = Control(FormatButtonId(f->index))) {
            // The plain tip is set first and replaced below when the format cannot be written, so
            // each button ends up with one of the two.
            button->setToolTip(Said({"Write {1} files", {f->name}}));
            // A format whose encoder is not installed is shown, greyed, with why.
            if (const CReason why = UnavailableReason(*f); why.Known()) {
                button->setEnabled(false);
                button->setToolTip(Said({"{1} cannot be written here: {2}", {f->name, Said(why).toStdString()}}));
            }
        }
    // A format's own box says what its --help says of it.
    for (const CControlSpec& c : Controls())
        if (c.id >= IDC_FORMAT_OPTION_FIRST && c.option)
            if (const COptionRow* row = FindOption(c.option); row && row->help.Known())
                Control(c.id)->setToolTip(Said(row->help).replace('\n', ' '));
    // A settings file that cannot be read does not stop the window. The reason goes to standard
    // error, and what settings holds at that point is applied.
    CSettings settings;
    const std::string problem = settings.Load(m_settingsPath);
    if (!problem.empty())
        std::fprintf(stderr, "orrisvanthel: warning: cannot read %s (%s); using the defaults\n", m_settingsPath.c_str(),
                     problem.c_str());
    ApplyOptions(settings);
    RestoreWindowPlace();
    ShowPage(kPageFile);
    for (const std::string& item : items) {
        // Items are trimmed here as well, because the constructor takes them from its caller as
        // they are; one made of blanks adds no row.
        const std::string trimmed = TrimWhiteSpace(item);
        if (!trimmed.empty())
            AddSourceRow(trimmed);
    }
    // Sees key presses before the focused control does (the Delete key).
    qApp->installEventFilter(this);
}

CConverterDlg::~CConverterDlg()
{
    // The child widgets are destroyed by the base class, after this class's own members have gone.
    // The handlers connected in MakeControls use m_rowKeys and other members through this, so each
    // source that could still signal is cut off first: the event filter, the list's model, the
    // destination field and the application's focus signal.
    qApp->removeEventFilter(this);
    // The list's rows go after this window's members: they no longer report to it.
    m_pList->model()->disconnect(this);
    // The destination field loses its focus as the window goes, which must not reach it either.
    m_pDest->disconnect(this);
    qApp->disconnect(this);
}

// One pass over the table. A panel gets no widget, just an image that paintEvent draws. Buttons go
// into m_buttons by id, and other widgets into a member that Control maps back to the id. A widget
// id without a case goes on to the next spec, so it does not reach setGeometry with a null
// pointer. A new widget therefore needs a case here and one in Control.
void CConverterDlg::MakeControls()
{
    for (const CControlSpec& c : Controls()) {
        QWidget* made = nullptr;
        switch (c.kind) {
        case ControlKind::Panel:
            if (c.bitmap != IDB_NONE)
                m_panels[c.id] = Panel(c.bitmap);
            continue;
        case ControlKind::Button: {
            auto* button = new CRgnSkinButton(this);
            button->LoadSkin(c.bitmap, c.key, 0);
            button->SubclassItem(c.id, this, c.toggle);
            // The click handler runs long after this pass of the loop, so it holds the id by
            // value.
            const int id = c.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
            m_buttons[c.id] = button;
            made = button;
            break;
        }
        case ControlKind::Widget:
            switch (c.id) {
            case IDC_FILE_LIST:
                m_pList = new QTreeWidget(this);
                m_pList->setColumnCount(2);
                m_pList->setHeaderLabels({Said("Folder"), Said("File")});
                m_pList->setColumnWidth(0, 240);
                m_pList->setColumnWidth(1, 200);
                m_pList->setRootIsDecorated(false);
                m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
                m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
                // However a row goes, it may be listed again.
                connect(m_pList->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                        [this](const QModelIndex& parent, int first, int last) {
                            // The signal comes before the removal, while the rows can still be
                            // read to build their keys; afterwards topLevelItem would give other
                            // rows or none. last is inclusive, and a valid parent would mean rows
                            // that are not at the top level.
                            for (int i = first; i <= last && !parent.isValid(); ++i)
                                m_rowKeys.erase(RowKey(RowOf(m_pList->topLevelItem(i))));
                        });
                // Clearing the list resets the model and does not announce its rows one by one, so
                // the keys are dropped together here. Without this, files cleared from the list
                // could not be added again.
                connect(m_pList->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_rowKeys.clear(); });
                // A folder of 500 files is counted once, not once a row.
                for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                    connect(m_pList->model(), signal, this, [this] { RecountFiles(); });
                connect(m_pList->model(), &QAbstractItemModel::modelReset, this, [this] { RecountFiles(); });
                made = m_pList;
                break;
            case IDC_DEST_FOLDER:
                // Typed or pasted, or chosen with the browse button.
                m_pDest = new QLineEdit(this);
                // editingFinished comes on Enter or when the field loses the focus, so a path is
                // not given its closing slash while it is still being typed.
                connect(m_pDest, &QLineEdit::editingFinished, this, [this] { TakeTypedDestination(); });
                made = m_pDest;
                break;
            case IDC_NAME_TEMPLATE:
                m_pName = new QLineEdit(this);
                m_pName->setToolTip(Said(
                    "{name} the source's name　{ext} its extension　{folder} its folder's name\n"
                    "{n} its number ({n:04} gives 0001)　{w} {h} the output's width and height\n"
                    "{date} when it was taken ({date:%Y-%m-%d} and so on)　/ makes folders"));
                made = m_pName;
                break;
            case IDC_QUALITY_VALUE:
                m_pQualityValue = new QLabel(this);
                m_pQualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                made = m_pQualityValue;
                break;
            case IDC_JPG_QUALITY:
                m_pQuality = new CSkinHorzSliderCtrl(this);
                m_pQuality->LoadChannelBitmap(IDB_SLIDER_CHANNEL, c.key, 0);
                m_pQuality->LoadThumbBitmap(IDB_SLIDER_THUMB, c.key, 0);
                m_pQuality->SetOptions(6);
                m_pQuality->SetDirection(-1);
                m_pQuality->SetRange(kMinQuality, kMaxQuality);
                // The label follows the slider as it moves. The preview has its own connection to
                // the same signal further down.
                connect(m_pQuality, &CSkinHorzSliderCtrl::notify, this,
                        [this](int, int position) { m_pQualityValue->setNum(position); });
                made = m_pQuality;
                break;
            case IDC_WIDTH:
            case IDC_HEIGHT: {
                auto* spin = new QSpinBox(this);
                spin->setRange(kMinSize, kMaxSize);
                spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
                (c.id == IDC_WIDTH ? m_pWidth : m_pHeight) = spin;
                made = spin;
                break;
            }
            case IDC_MAX_SIZE_VALUE:
                m_pMaxSize = new QSpinBox(this);
                // ReadOptions multiplies the value by 1024. The largest one, 2097151, gives
                // 2147482624, which still fits a 32-bit int; a higher limit would overflow.
                m_pMaxSize->setRange(1, INT32_MAX / 1024);
                m_pMaxSize->setSuffix(" KB");
                m_pMaxSize->setValue(kDefaultMaxSizeKb);
                made = m_pMaxSize;
                break;
            case IDC_CROP_SPEC:
            case IDC_SHARPEN_SPEC: {
                auto* field = new QLineEdit(this);
                (c.id == IDC_CROP_SPEC ? m_pCrop : m_pSharpen) = field;
                // A starting text that has no effect by itself: ReadOptions leaves the crop and
                // the sharpening empty while their boxes are off.
                field->setText(c.id == IDC_CROP_SPEC ? QStringLiteral("16:9") : QString(kDefaultSharpen));
                // textEdited reports the user's typing and not setText, so filling the field from
                // ApplyOptions does not come through here.
                connect(field, &QLineEdit::textEdited, this, [this] { SchedulePreview(); });
                made = field;
                break;
            }
            case IDC_TEXT_TEMPLATE:
                m_pText = new QLineEdit(this);
                m_pText->setText(QStringLiteral("{name}"));
                connect(m_pText, &QLineEdit::textEdited, this, [this] { SchedulePreview(); });
                made = m_pText;
                break;
            case IDC_WATERMARK_OFFSET:
                m_pWatermarkOffset = new QLineEdit(this);
                m_pWatermarkOffset->setPlaceholderText(QStringLiteral("X,Y"));
                // Unlike the crop field, typing alone asks for no preview here; it waits until the
                // field is left or Enter is pressed, when both numbers are likely to be there.
                connect(m_pWatermarkOffset, &QLineEdit::editingFinished, this, [this] { SchedulePreview(); });
                made = m_pWatermarkOffset;
                break;
            case IDC_WATERMARK_FILE:
                m_pWatermark = new QLineEdit(this);
                // Waits for the end of the edit, so that typing does not ask for a preview with
                // each partial path.
                connect(m_pWatermark, &QLineEdit::editingFinished, this, [this] { SchedulePreview(); });
                made = m_pWatermark;
                break;
            case IDC_WATERMARK_SIZE:
            case IDC_WATERMARK_OPACITY:
            case IDC_TEXT_SIZE:
            case IDC_TRIM_FUZZ: {
                auto* spin = new QSpinBox(this);
                // Opacity and tolerance may be 0, while the two sizes start at 1 percent. The
                // range is set before the signal is connected, so setting it asks for no preview.
                spin->setRange(c.id == IDC_WATERMARK_OPACITY || c.id == IDC_TRIM_FUZZ ? 0 : 1, 100);
                spin->setSuffix(QStringLiteral(" %"));
                spin->setPrefix(Said(c.id == IDC_WATERMARK_OPACITY ? CReason("Opacity ")
                                     : c.id == IDC_TRIM_FUZZ     ? CReason("Tolerance ")
                                                                 : CReason("Size ")));
                connect(spin, &QSpinBox::valueChanged, this, [this] { SchedulePreview(); });
                (c.id == IDC_WATERMARK_SIZE      ? m_pWatermarkSize
                 : c.id == IDC_WATERMARK_OPACITY ? m_pWatermarkOpacity
                 : c.id == IDC_TRIM_FUZZ         ? m_pTrimFuzz
                                                 : m_pTextSize) = spin;
                made = spin;
                break;
            }
            case IDC_TEXT_FONT:
                m_pFont = new QComboBox(this);
                m_pFont->setEditable(true);
                // With NoInsert, a typed font name is used but not added to the list. The first
                // entry must stay first: ReadOptions and ApplyOptions take item 0 to mean that no
                // font is named.
                m_pFont->setInsertPolicy(QComboBox::NoInsert);
                m_pFont->addItem(Said("Default font"));
                m_pFont->addItems(QFontDatabase::families());
                connect(m_pFont, &QComboBox::currentTextChanged, this, [this] { SchedulePreview(); });
                made = m_pFont;
                break;
            case IDC_GRAVITY:
            case IDC_WATERMARK_GRAVITY:
            case IDC_TEXT_GRAVITY: {
                auto* places = new QComboBox(this);
                // The position in this list is the value stored as the gravity, for the crop, the
                // watermark and the words alike. A place inserted in the middle would change the
                // meaning of saved settings.
                for (const CReason& place : {CReason("Centre"), CReason("Top"), CReason("Bottom"), CReason("Right"),
                                             CReason("Left"), CReason("Top right"), CReason("Top left"),
                                             CReason("Bottom right"), CReason("Bottom left")})
                    places->addItem(Said(place));
                connect(places, &QComboBox::currentIndexChanged, this, [this] { SchedulePreview(); });
                (c.id == IDC_GRAVITY ? m_pGravity : c.id == IDC_WATERMARK_GRAVITY ? m_pWatermarkGravity : m_pTextGravity) = places;
                made = places;
                break;
            }
            case IDC_LOG:
                m_pLog = new QPlainTextEdit(this);
                m_pLog->setReadOnly(true);
                m_pLog->setLineWrapMode(QPlainTextEdit::NoWrap);
                made = m_pLog;
                break;
            case IDC_PROGRESS:
                m_pProgress = new QProgressBar(this);
                m_pProgress->setTextVisible(false);
                made = m_pProgress;
                break;
            default: continue;
            }
            break;
        }
        // The table's places are those of the smallest window. resizeEvent works out the places
        // for larger ones from the same table.
        made->setGeometry(c.x, c.y, c.w, c.h);
    }
    // Hidden until a run: BeginRunLog shows the Abort button, and EndRun the one that opens the
    // destination.
    Button(IDC_ABORT)->hide();
    Button(IDC_OPEN_DEST)->hide();
    // Each listed file's small picture beside its name, as it is read.
    m_pList->setIconSize(QSize(kThumbnailEdge, kThumbnailEdge));
    // The picture may arrive after its row has been deleted or moved, so the row is looked up by
    // key and no item pointer is kept. If no row matches, the picture is dropped. The key must be
    // the one AddRow passes to Ask.
    m_thumbnails = std::make_unique<CThumbnails>(kThumbnailEdge, [this](const std::string& key, const QImage& picture) {
        for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* item = m_pList->topLevelItem(i); RowKey(RowOf(item)) == key)
                item->setIcon(1, QIcon(QPixmap::fromImage(picture)));
    });
    m_pPreview = new CPreviewPane(this);
    m_pPreview->hide();
    m_pPreviewDue = new QTimer(this);
    // Starting a single-shot timer again restarts its wait. Ten changes in quick succession
    // therefore give one preview, 250 ms after the last of them.
    m_pPreviewDue->setSingleShot(true);
    m_pPreviewDue->setInterval(250);
    connect(m_pPreviewDue, &QTimer::timeout, this, [this] { RequestPreview(); });
    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] { SchedulePreview(); });
    connect(m_pQuality, &CSkinHorzSliderCtrl::notify, this, [this] { SchedulePreview(); });
    // The valueChanged signals of these three also fire when ApplyOptions sets them. They lead to
    // a preview request and not back to ApplyOptions, so there is no loop.
    for (QSpinBox* spin : {m_pWidth, m_pHeight, m_pMaxSize})
        connect(spin, &QSpinBox::valueChanged, this, [this] { SchedulePreview(); });
    SetTabOrder();
    // The focused control is marked on the background around it.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
}

void CConverterDlg::SetTabOrder()
{
    // The bar is taken out of the focus order before the list below is made up, since that list
    // leaves out controls whose policy is NoFocus.
    m_pProgress->setFocusPolicy(Qt::NoFocus);
    std::vector<int> order = TabOrder();
    // Focusable controls that the order table does not mention are added at the end in the order
    // of the specs, so a new control can still be reached by Tab. Control's answer is used without
    // a test: a spec that is not a panel needs a widget behind it.
    for (const CControlSpec& c : Controls())
        if (c.kind != ControlKind::Panel && Control(c.id)->focusPolicy() != Qt::NoFocus &&
            std::find(order.begin(), order.end(), c.id) == order.end())
            order.push_back(c.id);
    // Linked in pairs from front to back: A, B, C gives A to B, then B to C. setTabOrder builds on
    // the links already made, so the pairs have to come in this sequence.
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(Control(order[i - 1]), Control(order[i]));
    // The order must hold at least one control. OnConvert calls this again after a run, so the
    // focus then returns to the first control.
    Control(order[0])->setFocus();
}

CRgnSkinButton* CConverterDlg::Button(int id) const
{
    const auto it = m_buttons.find(id);
    // An id without a button gives null. Many callers use the answer directly, which holds for ids
    // that the table lists as buttons.
    return it == m_buttons.end() ? nullptr : it->second;
}

QWidget* CConverterDlg::Control(int id) const
{
    // A spin id answers with the number field it belongs to, as one widget serves both. Ids not
    // named here are looked up among the buttons, so a panel's id gives null.
    switch (id) {
    case IDC_FILE_LIST: return m_pList;
    case IDC_DEST_FOLDER: return m_pDest;
    case IDC_NAME_TEMPLATE: return m_pName;
    case IDC_JPG_QUALITY: return m_pQuality;
    case IDC_WIDTH:
    case IDC_WIDTH_SPIN: return m_pWidth;
    case IDC_HEIGHT:
    case IDC_HEIGHT_SPIN: return m_pHeight;
    case IDC_LOG: return m_pLog;
    case IDC_MAX_SIZE_VALUE: return m_pMaxSize;
    case IDC_QUALITY_VALUE: return m_pQualityValue;
    case IDC_PROGRESS: return m_pProgress;
    case IDC_CROP_SPEC: return m_pCrop;
    case IDC_GRAVITY: return m_pGravity;
    case IDC_SHARPEN_SPEC: return m_pSharpen;
    case IDC_WATERMARK_FILE: return m_pWatermark;
    case IDC_WATERMARK_GRAVITY: return m_pWatermarkGravity;
    case IDC_TEXT_TEMPLATE: return m_pText;
    case IDC_WATERMARK_SIZE: return m_pWatermarkSize;
    case IDC_WATERMARK_OPACITY: return m_pWatermarkOpacity;
    case IDC_TEXT_SIZE: return m_pTextSize;
    case IDC_TEXT_GRAVITY: return m_pTextGravity;
    case IDC_TEXT_FONT: return m_pFont;
    case IDC_WATERMARK_OFFSET: return m_pWatermarkOffset;
    case IDC_TRIM_FUZZ: return m_pTrimFuzz;
    default: return Button(id);
    }
}

// Decides in stages: the page first, then a control tied to one format, then the options that are
// switched on. It reads the buttons' checked state as well as the m_n members, so SyncControls has
// to run after both have been set.
bool CConverterDlg::IsShown(int id) const
{
    // The spin ids share the number fields' widgets, so they follow the same rule as the fields.
    if (id == IDC_WIDTH_SPIN || id == IDC_HEIGHT_SPIN)
        id = id == IDC_WIDTH_SPIN ? IDC_WIDTH : IDC_HEIGHT;
    const CControlSpec* spec = FindControlSpec(id);
    if (!spec)
        return false;
    // Controls on every page are shown and hidden directly by the run's own steps, so the widget
    // is asked. isHidden is used because isVisible is also false while the window itself is not on
    // the screen yet.
    if (spec->page == kEveryPage) {
        const QWidget* w = Control(id);
        return w && !w->isHidden();
    }
    if (spec->page != m_nPage)
        return false;
    const COutputFormat& format = OutputFormat(m_nDesFormat);
    // A format's own control needs nothing more than its page and its format; the switch below is
    // not reached for it.
    if (spec->format >= 0)
        return spec->format == m_nDesFormat;
    // Which TIFF compressions are offered depends on the colour mode. The range is tested before
    // it is used as an index, and a mode outside 0 to 3 offers none, which hides the whole TIFF
    // group.
    const unsigned compressions = m_nDesNColor >= 0 && m_nDesNColor <= 3 ? format.compressions[m_nDesNColor] : 0;
    const bool resize = Button(IDC_RESIZE)->GetCheck() == 1;
    // Width and height both count only when resizing is on and the longer-side option is off. In
    // the longer-side case the width field holds the one number, and the height, mode and margin
    // controls are hidden.
    const bool twoSizes = resize && Button(IDC_LONG_EDGE)->GetCheck() != 1;
    switch (id) {
    case IDC_PANEL_COLOUR:
    case IDC_COLOR_ASIS:
    case IDC_COLOR_FULL:
    case IDC_COLOR_INDEX:
    case IDC_COLOR_BILEVEL: return format.colourModes;
    case IDC_TIF_BASELINE: return (compressions & kAllowBaseline) != 0;
    case IDC_TIF_GROUP4: return (compressions & kAllowGroup4) != 0;
    case IDC_TIF_PACKBITS: return (compressions & kAllowPackBits) != 0;
    case IDC_PANEL_TIFF: return compressions != 0;
    case IDC_JPG_QUALITY:
    case IDC_QUALITY_VALUE: return format.quality;
    case IDC_KEEP_ALPHA: return CarriesAlpha(format);
    case IDC_KEEP_FRAMES: return format.openAnimation != nullptr;
    case IDC_MAX_SIZE: return format.quality;
    case IDC_MAX_SIZE_VALUE: return format.quality && Button(IDC_MAX_SIZE)->GetCheck() == 1;
    case IDC_WIDTH:
    case IDC_LONG_EDGE:
    case IDC_SHRINK_ONLY: return resize;
    // The longer side is one number, its aspect ratio kept without margins.
    case IDC_LABEL_LONG_EDGE: return resize && !twoSizes;
    case IDC_LABEL_WIDTH:
    case IDC_LABEL_HEIGHT:
    case IDC_HEIGHT:
    case IDC_PANEL_MODE:
    case IDC_STRETCH:
    case IDC_ASPECT: return twoSizes;
    case IDC_PANEL_MARGIN:
    case IDC_NO_MARGIN:
    case IDC_MARGIN:
    case IDC_MARGIN_COLOR:
    case IDC_MARGIN_SWATCH: return twoSizes && m_nChgSzMode == 1;
    case IDC_CROP_SPEC:
    case IDC_PANEL_CROP_HELP:
    case IDC_LABEL_GRAVITY:
    case IDC_GRAVITY: return Button(IDC_CROP)->GetCheck() == 1;
    case IDC_SHARPEN_SPEC: return Button(IDC_SHARPEN)->GetCheck() == 1;
    case IDC_TRIM_FUZZ: return Button(IDC_TRIM)->GetCheck() == 1;
    case IDC_WATERMARK_FILE:
    case IDC_WATERMARK_BROWSE:
    case IDC_WATERMARK_GRAVITY:
    case IDC_WATERMARK_OFFSET:
    case IDC_WATERMARK_SIZE:
    case IDC_WATERMARK_OPACITY: return Button(IDC_WATERMARK)->GetCheck() == 1;
    case IDC_TEXT_TEMPLATE:
    case IDC_TEXT_SIZE:
    case IDC_TEXT_COLOUR:
    case IDC_TEXT_SWATCH:
    case IDC_TEXT_GRAVITY:
    case IDC_TEXT_FONT: return Button(IDC_TEXT)->GetCheck() == 1;
    default: return true;
    }
}

void CConverterDlg::SyncControls()
{
    // Controls on every page are left alone, because making them visible here would undo what a
    // run has hidden. Panels have no widget; the update at the end repaints them.
    for (const CControlSpec& c : Controls())
        if (c.page != kEveryPage && c.kind != ControlKind::Panel)
            Control(c.id)->setVisible(IsShown(c.id));
    for (const CPageTab& t : kPageTabs)
        Button(t.tab)->SetCheck(t.page == m_nPage ? 1 : 0);
    // Each member holds the position of its button within the choice. A value outside the choice
    // leaves the buttons as they were.
    CheckChoice(*this, FormatButtons(), m_nDesFormat);
    CheckChoice(*this, kColourButtons, m_nDesNColor);
    // CheckChoice is not used here because it would leave the old button checked: a compression of
    // 5 unchecks all three in this loop.
    for (int i = 0; i < 3; ++i)  // every TIFF button follows the compression, even one out of range
        Button(kTiffButtons[i])->SetCheck(i == m_nDesTifFormat ? 1 : 0);
    CheckChoice(*this, kModeButtons, m_nChgSzMode);
    CheckChoice(*this, kMarginButtons, m_nChgSzExt);
    CheckChoice(*this, kRotateButtons, m_nRotate);
    CheckChoice(*this, kFlipButtons, m_nFlip);
    update();  // the panels follow the page and the options
}

// Collects the window's state into a copy of m_shown. The m_n members still describe the format
// shown before the command being handled, so the slider's position is stored under that format,
// and OnCommand changes the format afterwards. Not const, since a typed destination is taken in on
// the way.
CSettings CConverterDlg::ReadOptions()
{
    // Settings the window has no control for keep the values they came with.
    CSettings o = m_shown;
    // The options can be read while the destination field still has the focus, before
    // editingFinished has come; a typed path would be missed without this.
    if (m_pDest->isModified())
        TakeTypedDestination();
    o.desFolder = m_strDesFolder;
    // The slider shows the quality of the format shown.
    SetQuality(o, OutputFormat(m_nDesFormat), m_pQuality->GetPos());
    // Specs with an option are taken to be buttons. SetOptionChecked leaves the value alone unless
    // the box differs from what that value would show.
    for (const CControlSpec& c : Controls())
        if (c.option)
            SetOptionChecked(o, c, Button(c.id)->GetCheck() == 1);
    o.width = m_pWidth->value();
    o.height = m_pHeight->value();
    // The field is in KB and the setting in bytes: 500 gives 512000. With the box off it is 0,
    // which ApplyOptions reads back as no limit.
    o.maxSize = Button(IDC_MAX_SIZE)->GetCheck() == 1 ? m_pMaxSize->value() * 1024 : 0;
    o.desFormat = m_nDesFormat;
    o.desNColor = m_nDesNColor;
    o.desTifFormat = m_nDesTifFormat;
    o.chgSzMode = m_nChgSzMode;
    o.chgSzExt = m_nChgSzExt;
    o.extColor = m_crExtColor;
    o.background = m_crBackground;
    o.nameTemplate = TrimWhiteSpace(m_pName->text().toStdString());
    // The edits' words count only while their boxes are on; the fields keep them either way.
    o.crop = Button(IDC_CROP)->GetCheck() == 1 ? TrimWhiteSpace(m_pCrop->text().toStdString()) : std::string();
    o.sharpen = Button(IDC_SHARPEN)->GetCheck() == 1 ? TrimWhiteSpace(m_pSharpen->text().toStdString()) : std::string();
    // A combo box without a selection answers -1, which is turned into 0, the first place in the
    // list. The other two gravities are treated the same way.
    o.gravity = std::max(0, m_pGravity->currentIndex());
    // The trim's tolerance in whole percent; a finer one from the settings stays while it shows.
    const std::string fuzz = std::to_string(m_pTrimFuzz->value());
    // A saved "7.5" shows as 7 in the whole-number field and stays "7.5" as long as the field says
    // 7. Set to 8, it becomes "8". With the box off the text is empty, which means no trimming.
    o.trim = Button(IDC_TRIM)->GetCheck() != 1 ? std::string()
             : !m_shown.trim.empty() && std::atoi(m_shown.trim.c_str()) == m_pTrimFuzz->value() ? m_shown.trim
                                                                                              : fuzz;
    // A path goes into the settings as the file system's bytes, through encodeName, and not as
    // UTF-8 text like the words do.
    o.watermark = Button(IDC_WATERMARK)->GetCheck() == 1 ? QFile::encodeName(m_pWatermark->text().trimmed()).toStdString()
                                                          : std::string();
    o.watermarkGravity = std::max(0, m_pWatermarkGravity->currentIndex());
    o.text = Button(IDC_TEXT)->GetCheck() == 1 ? m_pText->text().toStdString() : std::string();
    o.watermarkSize = m_pWatermarkSize->value();
    o.watermarkOffset = TrimWhiteSpace(m_pWatermarkOffset->text().toStdString());
    o.watermarkOpacity = m_pWatermarkOpacity->value();
    o.textSize = m_pTextSize->value();
    o.textGravity = std::max(0, m_pTextGravity->currentIndex());
    // The first entry is the desktop's own sans, kept as no font named.
    const QString font = m_pFont->currentText().trimmed();
    // The first entry is a translated label, so its text is compared and an empty name stored;
    // saving the label would ask for a font of that name. A name typed by the user is kept as
    // typed.
    o.font = font.isEmpty() || font == m_pFont->itemText(0) ? std::string() : font.toStdString();
    o.rotate = m_nRotate;
    o.flip = m_nFlip;
    // The longer side is a single number: 1600 is stored as 1600 by 1600, to be fitted inside with
    // the aspect ratio kept and no margin. The choices made for two separate sizes are overridden
    // here.
    if (o.longEdge) {
        o.height = o.width;
        o.chgSzMode = kModeAspect;
        o.chgSzExt = 0;
    }
    return o;
}

void CConverterDlg::ApplyOptions(CSettings o)
{
    // Normalised before anything is taken from it, so m_shown, the controls and the members all
    // hold the same corrected values. The settings come by value, since this changes them.
    NormaliseOptions(o);
    m_shown = o;
    m_strDesFolder = o.desFolder;
    if (m_pDest->text().toStdString() != m_strDesFolder)  // the cursor stays where the user left it
        m_pDest->setText(QString::fromStdString(m_strDesFolder));
    // The quality belongs to the format in o, so changing the format moves the slider to that
    // format's own number.
    const int quality = QualityOf(o, OutputFormat(o.desFormat));
    m_pQuality->SetPos(quality);
    m_pQualityValue->setNum(quality);
    // Runs OptionChecked over the new format, so a box left on automatic shows what this format
    // does.
    for (const CControlSpec& c : Controls())
        if (c.option)
            Button(c.id)->SetCheck(OptionChecked(o, c) ? 1 : 0);
    m_pWidth->setValue(o.width);
    m_pHeight->setValue(o.height);
    if (m_pName->text().toStdString() != o.nameTemplate)
        m_pName->setText(QString::fromStdString(o.nameTemplate));
    Button(IDC_MAX_SIZE)->SetCheck(o.maxSize > 0 ? 1 : 0);
    // An empty text turns the box off but leaves the field's words in place, so turning the box on
    // again brings them back. The sharpening, trim, watermark and text below work the same way.
    Button(IDC_CROP)->SetCheck(o.crop.empty() ? 0 : 1);
    if (!o.crop.empty() && m_pCrop->text().toStdString() != o.crop)
        m_pCrop->setText(QString::fromStdString(o.crop));
    Button(IDC_SHARPEN)->SetCheck(o.sharpen.empty() ? 0 : 1);
    if (!o.sharpen.empty() && m_pSharpen->text().toStdString() != o.sharpen)
        m_pSharpen->setText(QString::fromStdString(o.sharpen));
    if (m_pGravity->currentIndex() != o.gravity)
        m_pGravity->setCurrentIndex(o.gravity);
    Button(IDC_TRIM)->SetCheck(o.trim.empty() ? 0 : 1);
    // Compared as whole numbers, as the field shows them: "7.5" counts as 7 and does not move a
    // field that says 7. ReadOptions relies on the same reading to keep the finer value.
    if (!o.trim.empty() && m_pTrimFuzz->value() != std::atoi(o.trim.c_str()))
        m_pTrimFuzz->setValue(std::atoi(o.trim.c_str()));
    Button(IDC_WATERMARK)->SetCheck(o.watermark.empty() ? 0 : 1);
    // Compared as bytes, the form in which the setting keeps the path, and decoded just for
    // display.
    if (!o.watermark.empty() && QFile::encodeName(m_pWatermark->text()).toStdString() != o.watermark)
        m_pWatermark->setText(QFile::decodeName(QByteArray::fromStdString(o.watermark)));
    if (m_pWatermarkGravity->currentIndex() != o.watermarkGravity)
        m_pWatermarkGravity->setCurrentIndex(o.watermarkGravity);
    Button(IDC_TEXT)->SetCheck(o.text.empty() ? 0 : 1);
    if (!o.text.empty() && m_pText->text().toStdString() != o.text)
        m_pText->setText(QString::fromStdString(o.text));
    // Set only when they differ, so that a value being typed is not moved under the cursor.
    for (const auto& [spin, value] : {std::pair{m_pWatermarkSize, o.watermarkSize}, std::pair{m_pWatermarkOpacity, o.watermarkOpacity},
                                      std::pair{m_pTextSize, o.textSize}})
        if (spin->value() != value)
            spin->setValue(value);
    if (m_pTextGravity->currentIndex() != o.textGravity)
        m_pTextGravity->setCurrentIndex(o.textGravity);
    if (m_pWatermarkOffset->text().toStdString() != o.watermarkOffset)
        m_pWatermarkOffset->setText(QString::fromStdString(o.watermarkOffset));
    // No font named is shown as the first entry, the reverse of the step in ReadOptions.
    const QString font = o.font.empty() ? m_pFont->itemText(0) : QString::fromStdString(o.font);
    if (m_pFont->currentText() != font)
        m_pFont->setCurrentText(font);
    m_nRotate = o.rotate;
    m_nFlip = o.flip;
    // Rounded down to whole KB and at least 1, the field's lowest value: 2500 bytes shows as 2.
    // With no limit, the field keeps its last number for when the box is turned on again.
    if (o.maxSize > 0)
        m_pMaxSize->setValue(std::max(1, o.maxSize / 1024));
    m_nDesFormat = o.desFormat;
    m_nDesNColor = o.desNColor;
    m_nDesTifFormat = o.desTifFormat;
    m_nChgSzMode = o.chgSzMode;
    m_nChgSzExt = o.chgSzExt;
    m_crExtColor = o.extColor;
    m_crBackground = o.background;
    // Comes after all the members and checks above, because IsShown works out from them which
    // controls belong on the page.
    SyncControls();
    SchedulePreview();
}

void CConverterDlg::ShowPage(int page)
{
    // A page outside the range changes nothing and just repaints.
    if (page >= kPageFile && page <= kPageEdit) {
        m_nPage = page;
        SyncControls();
    }
    update();
}

// The options decide what the Format and Option pages show; both come down to applying them.
void CConverterDlg::UpdateFormatControls() { ApplyOptions(ReadOptions()); }
void CConverterDlg::UpdateResizeControls() { ApplyOptions(ReadOptions()); }

void CConverterDlg::OnCommand(int id)
{
    // Read before the command acts, so o already holds typed text and the state a clicked button
    // has latched. Cases that alter an option change o and break, to be applied at the end; the
    // others return, leaving o unused.
    CSettings o = ReadOptions();
    switch (id) {
    // The page is worked out from the id, so the ids of these three tabs have to be consecutive,
    // in the order of the pages: the first gives page 0, the next page 1. During a run the tabs
    // lead to the progress page instead.
    case IDC_TAB_FILE:
    case IDC_TAB_FORMAT:
    case IDC_TAB_OPTION: ShowPage(m_bConverting ? kPageProgress : id - IDC_TAB_FILE); return;
    case IDC_TAB_EDIT: ShowPage(m_bConverting ? kPageProgress : kPageEdit); return;
    case IDC_CROP:  // latched: the words and the place show or hide
    case IDC_SHARPEN:
    case IDC_TRIM:
    case IDC_TEXT: break;
    case IDC_WATERMARK:  // latched; turned on without a picture, it asks for one
        // A path already in the field is used without asking. If the dialog is cancelled,
        // o.watermark stays empty and ApplyOptions turns the box off again, so it does not stay on
        // without a picture.
        if (Button(id)->GetCheck() == 1 && m_pWatermark->text().trimmed().isEmpty()) {
            const QString file = ChooseWatermarkFile();
            if (!file.isEmpty())
                m_pWatermark->setText(file);
            o.watermark = QFile::encodeName(file).toStdString();
        }
        break;
    case IDC_WATERMARK_BROWSE: {
        const QString file = ChooseWatermarkFile();
        // Cancelling keeps the picture chosen before.
        if (file.isEmpty())
            return;
        m_pWatermark->setText(file);
        o.watermark = QFile::encodeName(file).toStdString();
        break;
    }
    case IDC_TAB_PROGRESS: ShowPage(kPageProgress); return;
    case IDOK: OnConvert(); return;
    case IDCANCEL: OnExit(); return;
    case IDC_ABORT: OnAbort(); return;
    case IDC_ADD_FILES: {
        const QStringList chosen = ChooseFiles();
        // Names go through encodeName, so a row gets the file system's bytes and not the dialog's
        // text.
        for (const QString& path : chosen)
            AddSourceRow(QFile::encodeName(path).toStdString());
        // The next time, the dialog opens where these came from.
        if (!chosen.isEmpty())
            m_shown.srcFolder = AddPathSeparator(QFile::encodeName(QFileInfo(chosen.first()).absolutePath()).toStdString());
        return;
    }
    case IDC_ADD_FOLDER: {
        const QString folder = ChooseSourceFolder();
        if (folder.isEmpty())
            return;
        std::string path = QFile::encodeName(folder).toStdString();
        // "/home/a/pics/" becomes "/home/a/pics", while "/" alone is kept. The path becomes the
        // rows' origin and the key in m_leftOut, and two spellings of one folder would count as
        // two folders there.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        AddSourceRow(path);
        // Stored straight into m_shown, followed by a return. o was copied earlier and still has
        // the old folder, so applying it would put that one back.
        m_shown.srcFolder = AddPathSeparator(path);
        return;
    }
    case IDC_PREVIEW: OpenPreview(); return;
    case IDC_OPEN_DEST:
        // The folder remembered when the run began, which may differ from what the destination
        // field says by now.
        if (!OpenFolder(QFile::decodeName(QByteArray::fromStdString(m_runFolder))))
            Tell(Said({"The destination folder could not be opened: {1}", {m_runFolder}}));
        return;
    case IDC_CLEAR:
        m_thumbnails->Forget();
        // Clearing resets the model, and the handler connected in MakeControls empties m_rowKeys
        // with it. The notes on unreadable folders and left-out files go too, or the next run's
        // log would speak of folders no longer listed.
        m_pList->clear();
        m_unlisted.clear();
        m_leftOut.clear();
        return;
    case IDC_BROWSE_DEST: {
        const QString folder = ChooseFolder();
        if (folder.isEmpty())
            return;
        o.desFolder = AddPathSeparator(QFile::encodeName(folder).toStdString());
        break;
    }
    case IDC_MARGIN_COLOR:
        if (!ChooseColour(o.extColor))
            return;
        break;
    case IDC_TEXT_COLOUR: {
        // The words' colour is RRGGBB, and keeps the AA of how opaque they are.
        uint32_t colour = ParseRgb(o.textColour.substr(0, 6)).value_or(0xFFFFFF);
        if (!ChooseColour(colour))
            return;
        // A colour of eight digits has its last two kept: "FF800080" changed to green becomes
        // "00FF0080". One of six digits stays at six.
        o.textColour = RgbText(colour) + (o.textColour.size() == 8 ? o.textColour.substr(6) : std::string());
        break;
    }
    case IDC_BACKGROUND_COLOR:
        if (!ChooseColour(o.background))
            return;
        break;
    case IDC_RECURSIVE:  // the button has latched its new state already
        // The new state is applied first, then each listed folder is read again with or without
        // its subfolders. The return avoids applying the same options twice.
        ApplyOptions(o);
        RereadFolders();
        return;
    case IDC_MAX_SIZE:  // latched: the number beside it shows or hides
        break;
    case IDC_LONG_EDGE:  // latched: turned on, the longer of the two sizes is the side, never enlarged
        // 800 by 600 gives a longer side of 800. Turning the option off leaves the numbers and the
        // shrink-only choice as they are.
        if (Button(id)->GetCheck() == 1) {
            SetLongEdge(o, std::max(m_pWidth->value(), m_pHeight->value()));
            o.shrinkOnly = true;
        }
        break;
    case IDC_PRESETS: ShowPresetMenu(); return;
    default:
        // ReadOptions has already taken such a button's state into o, so applying it is all that
        // is left. The id must be in the control table, since the spec is used without a test.
        if (FindControlSpec(id)->option)  // the button has latched its new state already
            break;
        // The choices are searched in turn, and the position of the button becomes the setting's
        // value: the third format button gives format 2. An id found in none of them changes
        // nothing.
        if (const int i = IndexIn(FormatButtons(), id); i >= 0)
            o.desFormat = i;
        else if (const int c = IndexIn(kColourButtons, id); c >= 0)
            o.desNColor = c;
        else if (const int t = IndexIn(kTiffButtons, id); t >= 0)
            o.desTifFormat = t;
        else if (const int m = IndexIn(kModeButtons, id); m >= 0)
            o.chgSzMode = m;
        else if (const int e = IndexIn(kMarginButtons, id); e >= 0)
            o.chgSzExt = e;
        else if (const int r = IndexIn(kRotateButtons, id); r >= 0)
            o.rotate = r;
        else if (const int f = IndexIn(kFlipButtons, id); f >= 0)
            o.flip = f;
        else
            return;
        break;
    }
    // Normalises the changed options and brings the controls, the members and the preview in line
    // with them.
    ApplyOptions(o);
}

void CConverterDlg::AddSourceRow(const std::string& path)
{
    // A folder stands for its files: those directly inside it, or, as a tree, all below it.
    if (IsFolder(path)) {
        // Unreadable subfolders are added to m_unlisted, while the count of left-out files is
        // stored under the folder's path. Adding the same folder again replaces its count and does
        // not double it.
        std::vector<std::string> leftOut;
        for (const SourceRow& row : FolderRows(path, Button(IDC_RECURSIVE)->GetCheck() == 1, &m_unlisted, &leftOut))
            AddRow(row, path);
        m_leftOut[path] = static_cast<int>(leftOut.size());
        return;
    }
    // A single file is added without naming a folder as its origin, so RereadFolders leaves its
    // row alone.
    AddRow(MakeSourceRow(path, CurrentDirectory()));
}

bool CConverterDlg::AddRow(const SourceRow& row, const std::string& origin, int index)
{
    // The key set decides, so a duplicate is turned away without searching the list. The key is
    // entered before the row exists and leaves through the list's removal signals; rows should
    // therefore go in through here.
    if (!m_rowKeys.insert(RowKey(row)).second)
        return false;
    auto* item = new QTreeWidgetItem;
    // The row is inserted before its data is set, so handlers of rowsInserted would find it empty.
    // RecountFiles waits for the event loop, and by then the data is there.
    if (index < 0)
        m_pList->addTopLevelItem(item);
    else
        m_pList->insertTopLevelItem(index, item);
    item->setData(0, kRowOrigin, QByteArray::fromStdString(origin));
    // The row keeps the name's bytes as they are; the text shown is only for the eye, so a name
    // that is not UTF-8 (Shift_JIS from an old archive) still converts.
    item->setData(0, kRowBytes, QByteArray::fromStdString(row.folder));
    item->setData(1, kRowBytes, QByteArray::fromStdString(row.file));
    item->setData(0, kRowSubfolder, QByteArray::fromStdString(row.subfolder));
    item->setText(0, QString::fromStdString(row.folder));
    item->setText(1, QString::fromStdString(row.file));
    // Asked for under the row's key, by which the picture finds its row again when it is ready.
    m_thumbnails->Ask(RowKey(row), row.Path());
    return true;
}

void CConverterDlg::DeleteSelectedRows()
{
    // selectedItems gives a list of its own, so deleting rows does not disturb the loop. Each
    // deletion also drops the row's key through the model's signal.
    for (QTreeWidgetItem* item : m_pList->selectedItems()) {
        delete item;  // the list owns its rows; deleting one removes it
    }
}

void CConverterDlg::RereadFolders()
{
    // Collects each origin once, in the order of the list, before any row is touched. Rows without
    // an origin were added as single files and stay.
    std::vector<std::string> origins;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const std::string origin = m_pList->topLevelItem(i)->data(0, kRowOrigin).toByteArray().toStdString();
        if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end())
            origins.push_back(origin);
    }
    const bool tree = Button(IDC_RECURSIVE)->GetCheck() == 1;
    for (const std::string& origin : origins) {
        int first = -1;
        // Backwards, so a deletion does not shift the rows still to be looked at. first ends as
        // the lowest index removed: with rows 2, 3 and 5 from this folder it is 2, and no row
        // before it has moved, so the new rows can go in there.
        for (int i = m_pList->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = m_pList->topLevelItem(i);
            if (item->data(0, kRowOrigin).toByteArray().toStdString() != origin)
                continue;
            first = i;
            delete item;
        }
        // What was said about the folder's subfolders is said again if it still holds.
        const std::string below = AddPathSeparator(origin);
        // The closing slash keeps neighbours apart: "/a/pics/" matches "/a/pics/old" but not
        // "/a/pics2". Without this step, each rereading would repeat the same problem in the log.
        std::erase_if(m_unlisted, [&](const CFolderProblem& p) { return p.folder.compare(0, below.size(), below) == 0; });
        // The index moves on for rows that were really added. One already listed, perhaps as a
        // single file, leaves no gap, and the folder's files stay together in their order.
        int index = first;
        std::vector<std::string> leftOut;
        for (const SourceRow& row : FolderRows(origin, tree, &m_unlisted, &leftOut))
            if (AddRow(row, origin, index))
                ++index;
        m_leftOut[origin] = static_cast<int>(leftOut.size());
    }
}

std::vector<SourceRow> CConverterDlg::Rows() const
{
    std::vector<SourceRow> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(i);
        rows.push_back(RowOf(item));
    }
    return rows;
}

QStringList OpenFileFilters()
{
    // Every extension a reader takes, in both cases: the formats', then the picture service's.
    QString patterns;
    for (const std::string& suffix : ReadableExtensions()) {
        // Name filters can be matched with regard to case, so "jpg" gives "*.jpg *.JPG". A mixed
        // case such as "Jpg" is not among the patterns.
        const QString lower = QString::fromStdString(suffix).toLower();
        patterns += (patterns.isEmpty() ? "*." : " *.") + lower + " *." + lower.toUpper();
    }
    QStringList filters{Said({"All pictures ({1})", {patterns.toStdString()}})};
    for (const COutputFormat* format : OutputFormats())
        if (format->listed) {
            // The extension's first character is skipped, as the pattern supplies its own dot.
            // "jpg" gives "JPG files (*.JPG) (*.JPG *.jpg)", where the last brackets hold the
            // patterns.
            const std::string ext = format->extension + 1, upper = QString::fromStdString(ext).toUpper().toStdString();
            filters << Said({"{1} files (*.{1}) ({2})", {upper, "*." + upper + " *." + ext}});
        }
    filters << Said("All files (*.*) (*)");
    return filters;
}

namespace {

// Qt's own file dialog, so that every word in it is in the window's language, wide enough for the
// dates and types of the detail view.
void PrepareFileDialog(QFileDialog& dialog)
{
    // Set before the view is looked for: the tree view belongs to Qt's own dialog, and under a
    // native one findChild would give null and the columns would be left alone.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(760, 480);
    // Sizes, types and dates whole; the name takes what is left.
    if (auto* view = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = view->header();
        // A stretched last section would take the spare width, which is meant for the name in
        // column 0.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

}  // namespace

QString CConverterDlg::ChooseFolder()
{
    QFileDialog dialog(this, Said("Destination folder"), FolderChooserStart());
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // An empty string stands for cancelled; the callers test for that and change nothing.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString();
}

QStringList CConverterDlg::ChooseFiles()
{
    QFileDialog dialog(this, QString(), AddFilesStart(m_shown.srcFolder));
    PrepareFileDialog(dialog);
    // The Pictures folder beside home in the side panel.
    QList<QUrl> places = dialog.sidebarUrls();
    // Added when there is such a folder and the side panel does not list it yet, so it does not
    // appear twice.
    if (const QString pictures = PicturesFolder(); !pictures.isEmpty() && !places.contains(QUrl::fromLocalFile(pictures)))
        places.append(QUrl::fromLocalFile(pictures));
    dialog.setSidebarUrls(places);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(OpenFileFilters());
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString CConverterDlg::ChooseWatermarkFile()
{
    QFileDialog dialog(this, Said("Watermark picture"), AddFilesStart(m_shown.srcFolder));
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(OpenFileFilters());
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString();
}

QString CConverterDlg::ChooseSourceFolder()
{
    QFileDialog dialog(this, Said("Choose a folder to add"), AddFilesStart(m_shown.srcFolder));
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString();
}

bool CConverterDlg::OpenFolder(const QString& folder)
{
    // The folder can be empty, as a run that replaces the originals needs no destination. That
    // counts as a failure, and the desktop is not asked.
    return !folder.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// The preview's own window counts as this one: the user is looking at the program.
bool CConverterDlg::InBackground() const { return !QApplication::activeWindow() || isMinimized(); }

void CConverterDlg::Notify(const QString& title, const QString& body) { SendDesktopNotice(title, body); }

void CConverterDlg::Tell(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Orrisvanthel"), message, QMessageBox::Ok, this);
    box.exec();
}

bool CConverterDlg::ChooseColour(uint32_t& colour)
{
    // A cancelled dialog gives an invalid colour. The caller's value is then left as it was, and
    // the answer is false.
    const QColor chosen =
        QColorDialog::getColor(FromColorRef(colour), this, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return false;
    colour = ToColorRef(chosen);
    return true;
}

void CConverterDlg::OnExit()
{
    // A run calls back into this window, so the window stays open until the run is over. Abort is
    // the way to end it early.
    if (m_bConverting)
        return;
    // A failed save is told, but the window closes all the same. The window's place is written
    // after the settings into the same file, and is not tried if the settings failed.
    if (!ReadOptions().Save(m_settingsPath) || !SaveWindowPlace())
        Tell(Said({"The settings could not be saved: {1}", {m_settingsPath}}));
    // The base class's version is called by name. This class's own reject leads back to OnExit and
    // would go round without end.
    QDialog::reject();
}

// Escape arrives here through QDialog, so it saves the settings and respects a run like the other
// ways out.
void CConverterDlg::reject() { OnExit(); }

void CConverterDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open. OnExit would also return during a run, but an
    // accepted event would still close the window.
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
    ShowBox(about);
}

void CConverterDlg::ShowBox(QDialog& box) { box.exec(); }

void CConverterDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* about = menu.addAction(Said("About Orrisvanthel (&A)..."));
    // A menu closed without a choice answers null, which does not equal the entry.
    if (PopUp(menu, event->globalPos()) == about)
        OnAbout();
}

void CConverterDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnAbout();
        return;
    }
    // Enter on a control that does not take it (the list, a number, the destination) presses the
    // default button; the buttons, links, tabs and boxes take it themselves.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Does nothing during a run, as OnConvert tests for that itself.
        OnConvert();
        return;
    }
    // The rest goes to QDialog, which turns Escape into reject and so into OnExit.
    QDialog::keyPressEvent(event);
}

bool CConverterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key acts on the list from whatever control of this window has the focus, but a
    // text field (the destination, the name template, a number) keeps it for its own text.
    if (event->type() == QEvent::KeyPress && m_nPage == 0 && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The filter sits on the application and sees the keys of its other windows too.
        // isAncestorOf is false for a widget in another window, so Delete in the preview's window
        // or a dialog does not touch the list.
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool typing = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                            qobject_cast<QPlainTextEdit*>(widget);
        if (widget && !typing && (widget == this || isAncestorOf(widget)))
            DeleteSelectedRows();
    }
    // The key press is not swallowed: it goes on to the focused control after the rows are
    // deleted.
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
            // The closing slashes go before the folder is added, as for the Add folder button, so
            // that both ways give the same origin and the rows can be found again by it.
            std::string path = LocalPathBytes(url);
            // A dropped folder is one row named after the folder itself.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            AddSourceRow(path);
        }
    event->acceptProposedAction();
}

void CConverterDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // dx is what the pages gained over the smallest size, and dy the extra height. PlaceIn also
    // gets the growth of the whole window, which differs from dx when the preview takes part of
    // the width. paintEvent works out the panels' places from the same numbers, so the two must
    // stay in step.
    const int dx = PagesWidth(width()) - kClientWidth, dy = height() - kClientHeight;
    for (const CControlSpec& c : Controls())
        if (c.kind != ControlKind::Panel) {
            const CPlace at = PlaceIn(c, dx, width() - kClientWidth, dy);
            Control(c.id)->setGeometry(at.x, at.y, at.w, at.h);
        }
    // Long folders show more of themselves as the list widens; the names take the rest.
    m_pList->setColumnWidth(0, 240 + std::max(0, dx) / 2);
    PlacePreview();
}

bool CConverterDlg::PreviewBeside() const { return width() >= kPreviewBesideFrom; }

bool CConverterDlg::PreviewInSight() const
{
    // Beside the pages it counts as in sight by the window's width alone; otherwise its separate
    // window has to be open.
    return PreviewBeside() || (m_pPreviewWindow && m_pPreviewWindow->isVisible());
}

void CConverterDlg::PlacePreview()
{
    // Null while the window is still being built, when there is no pane to place yet.
    if (!m_pPreview)
        return;
    const bool beside = PreviewBeside();
    // The button opens the separate window, which is not needed while the pane has room beside the
    // pages.
    Button(IDC_PREVIEW)->setVisible(!beside);
    if (beside) {
        // There is one pane, and it moves between this window and the separate one. Setting its
        // parent takes it out of the other window's layout, and the emptied window is then hidden.
        if (m_pPreview->parentWidget() != this) {
            m_pPreview->setParent(this);
            if (m_pPreviewWindow)
                m_pPreviewWindow->hide();
        }
        const int pages = PagesWidth(width());
        m_pPreview->setGeometry(pages + 4, 45, width() - pages - 17, height() - 100);
        // setParent hides a widget, so the pane has to be shown again after the move.
        m_pPreview->show();
        SchedulePreview();
    } else if (m_pPreview->parentWidget() == this)
        m_pPreview->hide();
}

void CConverterDlg::OpenPreview()
{
    if (PreviewBeside())
        return;
    // Made at the first use and kept afterwards; closing it merely hides it, as this window is its
    // parent.
    if (!m_pPreviewWindow) {
        m_pPreviewWindow = new QDialog(this, Qt::Window);
        m_pPreviewWindow->setWindowTitle(Said("Preview"));
        m_pPreviewWindow->setFont(WindowFont());
        m_pPreviewWindow->resize(480, 640);
        new QVBoxLayout(m_pPreviewWindow);
        m_pPreviewWindow->layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Adding the pane to the layout moves it out of this window if it was there. It may have been
    // hidden by PlacePreview, so it is shown explicitly.
    m_pPreviewWindow->layout()->addWidget(m_pPreview);
    m_pPreview->show();
    m_pPreviewWindow->show();
    m_pPreviewWindow->raise();
    SchedulePreview();
}

void CConverterDlg::SchedulePreview()
{
    // The timer is missing while MakeControls is still at work, and signals may come before it is
    // made. Starting it again puts the wait back to its full length.
    if (m_pPreviewDue && PreviewInSight())
        m_pPreviewDue->start();
}

void CConverterDlg::RequestPreview()
{
    // Tested again, since the preview may have been closed or lost its room during the timer's
    // wait.
    if (!PreviewInSight())
        return;
    // With no current row the first one is shown; with an empty list the pane is cleared.
    const QTreeWidgetItem* item = m_pList->currentItem() ? m_pList->currentItem() : m_pList->topLevelItem(0);
    if (!item) {
        m_pPreview->Clear();
        return;
    }
    m_pPreview->Request(ReadOptions(), RowOf(item).Path());
}

namespace {

constexpr char kWindowSection[] = "WINDOW";

}  // namespace

void CConverterDlg::RestoreWindowPlace()
{
    const CSettingsFile file(m_settingsPath);
    file.Hold();
    // Missing entries read as 0 and leave the size set in the constructor.
    const int w = file.GetInt(kWindowSection, "WIDTH", 0), h = file.GetInt(kWindowSection, "HEIGHT", 0);
    if (w <= 0 || h <= 0)
        return;
    // A size or place saved on a larger screen is brought inside this one.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen to ask, the saved size stands in for the room, so the clamps below let it
    // through.
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, w, h);
    // The upper limit is raised to the smallest size where the screen is smaller than that,
    // because std::clamp needs its lower limit not to exceed the upper.
    resize(std::clamp(w, kClientWidth, std::max(kClientWidth, room.width())),
           std::clamp(h, kClientHeight, std::max(kClientHeight, room.height())));
    // INT32_MIN stands for a missing entry, as 0 and negative numbers can be real places with
    // several screens. The place is used if some part of the window would lie in the room, judged
    // with the size just set.
    const int x = file.GetInt(kWindowSection, "LEFT", INT32_MIN), y = file.GetInt(kWindowSection, "TOP", INT32_MIN);
    if (x != INT32_MIN && y != INT32_MIN && room.intersects(QRect(x, y, width(), height())))
        move(x, y);
    // Comes last, so the size and place above remain what the window returns to when it is no
    // longer maximized.
    if (file.GetInt(kWindowSection, "MAXIMIZED", 0) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool CConverterDlg::SaveWindowPlace() const
{
    // The size is the window's own, the place its frame's, as resize and move take them.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    // The difference between geometry and pos is the frame: the left border and the title bar.
    // With contents at (100, 130) and a frame at (98, 100) it is (2, 30), so (98, 100) is saved.
    // Saving (100, 130) would make the window creep down and right with each start.
    const QPoint place = normal.topLeft() - (geometry().topLeft() - pos());
    CSettingsFile file(m_settingsPath);
    file.Set(kWindowSection, "WIDTH", std::to_string(normal.width()));
    file.Set(kWindowSection, "HEIGHT", std::to_string(normal.height()));
    file.Set(kWindowSection, "LEFT", std::to_string(place.x()));
    file.Set(kWindowSection, "TOP", std::to_string(place.y()));
    file.Set(kWindowSection, "MAXIMIZED", isMaximized() ? "1" : "0");
    return file.Commit();
}

void CConverterDlg::paintEvent(QPaintEvent*)
{
    const int cw = width(), ch = height(), pages = PagesWidth(cw);
    QPainter p(this);
    // Three layers from the back: the background, a darker frame, and the page's face two pixels
    // inside the frame on each side. The later fills cover the earlier ones, so their order
    // matters.
    p.fillRect(0, 0, cw, ch, QColor(0xA0, 0xA0, 0xA0));
    p.fillRect(9, 39, pages - 18, ch - 88, QColor(0x60, 0x60, 0x60));
    p.fillRect(11, 41, pages - 22, ch - 92, QColor(0xE0, 0xE0, 0xE0));
    // The preview's frame beside the pages, drawn as theirs.
    if (PreviewBeside()) {
        p.fillRect(pages, 39, cw - pages - 9, ch - 88, QColor(0x60, 0x60, 0x60));
        p.fillRect(pages + 2, 41, cw - pages - 13, ch - 92, QColor(0xE0, 0xE0, 0xE0));
    }
    for (const CControlSpec& c : Controls()) {
        // The panels are drawn anew at each paint according to IsShown, which is why a change of
        // page or option ends in update(). Swatches take their colour from the current options,
        // and a panel without an image draws nothing.
        if (c.kind != ControlKind::Panel || !IsShown(c.id))
            continue;
        const CPlace at = PlaceIn(c, pages - kClientWidth, cw - kClientWidth, ch - kClientHeight);
        if (c.id == IDC_MARGIN_SWATCH || c.id == IDC_BACKGROUND_SWATCH)
            p.fillRect(at.x, at.y, at.w, at.h, FromColorRef(c.id == IDC_MARGIN_SWATCH ? m_crExtColor : m_crBackground));
        else if (c.id == IDC_TEXT_SWATCH)
            p.fillRect(at.x, at.y, at.w, at.h, FromColorRef(ParseRgb(m_shown.textColour.substr(0, 6)).value_or(0xFFFFFF)));
        else if (c.id == IDC_FILE_COUNT) {
            p.setPen(Qt::black);
            p.drawText(QRect(at.x, at.y, at.w, at.h), Qt::AlignRight | Qt::AlignVCenter, m_fileCount);
        } else
            p.drawImage(at.x, at.y, m_panels[c.id]);
    }
    // The skin controls draw no focus of their own: a dotted frame around the one that has it.
    const QWidget* focused = focusWidget();
    // The frame lies outside the control, so it is drawn on the window. drawRect reaches one pixel
    // past the rectangle's width, hence 1 and not 2: a control from 10 to 29 gets lines at 8 and
    // 31, two pixels out on either side.
    if (focused && focused->isVisible() &&
        (qobject_cast<const CRgnSkinButton*>(focused) || qobject_cast<const CSkinHorzSliderCtrl*>(focused))) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(focused->geometry().adjusted(-2, -2, 1, 1));
    }
}

void CConverterDlg::AppendLog(const std::string& text)
{
    // m_strLog gathers the lines that come through here. Report writes to the pane alone, so its
    // lines are not in this string.
    m_strLog += text;
    // The pane shows the whole log, scrolled to its end.
    m_pLog->moveCursor(QTextCursor::End);
    m_pLog->insertPlainText(QString::fromStdString(text));
    m_pLog->verticalScrollBar()->setValue(m_pLog->verticalScrollBar()->maximum());
}

void CConverterDlg::Report(const std::string&, const CFileReport& report)
{
    // insertPlainText writes at the cursor, which the user may have moved by clicking in the log;
    // without this the line would land in the middle.
    m_pLog->moveCursor(QTextCursor::End);
    // In the language of the log: Japanese, as the window has always said it, or English.
    const std::string said = OwnTextsInJapanese(ProgramLanguage()) ? JapaneseReport(report) : ReportText(report);
    m_pLog->insertPlainText(QString::fromUtf8("　　") + QString::fromStdString(said) + "\n");
    m_pLog->verticalScrollBar()->setValue(m_pLog->verticalScrollBar()->maximum());
}

void CConverterDlg::SetProgress(int position) { m_pProgress->setValue(position); }

// Handles waiting events from within a run, so clicks, closing and drops can arrive in the middle
// of it. The tests of m_bConverting in their handlers are there for that.
void CConverterDlg::PumpMessages() { QCoreApplication::processEvents(); }

void CConverterDlg::BeginRunLog(int rows, const CSourceDisposal* replace)
{
    // Set before anything else, as the handlers go by this flag to tell that a run is on.
    m_bConverting = 1;
    m_bAbort = 0;
    ShowPage(3);
    Button(IDOK)->hide();
    Button(IDCANCEL)->hide();
    Button(IDC_ABORT)->show();
    Button(IDC_OPEN_DEST)->hide();
    // Remembered for the button that opens the destination, because the field can be changed once
    // the run is over.
    m_runFolder = m_strDesFolder;
    m_strLog.clear();
    m_pLog->clear();
    // The header goes into the log just emptied, so it has to follow the clearing. The notes on
    // folders and left-out files come after it.
    WriteRunHeader(*this, ReadOptions(), replace);
    for (const CFolderProblem& p : m_unlisted)
        AppendLogLine(*this, OwnText({"A folder could not be read: {1} ({2})",
                                      {p.folder, InWindowLanguage() ? JapaneseSystemReason(p.why) : p.why}}));
    int leftOut = 0;
    for (const auto& [folder, count] : m_leftOut)
        leftOut += count;
    if (leftOut > 0)
        AppendLogLine(*this, OwnText({"Files that are not pictures were left out: {1}", {std::to_string(leftOut)}}));
    // The bar's range ends at 65535 even for a longer list: 70000 rows still give 65535.
    m_pProgress->setRange(0, std::min(rows, 0xFFFF));
    m_pProgress->setValue(0);
}

void CConverterDlg::TakeTypedDestination()
{
    const std::string typed = TrimWhiteSpace(QFile::encodeName(m_pDest->text()).toStdString());
    // "/out" becomes "/out/". An empty text stays empty, since a slash added to it would name the
    // root and hide from DestinationReady that nothing was chosen.
    m_strDesFolder = typed.empty() ? typed : AddPathSeparator(typed);
    m_pDest->setText(QFile::decodeName(QByteArray::fromStdString(m_strDesFolder)));
    m_pDest->setModified(false);
}

bool CConverterDlg::DestinationReady()
{
    // Convert can be started by the keyboard with the field still being edited, so what was typed
    // is taken in first.
    if (m_pDest->isModified())
        TakeTypedDestination();
    if (!m_strDesFolder.empty())
        m_strDesFolder = AddPathSeparator(m_strDesFolder);
    // An empty folder is caught before anything is made. Otherwise the folder is created here, and
    // a failure to do so is found before the run starts.
    QString problem;
    if (m_strDesFolder.empty())
        problem = Said("Choose a destination folder.");
    else if (const CReason why = MakeDestinationFolder(m_strDesFolder); why.Known())
        problem = Said({"The destination folder could not be made: {1} ({2})",
                        {m_pDest->text().toStdString(),
                         InWindowLanguage() ? JapaneseText(why, FailureKind::System) : why.English()}});
    if (problem.isEmpty())
        return true;
    // The page is shown before the message, so the field in question is behind it; the focus is
    // set after the message has closed, with the text selected to be typed over.
    ShowPage(kPageFile);
    Tell(problem);
    m_pDest->setFocus();
    m_pDest->selectAll();
    return false;
}

bool CConverterDlg::NameTemplateReady()
{
    // Checked before the run starts, so a bad template is told once here.
    const CReason why = NameTemplateProblem(ReadOptions().nameTemplate);
    if (!why.Known())
        return true;
    ShowPage(kPageFile);
    Tell(Said({"The file name template is not right: {1}", {InWindowLanguage() ? JapaneseText(why) : why.English()}}));
    m_pName->setFocus();
    m_pName->selectAll();
    return false;
}

bool CConverterDlg::EditsReady()
{
    const CSettings o = ReadOptions();
    CCropSpec crop;
    CSharpen sharpen;
    // Edits whose boxes are off come as empty texts from ReadOptions. Crop and sharpening are read
    // first, but one problem is told at a time: the words, then the crop, the sharpening, and the
    // watermark when both of those are right.
    const CReason cropWhy = ParseCrop(o.crop, crop), sharpenWhy = ParseSharpen(o.sharpen, sharpen);
    if (const CReason why = TextTemplateProblem(o.text); why.Known()) {
        ShowPage(kPageEdit);
        Tell(Said({"The words are not right: {1}", {InWindowLanguage() ? JapaneseText(why) : why.English()}}));
        m_pText->setFocus();
        m_pText->selectAll();
        return false;
    }
    if (const CReason why = WatermarkProblem(o.watermark); why.Known() && !cropWhy.Known() && !sharpenWhy.Known()) {
        ShowPage(kPageEdit);
        Tell(Said({"The watermark is not right: {1}",
                   {InWindowLanguage() ? JapaneseText(why) : why.English()}}));
        m_pWatermark->setFocus();
        m_pWatermark->selectAll();
        return false;
    }
    if (!cropWhy.Known() && !sharpenWhy.Known())
        return true;
    // The crop goes first when both are wrong; the sharpening is told at the next try.
    const CReason& why = cropWhy.Known() ? cropWhy : sharpenWhy;
    ShowPage(kPageEdit);
    const QString words = InWindowLanguage() ? QString::fromStdString(JapaneseText(why)) : QString::fromStdString(why.English());
    Tell(cropWhy.Known() ? Said({"The crop is not right: {1}", {words.toStdString()}})
                         : Said({"The sharpening is not right: {1}", {words.toStdString()}}));
    QLineEdit* field = cropWhy.Known() ? m_pCrop : m_pSharpen;
    field->setFocus();
    field->selectAll();
    return false;
}

void CConverterDlg::ShowPresetMenu()
{
    const std::string folder = UserPresetFolder();
    QMenu menu(this);
    // Keyed by the menu entry, because a name can stand both in the list to apply and under
    // Delete; the entry chosen tells which was meant.
    std::map<QAction*, std::string> apply, remove;
    for (const std::string& name : PresetNames(folder))
        apply[menu.addAction(QString::fromStdString(name))] = name;
    menu.addSeparator();
    QAction* saveAs = menu.addAction(Said("Save as..."));
    QMenu* removing = menu.addMenu(Said("Delete"));
    // Delete offers just the presets saved in the user's folder. With none there, the submenu is
    // greyed.
    for (const std::string& name : PresetNames(folder))
        if (IsSavedPreset(folder, name))
            remove[removing->addAction(QString::fromStdString(name))] = name;
    removing->setEnabled(!remove.empty());
    QAction* chosen = PopUp(menu, Button(IDC_PRESETS)->mapToGlobal(QPoint(0, Button(IDC_PRESETS)->height())));
    if (!chosen)
        return;
    if (const auto it = apply.find(chosen); it != apply.end()) {
        UsePreset(it->second);
    } else if (chosen == saveAs) {
        const std::string name = TrimWhiteSpace(ChoosePresetName().toStdString());
        // Cancelled or blank: nothing is saved and nothing is said.
        if (name.empty())
            return;
        // Tested before the name is used with the folder, so that a name holding a slash does not
        // reach SavePreset.
        if (!IsPresetName(name)) {
            Tell(Said("A preset's name takes letters, digits, - _ and . (not . first)"));
            return;
        }
        if (IsSavedPreset(folder, name) &&
            !Confirm(Said({"Replace the preset {1}?", {name}})))
            return;
        if (!SavePreset(folder, name, ReadOptions()))
            Tell(Said({"The preset could not be saved: {1}", {folder + name}}));
    } else if (const auto it = remove.find(chosen); it != remove.end()) {
        if (!DeletePreset(folder, it->second))
            Tell(Said({"The preset could not be deleted: {1}", {it->second}}));
    }
}

bool CConverterDlg::UsePreset(const std::string& name)
{
    // The preset is laid over the window's present options. If it fails, o is dropped and the
    // window keeps what it had, whatever part of the preset had been read.
    CSettings o = ReadOptions();
    if (const std::string why = ApplyPreset(UserPresetFolder(), name, o); !why.empty()) {
        Tell(Said({"The preset could not be read: {1}", {name}}));
        return false;
    }
    ApplyOptions(o);
    return true;
}

void CConverterDlg::TakeHandedItems(const CHandedItems& handed)
{
    // Files handed over during a run are still listed, but a preset is left out, as it would
    // change the options under the run.
    if (!handed.preset.empty() && !m_bConverting)
        UsePreset(handed.preset);
    for (const std::string& item : handed.items)
        AddSourceRow(item);
    if (!m_bConverting && !handed.items.empty())
        ShowPage(kPageFile);
    // Restored before it is raised, since raising a minimized window does not bring it back on the
    // screen.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

QAction* CConverterDlg::PopUp(QMenu& menu, const QPoint& at) { return menu.exec(at); }

QString CConverterDlg::ChoosePresetName()
{
    return QInputDialog::getText(this, Said("Save the preset"), Said("The preset's name:"));
}

bool CConverterDlg::Confirm(const QString& question)
{
    return QMessageBox::question(this, QStringLiteral("Orrisvanthel"), question) == QMessageBox::Yes;
}

void CConverterDlg::OnConvert()
{
    if (m_bConverting)
        return;
    // Nothing to convert is said, and makes nothing: not a log, not the destination folder.
    const int count = m_pList->topLevelItemCount();
    // Comes before the other checks because DestinationReady would create the folder.
    if (count == 0) {
        ShowPage(kPageFile);
        Tell(Said("There is no file to convert. Add some files."));
        return;
    }
    // Replacing the originals is asked for anew each time; its outputs need no destination.
    const bool replace = Button(IDC_REPLACE)->GetCheck() == 1;
    // Each check shows its own message and answers false, and the first failure stops the rest, so
    // one message appears at a time. The destination comes last, so the folder is not made when
    // another field is wrong.
    if (!NameTemplateReady() || !EditsReady() || (!replace && !DestinationReady()))
        return;
    if (replace && !Confirm(Said("Replace the originals? Each output goes beside its source, and the source is moved to the trash.")))
        return;
    // The plan holds a pointer to this local. It stays valid for the whole run, since
    // RunInBackground returns when the run has ended.
    CSourceDisposal disposal;
    disposal.dataHome = DataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    CBatchPlan plan;
    plan.replace = replace ? &disposal : nullptr;
    BeginRunLog(count, plan.replace);
    // This call keeps the event loop going, so the list may change during the run. The count is
    // the one taken at the start, and a row that has gone by the time it is asked for gives an
    // empty SourceRow.
    const CBatchResult result = RunInBackground(
        *this, count,
        [this](int i) {
            const QTreeWidgetItem* item = m_pList->topLevelItem(i);
            return item ? RowOf(item) : SourceRow{};
        },
        plan);
    // Cleared before the end is reported, so the window can be closed or started again from here
    // on.
    m_bConverting = 0;
    m_bAbort = 0;
    Button(IDOK)->show();
    Button(IDCANCEL)->show();
    Button(IDC_ABORT)->hide();
    // The Abort button, which may have had the focus, is hidden now; this puts the focus back on
    // the first control.
    SetTabOrder();
    EndRun(result);
}

void CConverterDlg::EndRun(const CBatchResult& result)
{
    m_lastRun = result;
    Button(IDC_OPEN_DEST)->show();
    if (!InBackground())
        return;
    // What was done but neither converted nor skipped has failed: 10 done, 7 converted and 2
    // skipped leaves 1. Files not reached in a stopped run are not counted in done, and the result
    // is held at 0 or above.
    const std::string converted = std::to_string(result.converted), skipped = std::to_string(result.skipped),
                      failed = std::to_string(std::max(0, result.done - result.converted - result.skipped));
    Notify(result.aborted ? Said("Conversion stopped") : Said("Conversion finished"),
           result.skipped > 0 ? Said({"{1} converted, {2} skipped, {3} failed", {converted, skipped, failed}})
                              : Said({"{1} converted, {2} failed", {converted, failed}}));
}

void CConverterDlg::RecountFiles()
{
    // Adding 500 rows signals 500 times; the first call sets the flag and the others return, so
    // the files are measured once.
    if (m_recountDue)
        return;
    m_recountDue = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the counting, so a change that comes later asks for a new count. Having
        // this as the timer's context drops the call if the window is destroyed first.
        m_recountDue = false;
        const int count = m_pList->topLevelItemCount();
        int64_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            struct stat st{};
            // A file that has gone or is not a regular one adds no bytes but is still counted as a
            // row. The sum is 64 bits wide, as a long list can pass 2 GB.
            if (::stat(RowOf(m_pList->topLevelItem(i)).Path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                bytes += st.st_size;
        }
        const std::string size = BytesText(bytes);
        m_fileCount = count == 0 ? QString()
                      : count == 1 ? Said({"1 file, {1}", {size}})
                                   : Said({"{1} files, {2}", {std::to_string(count), size}});
        update();
    });
}
