/*
 * Draws and hit-tests a button whose look and outline both come from one of four frames cut from a
 * strip. Mouse, key, enable and check changes alter the state that CurrentFrame reads; UpdateShape
 * then turns that frame's region into the widget mask, and paintEvent draws the same frame. Both
 * take the stretched picture from the frame's RenderedAt cache. A state change that can switch the
 * frame therefore needs UpdateShape as well as a repaint, or outline and picture disagree.
 */
#include "ui/rgn_skin_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "image/transfer.h"

CRgnSkinButton::CRgnSkinButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Tab reaches the button, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    // The pressed frame may have another shape than the normal one.
    connect(this, &QAbstractButton::pressed, this, &CRgnSkinButton::UpdateShape);
    connect(this, &QAbstractButton::released, this, &CRgnSkinButton::UpdateShape);
}

int CRgnSkinButton::LoadSkin(uint16_t id, uint32_t key, int mode)
{
    CDib strip;
    if (!LoadBitmap(id, strip)) {
        // A failed load empties all four frames instead of keeping the former skin. DeleteRegion
        // also drops the cached rendering, which would otherwise still be returned for an
        // unchanged size.
        for (CSkinDib& frame : m_frames) {
            frame.DeleteRegion();
            frame.Destroy();
        }
        return 0;
    }
    return LoadSkinFromStrip(strip, key, mode);
}

int CRgnSkinButton::LoadSkinFromStrip(const CDib& strip, uint32_t key, int mode)
{
    for (CSkinDib& frame : m_frames) {
        frame.DeleteRegion();
        frame.Destroy();
    }
    // Integer division: a strip 90 wide gives frames of 22 that start at 0, 22, 44 and 66.
    const int fw = strip.GetWidth() / 4, height = strip.GetHeight();
    // The strip holds normal, hover, pressed and disabled from the left; a last odd column
    // is never used.
    bool all = true;
    for (int f = 0; f < 4; ++f) {
        CSkinDib& frame = m_frames[f];
        if (!frame.Create(fw, height, 24, 0, nullptr) || !frame.CopyFrom(0, 0, fw, height, strip, f * fw, 0)) {
            // A half-made frame is dropped, because CurrentFrame takes any frame with pixels as
            // usable. Without the normal frame there is nothing to fall back on, so loading stops;
            // another missing frame only turns the result into 0.
            frame.Destroy();
            if (f == kNormal)
                return 0;
            all = false;
            continue;
        }
        frame.RebuildRegion(key, mode);
    }
    UpdateShape();
    update();
    return all ? 1 : 0;
}

int CRgnSkinButton::SubclassItem(int id, QWidget* parent, int toggleMode)
{
    if (!parent)
        return 0;
    // Qt hides a widget when its parent changes, so a button moved here has to be shown again by
    // the caller.
    if (parentWidget() != parent)
        setParent(parent);
    m_nId = id;
    m_nToggle = toggleMode;
    update();
    return 1;
}

// The value is stored as given, but only 1 looks checked. A 2 is returned by GetCheck, shows as
// unchecked, and becomes 0 at the next press. No signal is emitted.
void CRgnSkinButton::SetCheck(int check)
{
    m_nChecked = check;
    if (m_nToggle == 1) {
        UpdateShape();
        update();
    }
}

QSize CRgnSkinButton::sizeHint() const { return {m_frames[kNormal].GetWidth(), m_frames[kNormal].GetHeight()}; }

// Pressed or latched comes before disabled, and disabled before hover, each only if its frame has
// pixels. A disabled latching button that is checked thus shows the pressed frame.
CRgnSkinButton::Frame CRgnSkinButton::CurrentFrame() const
{
    const bool selected = isDown() || (m_nToggle == 1 && m_nChecked == 1);
    if (selected && m_frames[kPressed].GetBits())
        return kPressed;
    if (!isEnabled() && m_frames[kDisabled].GetBits())
        return kDisabled;
    if (m_nHover == 1 && m_frames[kHover].GetBits())
        return kHover;
    return kNormal;
}

void CRgnSkinButton::UpdateShape()
{
    const QRegion& region = m_frames[CurrentFrame()].RenderedAt(width(), height()).region;
    // The mask is set again only when the outline differs, so frames of equal shape can alternate
    // without touching the window.
    if (region != m_windowRegion) {
        m_windowRegion = region;
        // An empty mask would mean no mask at all: a button without a shape is one pixel
        // outside itself, so it shows and takes nothing.
        setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
    }
}

void CRgnSkinButton::paintEvent(QPaintEvent*)
{
    const CSkinDib::CRendering& frame = m_frames[CurrentFrame()].RenderedAt(width(), height());
    if (frame.image.isNull())
        return;
    QPainter painter(this);
    // Clips to the frame being drawn, since the mask is set separately and may still have the
    // shape of the frame before.
    painter.setClipRegion(frame.region);
    painter.drawImage(0, 0, frame.image);
}

void CRgnSkinButton::changeEvent(QEvent* event)
{
    // The base class goes first because it releases a held button that becomes disabled;
    // CurrentFrame then sees the final state.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        UpdateShape();
}

void CRgnSkinButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    UpdateShape();
    update();
}

void CRgnSkinButton::enterEvent(QEnterEvent* event)
{
    if (m_nHover == 0) {
        m_nHover = 1;
        UpdateShape();
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CRgnSkinButton::leaveEvent(QEvent* event)
{
    m_nHover = 0;
    UpdateShape();
    update();
    QAbstractButton::leaveEvent(event);
}

void CRgnSkinButton::mousePressEvent(QMouseEvent* event)
{
    // A latching button turns over on the press, not on the click, so a handler of clicked already
    // reads the new value from GetCheck.
    if (m_nToggle == 1 && event->button() == Qt::LeftButton) {
        m_nChecked = !m_nChecked;
        UpdateShape();
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CRgnSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_nToggle == 1 && event->button() == Qt::LeftButton) {
        // Released outside the shape: the press did not count.
        const QRegion& shape = m_frames[kNormal].RenderedAt(width(), height()).region;
        // This is the test hitButton makes, so a release that the base class refuses as a click
        // also takes back the turn made on the press: 0 becomes 1, then 0 again.
        if (!shape.contains(event->position().toPoint())) {
            m_nChecked = !m_nChecked;
            UpdateShape();
            update();
        }
    }
    QAbstractButton::mouseReleaseEvent(event);
}

namespace {

bool Presses(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

void CRgnSkinButton::keyPressEvent(QKeyEvent* event)
{
    if (!Presses(event)) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // Key repeat is swallowed, or a held key would turn a latching button over again and again.
    // The enabled test stands before the turn because click() alone would protect only the
    // signals.
    if (event->isAutoRepeat() || !isEnabled())
        return;
    if (m_nToggle == 1) {
        m_nChecked = !m_nChecked;
        UpdateShape();
        update();
    }
    click();
}

void CRgnSkinButton::keyReleaseEvent(QKeyEvent* event)
{
    // The click was already made on the key press, so the release is taken here and Space never
    // reaches the base class.
    if (Presses(event))
        event->accept();
    else
        QAbstractButton::keyReleaseEvent(event);
}

// Without a normal frame the region is empty and no point is a hit.
bool CRgnSkinButton::hitButton(const QPoint& pos) const
{
    // The normal frame's shape, so a click does not depend on the frame shown while pressed.
    return m_frames[kNormal].RenderedAt(width(), height()).region.contains(pos);
}
