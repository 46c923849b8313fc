/*
 * Keeps a position within a range and converts it to and from pixels for drawing and for the
 * mouse. ThumbCentre maps position to pixel and PositionFromX maps back; both use the same travel,
 * widget width less thumb width, and the same mirroring, so they must be changed together. A press
 * on the thumb starts a drag, moves follow the pointer, and the release ends it or counts as a
 * channel click. User input reports through Notify, while SetPos and SetRange stay silent.
 */
#include "ui/skin_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "image/transfer.h"

namespace {

// Draws a picture stretched into r, clipped to its region there.
void DrawSkin(QPainter& painter, const CSkinDib& picture, const QRect& r)
{
    const CSkinDib::CRendering& rendered = picture.RenderedAt(r.width(), r.height());
    if (rendered.image.isNull())
        return;
    // The clip has to be undone, or the channel's region would also cut the thumb drawn after it.
    // The region starts at 0, 0 and is moved to where the picture goes.
    painter.save();
    painter.setClipRegion(rendered.region.translated(r.topLeft()));
    painter.drawImage(r.topLeft(), rendered.image);
    painter.restore();
}

}  // namespace

CSkinHorzSliderCtrl::CSkinHorzSliderCtrl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CSkinHorzSliderCtrl::SetDirection(int direction)
{
    if (direction != 0)
        m_nDirection = direction;
}

void CSkinHorzSliderCtrl::SetRange(int minimum, int maximum)
{
    // A reversed range is ignored whole; equal ends are allowed. Position 80 becomes 50 when the
    // range shrinks to 0 to 50.
    if (minimum > maximum)
        return;
    m_nMin = minimum;
    m_nMax = maximum;
    m_nPos = Clamp(m_nPos);
    update();
}

void CSkinHorzSliderCtrl::SetPos(int position)
{
    // No signal is sent, so a notify handler can call this without setting off another round.
    m_nPos = Clamp(position);
    update();
}

int CSkinHorzSliderCtrl::Clamp(int position) const
{
    if (position < m_nMin)
        position = m_nMin;
    if (position > m_nMax)
        position = m_nMax;
    return position;
}

int CSkinHorzSliderCtrl::ThumbCentre(int position) const
{
    // With width 200, thumb 20, range 0 to 100 and position 25 the centre is 10 + 180 * 25 / 100 =
    // 55, or 145 when mirrored. The product is taken in 64 bits so a wide range does not overflow
    // it.
    const int w = width(), tw = m_thumb.GetWidth(), half = tw / 2;
    int xc = half;
    if (m_nMax != m_nMin)
        xc = half + static_cast<int>(int64_t{w - tw} * (position - m_nMin) / (m_nMax - m_nMin));
    // Mirrored: the minimum at the right.
    return m_nDirection > 0 ? w - xc : xc;
}

int CSkinHorzSliderCtrl::PositionFromX(int x) const
{
    const int w = width(), tw = m_thumb.GetWidth(), half = tw / 2;
    // No room to move: the position stays at the minimum rather than dividing by zero.
    if (w - tw <= 0)
        return m_nMin;
    // Distance of the pointer from the minimum's end. Mirrored in the example above, x = 145 gives
    // 200 - 10 - 145 = 45, and 45 * 100 / 180 is 25 again. A pointer beyond either end is caught
    // by Clamp.
    const int along = m_nDirection > 0 ? w - half - x : x - half;
    return Clamp(m_nMin + static_cast<int>(int64_t{along} * (m_nMax - m_nMin) / (w - tw)));
}

void CSkinHorzSliderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawSkin(painter, m_channel, rect());
    const int half = m_thumb.GetWidth() / 2;
    const int xc = ThumbCentre(m_nPos);
    // Twice the half width, so a thumb 21 wide is drawn 20 wide and matches ThumbLeft and
    // ThumbRight.
    DrawSkin(painter, m_thumb, QRect(xc - half, 0, 2 * half, height()));
}

void CSkinHorzSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int x = event->position().toPoint().x();
        if (x >= ThumbLeft(m_nPos) && x <= ThumbRight(m_nPos))
            m_bDragging = true;  // Qt grabs the mouse for the widget while the button is held
        // The focus policy covers Tab only, so a click has to ask for the focus itself.
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(event);
}

void CSkinHorzSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_bDragging) {
        // The thumb's centre goes to the pointer, wherever the thumb was grabbed. GetPos changes
        // at once even when bit 0 is off and nothing is reported.
        m_nPos = PositionFromX(event->position().toPoint().x());
        if (m_options & 1)
            Notify();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CSkinHorzSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flag is cleared before Notify, so a handler already sees IsDragging as false.
    const bool wasDragging = m_bDragging;
    m_bDragging = false;
    if (wasDragging) {
        if (m_options & 2) {
            Notify();
            return;
        }
    } else if (m_options & 4) {
        // The press missed the thumb: the point of release counts, not that of the press.
        m_nPos = PositionFromX(event->position().toPoint().x());
        Notify();
        update();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CSkinHorzSliderCtrl::keyPressEvent(QKeyEvent* event)
{
    // Positions grow to the right, unless the minimum is there.
    const int rightward = m_nDirection > 0 ? -1 : 1;
    // A tenth of the range but at least 1: 0 to 255 gives 25, and 0 to 5 gives 1 rather than a
    // page that does not move.
    const int page = std::max(1, (m_nMax - m_nMin) / 10);
    int position = m_nPos;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: position -= rightward; break;
    case Qt::Key_Right:
    case Qt::Key_Down: position += rightward; break;
    case Qt::Key_PageUp: position -= rightward * page; break;
    case Qt::Key_PageDown: position += rightward * page; break;
    // Home and End go by value, so in a mirrored slider Home puts the thumb at the right.
    case Qt::Key_Home: position = m_nMin; break;
    case Qt::Key_End: position = m_nMax; break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    position = Clamp(position);
    // At an end of the range the key is still taken, but nothing is reported. A real change is
    // reported whatever the option bits say.
    if (position == m_nPos)
        return;
    m_nPos = position;
    update();
    Notify();
}
