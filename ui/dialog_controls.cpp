#include "ui/dialog_controls.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <iterator>

#include "engine/formats.h"

namespace {

// A skin button as wide as one of the four frames of its picture.
int FrameWidth(uint16_t bitmap)
{
    const QSize size = QImageReader(QStringLiteral(":/bitmaps/%1.bmp").arg(bitmap)).size();
    return size.isValid() ? size.width() / 4 : 0;
}

std::vector<CControlSpec> MakeControls()
{
    std::vector<CControlSpec> controls(std::begin(kFixedControls), std::end(kFixedControls));
    // The format buttons go down the panel's columns, three to a column.
    constexpr int kColumns[] = {55, 250, 360};
    constexpr int kTop = 100, kRowStep = 50;
    for (const COutputFormat* f : OutputFormats()) {
        const int i = f->index;
        const int x = kColumns[std::min<size_t>(static_cast<size_t>(i) / 3, std::size(kColumns) - 1)];
        controls.push_back({FormatButtonId(i), ControlKind::Button, static_cast<BitmapId>(FormatBitmapId(i)), kKeyBlue,
                            1, kPageFormat, x, kTop + kRowStep * (i % 3), FrameWidth(FormatBitmapId(i)), 18});
    }
    // A format's own on/off options, below its quality, one under another.
    int n = 0;
    for (const CFormatOptionOf& o : FormatOptions()) {
        if (!o.option->flag || !o.option->label)
            continue;
        int rank = 0;
        for (const CFormatOption& other : o.format->options)
            if (&other == o.option)
                break;
            else if (other.flag && other.label)
                ++rank;
        const uint16_t bitmap = FormatOptionBitmapId(n);
        controls.push_back({IDC_FORMAT_OPTION_FIRST + n, ControlKind::Button, static_cast<BitmapId>(bitmap), kKeyBlue,
                            1, kPageFormat, 40, 350 + 30 * rank, FrameWidth(bitmap), 18, o.option->key, 0,
                            o.format->index});
        ++n;
    }
    return controls;
}

}  // namespace

std::span<const CControlSpec> Controls()
{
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
    std::vector<int> order = {IDOK, IDCANCEL, IDC_TAB_FILE, IDC_TAB_FORMAT, IDC_TAB_OPTION, IDC_TAB_PROGRESS,
                              IDC_ADD_FILES, IDC_CLEAR, FormatButtonId(0), IDC_FILE_LIST, IDC_DEST_FOLDER,
                              IDC_BROWSE_DEST};
    for (size_t i = 1; i < FormatButtons().size(); ++i)
        order.push_back(FormatButtons()[i]);
    order.insert(order.end(), {IDC_COLOR_ASIS, IDC_COLOR_FULL, IDC_COLOR_INDEX, IDC_COLOR_BILEVEL, IDC_TIF_BASELINE,
                               IDC_TIF_GROUP4, IDC_TIF_PACKBITS, IDC_JPG_QUALITY, IDC_RESIZE, IDC_WIDTH, IDC_HEIGHT,
                               IDC_STRETCH, IDC_ASPECT, IDC_NO_MARGIN, IDC_MARGIN, IDC_MARGIN_COLOR, IDC_HIGH_QUALITY,
                               IDC_AUTO_ORIENT, IDC_RECURSIVE, IDC_LOG, IDC_ABORT});
    return order;
}
