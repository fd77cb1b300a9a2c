#include "Main/Settings/SettingControls.h"

#include "Main/Brand.h"
#include "Main/MainNavigation.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

// ThemeText

ThemeText::ThemeText(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(text, parent), m_tone(tone) {
    setFont(font);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    applyTone();
    Appearance::repaintOnChange(this, [this] { applyTone(); });
}

void ThemeText::setTone(Tone tone) {
    m_tone = tone;
    applyTone();
}

int ThemeText::heightForWidth(int width) const {
    Measured now{text(), font(), wordWrap(), contentsMargins(), frameWidth(), margin(), indent()};
    if (!(now == m_measured)) {
        m_measured = std::move(now);
        m_heights.clear();
    }
    for (const auto& [w, h] : m_heights)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    if (m_heights.size() == 4) m_heights.erase(m_heights.begin());
    m_heights.emplace_back(width, h);
    return h;
}

void ThemeText::applyTone() {
    QPalette pal = palette();
    const bool dark = Brand::isDark();
    pal.setColor(QPalette::WindowText, m_tone == Tone::primary ? Brand::primary(dark) : Brand::secondary(dark));
    setPalette(pal);
}

QWidget* iconTile(const QString& symbol, const QList<QColor>& colors, double size, double glyph) {
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    auto* icon = new GradientIcon(symbol, colors, size, glyph, box);
    icon->move(-icon->contentsMargins().left(), -icon->contentsMargins().top());
    return box;
}

// SettingsCard

SettingsCard::SettingsCard(const QString& title, std::optional<QString> subtitle, const QString& symbol,
                           QList<QColor> colors, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassCard(0, 18);
    outer->addWidget(card);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 8);
    header->setSpacing(11);
    header->addWidget(iconTile(symbol, colors, 30, 14));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new ThemeText(title, Brand::uiFont(15, QFont::Bold)));
    if (subtitle) names->addWidget(new ThemeText(*subtitle, Brand::uiFont(11.5), ThemeText::Tone::secondary));
    header->addLayout(names, 1);
    if (trailing) header->addWidget(trailing);
    column->addLayout(header);

    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    column->addLayout(m_content);
    card->setContent(body);
}

void SettingsCard::add(QWidget* content) { m_content->addWidget(content); }

// SettingRow

SettingRow::SettingRow(SettingInfo info, QWidget* control, Options options, QWidget* parent)
    : QWidget(parent), m_info(std::move(info)) {
    m_ticker = new FrameTicker(this, [this] { return m_highlight.isMoving(); }, [this] { update(); });
    auto* label = new QHBoxLayout;
    label->setSpacing(11);
    if (options.icon) {
        const QList<QColor> colors =
            options.iconColors.isEmpty() ? QList<QColor>{Brand::blue(), Brand::sky()} : options.iconColors;
        label->addWidget(iconTile(*options.icon, colors, 26, 12));
    }
    auto* texts = new QVBoxLayout;
    m_texts = texts;
    texts->setSpacing(2);
    // Title and explanation stay together, centred beside a control taller
    // than both.
    texts->addStretch(1);
    texts->addWidget(new ThemeText(m_info.title, Brand::uiFont(13, QFont::DemiBold)));
    texts->addStretch(1);
    setDetail(options.detail.value_or(m_info.detail));
    label->addLayout(texts, 1);

    QBoxLayout* row = nullptr;
    if (options.stacked) {
        row = new QVBoxLayout(this);
        row->setSpacing(10);
        row->addLayout(label);
        if (control) row->addWidget(control, 0, Qt::AlignLeft);
    } else {
        row = new QHBoxLayout(this);
        row->setSpacing(14);
        row->addLayout(label, 1);
        row->addSpacing(4); // with the spacing on both sides: at least 18 points
        if (control) row->addWidget(control, 0, Qt::AlignVCenter);
    }
    row->setContentsMargins(16, 11, 16, 11);

    connect(&MainNavigation::shared(), &MainNavigation::settingsHighlightChanged, this,
            [this] { followHighlight(true); });
    Appearance::repaintOnChange(this);
    followHighlight(false);
}

