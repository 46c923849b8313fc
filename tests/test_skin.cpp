// The skin controls and their pictures, under Qt Test on the offscreen platform.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <memory>

#include "ui/dialog_controls.h"
#include "ui/rgn_skin_button.h"
#include "ui/skin_region.h"
#include "ui/skin_slider.h"

namespace {

// A 24-bit picture from rows of colours written as 0xRRGGBB.
std::unique_ptr<CDib> Picture(const std::vector<std::vector<uint32_t>>& rows)
{
    // The first row sets the width, so rows must hold at least one row and no later row may be
    // shorter than the first.
    auto owner = std::make_unique<CDib>();
    CDib& dib = *owner;
    dib.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 24, 0, nullptr);
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            const uint32_t c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            uint8_t* p = dib.GetRowPtr(y) + 3 * x;
            // Pixels are stored blue, green, red, so the low byte of 0xRRGGBB goes first: 0xFF0000
            // becomes the bytes 00 00 FF.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    return owner;
}

// Regions that cover the same pixels, however their rectangles are cut.
bool SameArea(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

// Copies the rectangles in the region's own order, for the tests that check how runs are cut and
// not just which pixels they cover.
QVector<QRect> Rects(const QRegion& r) { return QVector<QRect>(r.begin(), r.end()); }

// A strip of four frames: each white (the key) with a coloured square of its own in the middle.
std::unique_ptr<CDib> Strip(int width, int height)
{
    auto owner = std::make_unique<CDib>();
    CDib& dib = *owner;
    dib.Create(width, height, 24, 0, nullptr);
    // The width must be at least 4, or the divisions by fw below divide by zero.
    const int fw = width / 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib.GetRowPtr(y);
        for (int x = 0; x < width; ++x) {
            // The cap keeps leftover columns in the last frame: at width 401, fw is 100 and column
            // 400 would otherwise count as frame 4.
            const int f = std::min(x / fw, 3);
            // For a 100 by 36 frame the square covers columns 25 to 74 and rows 9 to 26. The tests
            // take their click points and expected rectangles from these numbers.
            const bool inside = x % fw >= fw / 4 && x % fw < 3 * fw / 4 && y >= height / 4 && y < 3 * height / 4;
            // Blue rises and red falls by 40 a frame (frame 2 is blue 80, green 10, red 120), so
            // one pixel tells which frame it came from.
            row[3 * x] = inside ? static_cast<uint8_t>(40 * f) : 255;
            row[3 * x + 1] = inside ? 10 : 255;
            row[3 * x + 2] = inside ? static_cast<uint8_t>(200 - 40 * f) : 255;
        }
    }
    return owner;
}

