#pragma once
// The converter window's controls as data: ids, the skin pictures, and one row per control with
// its picture, key colour, toggle mode, page and rectangle. The window builds itself from the
// table and decides from it what a page shows. The buttons of the output formats, and the boxes
// of their own on/off options, are made from the format table (engine/formats.h).

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "io/reason.h"

// Control ids.
enum ControlId {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_TAB_FILE = 1000,
    IDC_TAB_FORMAT,
    IDC_TAB_OPTION,
    IDC_TAB_PROGRESS,
    IDC_ADD_FILES,
    IDC_CLEAR,
    IDC_FILE_LIST,
    IDC_DEST_FOLDER,
    IDC_BROWSE_DEST,
    IDC_COLOR_ASIS,
    IDC_COLOR_FULL,
    IDC_COLOR_INDEX,
    IDC_COLOR_BILEVEL,
    IDC_TIF_BASELINE,
    IDC_TIF_GROUP4,
    IDC_TIF_PACKBITS,
    IDC_JPG_QUALITY,
    IDC_RESIZE,
    IDC_WIDTH,
    IDC_WIDTH_SPIN,
    IDC_HEIGHT,
    IDC_HEIGHT_SPIN,
    IDC_STRETCH,
    IDC_ASPECT,
    IDC_NO_MARGIN,
    IDC_MARGIN,
    IDC_MARGIN_COLOR,
    IDC_LOG,
    IDC_PROGRESS,
    IDC_ABORT,
    IDC_HIGH_QUALITY,
    IDC_AUTO_ORIENT,
    IDC_RECURSIVE,
    IDC_SKIP_EXISTING,
    IDC_QUALITY_VALUE,
    IDC_SHRINK_ONLY,
    IDC_BACKGROUND_COLOR,
    IDC_KEEP_METADATA,
    IDC_KEEP_PROFILE,
    IDC_KEEP_ALPHA,
    IDC_KEEP_DATES,
    IDC_MAX_SIZE,
    IDC_MAX_SIZE_VALUE,
    IDC_PRESETS,
    IDC_NAME_TEMPLATE,
    IDC_LONG_EDGE,
    IDC_KEEP_FRAMES,
    IDC_OPEN_DEST,
    IDC_ADD_FOLDER,
    IDC_PREVIEW,
    IDC_TAB_EDIT,
    IDC_CROP,
    IDC_CROP_SPEC,
    IDC_GRAVITY,
    IDC_ROTATE_0,
    IDC_ROTATE_90,
    IDC_ROTATE_180,
    IDC_ROTATE_270,
    IDC_FLIP_NONE,
    IDC_FLIP_HORIZONTAL,
    IDC_FLIP_VERTICAL,
    IDC_SHARPEN,
    IDC_SHARPEN_SPEC,
    IDC_TRIM,
    IDC_WATERMARK,
    IDC_WATERMARK_FILE,
    IDC_WATERMARK_BROWSE,
    IDC_WATERMARK_GRAVITY,
    IDC_TEXT,
    IDC_TEXT_TEMPLATE,
    IDC_REPLACE,
    IDC_SKIP_LARGER,
    IDC_WATERMARK_SIZE,
    IDC_WATERMARK_OPACITY,
    IDC_TEXT_SIZE,
    IDC_TEXT_COLOUR,
    IDC_TEXT_GRAVITY,
    IDC_TEXT_FONT,
    IDC_WATERMARK_OFFSET,
    IDC_TRIM_FUZZ,
    // Pictures painted on the background, and the margin colour's swatch.
    IDC_PANEL_FORMAT = 2000,
    IDC_PANEL_COLOUR,
    IDC_PANEL_TIFF,
    IDC_LABEL_WIDTH,
    IDC_LABEL_HEIGHT,
    IDC_PANEL_MODE,
    IDC_PANEL_MARGIN,
    IDC_MARGIN_SWATCH,
    IDC_BACKGROUND_SWATCH,
    IDC_LABEL_NAME,
    IDC_PANEL_NAME_HELP,
    IDC_LABEL_LONG_EDGE,
    IDC_TEXT_SWATCH,
    IDC_FILE_COUNT,  // how many files are listed and their size, written on the page
    IDC_PANEL_CROP,
    IDC_LABEL_GRAVITY,
    IDC_PANEL_CROP_HELP,
    IDC_PANEL_ROTATE,
    IDC_PANEL_FLIP,
    // The format buttons, in the formats' order, and the boxes of the formats' own options.
    IDC_FMT_FIRST = 3000,
    IDC_FORMAT_OPTION_FIRST = 3100,
};

