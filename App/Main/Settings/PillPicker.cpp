#include "Main/Settings/PillPicker.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

namespace {
constexpr double kPadding = 3;
constexpr double kPillGap = 2;
QFont titleFont(bool compact, bool selected) {
    return Brand::uiFont(compact ? 11.5 : 12.5, selected ? QFont::DemiBold : QFont::Medium);
}
} // namespace

PillPickerBase::PillPickerBase(QStringList titles, bool compact, QWidget* parent)
    : QWidget(parent), m_titles(std::move(titles)), m_compact(compact) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_ticker = new FrameTicker(this, [this] { return pillMoving(); }, [this] { update(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
}

QSize PillPickerBase::sizeHint() const {
    const QFontMetricsF fm(titleFont(m_compact, true));
    double w = 2 * kPadding + kPillGap * std::max<qsizetype>(0, m_titles.size() - 1);
    for (const QString& t : m_titles) w += fm.horizontalAdvance(t) + 16;
    const double h = 2 * kPadding + (m_titles.isEmpty() ? 0 : fm.height() + 2 * (m_compact ? 5 : 7));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// The pills share the width evenly when the longest title fits that way;
// otherwise each gets its title's width and an even share of what is left,
// and only when even that is too little are they narrowed alike (their
// titles then end in an ellipsis, and the picker's tooltip has them whole).
QRectF PillPickerBase::segment(int index) const {
    const qsizetype n = m_titles.size();
    if (index < 0 || index >= n) return {};
    const double inner = width() - 2 * kPadding - kPillGap * double(n - 1);
    const QFontMetricsF fm(titleFont(m_compact, true));
    std::vector<double> natural;
    double total = 0, widest = 0;
    for (const QString& t : m_titles) {
        natural.push_back(fm.horizontalAdvance(t) + 16);
        total += natural.back();
        widest = std::max(widest, natural.back());
    }
    const auto widthOf = [&](qsizetype i) {
        if (inner >= widest * double(n)) return inner / double(n);
        if (inner >= total) return natural[size_t(i)] + (inner - total) / double(n);
        return natural[size_t(i)] * std::max(0.0, inner) / total;
    };
    double x = kPadding;
    for (qsizetype i = 0; i < index; ++i) x += widthOf(i) + kPillGap;
    return QRectF(x, kPadding, widthOf(index), height() - 2 * kPadding);
}

QRectF PillPickerBase::pillRect() const {
    if (!m_selected) return {};
    return m_pill.value();
}

bool PillPickerBase::pillMoving() const { return m_pill.isMoving(); }

void PillPickerBase::showSelection(std::optional<int> index) {
    if (index && (*index < 0 || *index >= m_titles.size())) index.reset();
    const bool had = m_selected.has_value();
    m_selected = index;
    placePill(had && m_pillPlaced && isVisible());
}

void PillPickerBase::placePill(bool animate) {
    if (!m_selected) {
        m_pillPlaced = false;
        update();
        return;
    }
    m_pill.setTarget(segment(*m_selected), animate);
    m_pillPlaced = true;
    m_ticker->restart();
    update();
}

void PillPickerBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePill(false);
}

void PillPickerBase::mousePressEvent(QMouseEvent* event) {
    m_pressed.reset();
    for (int i = 0; i < m_titles.size(); ++i)
        if (segment(i).contains(event->position())) m_pressed = i;
}

void PillPickerBase::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<int> pressed = std::exchange(m_pressed, std::nullopt);
    if (!pressed || !segment(*pressed).contains(event->position())) return;
    // Also the selected option: the owner sees every click.
    if (m_pick) m_pick(*pressed);
}

void PillPickerBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QColor ink = Brand::primary(dark);
    p.fillPath(ThemePaint::capsule(QRectF(rect())), Brand::withOpacity(ink, 0.07));
    const QRectF pill = pillRect();
    if (!pill.isEmpty()) {
        const QPainterPath shape = ThemePaint::capsule(pill);
        ThemePaint::drawShadow(p, shape, Brand::withOpacity(Brand::blue(), 0.35), 4, QPointF(0, 1));
        p.fillPath(shape, Brand::gradient(pill));
    }
    QStringList shortened;
    for (int i = 0; i < m_titles.size(); ++i) {
        const bool selected = m_selected == i;
        p.setFont(titleFont(m_compact, selected));
        p.setPen(selected ? QColor(Qt::white) : ink);
        const QRectF seg = segment(i);
        const QString shown = QFontMetricsF(p.font()).elidedText(m_titles[i], Qt::ElideRight, seg.width());
        if (shown != m_titles[i]) shortened << m_titles[i];
        p.drawText(seg, Qt::AlignCenter, shown);
    }
    const QString tip = shortened.join(QStringLiteral(" \u00B7 "));
    if (toolTip() != tip) setToolTip(tip);
}

BrandToggle::BrandToggle(Binding<bool> binding, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemeText(title, Brand::uiFont(12.5, QFont::DemiBold)));
    texts->addWidget(new ThemeText(detail, Brand::uiFont(11), ThemeText::Tone::secondary));
    row->addLayout(texts, 1);
    m_switch = new SettingSwitch(std::move(binding));
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignTop);
}