// Records presses that reach it.
class Backdrop : public QWidget {
public:
    int presses = 0;

protected:
    // The event stays accepted because the base class, which would ignore it, is not called. A
    // press counted here is one the button on top did not take.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The quality slider as the window sets it up: 431 pixels, 44-pixel thumb, range 25 to 100.
bool SetUpQualitySlider(CSkinHorzSliderCtrl& slider)
{
    if (!slider.LoadChannelBitmap(154, 0xFFFFFF, 0) || !slider.LoadThumbBitmap(155, 0xFFFFFF, 0))
        return false;
    // The same size as picture 154. With the 44-pixel thumb it leaves 431 - 44 = 387 pixels of
    // travel, the number behind the expected positions.
    slider.resize(431, 43);
    // 6 is 4 + 2: bit 4 lets a click beside the thumb move it, and bit 1 is off, so a drag
    // notifies at the release and not on the way. sliderMouse depends on both.
    slider.SetOptions(6);
    // With -1 the minimum lies at the left end; sliderGeometry also tries 1, which mirrors it.
    slider.SetDirection(-1);
    slider.SetRange(25, 100);
    return true;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared.
// Each builds its own widgets and pictures, so none depends on what another left behind.
class SkinTest : public QObject {
    Q_OBJECT
private slots:
    void regionsOfRuns();
    void regionsScaleAndBatch();
    void buttonFrames();
    void toggleButton();
    void pushButton();
    void clicksThroughTransparentPixels();
    void sliderGeometry();
    void sliderMouse();
    void resourcePictures();
    void englishPicturesTakeTheirPlaces();
};

void SkinTest::regionsOfRuns()
{
    const auto wrrw = Picture({{0xFFFFFF, 0xFF0000, 0xFF0000, 0xFFFFFF}});
    auto r = BitmapToRegion(*wrrw, 0xFFFFFF, true);
    // The third argument picks the side: true gives the pixels that differ from the key, false
    // those that match it. Neighbouring pixels in a row join into one rectangle, here columns 1
    // and 2.
    QVERIFY(r);
    QCOMPARE(Rects(*r), (QVector<QRect>{QRect(1, 0, 2, 1)}));
    r = BitmapToRegion(*wrrw, 0xFFFFFF, false);
    QCOMPARE(Rects(*r), (QVector<QRect>{QRect(0, 0, 1, 1), QRect(3, 0, 1, 1)}));

    const auto solid = Picture({{0x102030, 0x102030}, {0x405060, 0x708090}});
    r = BitmapToRegion(*solid, 0xFFFFFF, true);
    QVERIFY(SameArea(*r, QRegion(0, 0, 2, 2)));  // one full-width run per row: the whole area

    const auto white = Picture({{0xFFFFFF, 0xFFFFFF}});
    r = BitmapToRegion(*white, 0xFFFFFF, true);
    // A picture made up wholly of the key gives a region that exists and is empty, while a CDib
    // without pixels gives none at all. Callers can tell the two apart.
    QVERIFY(r);
    QVERIFY(r->isEmpty());
    QVERIFY(!BitmapToRegion(CDib(), 0xFFFFFF, true));

    // Key 0x0000FF: the low byte is blue, so pure blue is transparent and pure red is not.
    const auto blueRed = Picture({{0x0000FF, 0xFF0000}});
    r = BitmapToRegion(*blueRed, 0x0000FF, true);
    QCOMPARE(Rects(*r), (QVector<QRect>{QRect(1, 0, 1, 1)}));
}

void SkinTest::regionsScaleAndBatch()
{
    CSkinDib dib;
    QCOMPARE(dib.GetWidth(), 0);
    QVERIFY(dib.GetRegionForSize(10, 10, 0, 0).isEmpty());
    QVERIFY(dib.Create(100, 36, 24, 0, nullptr));  // black
    for (int y = 0; y < 36; ++y)
        std::memset(dib.GetRowPtr(y), 0xFF, 3 * 10);  // white key in columns 0-9
    // The region is worked out from the pixels, so it has to be rebuilt after they are written.
    dib.RebuildRegion(0xFFFFFF, 0);
    QCOMPARE(dib.GetRegion()->boundingRect(), QRect(10, 0, 90, 36));
    // Scaling is by target size over picture size: 200 / 100 doubles the left edge 10 to 20 and
    // the width 90 to 180, and the height stays. The last two arguments shift the result, as the
    // next line shows with 10 + 5 and 0 + 7.
    QCOMPARE(dib.GetRegionForSize(200, 36, 0, 0).boundingRect(), QRect(20, 0, 180, 36));
    QCOMPARE(dib.GetRegionForSize(100, 36, 5, 7).boundingRect(), QRect(15, 7, 90, 36));

    // 1000 rows of three runs: 3000 rectangles, more than one batch.
    CDib stripes;
    QVERIFY(stripes.Create(7, 1000, 24, 0, nullptr));
    QRegion expected;
    for (int y = 0; y < 1000; ++y) {
        uint8_t* row = stripes.GetRowPtr(y);
        for (int x = 0; x < 7; ++x) {
            // Odd columns hold the key, so columns 0, 2, 4 and 6 remain: four one-pixel runs a
            // row, 4000 over the picture.
            const bool key = x % 2 == 1;
            std::memset(row + 3 * x, key ? 0xFF : 0x00, 3);
            if (!key)
                expected |= QRect(x, y, 1, 1);
        }
    }
    const auto r = BitmapToRegion(stripes, 0xFFFFFF, true);
    QVERIFY(r);
    // Compared by area because QRegion may merge equal rows into taller rectangles, so the two
    // regions need not be cut alike.
    QVERIFY(SameArea(*r, expected));
}

void SkinTest::buttonFrames()
{
    // 401 does not divide by four: the frames must still be 100 wide, with the odd column dropped.
    for (int width : {400, 401}) {
        CRgnSkinButton button;
        // The strip is a temporary, gone at the end of this statement, so the frames read below
        // must be the button's own copies.
        QCOMPARE(button.LoadSkinFromStrip(*Strip(width, 36), 0xFFFFFF, 0), 1);
        for (int f = 0; f < 4; ++f) {
            const CSkinDib& frame = button.FrameDib(static_cast<CRgnSkinButton::Frame>(f));
            QCOMPARE(frame.GetWidth(), 100);
            QCOMPARE(frame.GetHeight(), 36);
            // Each frame's square has its own colour: the frame came from its own column.
            const uint8_t* p = frame.GetRowPtr(18) + 3 * 50;
            QCOMPARE(int(p[0]), 40 * f);
            QCOMPARE(frame.GetRegion()->boundingRect(), QRect(25, 9, 50, 18));
        }
    }
}

void SkinTest::toggleButton()
{
    QWidget parent;
    parent.resize(300, 100);
    // Declared after the parent so that it is destroyed first and leaves the parent's list of
    // children. In the other order the parent would delete an object that lives on the stack.
    CRgnSkinButton button;
    QVERIFY(button.LoadSkinFromStrip(*Strip(400, 36), 0xFFFFFF, 0));
    // The last argument chooses the mode: 1 latches at a click, 0 (see pushButton) does not.
    QVERIFY(button.SubclassItem(1000, &parent, 1));
    button.setGeometry(10, 10, 200, 72);  // twice the frame: shape and picture stretch
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The frame's square at 25, 9 with size 50 by 18, doubled in both directions. The click points
    // below are chosen against this rectangle.
    QCOMPARE(button.mask().boundingRect(), QRect(50, 18, 100, 36));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kNormal);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 36));
    QCOMPARE(button.GetCheck(), 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kPressed);

    // Pressed inside, released outside the shape: no change, no click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 36));
    // The button was checked, so the press already shows the flipped state, 0, before anything is
    // decided. A release outside the mask puts back 1.
    QCOMPARE(button.GetCheck(), 0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(button.GetCheck(), 1);
    QCOMPARE(clicked.count(), 1);

    // Disabled: the disabled frame, unless checked.
    button.setEnabled(false);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kPressed);
    button.SetCheck(0);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kDisabled);
    button.setEnabled(true);

    // Hover while the pointer is over it.
    QEnterEvent enter(QPointF(100, 36), QPointF(100, 36), QPointF(100, 36));
    // Sent directly, so the hover state does not hang on where the platform thinks the pointer is.
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kHover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kNormal);
}

