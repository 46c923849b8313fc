// Draws the skin pictures of the window (bitmaps 130 to 185, and the formats' from 200) and the application icon with Qt's
// painter and the IPAGothic font, and writes them with the program's own BMP and PNG writers.
// Every picture is drawn antialiased onto the exact colour of what lies behind it in the window,
// so its edges blend into the panel. Shapes whose corners must show the window through (push
// buttons, tabs, the slider) then get the key colour wherever nothing was drawn; words and radio
// buttons keep their backing, so their whole box takes clicks. Stored as 4- or 8-bit BMPs when
// the colours allow. Run once; the output is committed under resources/.
//   make_skin RESOURCES_DIR

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/formats.h"
#include "io/catalog.h"
#include "image/dib.h"
#include "ui/dialog_controls.h"

namespace {

// The language the pictures' words are drawn in: Japanese, the window's own, or English.
Language g_language = Language::Japanese;

QString Word(const CReason& text) { return QString::fromStdString(TextIn(g_language, text)); }

const QColor kWhite(255, 255, 255);  // key colour of push buttons, tabs and the slider
const QColor kWindow(0xA0, 0xA0, 0xA0);  // around the page: under the tabs and the push buttons
const QColor kPanel(0xE0, 0xE0, 0xE0);  // the page
const QColor kGroup(236, 236, 236);  // inside a group frame
const QColor kText(16, 16, 16);
const QColor kGreyText(150, 150, 150);
const QColor kTitle(0, 40, 180);

enum Frame { kNormal, kHover, kPressed, kDisabled };

QFont Font(int pixels, bool bold = false)
{
    QFont f("IPAGothic");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The largest size up to pixels at which text fits width; the text does not fit at all when even
// the smallest leaves it wider (the tool then fails, naming it).
bool g_fits = true;
int FittingSize(const QString& text, int pixels, int width, bool bold = false)
{
    int size = pixels;
    while (size > 9 && QFontMetrics(Font(size, bold)).horizontalAdvance(text) > width)
        --size;
    if (QFontMetrics(Font(size, bold)).horizontalAdvance(text) > width) {
        std::fprintf(stderr, "make_skin: '%s' does not fit %d pixels\n", text.toUtf8().constData(), width);
        g_fits = false;
    }
    return size;
}

// The picture's colours, most used first, cut to 256: a rarely used blend at an antialiased
// edge is given the nearest kept colour, never the key, so the shape keeps its outline exactly.
std::map<QRgb, int> PaletteOf(QImage& img, QRgb key)
{
    std::map<QRgb, long> uses;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++uses[img.pixel(x, y) & 0xFFFFFF];
    std::vector<std::pair<long, QRgb>> byUse;
    for (const auto& [rgb, n] : uses)
        byUse.emplace_back(-n, rgb);
    std::sort(byUse.begin(), byUse.end());
    if (byUse.size() > 256)
        byUse.resize(256);
    std::map<QRgb, int> kept;
    for (const auto& [n, rgb] : byUse)
        kept.emplace(rgb, 0);
    std::map<QRgb, QRgb> nearest;
    for (const auto& [rgb, n] : uses) {
        if (kept.count(rgb))
            continue;
        long best = -1;
        for (const auto& [k, unused] : kept) {
            if (k == key)
                continue;
            const long dr = qRed(rgb) - qRed(k), dg = qGreen(rgb) - qGreen(k), db = qBlue(rgb) - qBlue(k);
            const long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) {
                best = d;
                nearest[rgb] = k;
            }
        }
    }
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const auto it = nearest.find(img.pixel(x, y) & 0xFFFFFF); it != nearest.end())
                img.setPixel(x, y, it->second | 0xFF000000);
    int index = 0;
    for (auto& [rgb, i] : kept)
        i = index++;
    return kept;
}