// Skin pictures (bitmap resources).
enum BitmapId : uint16_t {
    IDB_NONE = 0,
    IDB_OK = 130,
    IDB_CANCEL,
    IDB_TAB_FILE,
    IDB_TAB_FORMAT,
    IDB_TAB_OPTION,
    IDB_TAB_PROGRESS,
    IDB_ADD_FILES,
    IDB_CLEAR,
    IDB_BROWSE_DEST,
    IDB_PANEL_FORMAT,
    IDB_PANEL_COLOUR = 145,
    IDB_PANEL_TIFF,
    IDB_COLOR_ASIS,
    IDB_COLOR_FULL,
    IDB_COLOR_INDEX,
    IDB_COLOR_BILEVEL,
    IDB_TIF_BASELINE,
    IDB_TIF_GROUP4,
    IDB_TIF_PACKBITS,
    IDB_SLIDER_CHANNEL,
    IDB_SLIDER_THUMB,
    IDB_RESIZE,
    IDB_LABEL_WIDTH,
    IDB_LABEL_HEIGHT,
    IDB_PANEL_MODE,
    IDB_PANEL_MARGIN,
    IDB_STRETCH,
    IDB_ASPECT,
    IDB_NO_MARGIN,
    IDB_MARGIN,
    IDB_MARGIN_COLOR,
    IDB_ABORT,
    IDB_HIGH_QUALITY,
    IDB_AUTO_ORIENT,
    IDB_RECURSIVE,
    IDB_SKIP_EXISTING,
    IDB_SHRINK_ONLY,
    IDB_BACKGROUND_COLOR = 175,
    IDB_KEEP_METADATA,
    IDB_KEEP_PROFILE,
    IDB_KEEP_ALPHA,
    IDB_KEEP_DATES,
    IDB_MAX_SIZE,
    IDB_PRESETS,
    IDB_LABEL_NAME,
    IDB_PANEL_NAME_HELP,
    IDB_LONG_EDGE,
    IDB_LABEL_LONG_EDGE,
    IDB_KEEP_FRAMES,
    IDB_OPEN_DEST,
    IDB_ADD_FOLDER,
    IDB_PREVIEW,
    IDB_TAB_EDIT,
    IDB_PANEL_CROP,
    IDB_CROP,
    IDB_LABEL_GRAVITY,
    IDB_PANEL_ROTATE,
    IDB_PANEL_FLIP,
    IDB_ROTATE_0,
    IDB_ROTATE_90,
    IDB_ROTATE_180,
    IDB_ROTATE_270,
    IDB_FLIP_NONE = 240,
    IDB_FLIP_HORIZONTAL,
    IDB_FLIP_VERTICAL,
    IDB_SHARPEN,
    IDB_PANEL_CROP_HELP,
    IDB_TRIM,
    IDB_WATERMARK,
    IDB_WATERMARK_BROWSE,
    IDB_TEXT,
    IDB_REPLACE,
    IDB_SKIP_LARGER,
    IDB_TEXT_COLOUR,
};

constexpr int kClientWidth = 494;
constexpr int kClientHeight = 591;

// How a control is made: a skin button, a picture painted on the background, or a widget of
// its own kind that the window makes.
enum class ControlKind { Button, Panel, Widget };

