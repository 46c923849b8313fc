#pragma once
// A button drawn from a strip of four pictures (normal, hover, pressed, disabled), stretched to
// its size and shaped to the picture's non-transparent pixels: outside its shape it is neither
// seen nor clickable. Works as a push button or as a latching button with a checked state.

#include <QAbstractButton>
#include <QRegion>

#include "ui/skin_region.h"

class CRgnSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CRgnSkinButton(QWidget* parent = nullptr);

    // Cuts the four frames from bitmap resource id; 1 when all four were made.
    int LoadSkin(uint16_t id, uint32_t key, int mode);
    // The same from a strip already in memory.
    int LoadSkinFromStrip(const CDib& strip, uint32_t key, int mode);
    // Binds the button to its place in the parent with its control id; toggle mode 1 latches.
    int SubclassItem(int id, QWidget* parent, int toggleMode);
    void SetCheck(int check);
    int GetCheck() const { return m_nChecked; }
    int GetId() const { return m_nId; }
    bool IsHover() const { return m_nHover != 0; }

    enum Frame { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
    // The frame the button shows now.
    Frame CurrentFrame() const;
    const CSkinDib& FrameDib(Frame frame) const { return m_frames[frame]; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Space, Enter and Return press the focused button (a latching one turns over first).
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Shapes the window to the chosen frame's region at the current size.
    void UpdateShape();

    int m_nId = 0;
    int m_nToggle = 0;
    int m_nChecked = 0;
    int m_nHover = 0;
    CSkinDib m_frames[4];
    QRegion m_windowRegion;
};
