#include "Main/Settings/MenuBarPickers.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/SystemSymbols.h"
#include "Settings/SettingEnums.h"
#include "StatusBar/MenuBarIconGlyph.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGap = 10, kGlyphW = 50, kGlyphH = 42, kLabelGap = 6, kClickH = 64;

} // namespace

ChoiceTiles::ChoiceTiles(Look look, Binding<QString> binding, QWidget* parent)
    : QWidget(parent), m_look(look), m_binding(std::move(binding)) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    if (look == Look::glyphs) {
        m_titles = {"Framelux", "Viewfinder", "Frame", "Aperture", "Camera", "Selection", "Crop"};
        for (MenuBarIcon i : allCases<MenuBarIcon>()) m_raws << toRaw(i);
    } else {
        m_titles = {"Menu", "Capture Area", "All in One", "Open App"};
        m_symbols = {"menubar.arrow.down.rectangle", "rectangle.dashed", "square.grid.2x2", "macwindow"};
        for (MenuBarClick c : allCases<MenuBarClick>()) m_raws << toRaw(c);
    }
    if (m_binding.observe) m_binding.observe(this, [this] { update(); });
}

double ChoiceTiles::columnWidth(int index) const {
    if (m_look == Look::glyphs)
        return std::max(kGlyphW, QFontMetricsF(Brand::uiFont(10.5, QFont::DemiBold)).horizontalAdvance(m_titles[index]));
    double widest = 0;
    for (const QString& t : m_titles)
        widest = std::max(widest, QFontMetricsF(Brand::uiFont(11.5, QFont::DemiBold)).horizontalAdvance(t));
    return widest + 24;
}

QSize ChoiceTiles::sizeHint() const {
    double w = (m_raws.size() - 1) * kGap;
    for (int i = 0; i < m_raws.size(); ++i) w += columnWidth(i);
    const double h = m_look == Look::glyphs ? kGlyphH + kLabelGap + QFontMetricsF(Brand::uiFont(10.5)).height() + 1
                                            : kClickH;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize ChoiceTiles::minimumSizeHint() const { return sizeHint(); }

QRectF ChoiceTiles::tile(int index) const {
    if (m_look == Look::clicks) {
        // Equal shares of the width.
        const double w = (width() - (m_raws.size() - 1) * kGap) / m_raws.size();
        return QRectF(index * (w + kGap), 0, w, kClickH);
    }
    double x = 0;
    for (int i = 0; i < index; ++i) x += columnWidth(i) + kGap;
    return QRectF(x + (columnWidth(index) - kGlyphW) / 2, 0, kGlyphW, kGlyphH);
}

std::optional<int> ChoiceTiles::selectedIndex() const {
    const qsizetype i = m_raws.indexOf(m_binding.get());
    return i < 0 ? std::nullopt : std::optional<int>(int(i));
}

std::optional<int> ChoiceTiles::tileAt(const QPointF& point) const {
    for (int i = 0; i < m_raws.size(); ++i) {
        QRectF hit = tile(i);
        if (m_look == Look::glyphs) hit.setBottom(height()); // the label is part of the tile
        if (hit.contains(point)) return i;
    }
    return std::nullopt;
}

void ChoiceTiles::mouseMoveEvent(QMouseEvent* event) {
    const auto at = tileAt(event->position());
    if (at != m_hovered) {
        m_hovered = at;
        update();
    }
}

void ChoiceTiles::leaveEvent(QEvent*) {
    m_hovered.reset();
    update();
}

void ChoiceTiles::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    if (const auto at = tileAt(event->position())) {
        m_binding.set(m_raws[*at]);
        update();
    }
}

void ChoiceTiles::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QColor primary = Brand::primary(dark);
    const std::optional<int> selected = selectedIndex();
    for (int i = 0; i < m_raws.size(); ++i) {
        const bool on = selected == i, hover = m_hovered == i;
        const QRectF r = tile(i);
        const QPainterPath shape = ThemePaint::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12);
        if (on) {
            p.fillPath(shape, Brand::gradient(r));
        } else {
            const double fill = m_look == Look::glyphs ? (hover ? 0.10 : 0.06) : (hover ? 0.09 : 0.05);
            p.fillPath(shape, Brand::withOpacity(primary, fill));
        }
        p.setPen(QPen(Brand::withOpacity(Qt::white, on ? 0.3 : 0.08), 1));
        p.drawPath(shape);
        const QColor ink = on ? QColor(Qt::white) : primary;
        if (m_look == Look::glyphs) {
            const QRectF glyph(r.center().x() - 8.5, r.center().y() - 8.5, 17, 17);
            MenuBarIconGlyph::draw(p, glyph, fromRaw<MenuBarIcon>(m_raws[i]), ink);
            p.setFont(Brand::uiFont(10.5, on ? QFont::DemiBold : QFont::Normal));
            p.setPen(on ? primary : Brand::secondary(dark));
            const double column = columnWidth(i);
            p.drawText(QRectF(r.center().x() - column / 2, r.bottom() + kLabelGap, column, height() - r.bottom()),
                       Qt::AlignHCenter | Qt::AlignTop, m_titles[i]);
        } else {
            const int side = 20;
            const QImage symbol = SystemSymbols::tinted(m_symbols[i], side, on ? QColor(Qt::white) : Brand::blue(),
                                                        devicePixelRatioF());
            p.drawImage(QPointF(r.center().x() - side / 2.0, r.top() + 12), symbol);
            p.setFont(Brand::uiFont(11.5, QFont::DemiBold));
            p.setPen(ink);
            p.drawText(QRectF(r.left(), r.top() + 12 + side + 7, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                       m_titles[i]);
        }
    }
}