// The pages; kEveryPage marks controls that pages never show or hide (the tabs and the run's
// buttons).
// The Edit page came after the others: its number is last, its tab before Progress's.
enum Page { kPageFile = 0, kPageFormat, kPageOption, kPageProgress, kPageEdit, kEveryPage = -1 };
// The tabs in their order across the window, and the page of each.
struct CPageTab {
    int tab;
    int page;
};
inline constexpr CPageTab kPageTabs[] = {{IDC_TAB_FILE, kPageFile},
                                         {IDC_TAB_FORMAT, kPageFormat},
                                         {IDC_TAB_OPTION, kPageOption},
                                         {IDC_TAB_EDIT, kPageEdit},
                                         {IDC_TAB_PROGRESS, kPageProgress}};

constexpr uint32_t kKeyWhite = 0xFFFFFF;
constexpr uint32_t kKeyBlue = 0x0000FF;  // pure blue: the low byte is compared with blue

struct CControlSpec {
    int id;
    ControlKind kind;
    BitmapId bitmap;
    uint32_t key;
    int toggle;  // 1: a latching button
    int page;
    int x, y, w, h;
    // The settings key of the on/off option a latching button shows and sets; null for none.
    const char* option = nullptr;
    // For a choice, the value the button shows as checked; 0: any value but the first.
    int checkedValue = 0;
    // A format's own option's box shows on the format page only while that format is chosen.
    int format = -1;
};

