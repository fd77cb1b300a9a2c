#pragma once
// The theme's buttons and small controls: a quiet capsule button, a glowing
// call-to-action capsule, press feedback and a hover lift for tiles that
// draw themselves, a copy-to-clipboard button, key caps and a number whose
// digits roll to a new value. Every pressed state moves on one spring.

#include "Main/Motion.h"

#include <QAbstractButton>
#include <QColor>
#include <QGraphicsEffect>
#include <QList>
#include <QPointer>
#include <optional>
#include <tuple>

class FrameTicker;

// A button that draws itself and shrinks to 0.97 while pressed, on the
// press spring.
class ThemeButton : public QAbstractButton {
public:
    explicit ThemeButton(QWidget* parent = nullptr);
    // 0 at rest, 1 fully pressed, in between while the spring moves.
    double pressAmount() const { return m_press.value(); }
    double pressScale() const { return 1.0 - 0.03 * pressAmount(); }

protected:
    FrameTicker* ticker() const { return m_ticker; }
    // Scales the painter about the centre of the widget by pressScale().
    void applyPressScale(QPainter& painter) const;
    virtual bool isAnimating() const { return m_press.isMoving(); }

private:
    SpringValue m_press{Springs::press};
    FrameTicker* m_ticker;
};

// A quiet capsule: 12.5 pt medium text, 13 × 6 pt padding, the foreground
// colour at 7% (14% pressed) with a hairline at 8%. An optional symbol sits
// before the text.
class SoftButton : public ThemeButton {
public:
    explicit SoftButton(const QString& text = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the label (symbol and text) centred in rect.
    virtual void paintLabel(QPainter& painter, const QRectF& rect);
    double labelWidth() const;

    QString m_symbol;
};

// The prominent call to action: 13 pt semibold white text on a gradient
// capsule through `colors`, a 25% white hairline and a glow in the first
// colour (brand blue when none) at 45%, radius 10, softened to 20%,
// radius 4 while pressed.
//
// The glow is paint, never a place to click: inside another widget the
// button takes the pointer on its capsule alone (the rest of its rectangle
// is masked off, so a click there reaches whatever lies beneath), and its
// glow is drawn by a layer just beneath it that lets every click through.
// A button that is a window of its own draws its glow itself.
class GlowButton : public ThemeButton {
public:
    // The room around the capsule, on every side, that only the glow uses.
    static constexpr int glowMargin = 32;
    GlowButton(const QString& text, QList<QColor> colors, QWidget* parent = nullptr);
    ~GlowButton() override;
    QSize sizeHint() const override;
    // The capsule inside the widget; the rest is room for the glow.
    QRectF capsuleRect() const;
    // The glow's opacity and blur radius now.
    std::pair<double, double> glow() const;
    // An optional symbol before the text, in white.
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    // The widget that draws the glow beneath the button (none while the
    // button is a window).
    QWidget* glowLayer() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    class GlowLayer;
    // What the glow looks like now, to tell when its layer must be drawn again.
    struct GlowLook {
        double scale = 0, opacity = 0, radius = 0;
        QRgb color = 0;
        QRectF capsule;
        bool operator==(const GlowLook&) const = default;
    };
    GlowLook glowLook() const;
    void paintGlow(QPainter& painter, const GlowLook& look) const;
    void followParent();
    void followLook();
    double labelWidth() const;

    QList<QColor> m_colors;
    QString m_symbol;
    QPointer<GlowLayer> m_layer;
    QPointer<QGraphicsEffect> m_watchedEffect;
};

// Press feedback and hover lift for widgets that draw their own look
// (tiles, cards, rows), as a graphics effect: pressed, the widget shrinks
// to 0.97 at 85% opacity; hovered, it grows by the lift's scale and casts a
// black shadow at 22%, radius 18, 8 points down. A widget that comes or
// goes grows from 90% while it fades in, and the reverse, on a spring.
class TileEffect : public QGraphicsEffect {
public:
    explicit TileEffect(QWidget* target);
    void setPressable(bool on) { m_pressable = on; }
    void setLift(std::optional<double> scale) { m_lift = scale; }
    void setPressed(bool pressed);
    void setHovering(bool hovering);
    bool isHovering() const { return m_hover.target() > 0.5; }
    // Coming (true) or going (false), moving on `spring`; `animate` false
    // sets it at once.
    void setPresent(bool present, Spring spring, bool animate = true);
    double presence() const { return m_presence.value(); }
    bool isSettled() const { return !animating(); }
    double scale() const;
    double opacity() const;
    // The shadow's opacity, radius and downward offset now.
    std::tuple<double, double, double> shadow() const;

    static TileEffect* of(QWidget* widget); // installing one when absent

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool animating() const { return m_press.isMoving() || m_hover.isMoving() || m_presence.isMoving(); }
    QPointer<QWidget> m_target;
    bool m_pressable = false;
    std::optional<double> m_lift;
    SpringValue m_press{Springs::press};
    SpringValue m_hover{Springs::hover};
    SpringValue m_presence{Springs::standard, 1};
    FrameTicker* m_ticker;
};

namespace PressFeedback {
void install(QAbstractButton* button);
}
namespace HoverLift {
void install(QWidget* widget, double scale);
}

// Holds a control whose glow reaches further than its row should grow.
// While `glowing` is shown, the row makes room for the control less `cut`
// above and below, and the glow's faint outer edge is cut there; anything
// else the holder shows (a label in the glow's place) gets all the room it
// asks for. The control sits at the holder's right end, centred.
class GlowOverhang : public QWidget {
public:
    GlowOverhang(QWidget* inner, QWidget* glowing, int cut, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* m_inner;
    QWidget* m_glowing;
    int m_cut;
};

// A quiet capsule that copies `text` to the clipboard and reads "Copied",
// with a checkmark, for 1.6 s after each press.
class CopyButton : public SoftButton {
public:
    CopyButton(QString label, QString textToCopy, QWidget* parent = nullptr);
    bool isCopied() const { return m_copied; }
    void setTextToCopy(const QString& text) { m_textToCopy = text; }
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    bool isAnimating() const override;

private:
    void copy();
    void setCopied(bool copied);

    QString m_label;
    QString m_textToCopy;
    bool m_copied = false;
    SpringValue m_swap{Springs::copied}; // 0: copy icon, 1: checkmark
};

// A key-cap label for shortcut text: 10.5 pt semibold in the secondary
// colour, 6 × 2.5 pt padding, on the foreground colour at 7% with a 10%
// hairline, corner radius 5.
class KeyCap : public QWidget {
public:
    explicit KeyCap(QString text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    static QFont font();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// An integer drawn with every digit in a cell as wide as the widest digit
// (so the width does not jump), whose changed digits roll in the direction
// of the change on a spring.
class CountingText : public QWidget {
public:
    explicit CountingText(qint64 value = 0, QFont font = QFont(), QWidget* parent = nullptr);
    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    void setTextFont(const QFont& font);
    QSize sizeHint() const override;
    // The width of one digit cell.
    double cellWidth() const;
    // The width the value takes: one cell per digit, and the minus sign.
    double textWidth(qint64 value) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_value;
    qint64 m_previous;
    QFont m_font;
    SpringValue m_roll{Springs::counting, 1}; // 0: previous value, 1: current
    FrameTicker* m_ticker;
};
