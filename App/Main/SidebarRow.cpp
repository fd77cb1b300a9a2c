#include "Main/SidebarRow.h"

#include "Main/Brand.h"
#include "Main/Sidebar.h"
#include "Main/ThemePaint.h"
#include "Platform/SystemSymbols.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr double kPadX = 11, kSpacing = 11, kSymbolWidth = 20;
constexpr double kBadgePadX = 6, kBadgePadY = 1.5;

QFont badgeFont() { return Brand::uiFont(10.5, QFont::Bold); }

// The symbol's shape filled with a gradient through colors.
QImage gradientSymbol(const QString& symbol, int px, const QList<QColor>& colors, qreal dpr) {
    QImage mark = SystemSymbols::tinted(symbol, px, Qt::white, dpr);
    if (mark.isNull()) return mark;
    QPainter p(&mark);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QRectF box(0, 0, px, px);
    p.fillRect(box, Brand::linear(colors, box));
    return mark;
}

} // namespace

SidebarRow::SidebarRow(Look look, Sidebar* sidebar) : ThemeButton(sidebar), m_look(std::move(look)), m_sidebar(sidebar) {
    setFocusPolicy(Qt::StrongFocus);
    setText(m_look.title);
    setAccessibleName(m_look.title);
    // The sidebar's width decides; a long badge never widens it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SidebarRow::setBadgeCount(qint64 count) {
    count = std::max<qint64>(0, count);
    if (count == m_count) return;
    m_count = count;
    if (count > 0) m_shownCount = count;
    if (m_badgeKind == BadgeKind::agents) {
        m_badge.setTarget(count > 0 ? 1 : 0);
        ticker()->restart();
    } else {
        m_badge.jumpTo(count > 0 ? 1 : 0);
    }
    update();
}

double SidebarRow::badgeScale() const { return m_badgeKind == BadgeKind::none ? 0 : std::max(0.0, m_badge.value()); }

bool SidebarRow::isAnimating() const { return ThemeButton::isAnimating() || m_badge.isMoving(); }

QString SidebarRow::badgeText() const { return QString::number(m_count > 0 ? m_count : m_shownCount); }

QFont SidebarRow::titleFont() const {
    return Brand::uiFont(m_look.compact ? 13 : 13.5, m_selected ? QFont::DemiBold : QFont::Medium);
}

QSize SidebarRow::sizeHint() const {
    const double padY = m_look.compact ? 6.5 : 8;
    const double symbol = m_look.compact ? 13 : 14;
    const double line = std::max(QFontMetricsF(titleFont()).height(), symbol * 1.35);
    return QSize(200, int(std::ceil(line + 2 * padY)));
}

QSize SidebarRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

QRectF SidebarRow::badgeRect() const {
    if (m_badgeKind == BadgeKind::none || (m_count == 0 && m_shownCount == 0)) return {};
    const QFontMetricsF m(badgeFont());
    const double w = m.horizontalAdvance(badgeText()) + 2 * kBadgePadX;
    const double h = m.height() + 2 * kBadgePadY;
    const double wide = std::max(w, h);
    return QRectF(width() - kPadX - wide, (height() - h) / 2, wide, h);
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    ThemeButton::enterEvent(event);
    m_sidebar->rowEntered(m_look.id);
}

void SidebarRow::leaveEvent(QEvent* event) {
    ThemeButton::leaveEvent(event);
    m_sidebar->rowLeft(m_look.id);
}

void SidebarRow::moveEvent(QMoveEvent* event) {
    ThemeButton::moveEvent(event);
    m_sidebar->rowMoved(this);
}

void SidebarRow::resizeEvent(QResizeEvent* event) {
    ThemeButton::resizeEvent(event);
    m_sidebar->rowMoved(this);
}

void SidebarRow::focusInEvent(QFocusEvent* event) {
    ThemeButton::focusInEvent(event);
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void SidebarRow::focusOutEvent(QFocusEvent* event) {
    ThemeButton::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pressed: 0.97 of the size at 85% opacity.
    applyPressScale(p);
    p.setOpacity(1.0 - 0.15 * pressAmount());
    const bool dark = Brand::isDark();
    const QRectF r(rect());

    // The hover plate (also for focus from the keyboard; the selected row has the pill).
    if (!m_selected && (m_sidebar->hovered() == m_look.id || (m_keyboardFocus && hasFocus())))
        p.fillPath(ThemePaint::continuousRect(r, 10), Brand::withOpacity(Brand::primary(dark), 0.06));

    // The symbol, 20 points wide.
    const double symbol = m_look.compact ? 13 : 14;
    const qreal dpr = devicePixelRatioF();
    const int px = int(std::round(symbol * 1.2));
    const QImage mark = m_selected ? SystemSymbols::tinted(m_look.symbol, px, Qt::white, dpr)
                                   : gradientSymbol(m_look.symbol, px, m_look.colors, dpr);
    const QRectF iconBox(kPadX + (kSymbolWidth - px) / 2.0, (height() - px) / 2.0, px, px);
    if (!mark.isNull()) p.drawImage(iconBox, mark);

    // The title, then the badge at the trailing end.
    const QRectF badge = badgeRect();
    const double scale = badgeScale();
    const double textLeft = kPadX + kSymbolWidth + kSpacing;
    const double textRight = (badge.isEmpty() || scale <= 0 ? width() - kPadX : badge.left() - 6);
    p.setFont(titleFont());
    p.setPen(m_selected ? QColor(Qt::white) : Brand::primary(dark));
    const QFontMetricsF fm(titleFont());
    p.drawText(QRectF(textLeft, 0, std::max(0.0, textRight - textLeft), height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_look.title, Qt::ElideRight, std::max(0.0, textRight - textLeft)));

    if (badge.isEmpty() || scale <= 1e-5) return;
    p.save();
    p.translate(badge.center());
    p.scale(scale, scale);
    p.translate(-badge.center());
    p.setOpacity(p.opacity() * std::clamp(scale, 0.0, 1.0));
    const QColor fill = m_selected ? QColor(Qt::white)
                                   : (m_badgeKind == BadgeKind::support ? Brand::coral() : Brand::mint());
    p.fillPath(ThemePaint::capsule(badge), fill);
    p.setFont(badgeFont());
    p.setPen(m_selected ? Brand::blue() : QColor(Qt::white));
    p.drawText(badge, Qt::AlignCenter, badgeText());
    p.restore();
}