// The controls of every window, in the order the window makes them; the format buttons and the
// formats' own boxes (Controls()) follow.
// clang-format off
inline constexpr CControlSpec kFixedControls[] = {
    // id                 kind                  bitmap              key        toggle page           x    y    w    h
    {IDC_TAB_FILE,        ControlKind::Button, IDB_TAB_FILE,        kKeyWhite, 1, kEveryPage,     3,   5,  96, 36},
    {IDC_TAB_FORMAT,      ControlKind::Button, IDB_TAB_FORMAT,      kKeyWhite, 1, kEveryPage,    99,   5,  96, 36},
    {IDC_TAB_OPTION,      ControlKind::Button, IDB_TAB_OPTION,      kKeyWhite, 1, kEveryPage,   195,   5,  96, 36},
    {IDC_TAB_EDIT,        ControlKind::Button, IDB_TAB_EDIT,        kKeyWhite, 1, kEveryPage,   291,   5,  96, 36},
    {IDC_TAB_PROGRESS,    ControlKind::Button, IDB_TAB_PROGRESS,    kKeyWhite, 1, kEveryPage,   387,   5,  96, 36},
    {IDOK,                ControlKind::Button, IDB_OK,              kKeyWhite, 0, kEveryPage, kClientWidth - 204, kClientHeight - 39, 92, 29},
    {IDCANCEL,            ControlKind::Button, IDB_CANCEL,          kKeyWhite, 0, kEveryPage, kClientWidth - 107, kClientHeight - 39, 92, 29},
    {IDC_ABORT,           ControlKind::Button, IDB_ABORT,           kKeyWhite, 0, kEveryPage,    15, kClientHeight - 39, 92, 29},
    {IDC_ADD_FILES,       ControlKind::Button, IDB_ADD_FILES,       kKeyWhite, 0, kPageFile,     25,  50,  85, 18},
    {IDC_CLEAR,           ControlKind::Button, IDB_CLEAR,           kKeyWhite, 0, kPageFile, kClientWidth - 57, 50, 32, 18},
    {IDC_PRESETS,         ControlKind::Button, IDB_PRESETS,         kKeyWhite, 0, kPageFile,    355,  50,  64, 18},
    {IDC_BROWSE_DEST,     ControlKind::Button, IDB_BROWSE_DEST,     kKeyWhite, 0, kPageFile,     25, 420,  86, 18},
    {IDC_FILE_LIST,       ControlKind::Widget, IDB_NONE,            0,         0, kPageFile,     25,  70, kClientWidth - 50, 310},
    {IDC_DEST_FOLDER,     ControlKind::Widget, IDB_NONE,            0,         0, kPageFile,     25, 440, kClientWidth - 50, 22},
    {IDC_LABEL_NAME,      ControlKind::Panel,  IDB_LABEL_NAME,      0,         0, kPageFile,     25, 476,  62, 18},
    {IDC_NAME_TEMPLATE,   ControlKind::Widget, IDB_NONE,            0,         0, kPageFile,     90, 476, 170, 22},
    {IDC_PANEL_NAME_HELP, ControlKind::Panel,  IDB_PANEL_NAME_HELP, 0,         0, kPageFile,    270, 471, 200, 32},
    {IDC_PANEL_FORMAT,    ControlKind::Panel,  IDB_PANEL_FORMAT,    0,         0, kPageFormat,   30,  60, 435, 195},
    {IDC_PANEL_COLOUR,    ControlKind::Panel,  IDB_PANEL_COLOUR,    0,         0, kPageFormat,   30, 280, 214, 195},
    {IDC_PANEL_TIFF,      ControlKind::Panel,  IDB_PANEL_TIFF,      0,         0, kPageFormat,  250, 280, 214, 195},
    {IDC_COLOR_ASIS,      ControlKind::Button, IDB_COLOR_ASIS,      kKeyBlue,  1, kPageFormat,   55, 310,  86, 18},
    {IDC_COLOR_FULL,      ControlKind::Button, IDB_COLOR_FULL,      kKeyBlue,  1, kPageFormat,   55, 350,  77, 18},
    {IDC_COLOR_INDEX,     ControlKind::Button, IDB_COLOR_INDEX,     kKeyBlue,  1, kPageFormat,   55, 390, 116, 18},
    {IDC_COLOR_BILEVEL,   ControlKind::Button, IDB_COLOR_BILEVEL,   kKeyBlue,  1, kPageFormat,   55, 430,  48, 18},
    {IDC_TIF_BASELINE,    ControlKind::Button, IDB_TIF_BASELINE,    kKeyBlue,  1, kPageFormat,  275, 310,  87, 18},
    {IDC_TIF_GROUP4,      ControlKind::Button, IDB_TIF_GROUP4,      kKeyBlue,  1, kPageFormat,  275, 350, 109, 18},
    {IDC_TIF_PACKBITS,    ControlKind::Button, IDB_TIF_PACKBITS,    kKeyBlue,  1, kPageFormat,  275, 390,  77, 18},
    {IDC_JPG_QUALITY,     ControlKind::Widget, IDB_NONE,            kKeyWhite, 0, kPageFormat,   32, 280, 431, 43},
    {IDC_QUALITY_VALUE,   ControlKind::Widget, IDB_NONE,            0,         0, kPageFormat,  413, 323,  50, 18},
    {IDC_RESIZE,          ControlKind::Button, IDB_RESIZE,          kKeyBlue,  1, kPageOption,   40,  60,  85, 18, "CHANGESIZE"},
    {IDC_LABEL_WIDTH,     ControlKind::Panel,  IDB_LABEL_WIDTH,     0,         0, kPageOption,   60, 100,  48, 18},
    {IDC_LABEL_HEIGHT,    ControlKind::Panel,  IDB_LABEL_HEIGHT,    0,         0, kPageOption,  240, 100,  48, 18},
    {IDC_WIDTH,           ControlKind::Widget, IDB_NONE,            0,         0, kPageOption,  120, 100,  80, 22},
    {IDC_HEIGHT,          ControlKind::Widget, IDB_NONE,            0,         0, kPageOption,  300, 100,  80, 22},
    {IDC_LABEL_LONG_EDGE, ControlKind::Panel,  IDB_LABEL_LONG_EDGE, 0,         0, kPageOption,   60, 100,  48, 18},
    {IDC_LONG_EDGE,       ControlKind::Button, IDB_LONG_EDGE,       kKeyBlue,  1, kPageOption,  250,  60,  85, 18, "LONGEDGE"},
    {IDC_PANEL_MODE,      ControlKind::Panel,  IDB_PANEL_MODE,      0,         0, kPageOption,   55, 150, 356, 110},
    {IDC_STRETCH,         ControlKind::Button, IDB_STRETCH,         kKeyBlue,  1, kPageOption,   80, 180, 145, 18},
    {IDC_ASPECT,          ControlKind::Button, IDB_ASPECT,          kKeyBlue,  1, kPageOption,   80, 220, 105, 18},
    {IDC_PANEL_MARGIN,    ControlKind::Panel,  IDB_PANEL_MARGIN,    0,         0, kPageOption,   55, 290, 356, 110},
    {IDC_NO_MARGIN,       ControlKind::Button, IDB_NO_MARGIN,       kKeyBlue,  1, kPageOption,   80, 320,  74, 18},
    {IDC_MARGIN,          ControlKind::Button, IDB_MARGIN,          kKeyBlue,  1, kPageOption,   80, 360,  74, 18},
    {IDC_MARGIN_COLOR,    ControlKind::Button, IDB_MARGIN_COLOR,    kKeyWhite, 0, kPageOption,  200, 360,  46, 18},
    {IDC_MARGIN_SWATCH,   ControlKind::Panel,  IDB_NONE,            0,         0, kPageOption,  255, 359,  20, 20},
    {IDC_HIGH_QUALITY,    ControlKind::Button, IDB_HIGH_QUALITY,    kKeyBlue,  1, kPageOption,   40, 420,  70, 18, "HIGHQUALITY"},
    {IDC_AUTO_ORIENT,     ControlKind::Button, IDB_AUTO_ORIENT,     kKeyBlue,  1, kPageOption,   40, 450, 150, 18, "AUTOORIENT"},
    {IDC_BACKGROUND_COLOR, ControlKind::Button, IDB_BACKGROUND_COLOR, kKeyWhite, 0, kPageOption, 200, 420,  46, 18},
    {IDC_BACKGROUND_SWATCH, ControlKind::Panel, IDB_NONE,            0,         0, kPageOption,  255, 419,  20, 20},
    {IDC_KEEP_METADATA,   ControlKind::Button, IDB_KEEP_METADATA,   kKeyBlue,  1, kPageOption,   40, 480, 150, 18, "METADATA"},
    {IDC_KEEP_PROFILE,    ControlKind::Button, IDB_KEEP_PROFILE,    kKeyBlue,  1, kPageOption,   40, 510, 190, 18, "COLORPROFILE", 1},
    {IDC_KEEP_ALPHA,      ControlKind::Button, IDB_KEEP_ALPHA,      kKeyBlue,  1, kPageOption,  200, 450, 130, 18, "ALPHA", 1},
    {IDC_MAX_SIZE,        ControlKind::Button, IDB_MAX_SIZE,        kKeyBlue,  1, kPageOption,  200, 480, 130, 18},
    {IDC_MAX_SIZE_VALUE,  ControlKind::Widget, IDB_NONE,            0,         0, kPageOption,  335, 478,  90, 22},
    {IDC_KEEP_FRAMES,     ControlKind::Button, IDB_KEEP_FRAMES,     kKeyBlue,  1, kPageOption,  240, 510, 150, 18, "FRAMES", 1},
    {IDC_SHRINK_ONLY,     ControlKind::Button, IDB_SHRINK_ONLY,     kKeyBlue,  1, kPageOption,  140,  60, 100, 18, "SHRINKONLY"},
    {IDC_RECURSIVE,       ControlKind::Button, IDB_RECURSIVE,       kKeyBlue,  1, kPageFile,    140,  50, 150, 18, "RECURSIVE"},
    {IDC_SKIP_EXISTING,   ControlKind::Button, IDB_SKIP_EXISTING,   kKeyBlue,  1, kPageFile,    140, 420, 190, 18, "IFEXISTS"},
    {IDC_KEEP_DATES,      ControlKind::Button, IDB_KEEP_DATES,      kKeyBlue,  1, kPageFile,    335, 420, 130, 18, "KEEPDATES"},
    // Never saved: each run that replaces its sources is asked for.
    {IDC_REPLACE,         ControlKind::Button, IDB_REPLACE,         kKeyBlue,  1, kPageFile,    140, 392, 190, 18},
    {IDC_SKIP_LARGER,     ControlKind::Button, IDB_SKIP_LARGER,     kKeyBlue,  1, kPageFile,    335, 392, 130, 18, "IFLARGER"},
    {IDC_ADD_FOLDER,      ControlKind::Button, IDB_ADD_FOLDER,      kKeyWhite, 0, kPageFile,     25, 510,  85, 18},
    {IDC_FILE_COUNT,      ControlKind::Panel,  IDB_NONE,            0,         0, kPageFile,    140, 510, 329, 18},
    // Offered where 中断 stands during a run, once a run has ended.
    {IDC_OPEN_DEST,       ControlKind::Button, IDB_OPEN_DEST,       kKeyWhite, 0, kEveryPage,    15, kClientHeight - 33, 150, 18},
    // While the window is too narrow for the preview beside the pages, it opens in its own.
    {IDC_PREVIEW,         ControlKind::Button, IDB_PREVIEW,         kKeyWhite, 0, kEveryPage,   175, kClientHeight - 33,  85, 18},
    {IDC_PANEL_CROP,      ControlKind::Panel,  IDB_PANEL_CROP,      0,         0, kPageEdit,     30,  60, 435, 150},
    {IDC_CROP,            ControlKind::Button, IDB_CROP,            kKeyBlue,  1, kPageEdit,     55,  95, 100, 18},
    {IDC_CROP_SPEC,       ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    160,  93, 120, 22},
    {IDC_PANEL_CROP_HELP, ControlKind::Panel,  IDB_PANEL_CROP_HELP, 0,         0, kPageEdit,    290,  88, 165, 32},
    {IDC_LABEL_GRAVITY,   ControlKind::Panel,  IDB_LABEL_GRAVITY,   0,         0, kPageEdit,     75, 145,  48, 18},
    {IDC_GRAVITY,         ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    160, 143, 120, 22},
    {IDC_PANEL_ROTATE,    ControlKind::Panel,  IDB_PANEL_ROTATE,    0,         0, kPageEdit,     30, 222, 214, 150},
    {IDC_ROTATE_0,        ControlKind::Button, IDB_ROTATE_0,        kKeyBlue,  1, kPageEdit,     55, 247,  90, 18},
    {IDC_ROTATE_90,       ControlKind::Button, IDB_ROTATE_90,       kKeyBlue,  1, kPageEdit,     55, 277,  60, 18},
    {IDC_ROTATE_180,      ControlKind::Button, IDB_ROTATE_180,      kKeyBlue,  1, kPageEdit,     55, 307,  60, 18},
    {IDC_ROTATE_270,      ControlKind::Button, IDB_ROTATE_270,      kKeyBlue,  1, kPageEdit,     55, 337,  60, 18},
    {IDC_PANEL_FLIP,      ControlKind::Panel,  IDB_PANEL_FLIP,      0,         0, kPageEdit,    250, 222, 214, 150},
    {IDC_FLIP_NONE,       ControlKind::Button, IDB_FLIP_NONE,       kKeyBlue,  1, kPageEdit,    275, 247,  90, 18},
    {IDC_FLIP_HORIZONTAL, ControlKind::Button, IDB_FLIP_HORIZONTAL, kKeyBlue,  1, kPageEdit,    275, 277, 110, 18},
    {IDC_FLIP_VERTICAL,   ControlKind::Button, IDB_FLIP_VERTICAL,   kKeyBlue,  1, kPageEdit,    275, 307, 110, 18},
    {IDC_TRIM,            ControlKind::Button, IDB_TRIM,            kKeyBlue,  1, kPageEdit,     55, 178, 200, 18},
    {IDC_TRIM_FUZZ,       ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    260, 176, 120, 22},
    {IDC_SHARPEN,         ControlKind::Button, IDB_SHARPEN,         kKeyBlue,  1, kPageEdit,     40, 390, 130, 18},
    {IDC_SHARPEN_SPEC,    ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    175, 388, 140, 22},
    {IDC_WATERMARK,       ControlKind::Button, IDB_WATERMARK,       kKeyBlue,  1, kPageEdit,     40, 425, 130, 18},
    {IDC_WATERMARK_FILE,  ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    175, 423, 140, 22},
    {IDC_WATERMARK_OFFSET, ControlKind::Widget, IDB_NONE,           0,         0, kPageEdit,    320, 423,  58, 22},
    {IDC_WATERMARK_BROWSE, ControlKind::Button, IDB_WATERMARK_BROWSE, kKeyWhite, 0, kPageEdit,  385, 425,  70, 18},
    {IDC_WATERMARK_GRAVITY, ControlKind::Widget, IDB_NONE,          0,         0, kPageEdit,    175, 451,  92, 22},
    {IDC_TEXT,            ControlKind::Button, IDB_TEXT,            kKeyBlue,  1, kPageEdit,     40, 490, 130, 18},
    {IDC_TEXT_TEMPLATE,   ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    175, 488, 165, 22},
    {IDC_TEXT_FONT,       ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    345, 488, 120, 22},
    // How large and how opaque the watermark is, and the words' size, colour and place.
    {IDC_WATERMARK_SIZE,  ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    271, 451,  90, 22},
    {IDC_WATERMARK_OPACITY, ControlKind::Widget, IDB_NONE,          0,         0, kPageEdit,    365, 451, 100, 22},
    {IDC_TEXT_SIZE,       ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    175, 514,  88, 22},
    {IDC_TEXT_COLOUR,     ControlKind::Button, IDB_TEXT_COLOUR,     kKeyWhite, 0, kPageEdit,    266, 516,  70, 18},
    {IDC_TEXT_SWATCH,     ControlKind::Panel,  IDB_NONE,            0,         0, kPageEdit,    338, 515,  20, 20},
    {IDC_TEXT_GRAVITY,    ControlKind::Widget, IDB_NONE,            0,         0, kPageEdit,    365, 514, 100, 22},
    {IDC_LOG,             ControlKind::Widget, IDB_NONE,            0,         0, kPageProgress, 25,  55, kClientWidth - 50, 440},
    {IDC_PROGRESS,        ControlKind::Widget, IDB_NONE,            0,         0, kPageProgress, 25, 505, kClientWidth - 50, 20},
};
// clang-format on

