#include "Editor/SidebarWidgets.h"

#include "Platform/SystemColors.h"
#include "Platform/SystemSymbols.h"
#include "Platform/LabelText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cmath>

namespace SidebarLook {

QFont font(double size, QFont::Weight weight) {
    QFont f = QApplication::font();
    // The column's sizes are those of a denser desktop; a fifth larger
    // reads the same here.
    f.setPixelSize(std::max(8, int(std::lround(size * 1.2))));
    f.setWeight(weight);
    return f;
}

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QColor accent() { return SystemColors::controlAccent(); }

namespace {

void dim(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondary(p));
    label->setPalette(p);
}

} // namespace

QLabel* sectionTitle(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title.toUpper(), parent);
    label->setFont(font(10, QFont::DemiBold));
    dim(label);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font(10));
    label->setWordWrap(true);
    dim(label);
    return label;
}

QCheckBox* toggle(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(labelText(text), parent);
    box->setFont(font(11));
    return box;
}

} // namespace SidebarLook

// --- LabeledSlider ------------------------------------------------------------

LabeledSlider::LabeledSlider(const QString& label, double low, double high, int steps, SliderFormat format,
                             QWidget* parent)
    : QWidget(parent), m_low(low), m_high(high), m_steps(std::max(1, steps)), m_format(format) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* name = new QLabel(label, this);
    name->setFont(SidebarLook::font(11));
    name->setFixedWidth(52);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, m_steps);
    m_slider->setSingleStep(std::max(1, m_steps / 100));
    m_slider->setPageStep(std::max(1, m_steps / 10));
    m_valueLabel = new QLabel(this);
    QFont digits = SidebarLook::font(11);
    m_valueLabel->setFont(digits);
    m_valueLabel->setFixedWidth(34);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    row->addWidget(m_slider, 1);
    row->addWidget(m_valueLabel);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_slider->signalsBlocked()) return;
        m_value = m_low + (m_high - m_low) * position / m_steps;
        // The end stops are the range's own numbers, not a sum's rounding.
        if (position == m_steps) m_value = m_high;
        m_valueLabel->setText(valueText(m_value, m_format));
        emit edited(m_value);
    });
    connect(m_slider, &QSlider::sliderPressed, this, &LabeledSlider::gestureStarted);
    connect(m_slider, &QSlider::sliderReleased, this, &LabeledSlider::gestureEnded);
    setValue(low);
}

void LabeledSlider::setValue(double value) {
    m_value = value;
    m_valueLabel->setText(valueText(value, m_format));
    double t = std::isfinite(value) ? (value - m_low) / (m_high - m_low) : 0;
    if (!std::isfinite(t)) t = 0;
    const int position = int(std::lround(std::clamp(t, 0.0, 1.0) * m_steps));
    const QSignalBlocker block(m_slider);
    m_slider->setValue(position);
}

QString LabeledSlider::valueText(double value, SliderFormat format) {
    const double v = format == SliderFormat::percent ? value * 100 : value;
    // The float nearest a whole percent (0.55 * 100 = 55.000000000000007 or
    // 54.999999999999993) counts as that whole number.
    const double nearest = std::round(v);
    const double shown = std::abs(v - nearest) < 1e-9 ? nearest : v;
    if (!std::isfinite(shown) || std::abs(shown) >= 9.2e18) return QStringLiteral("–");
    const qint64 whole = qint64(std::trunc(shown));
    return format == SliderFormat::percent ? QStringLiteral("%1%").arg(whole) : QString::number(whole);
}

// --- NumberRow ----------------------------------------------------------------

namespace {

// A spin box whose text below its minimum becomes the minimum (instead of
// the previous value) when it is committed.
class AtLeastOneSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Invalid) return state;
        // "-" and negative numbers may be typed; they commit as 1.
        const QString bare = text.trimmed().remove(locale().groupSeparator());
        if (bare == QLatin1String("-") || bare == locale().negativeSign()) return QValidator::Intermediate;
        bool ok = false;
        locale().toLongLong(bare, &ok);
        return ok ? QValidator::Intermediate : QValidator::Invalid;
    }
    void fixup(QString& text) const override {
        const QString bare = text.trimmed().remove(locale().groupSeparator());
        bool ok = false;
        const qint64 n = locale().toLongLong(bare, &ok);
        if (!ok || n < minimum()) text = locale().toString(minimum());
        else if (n > maximum()) text = locale().toString(maximum());
        else QSpinBox::fixup(text);
    }
};

} // namespace

NumberRow::NumberRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* name = new QLabel(label, this);
    name->setFont(SidebarLook::font(11));
    m_spin = new AtLeastOneSpinBox(this);
    m_spin->setRange(1, INT_MAX);
    m_spin->setLocale(QLocale::system());
    m_spin->setGroupSeparatorShown(true);
    m_spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_spin->setFont(SidebarLook::font(11));
    m_spin->setKeyboardTracking(false);
    m_spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    m_spin->setFixedWidth(84);
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(m_spin);
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_spin->signalsBlocked()) emit edited(std::max<qint64>(1, v));
    });
}

void NumberRow::setValue(qint64 value) {
    const QSignalBlocker block(m_spin);
    m_spin->setValue(int(std::clamp<qint64>(value, 1, INT_MAX)));
}

// --- Spinner ------------------------------------------------------------------

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPen pen(SidebarLook::secondary(palette()), 2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) { m_timer->start(); }
void Spinner::hideEvent(QHideEvent*) { m_timer->stop(); }

// --- ChipButton ---------------------------------------------------------------

ChipButton::ChipButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ChipButton::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics title(SidebarLook::font(9));
    return {std::max(40, title.horizontalAdvance(text()) + 8), 6 + 16 + 3 + title.height() + 6};
}

void ChipButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A chip that cannot be chosen is drawn at 40 %.
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF face = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(face, 7, 7);
    const QColor ink = palette().color(QPalette::WindowText);
    QColor fill = m_selected ? SidebarLook::accent() : ink;
    fill.setAlphaF(m_selected ? 0.25f : 0.06f);
    p.fillPath(shape, fill);
    if (m_selected) p.strokePath(shape, QPen(SidebarLook::accent(), 1.5));

    const QFont titleFont = SidebarLook::font(9);
    const QFontMetrics fm(titleFont);
    const int iconSize = 16;
    const int top = (height() - (iconSize + 3 + fm.height())) / 2;
    const QImage icon = SystemSymbols::tinted(m_symbol, iconSize, ink, devicePixelRatioF());
    if (!icon.isNull()) p.drawImage(QRectF((width() - iconSize) / 2.0, top, iconSize, iconSize), icon);
    p.setFont(titleFont);
    p.setPen(ink);
    p.drawText(QRectF(2, top + iconSize + 3, width() - 4, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(text(), Qt::ElideRight, width() - 4));
}
