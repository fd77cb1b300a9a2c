#include "Recording/KeystrokeOverlay.h"

#include "Hotkeys/Hotkey.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/KeyMap.h"
#include "Platform/KeyMonitor.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <X11/keysym.h>

namespace {

// Keys that type no character: they show even without Ctrl, Alt or Super.
bool isCommandKey(quint32 keysym) {
    switch (keysym) {
    case XK_Escape: case XK_Return: case XK_Tab: case XK_ISO_Left_Tab:
    case XK_Left: case XK_Right: case XK_Up: case XK_Down:
    case XK_Home: case XK_End: case XK_Page_Up: case XK_Page_Down:
    case XK_Insert: case XK_Delete: case XK_BackSpace:
        return true;
    default:
        return keysym >= XK_F1 && keysym <= XK_F35;
    }
}

class CaptionPanel final : public QWidget {
public:
    CaptionPanel() {
        FloatingWindows::prepare(this);
        setWindowFlag(Qt::WindowTransparentForInput);
        setWindowFlag(Qt::X11BypassWindowManagerHint);
        if (FloatingWindows::compositing()) setAttribute(Qt::WA_TranslucentBackground);
        // The captions are drawn for the recording to show.
        OwnWindows::showInRecordings(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (testAttribute(Qt::WA_TranslucentBackground)) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 191));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        } else {
            p.fillRect(rect(), QColor(0, 0, 0, 191)); // without a compositor: an opaque dark box
        }
    }
};

} // namespace

KeystrokeOverlay::KeystrokeOverlay(QRectF screen) : m_screen(screen) {
    m_panel = std::make_unique<CaptionPanel>();
    m_label = new QLabel(m_panel.get());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_panel->resize(200, 48);
    m_fade.setSingleShot(true);
    m_fade.setInterval(kFadeAfterMs);
    // The entries go at once; the caption fades out and is then taken down
    // (without a compositor a transparent window would still show).
    QObject::connect(&m_fade, &QTimer::timeout, m_panel.get(), [this] {
        m_recent.clear();
        auto* fade = new QPropertyAnimation(m_panel.get(), "windowOpacity", m_panel.get());
        fade->setDuration(kFadeMs);
        fade->setStartValue(m_panel->windowOpacity());
        fade->setEndValue(0.0);
        QObject::connect(fade, &QPropertyAnimation::finished, m_panel.get(), [this] { m_panel->hide(); });
        m_fadeOut = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

KeystrokeOverlay::~KeystrokeOverlay() { stop(); }

QWidget* KeystrokeOverlay::panel() const { return m_panel.get(); }

void KeystrokeOverlay::start() {
    // The text is made at once; the key itself goes no further.
    m_monitor = GlobalKeyMonitor::start([this](quint32 keysym, Qt::KeyboardModifiers mods) {
        if (const std::optional<QString> text = describe(keysym, mods)) push(*text);
    });
}

void KeystrokeOverlay::stopFading() {
    // Stopped, not finished: the caption stays as it is until told.
    if (m_fadeOut) m_fadeOut->stop();
    if (m_panel) m_panel->setWindowOpacity(1.0);
}

void KeystrokeOverlay::stop() {
    m_monitor.reset();
    m_fade.stop();
    stopFading();
    if (m_panel) m_panel->hide();
}

std::optional<QString> KeystrokeOverlay::describe(quint32 keysym, Qt::KeyboardModifiers modifiers) {
    const bool chord = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!chord && !isCommandKey(keysym)) return std::nullopt;
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= Hotkey::command;
    if (modifiers & Qt::ShiftModifier) mask |= Hotkey::shift;
    if (modifiers & Qt::AltModifier) mask |= Hotkey::option;
    if (modifiers & Qt::MetaModifier) mask |= Hotkey::control;
    if (keysym == XK_ISO_Left_Tab) keysym = XK_Tab;
    // A key outside the shortcut table gets its fallback name from past the table's range.
    const std::optional<quint16> code = KeyMap::keyCodeForKeysym(keysym);
    return Hotkey{code ? quint32(*code) : 0x10000u + keysym, mask}.display();
}

void KeystrokeOverlay::push(const QString& text) {
    m_recent << text;
    while (m_recent.size() > kMaxEntries) m_recent.removeFirst();
    m_label->setText(m_recent.join(QStringLiteral("  ")));
    layout();
    stopFading();
    m_panel->show();
    m_panel->raise();
    m_fade.start();
}

void KeystrokeOverlay::layout() {
    const int width = std::max(QFontMetrics(m_label->font()).horizontalAdvance(m_label->text()) + 40, 120);
    const int height = 48;
    // 80 points above the bottom edge of the whole screen.
    const int x = int(std::lround(m_screen.center().x() - width / 2.0));
    const int y = int(std::lround(m_screen.bottom() - 80 - height));
    m_panel->setGeometry(x, y, width, height);
    m_label->setGeometry(0, 0, width, height); // the label fills the caption
    m_panel->update();
}
