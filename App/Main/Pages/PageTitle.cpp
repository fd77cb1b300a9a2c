#include "Main/Pages/PageTitle.h"

#include "Main/Brand.h"
#include "Platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
QFont titleFont() { return Brand::uiFont(28, QFont::Black); }
QFont subtitleFont() { return Brand::uiFont(13); }
constexpr double kGap = 12; // between the title and the subtitle
} // namespace

PageTitle::PageTitle(QString title, QString subtitle, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
}

QSize PageTitle::sizeHint() const {
    const QFontMetricsF title(titleFont());
    const QFontMetricsF sub(subtitleFont());
    double width = title.horizontalAdvance(m_title);
    if (!m_subtitle.isEmpty()) width += kGap + sub.horizontalAdvance(m_subtitle);
    return QSize(int(std::ceil(width)), int(std::ceil(title.height())));
}

QSize PageTitle::minimumSizeHint() const {
    return QSize(int(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(m_title))), sizeHint().height());
}

void PageTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = Brand::isDark();
    const QFontMetricsF metrics(titleFont());
    const double baseline = metrics.ascent();
    p.setFont(titleFont());
    p.setPen(Brand::primary(dark));
    p.drawText(QPointF(0, baseline), m_title);
    if (m_subtitle.isEmpty()) return;
    const double x = metrics.horizontalAdvance(m_title) + kGap;
    p.setFont(subtitleFont());
    p.setPen(Brand::secondary(dark));
    const QString shown = QFontMetricsF(subtitleFont()).elidedText(m_subtitle, Qt::ElideRight, width() - x);
    p.drawText(QPointF(x, baseline), shown);
}