// Writes the picture as a 4- or 8-bit BMP.
bool SaveBmp(const QImage& picture, const std::string& path, QRgb key)
{
    QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const std::map<QRgb, int> colours = PaletteOf(img, key & 0xFFFFFF);
    std::vector<RGBQUAD> table;
    for (const auto& [rgb, index] : colours)
        table.push_back(
            {static_cast<uint8_t>(qBlue(rgb)), static_cast<uint8_t>(qGreen(rgb)), static_cast<uint8_t>(qRed(rgb)), 0});
    const int bits = table.size() <= 16 ? 4 : 8;
    CDib dib;
    if (!dib.Create(img.width(), img.height(), bits, static_cast<int>(table.size()), table.data()))
        return false;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = dib.GetRowPtr(y);
        for (int x = 0; x < img.width(); ++x) {
            const int i = colours.at(img.pixel(x, y) & 0xFFFFFF);
            if (bits == 8)
                row[x] = static_cast<uint8_t>(i);
            else
                row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x & 1 ? i : i << 4));
        }
    }
    return dib.WriteBmp(path.c_str()) == 1;
}

// Gives the key colour to every pixel left as the backing was, so the shape's surroundings
// show the window. Only shapes whose fill never equals their backing are keyed.
void KeyOut(QImage& img, const QColor& behind, const QColor& key)
{
    const QRgb from = behind.rgb(), to = key.rgb();
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] == from)
                row[x] = to;
    }
}

// A canvas of the colour that lies behind the picture, ready for antialiased drawing.
QImage Canvas(int width, int height, const QColor& behind)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(behind);
    return img;
}

void Smooth(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

using FramePainter = std::function<void(QPainter&, QRect, Frame)>;

// A strip of four frames side by side (normal, hover, pressed, disabled) drawn on the colour
// behind it; with a key, what stays that colour becomes the key.
QImage Strip(int frameWidth, int height, const QColor& behind, const QColor* key, const FramePainter& paint)
{
    QImage img = Canvas(frameWidth * 4, height, behind);
    {
        QPainter p(&img);
        Smooth(p);
        for (int f = 0; f < 4; ++f)
            paint(p, QRect(f * frameWidth, 0, frameWidth, height), static_cast<Frame>(f));
    }
    if (key)
        KeyOut(img, behind, *key);
    return img;
}

// A fill that is lighter at the top, for raised shapes.
QLinearGradient Raised(const QRectF& r, const QColor& base)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, base.lighter(112));
    g.setColorAt(1, base.darker(104));
    return g;
}

void PushButton(QPainter& p, QRect r, Frame f, const QString& text)
{
    const QColor fill[] = {QColor(204, 204, 204), QColor(214, 226, 248), QColor(168, 168, 168), QColor(212, 212, 212)};
    const QColor edge[] = {QColor(96, 96, 96), QColor(40, 80, 170), QColor(48, 48, 48), QColor(160, 160, 160)};
    const QRectF shape = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(edge[f], 1));
    p.setBrush(f == kPressed ? QBrush(fill[f]) : QBrush(Raised(shape, fill[f])));
    p.drawRoundedRect(shape, 7, 7);
    p.setPen(f == kDisabled ? kGreyText : kText);
    p.setFont(Font(FittingSize(text, 13, r.width() - 8, true), f == kHover));
    p.drawText(r.translated(f == kPressed ? 1 : 0, f == kPressed ? 1 : 0), Qt::AlignCenter, text);
}

