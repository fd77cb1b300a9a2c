#include "Main/ThemeViews.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Repaints a widget whenever the appearance changes.
} // namespace

// GlassCard

GlassCard::GlassCard(double padding, double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {
    auto* layout = new QVBoxLayout(this);
    const int p = int(std::round(padding));
    layout->setContentsMargins(p, p, p, p);
    layout->setSpacing(0);
    Appearance::repaintOnChange(this);
}

void GlassCard::setContent(QWidget* content) {
    auto* l = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = l->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (content) l->addWidget(content);
}

QColor GlassCard::materialColor(bool dark) {
    return dark ? QColor(255, 255, 255, 15) : QColor(255, 255, 255, 115);
}

void GlassCard::paintPlate(QPainter& p, const QRectF& r, double radius, const QBrush& rim, const QBrush& overlay) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ThemePaint::continuousRect(r, radius);
    p.fillPath(shape, materialColor(Brand::isDark()));
    if (overlay.style() != Qt::NoBrush) p.fillPath(shape, overlay);
    p.setPen(QPen(rim, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, radius, 0.5));
    p.restore();
}

QBrush GlassCard::hairline(const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.22f));
    g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.04f));
    return QBrush(g);
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = QRectF(rect());
    paintPlate(p, r, m_radius, hairline(r));
}

// GradientIcon

namespace {
double shadowRadius(double size) { return 0.22 * size; }
int shadowMargin(double size) { return int(std::ceil(2.5 * shadowRadius(size))); }
} // namespace

