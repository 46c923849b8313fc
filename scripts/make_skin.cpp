// Draws the skin pictures of the window (bitmaps 130 to 166) and the application icon with Qt's
// painter and the IPAGothic font, and writes them with the program's own BMP and PNG writers.
// Text and shapes are drawn without antialiasing, so every picture keeps a few exact colours
// and is stored as a 4- or 8-bit BMP. Run once; the output is committed under resources/.
//   make_skin RESOURCES_DIR

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/dib.h"

namespace {

const QColor kWhite(255, 255, 255);  // key colour of push buttons, tabs, links, slider
const QColor kBlue(0, 0, 255);  // key colour of radio and check pictures
const QColor kPanel(0xE0, 0xE0, 0xE0);
const QColor kText(16, 16, 16);
const QColor kGreyText(150, 150, 150);
const QColor kTitle(0, 40, 180);

enum Frame { kNormal, kHover, kPressed, kDisabled };

QFont Font(int pixels, bool bold = false)
{
    QFont f("IPAGothic");
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Writes the picture as a 4- or 8-bit BMP with its own exact colours.
bool SaveBmp(const QImage& picture, const std::string& path)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            colours.emplace(img.pixel(x, y) & 0xFFFFFF, 0);
    if (colours.size() > 256) {
        std::fprintf(stderr, "%s: %zu colours\n", path.c_str(), colours.size());
        return false;
    }
    std::vector<RGBQUAD> table;
    for (auto& [rgb, index] : colours) {
        index = static_cast<int>(table.size());
        table.push_back(
            {static_cast<uint8_t>(qBlue(rgb)), static_cast<uint8_t>(qGreen(rgb)), static_cast<uint8_t>(qRed(rgb)), 0});
    }
    const int bits = table.size() <= 16 ? 4 : 8;
    CDib dib;
    if (!dib.Create(img.width(), img.height(), bits, static_cast<int>(table.size()), table.data()))
        return false;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = dib.GetRowPtr(y);
        for (int x = 0; x < img.width(); ++x) {
            const int i = colours[img.pixel(x, y) & 0xFFFFFF];
            if (bits == 8)
                row[x] = static_cast<uint8_t>(i);
            else
                row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x & 1 ? i : i << 4));
        }
    }
    return dib.WriteBmp(path.c_str()) == 1;
}

using FramePainter = std::function<void(QPainter&, QRect, Frame)>;

// A strip of four frames side by side: normal, hover, pressed, disabled.
QImage Strip(int frameWidth, int height, const QColor& key, const FramePainter& paint)
{
    QImage img(frameWidth * 4, height, QImage::Format_RGB32);
    img.fill(key);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int f = 0; f < 4; ++f)
        paint(p, QRect(f * frameWidth, 0, frameWidth, height), static_cast<Frame>(f));
    return img;
}

void PushButton(QPainter& p, QRect r, Frame f, const QString& text)
{
    const QColor fill[] = {QColor(196, 196, 196), QColor(214, 224, 244), QColor(150, 150, 150), QColor(216, 216, 216)};
    const QColor edge[] = {QColor(96, 96, 96), QColor(40, 80, 170), QColor(48, 48, 48), QColor(170, 170, 170)};
    p.setPen(QPen(edge[f], 1));
    p.setBrush(fill[f]);
    p.drawRoundedRect(r.adjusted(1, 1, -2, -2), 7, 7);
    p.setPen(f == kDisabled ? kGreyText : kText);
    p.setFont(Font(13, f == kHover));
    p.drawText(r.translated(f == kPressed ? 1 : 0, f == kPressed ? 1 : 0), Qt::AlignCenter, text);
}

