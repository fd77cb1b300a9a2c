#pragma once
// The home page's capture tiles: one large button per capture command, in
// an adaptive grid. A press hides the main window and runs the command a
// moment later, so the window never shows in the capture.

#include "Main/Motion.h"
#include "Main/Pages/Home/CaptureAction.h"

#include <QAbstractButton>
#include <optional>

class CaptureTile : public QAbstractButton {
public:
    explicit CaptureTile(const CaptureAction& action, QWidget* parent = nullptr);
    const CaptureAction& action() const { return m_action; }
    // The key cap's text now: the action's current shortcut, none when cleared.
    std::optional<QString> keyCapText() const;
    bool isHovering() const { return m_hover.target() > 0.5; }
    QSize sizeHint() const override;

    static constexpr int kHeight = 128;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    const CaptureAction& m_action;
    SpringValue m_hover;
    FrameTicker* m_ticker;
};

// The tiles of CaptureAction::all() in as many columns of 178 to 260
// points as fit, 14 points apart, the grid centred.
class CaptureGrid : public QWidget {
public:
    explicit CaptureGrid(QWidget* parent = nullptr);
    const QList<CaptureTile*>& tiles() const { return m_tiles; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Columns and their width for a grid width.
    static std::pair<int, double> columns(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<CaptureTile*> m_tiles;
};