// A slanted tab. The chosen one has the page's colour and no bottom edge, and reaches over the
// page's frame line so that it opens into the page.
void Tab(QPainter& p, QRect r, Frame f, const QString& text)
{
    const QColor fill[] = {QColor(184, 184, 184), QColor(204, 216, 240), kPanel, QColor(200, 200, 200)};
    const QRectF b = QRectF(r).adjusted(0.5, 0.5, -0.5, 0);
    const QPointF bottomLeft(b.left() + 1, b.bottom()), topLeft(b.left() + 10, b.top() + 3);
    const QPointF topRight(b.right() - 10, b.top() + 3), bottomRight(b.right() - 1, b.bottom());
    QPainterPath shape;
    shape.moveTo(bottomLeft);
    shape.lineTo(topLeft);
    shape.lineTo(topRight);
    shape.lineTo(bottomRight);
    shape.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(f == kPressed ? QBrush(fill[f]) : QBrush(Raised(shape.boundingRect(), fill[f])));
    p.drawPath(shape);
    QPainterPath outline;
    outline.moveTo(bottomLeft);
    outline.lineTo(topLeft);
    outline.lineTo(topRight);
    outline.lineTo(bottomRight);
    if (f != kPressed)
        outline.closeSubpath();
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.setPen(f == kDisabled ? kGreyText : (f == kPressed ? kTitle : kText));
    p.setFont(Font(FittingSize(text, 13, r.width() - 22, true), f == kPressed));
    p.drawText(r.adjusted(0, 4, 0, 0), Qt::AlignCenter, text);
}

