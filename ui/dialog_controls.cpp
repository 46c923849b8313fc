/*
 * Turns the header's fixed control rows and the format table into one list of controls, and
 * answers from that list where each control stands and in what order Tab reaches it. The list is
 * built on the first call to Controls() and kept; FindControlSpec and TabOrder read it, so a new
 * row or format reaches them without further code. PlaceIn works apart from it, moving or
 * stretching a single row's rectangle by the growth it is given. Building measures the skin
 * pictures, so these must be readable by the first call.
 */
#include "ui/dialog_controls.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "engine/formats.h"
#include "ui/skin_region.h"

namespace {

// A skin button as wide as one of the four frames of its picture.
int FrameWidth(uint16_t bitmap)
{
    // The size is asked of the reader, without loading the picture as an image here.
    const QSize size = QImageReader(SkinPicturePath(bitmap)).size();
    // A picture 340 pixels wide gives a button 85 wide. One whose size cannot be read gives width
    // 0, and the table keeps that width for the whole run.
    return size.isValid() ? size.width() / 4 : 0;
}

// Appends to the fixed rows in two passes, format buttons and then option boxes. The order
// matters: it is the order the window makes the controls in, and it settles ties in TabOrder.
std::vector<CControlSpec> MakeControls()
{
    std::vector<CControlSpec> controls(std::begin(kFixedControls), std::end(kFixedControls));
    const int count = static_cast<int>(OutputFormats().size());
    for (const COutputFormat* f : OutputFormats()) {
        const int i = f->index;
        const CFormatPlace place = FormatButtonPlace(i, count);
        controls.push_back({FormatButtonId(i), ControlKind::Button, static_cast<BitmapId>(FormatBitmapId(i)), kKeyBlue,
                            1, kPageFormat, place.x, place.y, FrameWidth(FormatBitmapId(i)), 18});
    }
    // A format's own on/off options, below its quality, one under another.
    int n = 0;
    // n runs on across all formats, because it numbers both the box's id and its picture. Pictures
    // start at 230 and IDB_FLIP_NONE is 240, so there is room for ten boxes.
    for (const CFormatOptionOf& o : FormatOptions()) {
        // An option that is no on/off flag, or has no label, gets no box and uses up no number.
        // The rank below must skip by the same test, or gaps would open between the boxes.
        if (!o.option->flag || !o.option->label)
            continue;
        // The rank restarts for each format: boxes of different formats may share a place, since
        // each shows only while its own format is chosen.
        int rank = 0;
        // Options are told apart by address, so o.option must point into o.format->options. With a
        // flag, a non-flag and a second flag, the second flag gets rank 1 and stands at y 380.
        for (const CFormatOption& other : o.format->options)
            if (&other == o.option)
                break;
            else if (other.flag && other.label)
                ++rank;
        const uint16_t bitmap = FormatOptionBitmapId(n);
        // The cast is valid for a number without an enumerator, since BitmapId has a fixed
        // underlying type. The 0 after the key makes any value but the option's first show as
        // checked.
        controls.push_back({IDC_FORMAT_OPTION_FIRST + n, ControlKind::Button, static_cast<BitmapId>(bitmap), kKeyBlue,
                            1, kPageFormat, 40, 350 + 30 * rank, FrameWidth(bitmap), 18, o.option->key, 0,
                            o.format->index});
        ++n;
    }
    return controls;
}

}  // namespace

CFormatPlace FormatButtonPlace(int index, int count)
{
    // Up to nine, the panel's three columns as they always were; then four even columns, of
    // three rows up to twelve and four rows up to sixteen, all inside the group's frame.
    constexpr int kTop = 100;
    // Filled column by column: index 7 of 9 is column 2, row 1, at 360,150. The clamp keeps a
    // larger index from reading past kColumns.
    if (count <= 9) {
        constexpr int kColumns[] = {55, 250, 360};
        return {kColumns[std::clamp(index / 3, 0, 2)], kTop + 50 * (index % 3)};
    }
    const int rows = count <= 12 ? 3 : 4;
    // Index 6 of 11 stands at 255,100, but index 6 of 14 at 155,180. Four rows are 40 apart
    // instead of 50, so that the last, 18 high from y 220, ends above the frame's bottom at 255.
    // Past sixteen the clamp would put index 16 on top of index 12.
    return {55 + 100 * std::clamp(index / rows, 0, 3), kTop + (rows == 3 ? 50 : 40) * (index % rows)};
}

// In a window 1000 wide the pages take 500, so pageDx is 6 and windowDx 506: the file list widens
// from 444 to 450, while OK moves from x 290 to 796.
CPlace PlaceIn(const CControlSpec& c, int pageDx, int windowDx, int dy)
{
    int dx = c.page == kEveryPage ? windowDx : pageDx;
    // Stays 0 for a control without a growth row, which then keeps its table rectangle.
    unsigned how = 0;
    for (const CControlGrowth& g : kGrowth)
        if (g.id == c.id)
            how = g.how;
    // Negative growth counts as none, so a window below the base size does not pull controls over
    // each other.
    dx = std::max(dx, 0);
    dy = std::max(dy, 0);
    return {c.x + (how & kMoveRight ? dx : 0), c.y + (how & kMoveDown ? dy : 0), c.w + (how & kWiden ? dx : 0),
            c.h + (how & kHeighten ? dy : 0)};
}