// How a control follows the window when it is enlarged beyond its smallest size: moved right or
// down by as much as the window grew, or made wider or taller by it. Controls without a row keep
// their place (the tabs, the Format and Option pages).
enum Growth : unsigned { kMoveRight = 1, kMoveDown = 2, kWiden = 4, kHeighten = 8 };
struct CControlGrowth {
    int id;
    unsigned how;
};
// clang-format off
inline constexpr CControlGrowth kGrowth[] = {
    {IDOK,                kMoveRight | kMoveDown},
    {IDCANCEL,            kMoveRight | kMoveDown},
    {IDC_ABORT,           kMoveDown},
    {IDC_OPEN_DEST,       kMoveDown},
    {IDC_PREVIEW,         kMoveDown},
    {IDC_CLEAR,           kMoveRight},
    {IDC_PRESETS,         kMoveRight},
    {IDC_FILE_LIST,       kWiden | kHeighten},
    {IDC_BROWSE_DEST,     kMoveDown},
    {IDC_SKIP_EXISTING,   kMoveDown},
    {IDC_KEEP_DATES,      kMoveDown | kMoveRight},
    {IDC_REPLACE,         kMoveDown},
    {IDC_SKIP_LARGER,     kMoveDown | kMoveRight},
    {IDC_DEST_FOLDER,     kMoveDown | kWiden},
    {IDC_LABEL_NAME,      kMoveDown},
    {IDC_NAME_TEMPLATE,   kMoveDown | kWiden},
    {IDC_PANEL_NAME_HELP, kMoveDown | kMoveRight},
    {IDC_ADD_FOLDER,      kMoveDown},
    {IDC_FILE_COUNT,      kMoveDown | kWiden},
    {IDC_LOG,             kWiden | kHeighten},
    {IDC_PROGRESS,        kMoveDown | kWiden},
};
// clang-format on

