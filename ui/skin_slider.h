#pragma once
// A horizontal slider drawn from two pictures, a channel and a thumb, each clipped to its
// non-transparent pixels. Keeps a position in a range; the user drags the thumb or clicks the
// channel, and changes are reported by the notify signal.

#include <QWidget>

#include "ui/skin_region.h"

class CSkinHorzSliderCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSkinHorzSliderCtrl(QWidget* parent = nullptr);

    int LoadChannelBitmap(uint16_t id, uint32_t key, int mode) { return m_channel.LoadSkinBitmap(id, key, mode); }
    int LoadThumbBitmap(uint16_t id, uint32_t key, int mode) { return m_thumb.LoadSkinBitmap(id, key, mode); }
    // Bit 0: notify while dragging; bit 1: notify when a drag ends; bit 2: a click elsewhere moves
    // the thumb there and notifies.
    void SetOptions(uint8_t options) { m_options = options; }
    // Positive: minimum at the right; 0 is ignored.
    void SetDirection(int direction);
    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

    // The thumb's left and right edge for a position.
    int ThumbLeft(int position) const { return ThumbCentre(position) - m_thumb.GetWidth() / 2; }
    int ThumbRight(int position) const { return ThumbCentre(position) + m_thumb.GetWidth() / 2; }
    // The position a pointer at x stands for, clamped to the range.
    int PositionFromX(int x) const;
    bool IsDragging() const { return m_bDragging; }

    QSize sizeHint() const override { return {m_channel.GetWidth(), m_channel.GetHeight()}; }

    static constexpr int kThumbPosition = 4;

signals:
    // The horizontal-scroll notification: code 4 (thumb position) and the position.
    void notify(int code, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Left and Right (Up and Down) move the thumb a step that way, Page Up and Page Down a page,
    // Home and End to the range's ends, and notify.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int ThumbCentre(int position) const;
    int Clamp(int position) const;
    void Notify() { emit notify(kThumbPosition, m_nPos); }

    CSkinDib m_channel;
    CSkinDib m_thumb;
    bool m_bDragging = false;
    int m_nDirection = 1;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPos = 0;
    uint8_t m_options = 1;
};
