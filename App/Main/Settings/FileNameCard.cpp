#include "Main/Settings/FileNameCard.h"

#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/Settings/CaptureTab.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Settings/Prefs.h"
#include "Capture/FileNamer.h"

#include <QFontDatabase>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <cmath>

namespace {

const QString kTemplateKey = QStringLiteral("filenameTemplate");
const QEvent::Type kWriteTyped = QEvent::Type(QEvent::registerEventType());
const QString kCounterKey = QStringLiteral("captureCounter");
const QString kCounterToken = QStringLiteral("{counter}");

Binding<QString> templateBinding() { return DefaultsBinding::string(kTemplateKey, QString()); }
Binding<qint64> counterBinding() { return DefaultsBinding::integer(kCounterKey, 1); }

QFont monoFont(double size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Brand::setDesignSize(f, size);
    f.setWeight(weight);
    return f;
}

bool isOneOf(const QString& key, std::initializer_list<const QString*> keys) {
    if (key.isEmpty()) return true;
    return std::any_of(keys.begin(), keys.end(), [&](const QString* k) { return *k == key; });
}

// A step button of the counter: a chevron in a half of a capsule.
class StepButton : public QAbstractButton {
public:
    StepButton(bool up, QWidget* parent = nullptr) : QAbstractButton(parent), m_up(up) {
        setFixedSize(22, 12);
        setAutoRepeat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(up ? QStringLiteral("Increment") : QStringLiteral("Decrement"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Brand::primary(Brand::isDark());
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        const double k = 5;
        if (m_up) {
            shape.moveTo(r.left(), r.bottom());
            shape.lineTo(r.left(), r.top() + k);
            shape.quadTo(r.topLeft(), QPointF(r.left() + k, r.top()));
            shape.lineTo(r.right() - k, r.top());
            shape.quadTo(r.topRight(), QPointF(r.right(), r.top() + k));
            shape.lineTo(r.right(), r.bottom());
        } else {
            shape.moveTo(r.left(), r.top());
            shape.lineTo(r.left(), r.bottom() - k);
            shape.quadTo(r.bottomLeft(), QPointF(r.left() + k, r.bottom()));
            shape.lineTo(r.right() - k, r.bottom());
            shape.quadTo(r.bottomRight(), QPointF(r.right(), r.bottom() - k));
            shape.lineTo(r.right(), r.top());
        }
        shape.closeSubpath();
        p.fillPath(shape, Brand::withOpacity(ink, isDown() ? 0.16 : 0.08));
        p.setPen(QPen(Brand::withOpacity(ink, isEnabled() ? 0.75 : 0.25), 1.4, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        const QPointF c = r.center();
        const double dy = m_up ? 1.5 : -1.5;
        p.drawPolyline(QPolygonF{{c.x() - 3.5, c.y() + dy}, {c.x(), c.y() - dy}, {c.x() + 3.5, c.y() + dy}});
    }

private:
    bool m_up;
};

// A control as wide as the row it is stacked in (a stacked row keeps its
// control at the control's preferred width).
class RowWide : public QWidget {
public:
    QSize sizeHint() const override {
        QSize s = QWidget::sizeHint();
        if (QWidget* row = parentWidget(); row && row->layout()) {
            const QMargins m = row->layout()->contentsMargins();
            s.setWidth(std::max(s.width(), row->width() - m.left() - m.right()));
        }
        return s;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
        return QWidget::event(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parentWidget() && e->type() == QEvent::Resize) updateGeometry();
        return false;
    }
};

} // namespace

// TokenChip

TokenChip::TokenChip(const QString& token, QWidget* parent) : QAbstractButton(parent) {
    setText(token);
    setFont(monoFont(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize TokenChip::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 16)), int(std::ceil(fm.height() + 7)));
}

void TokenChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(0.95, 0.95);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::capsule(r), Brand::withOpacity(Brand::blue(), isDown() ? 0.25 : 0.13));
    p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.3), 1));
    p.drawPath(ThemePaint::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
    p.setPen(Brand::sky());
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

// FileNameExample

FileNameExample::FileNameExample(QWidget* parent) : QWidget(parent) {
    setFont(monoFont(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
}

void FileNameExample::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QSize FileNameExample::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(10 + 14 + 6 + fm.horizontalAdvance(m_text) + 10)), int(std::ceil(fm.height() + 12)));
}

QSize FileNameExample::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

QRectF FileNameExample::textRect() const { return QRectF(rect()).adjusted(10 + 14 + 6, 6, -10, -6); }

QString FileNameExample::shownText() const {
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, textRect().width());
}

void FileNameExample::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::capsule(r), Brand::withOpacity(Brand::blue(), 0.1));
    // The document symbol in the brand gradient.
    const qreal dpr = devicePixelRatioF();
    const QRectF icon(10, (height() - 14) / 2.0, 14, 14);
    QImage glyph = SystemSymbols::tinted(QStringLiteral("doc.fill"), int(std::round(14 * dpr)), Qt::white, dpr);
    {
        QPainter g(&glyph);
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QRectF all(QPointF(0, 0), QSizeF(glyph.size()) / dpr);
        g.fillRect(all, Brand::gradient(all));
    }
    p.drawImage(icon, glyph);
    p.setFont(font());
    p.setPen(Brand::primary(Brand::isDark()));
    p.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// CounterStepper

