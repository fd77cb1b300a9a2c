#include "Main/Settings/ShortcutRecorder.h"

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Shell/Toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

constexpr Spring kRecordingSpring{0.3, 0.75};
constexpr Spring kHeldSpring{0.25, 0.825};
constexpr CubicBezier kLinear{0, 0, 1, 1};
constexpr double kShakeSeconds = 0.4;

QFont capFont() { return Brand::uiFont(12, QFont::DemiBold); }
QFont promptFont() { return Brand::uiFont(12, QFont::Medium); }

// The modifier bit a modifier key stands for; 0 for any other key.
quint32 modifierBit(int key) {
    switch (key) {
    case Qt::Key_Control: return Hotkey::command;
    case Qt::Key_Shift: return Hotkey::shift;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return Hotkey::option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Hotkey::control;
    default: return 0;
    }
}

quint32 modifierMask(Qt::KeyboardModifiers m) {
    quint32 mask = 0;
    if (m & Qt::ControlModifier) mask |= Hotkey::command;
    if (m & Qt::ShiftModifier) mask |= Hotkey::shift;
    if (m & Qt::AltModifier) mask |= Hotkey::option;
    if (m & Qt::MetaModifier) mask |= Hotkey::control;
    return mask;
}

// Scales a painter about the centre of a rectangle and fades it: the
// small buttons grow in from nothing and shrink away.
void applyGrowth(QPainter& p, const QRectF& r, double amount) {
    const double scale = std::max(0.0, amount);
    p.setOpacity(p.opacity() * std::clamp(amount, 0.0, 1.0));
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());
}

// A symbol at 14 points in the tertiary colour, with a help text. It grows
// in from nothing when shown.
class SmallButton : public ThemeButton {
public:
    SmallButton(QString symbol, QWidget* parent)
        : ThemeButton(parent), m_symbol(std::move(symbol)), m_growth(kRecordingSpring, 1) {
        setFixedSize(18, 18);
        setFocusPolicy(Qt::TabFocus);
    }
    // Shown at once, or growing in.
    void appear(bool animate) {
        setVisible(true);
        if (animate) {
            m_growth.jumpTo(0);
            m_growth.setTarget(1);
            ticker()->restart();
        } else {
            m_growth.jumpTo(1);
        }
        update();
    }
    // Gone at once (nothing clicks or finds it any more); with animate, a
    // picture of it shrinks away in its place.
    void disappear(bool animate);
    void paintSymbol(QPainter& p) const {
        const qreal dpr = devicePixelRatioF();
        const QColor tertiary = Brand::withOpacity(Brand::primary(Brand::isDark()), 0.3);
        const QImage img = SystemSymbols::tinted(m_symbol, int(std::round(14 * dpr)), tertiary, dpr);
        p.drawImage(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), img);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        applyGrowth(p, rect(), m_growth.value());
        applyPressScale(p);
        paintSymbol(p);
    }
    bool isAnimating() const override { return ThemeButton::isAnimating() || m_growth.isMoving(); }

private:
    QString m_symbol;
    SpringValue m_growth;
};

// The picture of a small button shrinking away and fading where it stood;
// it deletes itself once gone.
class LeavingButton : public QWidget {
public:
    explicit LeavingButton(const SmallButton& button) : QWidget(button.parentWidget()), m_growth(kRecordingSpring, 1) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(button.geometry());
        m_picture = QImage(button.size() * button.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(button.devicePixelRatioF());
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        button.paintSymbol(p);
        p.end();
        m_growth.setTarget(0);
        auto* ticker = new FrameTicker(this, [this] { return m_growth.isMoving(); }, [this] {
            if (!m_growth.isMoving()) deleteLater();
            update();
        });
        ticker->restart();
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        applyGrowth(p, rect(), m_growth.value());
        p.drawImage(QPointF(0, 0), m_picture);
    }

private:
    QImage m_picture;
    SpringValue m_growth;
};

void SmallButton::disappear(bool animate) {
    if (animate && isVisible()) new LeavingButton(*this);
    setVisible(false);
}

} // namespace