// Where a control stands in a window grown by dy, and whose pages grew by pageDx and the window
// by windowDx: the pages' controls follow the pages, the run's buttons the window.
struct CPlace {
    int x, y, w, h;
};
CPlace PlaceIn(const CControlSpec& c, int pageDx, int windowDx, int dy);

// From this width on the preview stands beside the pages, which then take half of the window.
constexpr int kPreviewBesideFrom = 1000;
constexpr int PagesWidth(int windowWidth)
{
    return windowWidth >= kPreviewBesideFrom ? std::max(kClientWidth, windowWidth / 2) : std::max(kClientWidth, windowWidth);
}

// Every control: the fixed ones, then a button for each output format (placed down the format
// panel's columns in the formats' order, as wide as its picture) and a box for each on/off
// option of a format's own.
std::span<const CControlSpec> Controls();
// The row of a control; null for an id without one.
const CControlSpec* FindControlSpec(int id);

// The button of a format, and its picture: the first formats' pictures are numbered as the
// window's first pictures were, those after them from 200 on.
// Where a format's button stands on the format page among count formats (up to sixteen, each
// at a place of its own inside the output-format group).
struct CFormatPlace {
    int x, y;
};
CFormatPlace FormatButtonPlace(int index, int count);
constexpr int FormatButtonId(int format) { return IDC_FMT_FIRST + format; }
constexpr uint16_t FormatBitmapId(int format) { return static_cast<uint16_t>(format < 5 ? 140 + format : 200 + format); }
// The picture of the box of the n-th of the formats' own on/off options (in the option table's
// order).
constexpr uint16_t FormatOptionBitmapId(int n) { return static_cast<uint16_t>(230 + n); }
// The format buttons, in the formats' order.
std::span<const int> FormatButtons();

// The buttons of a choice, in the order of the option's values.
inline constexpr int kColourButtons[] = {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL};
inline constexpr int kTiffButtons[] = {IDC_TIF_BASELINE, IDC_TIF_GROUP4, IDC_TIF_PACKBITS};
inline constexpr int kModeButtons[] = {IDC_STRETCH, IDC_ASPECT};
inline constexpr int kMarginButtons[] = {IDC_NO_MARGIN, IDC_MARGIN};
inline constexpr int kRotateButtons[] = {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270};
inline constexpr int kFlipButtons[] = {IDC_FLIP_NONE, IDC_FLIP_HORIZONTAL, IDC_FLIP_VERTICAL};

// The order the Tab key walks the controls in, the first taking the focus when the window opens:
// the run's buttons and the tabs, then each page as it reads, top to bottom and left to right (a
// group box's controls together), then 中断. The progress bar and the quality's number take no
// focus.
std::vector<int> TabOrder();

// What each control does, as its tooltip says it (io/catalog.h gives each language's words).
struct CControlTip {
    int id;
    CReasonText tip;
};
// Every control with a tooltip of its own (the name template's lists its placeholders).
std::span<const CControlTip> ControlTips();