std::span<const CControlSpec> Controls()
{
    // Built once and not changed afterwards, so the spans and the row pointers handed out stay
    // valid while the program runs. Rows must not be added later: a reallocation would leave those
    // pointers dangling.
    static const std::vector<CControlSpec> controls = MakeControls();
    return controls;
}

const CControlSpec* FindControlSpec(int id)
{
    for (const CControlSpec& c : Controls())
        if (c.id == id)
            return &c;
    return nullptr;
}

std::span<const int> FormatButtons()
{
    static const std::vector<int> buttons = [] {
        std::vector<int> v;
        for (const COutputFormat* f : OutputFormats())
            v.push_back(FormatButtonId(f->index));
        return v;
    }();
    return buttons;
}

std::vector<int> TabOrder()
{
    // Where a control stands in reading order: the group box it lies in as a whole (by the box's
    // top left corner), then its own top left corner.
    const auto place = [](const CControlSpec& c) {
        // Only the control's top left corner has to lie in the box. The width test keeps the
        // quality slider, 431 wide, out of the colour panel, 214 wide, although its corner is
        // inside; it sorts by its own corner instead.
        for (const CControlSpec& box : Controls())
            if (box.kind == ControlKind::Panel && box.page == c.page && box.w > c.w && c.x >= box.x &&
                c.y >= box.y && c.x < box.x + box.w && c.y < box.y + box.h)
                return std::tuple{box.y, box.x, c.y, c.x};
        // A control outside every box counts as a group of its own, so it compares directly with
        // whole boxes.
        return std::tuple{c.y, c.x, c.y, c.x};
    };
    std::vector<int> order = {IDOK, IDCANCEL};
    for (const CPageTab& t : kPageTabs)
        order.push_back(t.tab);
    // Pages follow the tabs across the window, not their numbers: Edit is page 4 but comes before
    // Progress, page 3.
    for (const CPageTab& t : kPageTabs) {
        const int page = t.page;
        std::vector<const CControlSpec*> controls;
        for (const CControlSpec& c : Controls())
            if (c.page == page && c.kind != ControlKind::Panel && c.id != IDC_QUALITY_VALUE && c.id != IDC_PROGRESS)
                controls.push_back(&c);
        // All the turn buttons sort under 222,30 and the mirror buttons under 222,250, so the turn
        // at y 337 still precedes the mirror at y 247. The sort is stable because option boxes of
        // different formats can share a corner; these keep their table order.
        std::stable_sort(controls.begin(), controls.end(),
                         [&](const CControlSpec* a, const CControlSpec* b) { return place(*a) < place(*b); });
        for (const CControlSpec* c : controls)
            order.push_back(c->id);
    }
    // Controls on kEveryPage match no tab's page, so the loop above passes them by. A new one that
    // should take the focus has to be listed by hand, here or at the start.
    order.push_back(IDC_ABORT);
    order.push_back(IDC_OPEN_DEST);
    order.push_back(IDC_PREVIEW);
    return order;
}