void SkinTest::pushButton()
{
    QWidget parent;
    CRgnSkinButton button;
    QVERIFY(button.LoadSkinFromStrip(*Strip(400, 36), 0xFFFFFF, 0));
    QVERIFY(button.SubclassItem(1, &parent, 0));
    button.setGeometry(0, 0, 100, 36);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 18));
    QCOMPARE(button.GetCheck(), 0);
    QCOMPARE(clicked.count(), 1);
    button.SetCheck(1);
    QCOMPARE(button.GetCheck(), 1);
    QCOMPARE(button.CurrentFrame(), CRgnSkinButton::kNormal);  // push mode shows no latch
    QVERIFY(!button.SubclassItem(1, nullptr, 0));
}

void SkinTest::clicksThroughTransparentPixels()
{
    Backdrop backdrop;
    backdrop.resize(200, 100);
    CRgnSkinButton button;
    QVERIFY(button.LoadSkinFromStrip(*Strip(400, 36), 0xFFFFFF, 0));
    QVERIFY(button.SubclassItem(1, &backdrop, 1));
    button.setGeometry(0, 0, 100, 36);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    // Clicks go to the window and not to the button, so Qt itself picks the widget under the point
    // and honours the mask. A click sent to the button would reach it even over a transparent
    // pixel.
    QWindow* window = backdrop.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));  // a key-coloured pixel
    QCOMPARE(backdrop.presses, 1);
    QCOMPARE(button.GetCheck(), 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 18));  // the picture
    QCOMPARE(backdrop.presses, 1);
    QCOMPARE(button.GetCheck(), 1);
}

void SkinTest::sliderGeometry()
{
    CSkinHorzSliderCtrl slider;
    QVERIFY(SetUpQualitySlider(slider));
    struct Case {
        int position, left, right;
    };
    // The thumb's left edge is the share of the range times the travel, rounded down: for 62, (62
    // - 25) * 387 / 75 = 190.92, so 190, and the right edge is 44 further on.
    for (const Case c : {Case{25, 0, 44}, Case{62, 190, 234}, Case{100, 387, 431}}) {
        QCOMPARE(slider.ThumbLeft(c.position), c.left);
        QCOMPARE(slider.ThumbRight(c.position), c.right);
    }
    // Fits a thumb centred on x: (300 - 22) * 75 / 387 = 53 rounded down, plus the minimum 25.
    // Points beyond either end are held to the range.
    QCOMPARE(slider.PositionFromX(300), 78);
    QCOMPARE(slider.PositionFromX(-50), 25);
    QCOMPARE(slider.PositionFromX(1000), 100);
    slider.SetRange(100, 25);  // ignored
    QCOMPARE(slider.GetMin(), 25);
    slider.SetPos(200);
    QCOMPARE(slider.GetPos(), 100);
    slider.SetDirection(0);  // ignored
    slider.SetDirection(1);
    // Mirrored, the minimum takes the place that 100 had before.
    QCOMPARE(slider.ThumbLeft(25), 387);
    QCOMPARE(slider.ThumbRight(25), 431);
    // Minimum and maximum may be equal. The span is then zero and cannot be divided by, so the
    // thumb rests at the start.
    slider.SetRange(50, 50);
    slider.SetDirection(-1);
    QCOMPARE(slider.ThumbLeft(50), 0);
    // No room to move: no division by zero, the minimum.
    slider.SetRange(25, 100);
    slider.resize(44, 43);
    QCOMPARE(slider.PositionFromX(30), 25);
}

