#pragma once
// The two small panels over an area selection: the exact-size entry (S key)
// and the all-in-one action bar. Both float above the overlays, never take
// the focus by themselves and stay out of our own captures.

#include "Capture/AreaSelectionController.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

class AreaSelectionController::SizeEntryPanel : public QWidget {
    Q_OBJECT
public:
    // `onDone` gets a size in pixels, or none when the panel closes without one.
    SizeEntryPanel(QScreen* screen, std::function<void(std::optional<QSizeF>)> onDone);

    QLineEdit* widthField() const { return m_width; }
    QLineEdit* heightField() const { return m_height; }
    void apply();
    void cancelOperation();
    // Takes the keyboard so typing reaches the fields.
    void takeKeyboard();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_width;
    QLineEdit* m_height;
    std::function<void(std::optional<QSizeF>)> m_onDone;
    bool m_done = false; // the panel answers once
};

class ActionBarPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 640;
    static constexpr int panelHeight = 68;

    // `rect` in the target display's points; `choose` gets none for Cancel.
    ActionBarPanel(const QRectF& rect, const AreaSelectionController::Target& target,
                   std::function<void(std::optional<SelectionAction>)> choose);

    // The panel's top-left corner in global points for a selection.
    static QPoint position(const QRectF& rect, const QRect& screenFrame, const QRect& visibleFrame);
    // The clickable rectangle of button `index` (0..6 actions, 7 Cancel), in panel coordinates.
    static QRect buttonRect(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int buttonAt(const QPoint& p) const;
    std::function<void(std::optional<SelectionAction>)> m_choose;
    int m_pressed = -1;
    int m_hovered = -1;
};
