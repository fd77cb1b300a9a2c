#pragma once
// The theme's cards, icon tiles, headings and status pills. Each draws
// itself with QPainter and follows the light or dark appearance at once.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class FrameTicker;
class QLabel;

// A translucent card: the content inset by `padding`, on a translucent
// fill over the backdrop behind it, with a hairline from 22% white at the
// top to 4% white at the bottom. (The desktop has no behind-window blur:
// the fill stands in for the material.)
class GlassCard : public QWidget {
public:
    GlassCard(double padding, double radius, QWidget* parent = nullptr);
    // The card's layout holds its content; its margins are the padding.
    void setContent(QWidget* content);
    double radius() const { return m_radius; }
    // The material's fill in each appearance.
    static QColor materialColor(bool dark);
    // A plate of the material: a continuous rectangle of `radius` filling
    // `r`, `overlay` over the fill, and a 1-point `rim` inside its edge.
    static void paintPlate(QPainter& p, const QRectF& r, double radius, const QBrush& rim,
                           const QBrush& overlay = Qt::NoBrush);
    // The card's own rim: white, 22% at the top fading to 4% at the bottom.
    static QBrush hairline(const QRectF& r);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
};

// A square tile: a gradient through `colors` with continuous corners, a
// drop shadow in the last colour (brand blue when none) at 45%, a 25% white
// hairline and a white symbol.
class GradientIcon : public QWidget {
public:
    GradientIcon(QString symbol, QList<QColor> colors, double size, std::optional<double> glyph = std::nullopt,
                 QWidget* parent = nullptr);
    QSize sizeHint() const override;
    double glyphSize() const; // the symbol's point size
    // The shadow reaches outside the tile; the widget's margins leave room
    // for it around the tile of side size().
    QRectF tileRect() const;
    static void paintTile(QPainter& painter, const QRectF& tile, const QString& symbol,
                          const QList<QColor>& colors, double glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QList<QColor> m_colors;
    double m_size;
    std::optional<double> m_glyph;
};

// A full-width heading row: a bold 17 pt title with an optional 12 pt
// subtitle below it, and an optional accessory at the right end, aligned
// on the title's baseline.
class SectionHeader : public QWidget {
public:
    SectionHeader(QString title, std::optional<QString> subtitle = std::nullopt, QWidget* trailing = nullptr,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int titleBaseline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    QWidget* m_trailing;
};

// A small capsule label: a coloured dot (optionally pulsing) and the text,
// on the colour at 14%.
class StatusPill : public QWidget {
public:
    StatusPill(QString text, QColor color, bool pulsing = false, QWidget* parent = nullptr);
    void setPulsing(bool pulsing);
    void setText(const QString& text);
    QSize sizeHint() const override;
    // Where the pulse ring stands: its scale and opacity.
    std::pair<double, double> ring() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    bool m_pulsing;
    std::optional<double> m_pulseStart; // set once, when shown while pulsing
    FrameTicker* m_ticker;
};