void SkinTest::sliderMouse()
{
    CSkinHorzSliderCtrl slider;
    QVERIFY(SetUpQualitySlider(slider));
    // At 25 the thumb covers x from 0 to 44, which puts the press at 50 beside it and the later
    // one at 30 on it.
    slider.SetPos(25);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy notified(&slider, &CSkinHorzSliderCtrl::notify);

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 20));  // off the thumb
    QVERIFY(!slider.IsDragging());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(50, 20));
    QCOMPARE(notified.count(), 1);  // option 4: the click moves the thumb
    slider.SetPos(25);
    // Cleared after SetPos, so the counts below start from zero whatever came before.
    notified.clear();

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(30, 20));
    QVERIFY(slider.IsDragging());
    // A move is caused by no button, hence NoButton, while the one held down is given in the
    // buttons mask.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), QPointF(300, 20), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    // The drag follows the pointer itself, as PositionFromX(300) does. Keeping the distance to the
    // grab point would put the left edge at 270 and give 77.
    QCOMPARE(slider.GetPos(), 78);
    QCOMPARE(notified.count(), 0);  // no notification while held (option 1 off)
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(300, 20));
    QCOMPARE(notified.count(), 1);
    QCOMPARE(notified.at(0).at(0).toInt(), 4);
    QCOMPARE(notified.at(0).at(1).toInt(), 78);

    // A click away from the thumb moves it there at the release.
    slider.SetPos(25);
    notified.clear();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(300, 20));
    QCOMPARE(slider.GetPos(), 78);
    QCOMPARE(notified.count(), 1);
}