void Link(QPainter& p, QRect r, Frame f, const QString& text)
{
    const QColor colour[] = {QColor(0, 0, 192), QColor(200, 0, 0), QColor(96, 0, 128), kGreyText};
    int size = 12;
    while (size > 9 && QFontMetrics(Font(size)).horizontalAdvance(text) > r.width() - 1)
        --size;
    QFont font = Font(size);
    font.setUnderline(true);
    p.setFont(font);
    p.setPen(colour[f]);
    p.drawText(r.translated(f == kPressed ? 1 : 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// A radio circle (or a check box) at the left, then the words.
void Option(QPainter& p, QRect r, Frame f, const QString& text, bool box)
{
    const QRectF mark = QRectF(r.left() + 2, r.top() + 3, 12, 12).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(
        QPen(f == kDisabled ? QColor(160, 160, 160) : (f == kHover ? QColor(30, 70, 190) : QColor(72, 72, 72)), 1));
    p.setBrush(f == kHover ? QColor(220, 232, 255) : kWhite);
    if (box)
        p.drawRoundedRect(mark, 2, 2);
    else
        p.drawEllipse(mark);
    if (f == kPressed) {
        if (box) {
            QPainterPath tick;
            tick.moveTo(mark.left() + 2.5, mark.top() + 5.5);
            tick.lineTo(mark.left() + 5, mark.top() + 8.5);
            tick.lineTo(mark.left() + 9, mark.top() + 2.5);
            p.setPen(QPen(QColor(20, 20, 20), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 20, 20));
            p.drawEllipse(mark.center(), 2.6, 2.6);
        }
    }
    // The largest size up to 12 pixels at which the words fit beside the mark.
    int size = 12;
    while (size > 9 && QFontMetrics(Font(size)).horizontalAdvance(text) > r.width() - 17)
        --size;
    p.setFont(Font(size));
    p.setPen(f == kDisabled ? kGreyText : (f == kHover ? QColor(20, 40, 150) : kText));
    p.drawText(r.adjusted(17, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QImage Group(int w, int h, const QString& title)
{
    QImage img = Canvas(w, h, kPanel);
    QPainter p(&img);
    Smooth(p);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(kGroup);
    p.drawRoundedRect(QRectF(1.5, 8.5, w - 3, h - 10), 8, 8);
    p.setFont(Font(13, true));
    const int tw = p.fontMetrics().horizontalAdvance(title) + 10;
    p.setPen(Qt::NoPen);
    p.setBrush(kPanel);
    p.drawRect(QRect(14, 0, tw, 17));
    p.setPen(kTitle);
    p.drawText(QRect(19, 0, tw, 17), Qt::AlignLeft | Qt::AlignVCenter, title);
    return img;
}

QImage Label(const QString& text, int width = 48, const QColor& behind = kPanel)
{
    QImage img = Canvas(width, 18, behind);
    QPainter p(&img);
    Smooth(p);
    p.setFont(Font(FittingSize(text, 12, width)));
    p.setPen(kText);
    // Level with the text of the 22-pixel field beside it, whose top it shares.
    p.drawText(img.rect().translated(0, 2), Qt::AlignLeft | Qt::AlignVCenter, text);
    return img;
}

// Small words on the page, a line each: what a field beside them takes.
QImage Note(int w, int h, const std::vector<QString>& lines, const QColor& behind = kPanel)
{
    QImage img = Canvas(w, h, behind);
    QPainter p(&img);
    Smooth(p);
    int size = 11;
    for (const QString& line : lines)
        size = std::min(size, FittingSize(line, 11, w));
    p.setFont(Font(size));
    p.setPen(QColor(70, 70, 70));
    const int step = h / static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        p.drawText(QRect(0, static_cast<int>(i) * step, w, step), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    return img;
}

// The channel lies on the page; what is left of the page's colour becomes the key.
QImage Channel()
{
    QImage img = Canvas(431, 43, kPanel);
    {
        QPainter p(&img);
        Smooth(p);
        p.setPen(QPen(QColor(110, 110, 110), 1));
        p.setBrush(QColor(72, 72, 72));
        p.drawRoundedRect(QRectF(20.5, 12.5, 390, 5), 2.5, 2.5);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(96, 96, 96));
        for (int i = 0; i < 4; ++i) {
            const int x = 22 + i * 387 / 3;
            p.drawLine(x, 20, x, 24);
        }
        p.setFont(Font(12));
        p.setPen(kText);
        p.drawText(QRect(2, 25, 80, 17), Qt::AlignLeft | Qt::AlignVCenter, Word("Low quality"));
        p.drawText(QRect(349, 25, 80, 17), Qt::AlignRight | Qt::AlignVCenter, Word("High quality"));
    }
    KeyOut(img, kPanel, kWhite);
    return img;
}

QImage Thumb()
{
    QImage img = Canvas(44, 43, kPanel);
    {
        QPainter p(&img);
        Smooth(p);
        QPainterPath shape;
        shape.moveTo(14.5, 4.5);
        shape.quadTo(14.5, 2.5, 16.5, 2.5);
        shape.lineTo(28.5, 2.5);
        shape.quadTo(30.5, 2.5, 30.5, 4.5);
        shape.lineTo(30.5, 20.5);
        shape.lineTo(22.5, 28.5);
        shape.lineTo(14.5, 20.5);
        shape.closeSubpath();
        p.setPen(QPen(QColor(30, 40, 90), 1));
        QLinearGradient fill(14, 0, 31, 0);
        fill.setColorAt(0, QColor(120, 150, 230));
        fill.setColorAt(1, QColor(70, 100, 190));
        p.setBrush(fill);
        p.drawPath(shape);
        p.setPen(QPen(QColor(210, 222, 255), 1));
        p.drawLine(QPointF(17, 4.5), QPointF(28, 4.5));
    }
    KeyOut(img, kPanel, kWhite);
    return img;
}

QImage Icon(int size)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 200));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    const double s = size / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(2 * s, 2 * s, 7 * s, 7 * s));
    p.setBrush(QColor(250, 200, 60));
    p.drawRect(QRectF(7 * s, 7 * s, 7 * s, 7 * s));
    p.setPen(QPen(QColor(255, 255, 255), std::max(1.0, s)));
    p.drawLine(QPointF(5 * s, 11 * s), QPointF(5 * s, 14 * s));
    p.drawLine(QPointF(5 * s, 14 * s), QPointF(3.5 * s, 12.5 * s));
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "en") != 0)) {
        std::fprintf(stderr, "usage: make_skin RESOURCES_DIR [en]\n");
        return 2;
    }
    // Japanese: every picture and the icons; English: the pictures with words, beside them in en/,
    // which the window takes in their place under an English locale.
    const bool english = argc == 3;
    g_language = english ? Language::English : Language::Japanese;
    const std::string dir = std::string(argv[1]) + "/bitmaps/";
    bool ok = true;
    auto save = [&](int id, const QImage& img) {
        if (!english)
            ok = SaveBmp(img, dir + std::to_string(id) + ".bmp", kWhite.rgb()) && ok;
    };
    auto saveWords = [&](int id, const QImage& img) {
        ok = SaveBmp(img, dir + (english ? "en/" : "") + std::to_string(id) + ".bmp", kWhite.rgb()) && ok;
    };
    auto push = [&](int id, const CReason& text) {
        saveWords(id, Strip(92, 29, kWindow, &kWhite, [&](QPainter& p, QRect r, Frame f) {
                      PushButton(p, r, f, Word(text));
                  }));
    };
    push(130, "Convert");
    push(131, "Close");
    push(166, "Stop");
    // Five tabs side by side across the window, Edit before Progress.
    const struct {
        int id;
        CReason text;
    } tabs[] = {{132, "Files"}, {133, "Format"}, {134, "Options"}, {190, "Edit"}, {135, "Progress"}};
    for (const auto& tab : tabs)
        saveWords(tab.id, Strip(96, 36, kWindow, &kWhite,
                                [&](QPainter& p, QRect r, Frame f) { Tab(p, r, f, Word(tab.text)); }));
    // Words and radio buttons are drawn on the colour they sit on: the page, or a group frame.
    struct Words {
        int id, width;
        CReason text;
        bool link, box;
        QColor behind;
        const char* name = nullptr;  // a format's name, drawn as it is in place of text
    };
    std::vector<Words> words = {
        {136, 85, "Source files", true, false, kPanel},
        {137, 32, "Clear", true, false, kPanel},
        {138, 86, "Destination", true, false, kPanel},
        {165, 46, "Colour", true, false, kGroup},
        {175, 46, "Background", true, false, kPanel},
        {147, 86, "As is", false, false, kGroup},
        {148, 77, "Full colour", false, false, kGroup},
        {149, 116, "Indexed colour", false, false, kGroup},
        {150, 48, "Bilevel", false, false, kGroup},
        {151, 87, "Baseline", false, false, kGroup},
        {152, 109, "CCITT Group 4", false, false, kGroup},
        {153, 77, "PackBits", false, false, kGroup},
        {156, 85, "Resize", false, true, kPanel},
        {161, 145, "Stretch to the size", false, false, kGroup},
        {162, 105, "Keep aspect ratio", false, false, kGroup},
        {163, 74, "No margin", false, false, kGroup},
        {164, 74, "With margin", false, false, kGroup},
        {167, 70, "High quality", false, true, kPanel},
        {168, 150, "Turn upright", false, true, kPanel},
        {169, 150, "Include subfolders", false, true, kPanel},
        {170, 190, "Skip existing files", false, true, kPanel},
        {171, 100, "Never enlarge", false, true, kPanel},
        // The boxes of the formats' own on/off options, in the option table's order.
        {FormatOptionBitmapId(0), 85, "Lossless", false, true, kPanel},
        {176, 150, "Keep camera data", false, true, kPanel},
        {177, 190, "Keep colour profile", false, true, kPanel},
        {178, 130, "Keep transparency", false, true, kPanel},
        {179, 130, "Keep file dates", false, true, kPanel},
        {180, 130, "Size limit", false, true, kPanel},
        {181, 64, "Presets", true, false, kPanel},
        {184, 85, "By long edge", false, true, kPanel},
        {186, 150, "Keep animation", false, true, kPanel},
        {187, 150, "Open the destination folder", true, false, kWindow},
        {188, 85, "Add a folder", true, false, kPanel},
        {189, 85, "Preview", true, false, kWindow},
        // The Edit page.
        {192, 100, "Crop to", false, true, kGroup},
        {196, 90, "No turn", false, false, kGroup},
        {197, 60, "90°", false, false, kGroup},
        {198, 60, "180°", false, false, kGroup},
        {199, 60, "270°", false, false, kGroup},
        {240, 90, "No mirror", false, false, kGroup},
        {241, 110, "Left to right", false, false, kGroup},
        {242, 110, "Top to bottom", false, false, kGroup},
        {243, 130, "Sharpen", false, true, kPanel},
        {245, 200, "Trim plain borders", false, true, kGroup},
        {246, 130, "Watermark", false, true, kPanel},
        {247, 70, "Choose...", true, false, kPanel},
        {248, 130, "Words", false, true, kPanel},
        // The File page's run rules.
        {249, 190, "Replace the originals", false, true, kPanel},
        {250, 130, "Skip if larger", false, true, kPanel},
        // The words' colour, on the Edit page.
        {251, 70, "Text colour", true, false, kPanel},
    };
    // The format buttons, each with its log name from the registry (engine/formats.cpp): a row of
    // its button's width for each format, in the formats' order.
    constexpr int kFormatWidths[] = {82, 80, 82, 73, 75, 90, 85, 80, 82};
    for (const COutputFormat* f : OutputFormats()) {
        const size_t i = static_cast<size_t>(f->index);
        if (i >= std::size(kFormatWidths)) {
            std::fprintf(stderr, "make_skin: no button width for the format %s\n", f->name);
            return 1;
        }
        words.push_back({FormatBitmapId(f->index), kFormatWidths[i], {}, false, false, kGroup,
                         g_language == Language::Japanese ? f->logName : f->name});
    }
    for (const auto& w : words) {
        // Words that read the same in both languages (PackBits, 90°) need no English twin.
        if (english && !w.name && TextIn(Language::Japanese, w.text) == TextIn(Language::English, w.text))
            continue;
        const QString text = w.name ? QString::fromUtf8(w.name) : Word(w.text);
        saveWords(w.id, Strip(w.width, 18, w.behind, nullptr, [&](QPainter& p, QRect r, Frame f) {
                 if (w.link)
                     Link(p, r, f, text);
                 else
                     Option(p, r, f, text, w.box);
             }));
    }
    saveWords(139, Group(435, 195, Word("Output format")));
    saveWords(145, Group(214, 195, Word("Colours")));
    saveWords(146, Group(214, 195, Word("TIFF format")));
    saveWords(159, Group(356, 110, Word("Mode")));
    saveWords(160, Group(356, 110, Word("Margin")));
    saveWords(157, Label(Word("Width")));
    saveWords(158, Label(Word("Height")));
    saveWords(182, Label(Word("File name"), 62));
    saveWords(183, Note(200, 32, {QStringLiteral("{name} {ext} {folder} {n:04}"), Word("{w} {h} {date:%Y%m%d}  / for folders")}));
    saveWords(185, Label(Word("Long edge")));
    saveWords(191, Group(435, 150, Word("Crop")));
    saveWords(193, Label(Word("Place"), 48, kGroup));
    saveWords(194, Group(214, 150, Word("Turn")));
    saveWords(195, Group(214, 150, Word("Mirror")));
    saveWords(244, Note(165, 32, {Word("W:H  WxH  WxH+X+Y"), Word("N%  T,R,B,L (margins)")}, kGroup));
    saveWords(154, Channel());
    save(155, Thumb());

    for (int size : english ? std::vector<int>{} : std::vector<int>{16, 32, 48, 64, 128, 256}) {
        const QImage icon = Icon(size).convertToFormat(QImage::Format_RGB888);
        CDib dib;
        dib.Create(size, size, 24, 0, nullptr);
        for (int y = 0; y < size; ++y) {
            const uchar* in = icon.constScanLine(y);
            uint8_t* out = dib.GetRowPtr(y);
            for (int x = 0; x < size; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        const std::string path = std::string(argv[1]) + "/icons/orrisvanthel-" + std::to_string(size) + ".png";
        ok = dib.WritePng(path.c_str()) == 1 && ok;
    }
    return ok && g_fits ? 0 : 1;
}
