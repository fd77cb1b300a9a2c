#include "Recording/VideoEditor/InspectorControls.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

QString percent(double fraction) {
    const double v = std::round(fraction * 100);
    if (!std::isfinite(v) || std::abs(v) > 1e15) return QStringLiteral("\u2013");
    return QString::number(qint64(v)) + u'%';
}

ThemeText* inspectorCaption(const QString& text, double size, ThemeText::Tone tone) {
    return new ThemeText(text, Brand::uiFont(size), tone);
}

// InspectorSection

InspectorSection::InspectorSection(const QString& title, const QString& symbol, const QList<QColor>& colors,
                                   QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_title(title), m_trailing(trailing) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(11);
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(iconTile(symbol, colors, 24, 11), 0, Qt::AlignVCenter);
    auto* name = new ThemeText(title, Brand::uiFont(13.5, QFont::Bold));
    name->setWordWrap(false);
    header->addWidget(name, 0, Qt::AlignVCenter);
    header->addStretch(1);
    if (trailing) header->addWidget(trailing, 0, Qt::AlignVCenter);
    column->addLayout(header);
    m_rows = column;
    Appearance::repaintOnChange(this);
}

void InspectorSection::addRow(QWidget* row) { m_rows->addWidget(row); }

void InspectorSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = Brand::primary(Brand::isDark());
    const QRectF r(rect());
    p.fillPath(ThemePaint::continuousRect(r, 14), Brand::withOpacity(fg, 0.045));
    p.setPen(QPen(Brand::withOpacity(fg, 0.07), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, 14, 0.5));
}

// InspectorSlider

InspectorSlider::InspectorSlider(const QString& title, Binding<double> value, double low, double high,
                                 std::function<QString(double)> format, QWidget* parent)
    : QWidget(parent), m_title(title), m_value(std::move(value)), m_low(low), m_high(high),
      m_format(std::move(format)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    if (m_value.observe) m_value.observe(this, [this] { update(); });
    Appearance::repaintOnChange(this);
}

QSize InspectorSlider::sizeHint() const { return {260, 22}; }

QString InspectorSlider::valueText() const { return m_format(m_value.get()); }

QRectF InspectorSlider::track() const {
    const double left = kTitleWidth + kSpacing + kKnob / 2;
    const double right = width() - kValueWidth - kSpacing - kKnob / 2;
    return QRectF(left, height() / 2.0 - 2, std::max(1.0, right - left), 4);
}

double InspectorSlider::xFor(double value) const {
    const QRectF t = track();
    double f = m_high > m_low ? (value - m_low) / (m_high - m_low) : 0;
    if (!std::isfinite(f)) f = 0;
    return t.left() + std::clamp(f, 0.0, 1.0) * t.width();
}

double InspectorSlider::valueAt(double x) const {
    const QRectF t = track();
    const double f = std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
    return m_low + f * (m_high - m_low);
}

void InspectorSlider::write(double value) {
    m_value.set(std::clamp(value, m_low, m_high));
    update();
}

void InspectorSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    p.setFont(Brand::uiFont(12));
    p.setPen(Brand::secondary(dark));
    p.drawText(QRectF(0, 0, kTitleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, kTitleWidth));

    const QRectF t = track();
    const QRectF groove = t.adjusted(-kKnob / 2, 0, kKnob / 2, 0);
    p.fillPath(ThemePaint::capsule(groove), Brand::withOpacity(Brand::primary(dark), 0.14));
    const double x = xFor(m_value.get());
    p.fillPath(ThemePaint::capsule(QRectF(groove.left(), t.top(), x - groove.left(), t.height())),
               isEnabled() ? Brand::blue() : Brand::withOpacity(Brand::primary(dark), 0.3));
    QPainterPath knob;
    knob.addEllipse(QPointF(x, height() / 2.0), kKnob / 2, kKnob / 2);
    ThemePaint::drawShadow(p, knob, QColor::fromRgbF(0, 0, 0, 0.3f), 1.5, QPointF(0, 0.5));
    p.fillPath(knob, Qt::white);
    p.setPen(QPen(hasFocus() ? Brand::withOpacity(Brand::sky(), 0.8) : QColor(0, 0, 0, 30), hasFocus() ? 1.5 : 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(knob);

    QFont value = Brand::uiFont(11.5, QFont::DemiBold);
    p.setFont(value);
    p.setPen(Brand::primary(dark));
    p.drawText(QRectF(width() - kValueWidth, 0, kValueWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
               valueText());
}

void InspectorSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().x() < kTitleWidth + kSpacing ||
        event->position().x() > width() - kValueWidth - kSpacing / 2.0) {
        event->ignore();
        return;
    }
    m_dragging = true;
    write(valueAt(event->position().x()));
}

void InspectorSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) write(valueAt(event->position().x()));
}

void InspectorSlider::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void InspectorSlider::keyPressEvent(QKeyEvent* event) {
    const double step = (m_high - m_low) / 100;
    const double now = std::clamp(m_value.get(), m_low, m_high);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: write(now - step); break;
    case Qt::Key_Right:
    case Qt::Key_Up: write(now + step); break;
    case Qt::Key_Home: write(m_low); break;
    case Qt::Key_End: write(m_high); break;
    default: QWidget::keyPressEvent(event);
    }
}

// InspectorToggle

InspectorToggle::InspectorToggle(const QString& title, const std::optional<QString>& detail, Binding<bool> isOn,
                                 QWidget* parent)
    : QWidget(parent), m_switch(new InspectorSwitch(std::move(isOn))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = inspectorCaption(title, 12.5, ThemeText::Tone::primary);
    name->setFont(Brand::uiFont(12.5, QFont::Medium));
    texts->addWidget(name);
    if (detail) {
        m_detail = inspectorCaption(*detail, 10.5);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);
    row->addSpacing(10);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setAccessibleName(title);
}

// InspectorNote

InspectorNote::InspectorNote(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color), m_text(inspectorCaption(text, 10.5, ThemeText::Tone::primary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(7);
    auto* icon = new QWidget;
    icon->setFixedSize(12, 13);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    Appearance::repaintOnChange(this);
}

void InspectorNote::setText(const QString& text) { m_text->setText(text); }
QString InspectorNote::text() const { return m_text->text(); }

void InspectorNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 9), Brand::withOpacity(m_color, 0.12));
    const qreal dpr = devicePixelRatioF();
    const QImage mark = SystemSymbols::tinted(QStringLiteral("info.circle.fill"), 12, m_color, dpr);
    p.drawImage(QRectF(8, 8 + 1.5, 12, 12), mark);
}

void dimWhileDisabled(QWidget* widget, bool dimmed, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect && !dimmed) return;
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    effect->setEnabled(dimmed);
}
