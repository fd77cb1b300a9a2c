#include "Main/Settings/SettingsTabBar.h"

#include "Main/Brand.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace {

QColor desaturated(const QColor& c, double saturation) {
    // Towards the colour's own luminance, as a saturation filter does.
    const double l = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    auto mix = [&](double v) { return float(std::clamp(l + (v - l) * saturation, 0.0, 1.0)); };
    return QColor::fromRgbF(mix(c.redF()), mix(c.greenF()), mix(c.blueF()), c.alphaF());
}

QFont titleFont(bool active) { return Brand::uiFont(11.5, active ? QFont::DemiBold : QFont::Medium); }

} // namespace

// One tab: icon over title, the whole rectangle taking clicks and hovering.
class SettingsTabBar::Button : public ThemeButton {
public:
    Button(SettingsTabBar* bar, SettingsTab tab) : ThemeButton(bar), m_bar(bar), m_tab(tab) {
        setAccessibleName(SettingsTabs::title(tab));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, bar, [bar, tab] { bar->m_choose(tab); });
    }
    SettingsTab tab() const { return m_tab; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(titleFont(true));
        return QSize(60, int(std::ceil(9 + 30 + 6 + fm.height() + 9)));
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        ThemeButton::enterEvent(event);
        m_bar->entered(m_tab);
    }
    void leaveEvent(QEvent* event) override {
        ThemeButton::leaveEvent(event);
        m_bar->left(m_tab);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const bool active = m_bar->isActive(m_tab);
        const bool dark = Brand::isDark();
        const QColor ink = Brand::primary(dark);
        if (!active && m_bar->hovered() == m_tab)
            p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 13), Brand::withOpacity(ink, 0.04));
        // The icon, fuller and a little larger while current.
        QList<QColor> colors;
        for (const QColor& c : SettingsTabs::colors(m_tab)) colors << desaturated(c, m_bar->saturation(m_tab));
        const double side = 30 * (active ? 1.06 : 1.0);
        const QRectF tile(width() / 2.0 - side / 2, 9 + 15 - side / 2, side, side);
        GradientIcon::paintTile(p, tile, SettingsTabs::symbol(m_tab), colors, 14 * (active ? 1.06 : 1.0));
        // The title.
        p.setFont(titleFont(active));
        p.setPen(active ? ink : Brand::secondary(dark));
        const QFontMetricsF fm(p.font());
        const QRectF line(0, 9 + 30 + 6, width(), fm.height());
        p.drawText(line, Qt::AlignCenter, fm.elidedText(SettingsTabs::title(m_tab), Qt::ElideRight, width()));
    }

private:
    SettingsTabBar* m_bar;
    SettingsTab m_tab;
};

SettingsTabBar::SettingsTabBar(std::function<SettingsTab()> current, std::function<void(SettingsTab)> choose,
                               QWidget* parent)
    : QWidget(parent), m_current(std::move(current)), m_choose(std::move(choose)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(2);
    for (SettingsTab t : allCases<SettingsTab>()) {
        auto* b = new Button(this, t);
        m_buttons.push_back(b);
        row->addWidget(b, 1);
    }
    m_ticker = new FrameTicker(this, [this] { return isMoving(); }, [this] { update(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] {
        update();
        for (Button* b : m_buttons) b->update();
    });
}

QSize SettingsTabBar::sizeHint() const { return QSize(560, m_buttons.front()->sizeHint().height() + 10); }

QWidget* SettingsTabBar::button(SettingsTab tab) const {
    for (Button* b : m_buttons)
        if (b->tab() == tab) return b;
    return nullptr;
}

bool SettingsTabBar::isActive(SettingsTab tab) const { return !m_dimmed && m_current() == tab; }

double SettingsTabBar::saturation(SettingsTab tab) const {
    return isActive(tab) || m_hovered == tab ? 1.0 : 0.55;
}

void SettingsTabBar::setDimmed(bool dimmed) {
    if (dimmed == m_dimmed) return;
    m_dimmed = dimmed;
    m_pillOpacity.setTarget(dimmed ? 0 : 1);
    placePill(false);
    for (Button* b : m_buttons) b->update();
}

void SettingsTabBar::refresh() {
    placePill(m_pillPlaced && isVisible());
    for (Button* b : m_buttons) b->update();
}

void SettingsTabBar::entered(SettingsTab tab) {
    const std::optional<SettingsTab> was = std::exchange(m_hovered, tab);
    for (Button* b : m_buttons)
        if (b->tab() == tab || was == b->tab()) b->update();
}

void SettingsTabBar::left(SettingsTab tab) {
    // Only if no neighbour has claimed the hover since.
    if (m_hovered != tab) return;
    m_hovered.reset();
    if (QWidget* b = button(tab)) b->update();
}

QRectF SettingsTabBar::pillRect() const {
    if (m_dimmed && !m_pillOpacity.isMoving()) return {};
    return m_pill.value();
}

bool SettingsTabBar::isMoving() const { return m_pillOpacity.isMoving() || m_pill.isMoving(); }

void SettingsTabBar::placePill(bool animate) {
    const QWidget* b = button(m_current());
    const QRectF target = b ? QRectF(b->geometry()) : QRectF();
    m_pill.setTarget(target, animate);
    m_pillPlaced = !target.isEmpty();
    m_ticker->restart();
    update();
}

void SettingsTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePill(false);
}

void SettingsTabBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placePill(false);
}

void SettingsTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    GlassCard::paintPlate(p, r, 18, GlassCard::hairline(r));
    const QRectF pill = pillRect();
    const double opacity = m_pillOpacity.value();
    if (pill.isEmpty() || opacity <= 0) return;
    p.setOpacity(opacity);
    p.fillPath(ThemePaint::continuousRect(pill, 13), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.08));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 1));
    p.drawPath(ThemePaint::continuousRectInset(pill, 13, 0.5));
}