std::span<const CControlTip> ControlTips()
{
    // Static, because the returned span points into the array and outlives the call. The format
    // buttons and the formats' option boxes have no rows here, so a lookup by id must allow for a
    // miss.
    static constexpr CControlTip kTips[] = {
        {IDOK, "Convert every file of the list with these settings"},
        {IDCANCEL, "Save the settings and close the window"},
        {IDC_TAB_FILE, "The files to convert, where the outputs go and what they are called"},
        {IDC_TAB_FORMAT, "The output format, its colours and its quality"},
        {IDC_TAB_OPTION, "Resizing and what the outputs keep of their sources"},
        {IDC_TAB_PROGRESS, "The log of the run"},
        {IDC_TAB_EDIT, "Crop, turn, mirror and sharpen every picture"},
        {IDC_CROP, "Crop every picture after turning it upright"},
        {IDC_CROP_SPEC, "16:9 keeps the largest such rectangle, 640x480+10+20 those pixels from the top left, 10% cuts "
                        "every side, 10,20,10,20 cuts margins (top, right, bottom, left)"},
        {IDC_GRAVITY, "Where a crop of a ratio or a size is placed"},
        {IDC_ROTATE_0, "Keep the picture as it is"},
        {IDC_ROTATE_90, "Turn every picture a quarter clockwise"},
        {IDC_ROTATE_180, "Turn every picture half round"},
        {IDC_ROTATE_270, "Turn every picture a quarter anticlockwise"},
        {IDC_FLIP_NONE, "Keep the picture as it is"},
        {IDC_FLIP_HORIZONTAL, "Mirror every picture left to right"},
        {IDC_FLIP_VERTICAL, "Mirror every picture top to bottom"},
        {IDC_SHARPEN, "Sharpen every picture after resizing"},
        {IDC_TRIM, "Take borders of one colour off every picture before the crop (a scanner's edge)"},
        {IDC_WATERMARK, "Lay a picture over every output, at a fifth of its width"},
        {IDC_WATERMARK_FILE, "The watermark's picture: a PNG with its transparency, or any picture"},
        {IDC_WATERMARK_BROWSE, "Choose the watermark's picture"},
        {IDC_WATERMARK_GRAVITY, "Where the watermark goes"},
        {IDC_TEXT, "Draw words on every output, at its bottom left"},
        {IDC_TEXT_TEMPLATE, "The words: {name}, {n}, {w}, {h}, {date:%Y-%m-%d} and {exif:Artist} take the file's own"},
        {IDC_SHARPEN_SPEC, "Amount, radius and threshold of the unsharp mask (0.75,0.75,0.008 is mild)"},
        {IDC_ADD_FILES, "Add pictures to the list"},
        {IDC_CLEAR, "Empty the list"},
        {IDC_ADD_FOLDER, "Add every picture of a folder to the list"},
        {IDC_OPEN_DEST, "Open the destination folder in the file manager"},
        {IDC_PREVIEW, "Show the chosen file beside what it becomes at these settings"},
        {IDC_FILE_LIST, "The files to convert; drop files or folders here, Delete removes the selected ones"},
        {IDC_DEST_FOLDER, "The folder the outputs go into"},
        {IDC_BROWSE_DEST, "Choose the destination folder"},
        {IDC_COLOR_ASIS, "Keep each picture's own colours where the format can"},
        {IDC_COLOR_FULL, "Full colour (24 bits)"},
        {IDC_COLOR_INDEX, "256 colours"},
        {IDC_COLOR_BILEVEL, "Black and white"},
        {IDC_TIF_BASELINE, "Uncompressed TIFF pages"},
        {IDC_TIF_GROUP4, "CCITT Group 4, for black and white scans"},
        {IDC_TIF_PACKBITS, "PackBits compression"},
        {IDC_JPG_QUALITY, "The quality of the chosen format: higher is sharper and larger"},
        {IDC_RESIZE, "Resize every picture"},
        {IDC_WIDTH, "The output's width in pixels"},
        {IDC_HEIGHT, "The output's height in pixels"},
        {IDC_STRETCH, "Stretch each picture to exactly this size"},
        {IDC_ASPECT, "Fit each picture into this size, its shape kept"},
        {IDC_NO_MARGIN, "The output takes the picture's own shape"},
        {IDC_MARGIN, "Fill the rest of the size with the margin colour"},
        {IDC_MARGIN_COLOR, "Choose the margin colour"},
        {IDC_LOG, "One line for each file, and why a file could not be converted"},
        {IDC_ABORT, "Stop after the file in hand"},
        {IDC_HIGH_QUALITY, "Resize with a fine filter and refine palettes (slower)"},
        {IDC_AUTO_ORIENT, "Turn photos upright by the orientation the camera stored"},
        {IDC_RECURSIVE, "A folder in the list stands for every picture below it"},
        {IDC_SKIP_EXISTING, "Do not convert a file whose output is already there"},
        {IDC_SHRINK_ONLY, "A picture that already fits keeps its own size"},
        {IDC_BACKGROUND_COLOR, "What shows through transparent pixels where they are flattened"},
        {IDC_KEEP_METADATA, "Keep the date taken, the camera and the location"},
        {IDC_KEEP_PROFILE, "Keep the colour profile and the pixels as they are"},
        {IDC_KEEP_ALPHA, "Keep transparency where the format can hold it"},
        {IDC_KEEP_DATES, "Give each output its source's file dates"},
        {IDC_REPLACE, "Put each output beside its source and move the source to the trash"},
        {IDC_WATERMARK_SIZE, "The watermark's width, in percent of the output's"},
        {IDC_TRIM_FUZZ, "How far a border's colours may stray and still be trimmed, in percent"},
        {IDC_WATERMARK_OFFSET, "How far in from its corner the watermark goes: X,Y in pixels (empty: 2 % of the width)"},
        {IDC_WATERMARK_OPACITY, "How opaque the watermark is"},
        {IDC_TEXT_SIZE, "The words' height, in percent of the output's"},
        {IDC_TEXT_COLOUR, "The words' colour"},
        {IDC_TEXT_GRAVITY, "Where the words go"},
        {IDC_TEXT_FONT, "The words' font, as fontconfig names one (DejaVu Sans:bold); the desktop's sans by default"},
        {IDC_SKIP_LARGER, "Leave out an output that would be larger than its source"},
        {IDC_MAX_SIZE, "Lower the quality until each file fits this size"},
        {IDC_MAX_SIZE_VALUE, "The largest file size, in KB"},
        {IDC_PRESETS, "Choose, save or delete a set of settings"},
        {IDC_LONG_EDGE, "One number for the longer side"},
        {IDC_KEEP_FRAMES, "Keep every frame of an animation"},
    };
    return kTips;
}
