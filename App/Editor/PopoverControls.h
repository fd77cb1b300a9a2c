#pragma once
// The pieces the editor's transform popovers are made of: the popover
// itself (a popup under its anchor that a click outside closes), a row of
// exclusive segments, a number field in the user's locale and the
// accent-filled look of a popover's main button.

#include "Editor/SegmentedControl.h"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A popup window hanging below an anchor widget: a vertical stack, 12 points
// between rows, 16 points of padding, at a fixed width. presentedChanged
// reports every showing and hiding, whoever caused it (dismiss(), Escape, a
// click outside).
class ToolbarPopover : public QFrame {
    Q_OBJECT
public:
    ToolbarPopover(int width, QWidget* parent);

    // Shows the popover under the anchor (above it when there is no room
    // below), kept on the anchor's screen.
    void present(QWidget* anchor);
    // Closes it (the popover's own "isPresented = false").
    void dismiss() { hide(); }
    QWidget* anchor() const { return m_anchor; }
    // The height the rows need at the popover's width.
    void fitHeight();

signals:
    void presentedChanged(bool presented);

protected:
    // Called before every showing, so the content can read the document.
    virtual void aboutToPresent() {}
    QVBoxLayout* rows() const { return m_rows; }
    // A row's title in the headline font.
    QLabel* addTitle(const QString& text);
    // An explanation in the caption font and the secondary colour, wrapped
    // over as many lines as it needs.
    QLabel* addCaption(const QString& text);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_rows;
    QPointer<QWidget> m_anchor;
};

// A number field formatted for the user's locale. Typing a number takes it
// over at once; text that is not a number (or not finite, or outside the
// field's range) is not taken over, and leaving the field shows the last
// number again.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    enum class Kind { integer, real };
    NumberField(Kind kind, double value, QWidget* parent = nullptr);
    double value() const { return m_value; }
    // Sets the value and shows it (no valueChanged).
    void setValue(double value);
    // The text the field shows for a value.
    QString format(double value) const;

signals:
    void valueChanged(double value);

private:
    void takeText(const QString& text);
    Kind m_kind;
    double m_value;
};

namespace PopoverStyle {
// The accent-filled look of a call to action.
void makeProminent(QPushButton* button);
// The secondary text colour of the widget's palette.
QColor secondary(const QWidget* widget);
// The system font at a size in 72-dpi points (so, pixels).
QFont font(double size, bool bold = false);
} // namespace PopoverStyle