GradientIcon::GradientIcon(QString symbol, QList<QColor> colors, double size, std::optional<double> glyph,
                           QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_colors(std::move(colors)), m_size(size), m_glyph(glyph) {
    const int m = shadowMargin(size);
    setContentsMargins(m, m, m, m + int(std::ceil(0.1 * size)));
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize GradientIcon::sizeHint() const {
    const QMargins m = contentsMargins();
    const int side = int(std::ceil(m_size));
    return QSize(side + m.left() + m.right(), side + m.top() + m.bottom());
}

double GradientIcon::glyphSize() const { return m_glyph.value_or(0.46 * m_size); }

QRectF GradientIcon::tileRect() const {
    const QMargins m = contentsMargins();
    return QRectF(m.left(), m.top(), m_size, m_size);
}

void GradientIcon::paintTile(QPainter& p, const QRectF& tile, const QString& symbol, const QList<QColor>& colors,
                             double glyph) {
    const double size = tile.width();
    const QPainterPath shape = ThemePaint::continuousRect(tile, 0.28 * size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shadow in the last colour, then the gradient (none without colours).
    const QColor shadow = colors.isEmpty() ? Brand::blue() : colors.back();
    ThemePaint::drawShadow(p, shape, Brand::withOpacity(shadow, 0.45), shadowRadius(size), QPointF(0, 0.1 * size));
    if (!colors.isEmpty()) p.fillPath(shape, Brand::linear(colors, tile));
    // The inner hairline.
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(tile, 0.28 * size, 0.5));
    // The white symbol over a faint black shadow one point lower.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int px = std::max(1, int(std::round(glyph)));
    const QRectF box(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
    const QImage mark = SystemSymbols::tinted(symbol, px, Qt::white, dpr);
    if (!mark.isNull()) {
        QImage shade = SystemSymbols::tinted(symbol, px, QColor::fromRgbF(0, 0, 0, 0.2f), dpr);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(box.translated(0, 1), shade);
        p.drawImage(box, mark);
    }
    p.restore();
}

void GradientIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTile(p, tileRect(), m_symbol, m_colors, glyphSize());
}

// SectionHeader

namespace {
QFont titleFont() { return Brand::uiFont(17, QFont::Bold); }
QFont subtitleFont() { return Brand::uiFont(12); }
constexpr double kLineGap = 3;

// Where a widget's own text baseline sits below its top, as a label or a
// button centres one line of its font.
double baselineOf(const QWidget* w) {
    const QFontMetricsF fm(w->font());
    return (w->height() - fm.height()) / 2 + fm.ascent();
}
} // namespace

SectionHeader::SectionHeader(QString title, std::optional<QString> subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_trailing(trailing) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_trailing) m_trailing->setParent(this);
    Appearance::repaintOnChange(this);
}

int SectionHeader::titleBaseline() const { return int(std::round(QFontMetricsF(titleFont()).ascent())); }

QSize SectionHeader::sizeHint() const {
    const QFontMetricsF t(titleFont()), s(subtitleFont());
    double h = t.height();
    double w = t.horizontalAdvance(m_title);
    if (m_subtitle) {
        h += kLineGap + s.height();
        w = std::max(w, s.horizontalAdvance(*m_subtitle));
    }
    if (m_trailing) {
        const QSize th = m_trailing->sizeHint();
        w += 8 + th.width();
        const QFontMetricsF fm(m_trailing->font());
        const double top = titleBaseline() - ((th.height() - fm.height()) / 2 + fm.ascent());
        h = std::max(h, top + th.height());
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void SectionHeader::resizeEvent(QResizeEvent*) {
    if (!m_trailing) return;
    const QSize th = m_trailing->sizeHint();
    m_trailing->resize(th);
    const int top = int(std::round(titleBaseline() - baselineOf(m_trailing)));
    m_trailing->move(width() - th.width(), std::max(0, top));
}

void SectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = Brand::isDark();
    const QFontMetricsF t(titleFont());
    const double right = m_trailing ? m_trailing->x() - 8 : width();
    p.setFont(titleFont());
    p.setPen(Brand::primary(dark));
    p.drawText(QPointF(0, t.ascent()), t.elidedText(m_title, Qt::ElideRight, right));
    if (m_subtitle) {
        const QFontMetricsF s(subtitleFont());
        p.setFont(subtitleFont());
        p.setPen(Brand::secondary(dark));
        p.drawText(QPointF(0, t.height() + kLineGap + s.ascent()), s.elidedText(*m_subtitle, Qt::ElideRight, right));
    }
}

// StatusPill

namespace {
QFont pillFont() { return Brand::uiFont(11, QFont::DemiBold); }
constexpr double kPulsePeriod = 1.4;
} // namespace

StatusPill::StatusPill(QString text, QColor color, bool pulsing, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_color(std::move(color)), m_pulsing(pulsing) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A pulsing pill repaints only where it can be seen (not scrolled out
    // of its view).
    m_ticker = new FrameTicker(
        this, [this] { return isVisible() && m_pulsing && m_pulseStart; },
        [this] {
            if (!visibleRegion().isEmpty()) update();
        },
        30);
    Appearance::repaintOnChange(this);
}

void StatusPill::setPulsing(bool pulsing) {
    // The pulse starts only when the pill comes on screen: switched on
    // later, the ring stands still at its small size.
    m_pulsing = pulsing;
    update();
    m_ticker->restart();
}

void StatusPill::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF fm(pillFont());
    const double w = 9 + 13 + 6 + fm.horizontalAdvance(m_text) + 9;
    const double h = 4 + std::max(13.0, fm.height()) + 4;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

std::pair<double, double> StatusPill::ring() const {
    if (!m_pulseStart) return {0.6, 1.0};
    const double cycle = std::fmod(std::max(0.0, animationSeconds() - *m_pulseStart), kPulsePeriod) / kPulsePeriod;
    const double e = Easing::easeOut(cycle);
    return {0.6 + 0.7 * e, 1.0 - e};
}

void StatusPill::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pulsing && !m_pulseStart) m_pulseStart = animationSeconds();
    m_ticker->restart();
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::capsule(r), Brand::withOpacity(m_color, 0.14));
    const QPointF dot(9 + 6.5, r.center().y());
    if (m_pulsing) {
        const auto [scale, opacity] = ring();
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(m_color, 0.35 * opacity));
        const double radius = 6.5 * scale;
        p.drawEllipse(dot, radius, radius);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(dot, 3.5, 3.5);
    const QFontMetricsF fm(pillFont());
    p.setFont(pillFont());
    // A pill on a dark surface of its own (the "darkSurface" property set)
    // keeps the dark appearance's text whatever the app's appearance is.
    p.setPen(Brand::primary(Brand::isDark() || property("darkSurface").toBool()));
    p.drawText(QPointF(9 + 13 + 6, r.center().y() - fm.height() / 2 + fm.ascent()), m_text);
}