// KeyCapLarge

namespace KeyCapLarge {

QSizeF size(const QString& text) {
    const double textWidth = QFontMetricsF(capFont()).horizontalAdvance(text);
    const double padding = text.size() > 1 ? 12 : 0;
    return {std::max(22.0, std::ceil(textWidth + padding)), 22};
}

void paint(QPainter& p, const QRectF& r, const QString& text, bool dark) {
    const QColor ink = Brand::primary(dark);
    const QPainterPath shape = ThemePaint::continuousRect(r, 6);
    // A hard shadow one point down: only its lip shows under the cap.
    p.fillPath(shape.translated(0, 1).subtracted(shape), QColor(0, 0, 0, int(0.18 * 255)));
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, Brand::withOpacity(ink, 0.12));
    fill.setColorAt(1, Brand::withOpacity(ink, 0.05));
    p.fillPath(shape, fill);
    p.setPen(QPen(Brand::withOpacity(ink, 0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
    p.setFont(capFont());
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace KeyCapLarge

// ShortcutRecorder

ShortcutRecorder::ShortcutRecorder(HotkeyAction action, QWidget* parent)
    : QWidget(parent), m_action(action), m_idle(std::make_unique<TimerHandle>()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_pill = new ShortcutPill(this);
    row->addWidget(m_pill);
    auto* slot = new QWidget;
    slot->setFixedWidth(40);
    auto* buttons = new QHBoxLayout(slot);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    m_remove = new SmallButton(QStringLiteral("xmark.circle.fill"), slot);
    m_remove->setToolTip(QStringLiteral("Remove shortcut"));
    m_restore = new SmallButton(QStringLiteral("arrow.uturn.backward.circle.fill"), slot);
    // Hidden until refresh() says otherwise (shown or grown in).
    m_remove->hide();
    m_restore->hide();
    buttons->addWidget(m_remove);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    row->addWidget(slot);

    connect(m_pill, &QAbstractButton::clicked, this, [this] { click(); });
    connect(m_remove, &QAbstractButton::clicked, this,
            [this] { HotkeyBindings::shared().set(std::nullopt, m_action); });
    connect(m_restore, &QAbstractButton::clicked, this, [this] {
        const Hotkey fallback = defaultHotkey(m_action);
        announce(HotkeyBindings::shared().set(fallback, m_action), fallback);
    });

    HotkeyBindings& bindings = HotkeyBindings::shared();
    connect(&bindings, &HotkeyBindings::revisionChanged, this, [this] { refresh(); });
    connect(&bindings, &HotkeyBindings::recordingChanged, this, [this] {
        // Another recorder took over, or the recording ended elsewhere.
        if (!isRecording() && m_listening) stop(false);
        refresh();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isRecording()) stop(true);
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    m_idle->cancel();
    if (isRecording()) stop(true);
}

bool ShortcutRecorder::isRecording() const { return HotkeyBindings::shared().recording() == m_action; }

QStringList ShortcutRecorder::caps() const {
    if (isRecording()) return m_held;
    const auto hotkey = HotkeyManager::shared().hotkey(m_action);
    return hotkey ? hotkey->glyphs() : QStringList();
}

QString ShortcutRecorder::text() const {
    if (!caps().isEmpty()) return {};
    if (!isRecording()) return QStringLiteral("Record Shortcut");
    return m_hint.value_or(QStringLiteral("Type shortcut…"));
}

double ShortcutRecorder::shakeOffset() const { return m_pill->shakeOffset(); }

void ShortcutRecorder::click() {
    if (isRecording()) stop(true);
    else start();
}

void ShortcutRecorder::start() {
    m_held.clear();
    m_hint.reset();
    HotkeyManager::shared().suspend();
    // Taking over: the recorder that listened lets go of the keyboard first.
    HotkeyBindings::shared().setRecording(m_action);
    grabKeyboard();
    QWindow* window = this->window()->windowHandle();
    // Asked again to learn the answer: the grab fails while another client
    // holds the keyboard.
    if (!window || !window->setKeyboardGrabEnabled(true)) {
        releaseKeyboard();
        HotkeyBindings::shared().endRecording(m_action);
        Toast::show(QStringLiteral("Another program holds the keyboard. Try again."));
        return;
    }
    m_listening = true;
    qApp->installEventFilter(this);
    armIdleTimer();
    refresh();
}

void ShortcutRecorder::stop(bool ending) {
    m_idle->cancel();
    if (m_listening && keyboardGrabber() == this) releaseKeyboard();
    if (m_listening) qApp->removeEventFilter(this);
    m_listening = false;
    m_held.clear();
    if (ending) HotkeyBindings::shared().endRecording(m_action);
    refresh();
}

void ShortcutRecorder::armIdleTimer() {
    m_idle->cancel();
    *m_idle = Clock::current().schedule(idleTimeoutMs, [this] {
        if (isRecording()) stop(true);
    });
}

bool ShortcutRecorder::event(QEvent* e) {
    if (m_listening) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(e);
            armIdleTimer();
            if (modifierBit(key->key())) followModifiers(*key);
            else if (e->type() == QEvent::KeyPress && !key->isAutoRepeat()) handle(*key);
            return true;
        }
        default: break;
        }
    }
    return QWidget::event(e);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* e) {
    if (m_listening && e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void ShortcutRecorder::hideEvent(QHideEvent* e) {
    if (isRecording()) stop(true);
    QWidget::hideEvent(e);
}

void ShortcutRecorder::followModifiers(const QKeyEvent& event) {
    // The server reports the modifiers as they were before this key moved.
    quint32 mask = modifierMask(event.modifiers());
    const quint32 own = modifierBit(event.key());
    if (event.type() == QEvent::KeyPress) mask |= own;
    else mask &= ~own;
    QStringList glyphs = Hotkey{0, mask}.glyphs();
    glyphs.removeLast();
    if (glyphs != m_held) {
        m_held = glyphs;
        m_pill->heldChanged();
    }
    refresh();
}

void ShortcutRecorder::handle(const QKeyEvent& event) {
    const bool bare = modifierMask(event.modifiers()) == 0;
    if (bare && event.key() == Qt::Key_Escape) {
        stop(true);
        return;
    }
    if (bare && (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete)) {
        HotkeyBindings::shared().set(std::nullopt, m_action);
        stop(true);
        return;
    }
    const std::optional<Hotkey> hotkey = Hotkey::fromEvent(event);
    if (!hotkey || !hotkey->isUsable()) {
        refuse();
        return;
    }
    const auto displaced = HotkeyBindings::shared().set(*hotkey, m_action);
    stop(true);
    announce(displaced, *hotkey);
}

void ShortcutRecorder::refuse() {
    m_held.clear();
    m_hint = platformText(QStringLiteral("Add ⌘, ⌃ or ⌥"));
    ++m_shakes;
    m_pill->shake(m_shakes);
    refresh();
}

void ShortcutRecorder::announce(std::optional<HotkeyAction> displaced, const Hotkey& hotkey) {
    if (!displaced) return;
    Toast::show(hotkey.display() + QStringLiteral(" moved here from “") + platformText(title(*displaced)) +
                    QStringLiteral("”"),
                2.2);
}

void ShortcutRecorder::refresh() {
    const bool recording = isRecording();
    const auto hotkey = HotkeyManager::shared().hotkey(m_action);
    const Hotkey fallback = defaultHotkey(m_action);
    // The buttons grow in and shrink away while the recorder is on screen.
    const bool animate = isVisible();
    const auto showButton = [animate](QAbstractButton* button, bool shown) {
        auto* small = static_cast<SmallButton*>(button);
        if (shown == !small->isHidden()) return;
        if (shown) small->appear(animate);
        else small->disappear(animate);
    };
    showButton(m_remove, !recording && hotkey.has_value());
    showButton(m_restore, !recording && hotkey != fallback);
    m_restore->setToolTip(QStringLiteral("Back to ") + fallback.display());
    m_pill->setToolTip(recording ? platformText(QStringLiteral("Press the new shortcut. Esc cancels, ⌫ clears"))
                                 : QStringLiteral("Click to change"));
    m_pill->setAccessibleName(caps().isEmpty() ? text() : caps().join(QLatin1Char('+')));
    m_pill->recordingChanged(recording);
    m_pill->updateGeometry();
    m_pill->update();
}

// ShortcutPill

ShortcutPill::ShortcutPill(ShortcutRecorder* recorder)
    : ThemeButton(recorder), m_recorder(recorder), m_look(kRecordingSpring), m_caps(kHeldSpring, 1),
      m_travel(kLinear, kShakeSeconds) {
    setFocusPolicy(Qt::TabFocus);
}

QSize ShortcutPill::sizeHint() const {
    double width = 16;
    const QStringList caps = m_recorder->caps();
    if (caps.isEmpty()) {
        width += QFontMetricsF(promptFont()).horizontalAdvance(m_recorder->text());
    } else {
        for (const QString& cap : caps) width += KeyCapLarge::size(cap).width();
        width += 4 * (caps.size() - 1);
    }
    return {int(std::ceil(std::max(132.0, width))), int(std::max(24.0, 22.0 + 8))};
}

void ShortcutPill::recordingChanged(bool recording) {
    if (m_look.target() == (recording ? 1 : 0)) return;
    m_look.setTarget(recording ? 1 : 0);
    ticker()->restart();
}

void ShortcutPill::heldChanged() {
    m_caps.jumpTo(0);
    m_caps.setTarget(1);
    ticker()->restart();
}

void ShortcutPill::shake(int shakes) {
    m_travel.setTarget(shakes);
    ticker()->restart();
}

double ShortcutPill::shakeOffset() const { return 6 * std::sin(4 * M_PI * m_travel.value()); }

bool ShortcutPill::isAnimating() const {
    return ThemeButton::isAnimating() || m_look.isMoving() || m_caps.isMoving() || m_travel.isMoving();
}

void ShortcutPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const bool dark = Brand::isDark();
    const QColor ink = Brand::primary(dark);
    const double look = std::clamp(m_look.value(), 0.0, 1.0);
    auto mix = [look](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * look, a.greenF() + (b.greenF() - a.greenF()) * look,
                                a.blueF() + (b.blueF() - a.blueF()) * look,
                                a.alphaF() + (b.alphaF() - a.alphaF()) * look);
    };
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = ThemePaint::continuousRect(r, 9);
    p.fillPath(shape, mix(Brand::withOpacity(ink, 0.05), Brand::withOpacity(Brand::blue(), 0.14)));
    p.setPen(QPen(mix(Brand::withOpacity(ink, 0.1), Brand::sky()), 1 + 0.5 * look));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    p.translate(shakeOffset(), 0);
    const QStringList caps = m_recorder->caps();
    const QRectF inner = QRectF(rect()).adjusted(8, 4, -8, -4);
    if (caps.isEmpty()) {
        const bool recording = m_recorder->isRecording();
        QColor color = Brand::secondary(dark);
        if (recording) color = m_recorder->hint() ? Brand::coral() : Brand::sky();
        p.setFont(promptFont());
        p.setPen(color);
        p.drawText(inner, Qt::AlignCenter, m_recorder->text());
        return;
    }
    double width = 4 * (caps.size() - 1);
    for (const QString& cap : caps) width += KeyCapLarge::size(cap).width();
    double x = inner.center().x() - width / 2;
    // Held keys grow in on their spring.
    const double scale = m_recorder->isRecording() ? std::clamp(m_caps.value(), 0.0, 1.2) : 1.0;
    for (const QString& cap : caps) {
        const QSizeF s = KeyCapLarge::size(cap);
        const QRectF capRect(x, inner.center().y() - s.height() / 2, s.width(), s.height());
        p.save();
        p.translate(capRect.center());
        p.scale(scale, scale);
        p.translate(-capRect.center());
        p.setOpacity(std::clamp(scale, 0.0, 1.0));
        KeyCapLarge::paint(p, capRect, cap, dark);
        p.restore();
        x += s.width() + 4;
    }
}