void SkinTest::resourcePictures()
{
    // Shaped pictures let the window show round their outline; words and radio buttons carry a
    // backing of their panel's colour, so their whole box takes clicks; panels are painted whole.
    enum Shape { kShaped, kWhole, kPanel };
    // Hides the Picture helper above for the rest of this method. For panels the key is not read,
    // as they are skipped before the frames are cut.
    struct Picture {
        int id, width, height, frames;
        uint32_t key;
        Shape shape;
    };
    const uint32_t white = 0xFFFFFF, blue = 0x0000FF;
    const Picture pictures[] = {
        {130, 368, 29, 4, white, kShaped}, {131, 368, 29, 4, white, kShaped}, {166, 368, 29, 4, white, kShaped},
        {132, 384, 36, 4, white, kShaped}, {133, 384, 36, 4, white, kShaped}, {134, 384, 36, 4, white, kShaped},
        {135, 384, 36, 4, white, kShaped}, {190, 384, 36, 4, white, kShaped}, {136, 340, 18, 4, white, kWhole},  {137, 128, 18, 4, white, kWhole},
        {138, 344, 18, 4, white, kWhole},  {139, 435, 195, 1, 0, kPanel},     {140, 328, 18, 4, blue, kWhole},
        {141, 320, 18, 4, blue, kWhole},   {142, 328, 18, 4, blue, kWhole},   {143, 292, 18, 4, blue, kWhole},
        {144, 300, 18, 4, blue, kWhole},   {145, 214, 195, 1, 0, kPanel},     {146, 214, 195, 1, 0, kPanel},
        {147, 344, 18, 4, blue, kWhole},   {148, 308, 18, 4, blue, kWhole},   {149, 464, 18, 4, blue, kWhole},
        {150, 192, 18, 4, blue, kWhole},   {151, 348, 18, 4, blue, kWhole},   {152, 436, 18, 4, blue, kWhole},
        {153, 308, 18, 4, blue, kWhole},   {154, 431, 43, 1, white, kShaped}, {155, 44, 43, 1, white, kShaped},
        {156, 340, 18, 4, blue, kWhole},   {157, 48, 18, 1, 0, kPanel},       {158, 48, 18, 1, 0, kPanel},
        {159, 356, 110, 1, 0, kPanel},     {160, 356, 110, 1, 0, kPanel},     {161, 580, 18, 4, blue, kWhole},
        {162, 420, 18, 4, blue, kWhole},   {163, 296, 18, 4, blue, kWhole},   {164, 296, 18, 4, blue, kWhole},
        {165, 184, 18, 4, white, kWhole},  {167, 280, 18, 4, blue, kWhole},
        {168, 600, 18, 4, blue, kWhole},   {169, 600, 18, 4, blue, kWhole},
    };
    for (const auto& p : pictures) {
        CDib dib;
        QVERIFY2(LoadBitmap(static_cast<uint16_t>(p.id), dib), qPrintable(QString::number(p.id)));
        QCOMPARE(dib.GetWidth(), p.width);
        QCOMPARE(dib.GetHeight(), p.height);
        // The file is read as well because the loaded picture has 3 bytes a pixel and no longer
        // shows its stored depth. In a BMP the bits per pixel start at byte 28, and 4 or 8 means a
        // palette.
        QFile file(QStringLiteral(":/bitmaps/%1.bmp").arg(p.id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(30);
        QVERIFY2(header.size() == 30 && (header[28] == 4 || header[28] == 8), qPrintable(QString::number(p.id)));
        if (p.shape == kPanel)
            continue;
        const int fw = p.width / p.frames;
        for (int f = 0; f < p.frames; ++f) {
            CSkinDib frame;
            QVERIFY(frame.Create(fw, p.height, 24, 0, nullptr));
            // Frame f starts at column f * fw: picture 130 has 92-pixel frames, so its frame 2
            // starts at 184.
            QVERIFY(frame.CopyFrom(0, 0, fw, p.height, dib, f * fw, 0));
            const QRegion* region = frame.RebuildRegion(p.key, 0);
            QVERIFY2(region && !region->isEmpty(), qPrintable(QString("%1 frame %2 is empty").arg(p.id).arg(f)));
            // Works both ways: a kWhole frame must have no key pixel, and a kShaped one must have
            // at least one.
            QVERIFY2(SameArea(*region, QRegion(0, 0, fw, p.height)) == (p.shape == kWhole),
                     qPrintable(QString("%1 frame %2: whole box %3").arg(p.id).arg(f).arg(p.shape == kWhole)));
        }
        if (p.frames == 4) {
            // Every frame looks different from the others.
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b) {
                    bool differ = false;
                    // Stops at the first row that differs. The step of 3 bytes a pixel relies on
                    // LoadBitmap giving 24-bit pixels whatever the file's depth.
                    for (int y = 0; y < p.height && !differ; ++y)
                        differ = std::memcmp(dib.GetRowPtr(y) + 3 * a * fw, dib.GetRowPtr(y) + 3 * b * fw,
                                             3 * static_cast<size_t>(fw)) != 0;
                    QVERIFY2(differ, qPrintable(QString("%1: frames %2 and %3 are alike").arg(p.id).arg(a).arg(b)));
                }
        }
    }
    CDib none;
    QVERIFY(!LoadBitmap(129, none));
}

// Every picture with words has an English twin of its exact size, so an English window lays out
// as the Japanese one: the buttons, the tabs, the groups and every format's button.
void SkinTest::englishPicturesTakeTheirPlaces()
{
    const QStringList english = QDir(QStringLiteral(":/bitmaps/en")).entryList(QDir::Files);
    // Without a minimum count, an empty or unregistered folder would let the loop below pass with
    // nothing checked.
    QVERIFY2(english.size() >= 50, qPrintable(QString::number(english.size())));
    // int{} gives the whole list one type, which a range-for over braces needs.
    for (const int id : {130, 131, 132, 139, 147, 154, 168, 183, int{FormatBitmapId(0)}, int{FormatBitmapId(7)}})
        QVERIFY2(english.contains(QStringLiteral("%1.bmp").arg(id)), qPrintable(QString::number(id)));
    for (const QString& name : english) {
        const QImage ownWords(QStringLiteral(":/bitmaps/en/") + name), japanese(QStringLiteral(":/bitmaps/") + name);
        QVERIFY2(!japanese.isNull() && !ownWords.isNull(), qPrintable(name));
        QCOMPARE(ownWords.size(), japanese.size());
        // Words that read the same in both (PackBits, 90°) have no English twin.
        QVERIFY2(ownWords != japanese, qPrintable(name + " is the Japanese picture"));
    }
}

// Supplies main, which creates the application and runs SkinTest. The moc output has to be
// included after the class, since Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(SkinTest)
#include "test_skin.moc"