void SettingRow::setDetail(const QString& detail) {
    if (detail.isEmpty()) {
        delete m_detail;
        m_detail = nullptr;
        return;
    }
    if (!m_detail) {
        m_detail = new ThemeText(detail, Brand::uiFont(11.5), ThemeText::Tone::secondary);
        m_texts->insertWidget(2, m_detail); // under the title, above the lower stretch
    }
    m_detail->setText(detail);
}

QString SettingRow::detail() const { return m_detail ? m_detail->text() : QString(); }

void SettingRow::followHighlight(bool animate) {
    const bool on = MainNavigation::shared().settingsHighlight() == m_info.id;
    if (animate) m_highlight.setTarget(on ? 1 : 0);
    else m_highlight.jumpTo(on ? 1 : 0);
    m_ticker->restart();
    update();
}

void SettingRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double amount = m_highlight.value();
    if (amount > 0) {
        const QRectF plate = QRectF(rect()).adjusted(6, 0, -6, 0);
        p.fillPath(ThemePaint::continuousRect(plate, 12), Brand::withOpacity(Brand::blue(), 0.16 * amount));
        p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.75 * amount), 1.5));
        p.drawPath(ThemePaint::continuousRectInset(plate, 12, 0.75));
    }
    p.fillRect(QRectF(16, 0, width() - 32, 1), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.07));
}

// SwitchButton

SwitchButton::SwitchButton(Look look, QWidget* parent) : QAbstractButton(parent), m_look(look) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker = new FrameTicker(this, [this] { return m_knob.isMoving(); }, [this] { update(); });
    Appearance::repaintOnChange(this);
}

QSize SwitchButton::sizeHint() const { return m_look == Look::brand ? QSize(46, 26) : QSize(38, 22); }

void SwitchButton::showValue(bool on) {
    const QSignalBlocker block(this);
    setChecked(on);
}

void SwitchButton::checkStateSet() { followState(); }

void SwitchButton::nextCheckState() {
    QAbstractButton::nextCheckState();
    followState();
}

void SwitchButton::followState() {
    if (isVisible()) m_knob.setTarget(isChecked() ? 1 : 0);
    else m_knob.jumpTo(isChecked() ? 1 : 0);
    m_ticker->restart();
    update();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(sizeHint())).translated(
        (width() - sizeHint().width()) / 2.0, (height() - sizeHint().height()) / 2.0);
    const double t = std::clamp(m_knob.value(), 0.0, 1.0);
    const bool dark = Brand::isDark();
    const QPainterPath shape = ThemePaint::capsule(track);
    if (m_look == Look::brand) {
        p.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.18f));
        QLinearGradient on(track.topLeft(), track.topRight());
        on.setColorAt(0, Brand::mint());
        on.setColorAt(1, QColor::fromRgbF(0.1f, 0.7f, 0.6f));
        p.setOpacity(t);
        p.fillPath(shape, on);
        p.setOpacity(1);
    } else {
        p.fillPath(shape, Brand::withOpacity(Brand::primary(dark), 0.16));
        p.setOpacity(t);
        p.fillPath(shape, Brand::blue());
        p.setOpacity(1);
    }
    const double d = track.height() - 4;
    const QRectF knob(track.left() + 2 + t * (track.width() - 4 - d), track.top() + 2, d, d);
    QPainterPath circle;
    circle.addEllipse(knob);
    ThemePaint::drawShadow(p, circle, QColor::fromRgbF(0, 0, 0, 0.25f), 2, QPointF(0, 1));
    p.fillPath(circle, Qt::white);
    if (hasFocus()) {
        p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.8), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::capsule(track.adjusted(-1, -1, 1, 1)));
    }
}