void Tab(QPainter& p, QRect r, Frame f, const QString& text)
{
    const QColor fill[] = {QColor(176, 176, 176), QColor(200, 212, 236), kPanel, QColor(200, 200, 200)};
    QPolygon shape;
    shape << QPoint(r.left() + 10, r.top() + 3) << QPoint(r.right() - 10, r.top() + 3)
          << QPoint(r.right() - 1, r.bottom()) << QPoint(r.left() + 1, r.bottom());
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(fill[f]);
    p.drawPolygon(shape);
    p.setPen(f == kDisabled ? kGreyText : (f == kPressed ? kTitle : kText));
    p.setFont(Font(13, f == kPressed));
    p.drawText(r.adjusted(0, 5, 0, 0), Qt::AlignCenter, text);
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
    const QRect mark(r.left() + 2, r.top() + 3, 12, 12);
    p.setPen(
        QPen(f == kDisabled ? QColor(160, 160, 160) : (f == kHover ? QColor(30, 70, 190) : QColor(72, 72, 72)), 1));
    p.setBrush(f == kHover ? QColor(220, 232, 255) : kWhite);
    if (box)
        p.drawRect(mark.adjusted(0, 0, -1, -1));
    else
        p.drawEllipse(mark.adjusted(0, 0, -1, -1));
    if (f == kPressed) {
        p.setBrush(QColor(20, 20, 20));
        p.setPen(Qt::NoPen);
        if (box) {
            p.setPen(QPen(QColor(20, 20, 20), 2));
            p.drawLine(mark.left() + 3, mark.top() + 6, mark.left() + 5, mark.top() + 9);
            p.drawLine(mark.left() + 5, mark.top() + 9, mark.left() + 9, mark.top() + 3);
        } else {
            p.drawEllipse(mark.adjusted(3, 3, -4, -4));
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
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(QColor(236, 236, 236));
    p.drawRoundedRect(QRect(1, 8, w - 3, h - 10), 8, 8);
    p.setFont(Font(13, true));
    const int tw = p.fontMetrics().horizontalAdvance(title) + 10;
    p.fillRect(QRect(14, 0, tw, 17), kPanel);
    p.setPen(kTitle);
    p.drawText(QRect(19, 0, tw, 17), Qt::AlignLeft | Qt::AlignVCenter, title);
    return img;
}

QImage Label(const QString& text)
{
    QImage img(48, 18, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setFont(Font(12));
    p.setPen(kText);
    p.drawText(img.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return img;
}

QImage Channel()
{
    QImage img(431, 43, QImage::Format_RGB32);
    img.fill(kWhite);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(20, 12, 391, 5), QColor(120, 120, 120));
    p.fillRect(QRect(21, 13, 389, 2), QColor(60, 60, 60));
    p.setPen(QColor(80, 80, 80));
    for (int i = 0; i < 4; ++i) {
        const int x = 22 + i * 387 / 3;
        p.drawLine(x, 19, x, 24);
    }
    p.setFont(Font(12));
    p.setPen(kText);
    p.drawText(QRect(2, 25, 80, 17), Qt::AlignLeft | Qt::AlignVCenter, "低画質");
    p.drawText(QRect(349, 25, 80, 17), Qt::AlignRight | Qt::AlignVCenter, "高画質");
    return img;
}

QImage Thumb()
{
    QImage img(44, 43, QImage::Format_RGB32);
    img.fill(kWhite);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPolygon shape;
    shape << QPoint(14, 2) << QPoint(30, 2) << QPoint(30, 20) << QPoint(22, 28) << QPoint(14, 20);
    p.setPen(QPen(QColor(30, 40, 90), 1));
    p.setBrush(QColor(90, 120, 210));
    p.drawPolygon(shape);
    p.setPen(QColor(200, 215, 255));
    p.drawLine(16, 4, 28, 4);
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skin RESOURCES_DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/bitmaps/";
    bool ok = true;
    auto save = [&](int id, const QImage& img) { ok = SaveBmp(img, dir + std::to_string(id) + ".bmp") && ok; };
    auto push = [&](int id, const char* text) {
        save(id, Strip(92, 29, kWhite, [&](QPainter& p, QRect r, Frame f) {
                 PushButton(p, r, f, QString::fromUtf8(text));
             }));
    };
    push(130, "変換開始");
    push(131, "終了");
    push(166, "中断");
    const char* tabs[] = {"ファイル", "変換形式", "オプション", "変換経過"};
    for (int i = 0; i < 4; ++i)
        save(132 + i,
             Strip(100, 36, kWhite, [&](QPainter& p, QRect r, Frame f) { Tab(p, r, f, QString::fromUtf8(tabs[i])); }));
    struct Words {
        int id, width;
        const char* text;
        bool link, box;
    };
    const Words words[] = {
        {136, 85, "変換元ファイル", true, false}, {137, 32, "クリア", true, false},
        {138, 86, "変換先フォルダ", true, false}, {165, 46, "余白色", true, false},
        {140, 82, "BMP形式", false, false},       {141, 80, "JPG形式", false, false},
        {142, 82, "PNG形式", false, false},       {143, 73, "TIF形式", false, false},
        {144, 75, "GIF形式", false, false},       {147, 86, "指定しない", false, false},
        {148, 77, "フルカラー", false, false},    {149, 116, "インデックスカラー", false, false},
        {150, 48, "2値", false, false},           {151, 87, "ベースライン", false, false},
        {152, 109, "CCITT Group4", false, false}, {153, 77, "PackBits", false, false},
        {156, 85, "サイズ変更", false, true},     {161, 145, "出力サイズにストレッチ", false, false},
        {162, 105, "縦横比を維持", false, false}, {163, 74, "余白なし", false, false},
        {164, 74, "余白あり", false, false},
    };
    for (const auto& w : words) {
        const QString text = QString::fromUtf8(w.text);
        save(w.id, Strip(w.width, 18, w.link ? kWhite : kBlue, [&](QPainter& p, QRect r, Frame f) {
                 if (w.link)
                     Link(p, r, f, text);
                 else
                     Option(p, r, f, text, w.box);
             }));
    }
    save(139, Group(435, 195, QString::fromUtf8("出力形式")));
    save(145, Group(214, 195, QString::fromUtf8("色数")));
    save(146, Group(214, 195, QString::fromUtf8("TIFFフォーマット")));
    save(159, Group(356, 110, QString::fromUtf8("モード")));
    save(160, Group(356, 110, QString::fromUtf8("余白")));
    save(157, Label(QString::fromUtf8("出力幅")));
    save(158, Label(QString::fromUtf8("出力高")));
    save(154, Channel());
    save(155, Thumb());

    for (int size : {16, 32, 48}) {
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
    return ok ? 0 : 1;
}