CounterStepper::CounterStepper(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new QLabel;
    m_label->setFont(Brand::uiFont(13, QFont::DemiBold));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_label);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(0);
    m_up = new StepButton(true);
    m_down = new StepButton(false);
    steps->addWidget(m_up);
    steps->addWidget(m_down);
    row->addLayout(steps);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_up, &QAbstractButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { step(-1); });
    counterBinding().observe(this, [this] { refresh(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { refresh(); });
    refresh();
}

qint64 CounterStepper::value() const { return counterBinding().get(); }

void CounterStepper::step(int by) {
    const qint64 now = value();
    const qint64 next = std::clamp(now + by, minimum, maximum);
    if (next != now) counterBinding().set(next);
}

void CounterStepper::refresh() {
    const qint64 v = value();
    m_label->setText(QString::number(v));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Brand::primary(Brand::isDark()));
    m_label->setPalette(pal);
    m_up->setEnabled(v < maximum);
    m_down->setEnabled(v > minimum);
}

// FileNameCard

FileNameCard::FileNameCard(QWidget* parent)
    : SettingsCard(QStringLiteral("File names"), QStringLiteral("Name captures your way"), QStringLiteral("textformat"),
                   {Brand::amber(), Brand::coral()}, nullptr, parent) {
    SettingRowOptions stacked;
    stacked.stacked = true;
    add(new SettingRow(SettingInfo::named("filenameTemplate"), templateEditor(), stacked));
    m_counter = new SlidingRow([] { return new SettingRow(SettingInfo::named("captureCounter"), new CounterStepper); }, Springs::settingsRow);
    add(m_counter);
    add(new SettingRow(SettingInfo::named("askForName"),
                       new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("askForName"), false))));
    refresh();

    static const QString format = QStringLiteral("imageFormat"), retina = QStringLiteral("retinaSuffix");
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (isOneOf(key, {&kTemplateKey, &kCounterKey, &format, &retina})) refresh();
    });
}

const QStringList& FileNameCard::tokens() {
    static const QStringList list{QStringLiteral("{date}"), QStringLiteral("{time}"), QStringLiteral("{app}"),
                                  QStringLiteral("{window}"), kCounterToken};
    return list;
}

QWidget* FileNameCard::templateEditor() {
    auto* editor = new RowWide;
    editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Framelux {date} at {time}"));
    m_field->setMaxLength(std::numeric_limits<int>::max());
    GlassField::apply(m_field, false);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { edited(text); });
    line->addWidget(m_field, 1);
    auto* reset = new SoftButton(QStringLiteral("Reset"));
    m_reset = reset;
    connect(reset, &QAbstractButton::clicked, this, [this] {
        m_unwritten.reset(); // the reset is newer than anything typed
        Defaults::shared().remove(kTemplateKey);
    });
    line->addWidget(reset);
    column->addLayout(line);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(new ThemeText(QStringLiteral("Add"), Brand::uiFont(11.5), ThemeText::Tone::secondary));
    for (const QString& token : tokens()) {
        auto* chip = new TokenChip(token);
        connect(chip, &QAbstractButton::clicked, this, [this, token] {
            writeTyped();
            insert(token);
        });
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto* example = new QHBoxLayout;
    m_example = new FileNameExample;
    example->addWidget(m_example);
    example->addStretch(0);
    column->addLayout(example);
    return editor;
}

void FileNameCard::insert(const QString& token) {
    QString text = templateBinding().get();
    if (text.isEmpty()) text = Prefs::filenameTemplate();
    if (!text.isEmpty() && !text.endsWith(u' ')) text += u' ';
    templateBinding().set(text + token);
}

FileNameCard::~FileNameCard() {
    disconnect(&Defaults::shared(), nullptr, this, nullptr);
    writeTyped();
}

// A keystroke shows its example and counter row in the frame it lands in;
// the settings file (a rewrite of the whole file, synced to disk) follows
// right after that frame, with the newest text when keys came faster.
void FileNameCard::edited(const QString& text) {
    const bool posted = m_unwritten.has_value();
    m_unwritten = text;
    m_example->setText(example(text));
    m_counter->setShown(text.contains(kCounterToken), true);
    // Posted after the repaint the lines above asked for, at the same low
    // priority, so it is handled once that frame is out.
    if (!posted) QCoreApplication::postEvent(this, new QEvent(kWriteTyped), Qt::LowEventPriority);
}

void FileNameCard::writeTyped() {
    if (!m_unwritten) return;
    const QString text = *std::exchange(m_unwritten, std::nullopt);
    templateBinding().set(text);
}

bool FileNameCard::event(QEvent* e) {
    if (e->type() == kWriteTyped) {
        writeTyped();
        return true;
    }
    return SettingsCard::event(e);
}

QString FileNameCard::example(const std::optional<QString>& typed) {
    QString format = DefaultsBinding::string(QStringLiteral("imageFormat"), QStringLiteral("png")).get();
    if (!CaptureSettingsTab::canEncode(format)) format = QStringLiteral("png");
    CaptureContext sample;
    sample.appName = platformWord(QStringLiteral("Safari"));
    sample.windowTitle = QStringLiteral("Product Hunt");
    return typed ? FileNamer::filename(*typed, format, Clock::current().now(), sample, 2.0)
                 : FileNamer::filename(format, Clock::current().now(), sample, 2.0);
}

void FileNameCard::refresh() {
    if (m_unwritten) return; // typed text on its way to the file: it shows already
    const QString text = templateBinding().get();
    // The field keeps its text (and cursor) while it already shows the value.
    if (m_field->text() != text) m_field->setText(text);
    m_example->setText(example());
    m_counter->setShown(text.contains(kCounterToken), true);
}

TokenChip* FileNameCard::chip(const QString& token) const {
    for (TokenChip* c : m_chips)
        if (c->text() == token) return c;
    return nullptr;
}

CounterStepper* FileNameCard::stepper() const {
    return m_counter->content() ? m_counter->content()->findChild<CounterStepper*>() : nullptr;
}