SettingSwitch::SettingSwitch(Binding<bool> binding, QWidget* parent) : SwitchButton(Look::setting, parent) {
    showValue(binding.get());
    connect(this, &QAbstractButton::clicked, this, [set = binding.set](bool on) { set(on); });
    if (binding.observe) binding.observe(this, [this, get = binding.get] { showValue(get()); });
}

QWidget* sideBySide(int spacing, std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* w : widgets) row->addWidget(w);
    return box;
}

SettingRow* switchRow(const char* id, const char* key, bool fallback) {
    return new SettingRow(SettingInfo::named(id),
                          new SettingSwitch(DefaultsBinding::boolean(QString::fromUtf8(key), fallback)));
}

// SettingMenuBase

SettingMenuBase::SettingMenuBase(QWidget* parent) : QComboBox(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void SettingMenuBase::setUp(const QStringList& labels, std::function<int()> currentIndex,
                            std::function<void(int)> choose,
                            const std::function<void(QObject*, std::function<void()>)>& observe) {
    addItems(labels);
    m_currentIndex = std::move(currentIndex);
    refresh();
    connect(this, &QComboBox::activated, this, [choose = std::move(choose)](int i) {
        if (i >= 0) choose(i);
    });
    if (observe) observe(this, [this] { refresh(); });
}

void SettingMenuBase::refresh() {
    const QSignalBlocker block(this);
    setCurrentIndex(m_currentIndex());
}

// SettingSlider

namespace {
constexpr int kSteps = 1000;
}

SettingSlider::SettingSlider(Binding<double> binding, double minimum, double maximum,
                             std::function<QString(double)> format, double width, QWidget* parent)
    : QWidget(parent), m_binding(std::move(binding)), m_min(minimum), m_max(std::max(maximum, minimum)),
      m_format(std::move(format)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(0, kSteps);
    m_slider->setFixedWidth(int(std::round(width)));
    QPalette pal = m_slider->palette();
    pal.setColor(QPalette::Highlight, Brand::blue());
    m_slider->setPalette(pal);
    m_label = new QLabel;
    m_label->setFont(Brand::uiFont(12, QFont::DemiBold));
    m_label->setFixedWidth(44);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_slider);
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
    // A user's move writes and relabels; a value shown from the store does neither.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        const double v = valueAt(position);
        m_label->setText(m_format(v));
        m_binding.set(v);
    });
    if (m_binding.observe) m_binding.observe(this, [this] { refresh(); });
    auto tone = [this] {
        QPalette lp = m_label->palette();
        lp.setColor(QPalette::WindowText, Brand::primary(Brand::isDark()));
        m_label->setPalette(lp);
    };
    tone();
    Appearance::repaintOnChange(this, tone);
}

double SettingSlider::valueAt(int position) const { return m_min + (m_max - m_min) * position / double(kSteps); }

QString SettingSlider::valueText() const { return m_label->text(); }

void SettingSlider::refresh() {
    const double v = m_binding.get();
    m_label->setText(m_format(v));
    const QSignalBlocker block(m_slider);
    if (m_max > m_min)
        m_slider->setValue(int(std::lround(std::clamp((v - m_min) / (m_max - m_min), 0.0, 1.0) * kSteps)));
}

// SettingsNote

SettingsNote::SettingsNote(const QString& text, const QString& symbol, QColor color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16 + 10, 10, 16 + 10, 10 + 10);
    outer->setSpacing(9);
    auto* mark = new QLabel;
    const qreal dpr = devicePixelRatioF();
    QImage img = SystemSymbols::tinted(symbol, int(std::round(13 * dpr)), m_color, dpr);
    mark->setPixmap(QPixmap::fromImage(img));
    mark->setFixedSize(14, 14);
    outer->addWidget(mark, 0, Qt::AlignTop);
    outer->addWidget(new ThemeText(text, Brand::uiFont(11.5)), 1);
}

void SettingsNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(16, 0, -16, -10);
    p.fillPath(ThemePaint::continuousRect(plate, 10), Brand::withOpacity(m_color, 0.12));
}

