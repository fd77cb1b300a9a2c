#include "Shell/Toast.h"
#include "Platform/Clock.h"
#include "Platform/Displays.h"
#include "Base/Coords.h"

#include <QAccessible>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

constexpr int kPadX = 18;
constexpr int kPadY = 9;
constexpr int kRadius = 10;
constexpr int kAboveBottom = 120;
// A longer message goes on over more lines (one that said why two sound
// sources failed ran past the screen's edge on one).
constexpr int kMaxTextWidth = 640;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

class ToastPanel final : public QWidget {
public:
    explicit ToastPanel(const QString& text)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                               Qt::WindowTransparentForInput) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        m_font = font();
        m_font.setPixelSize(14);
        m_font.setWeight(QFont::Medium);
        setText(text);
    }

    // The box takes the size of its text, at most kMaxTextWidth wide; the
    // window stays the same one.
    void setText(const QString& text) {
        m_text = text;
        setAccessibleName(text);
        const QFontMetrics fm(m_font);
        const QSize label = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 100000), kTextFlags, m_text).size() + QSize(2, 0);
        const QSize box(label.width() + 2 * kPadX, label.height() + 2 * kPadY);
        if (box != size()) {
            setFixedSize(box);
            // Without a compositor the corners cannot be transparent: cut them.
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        update();
    }

    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(path, QColor(30, 30, 32, 235));
        p.setPen(QColor(255, 255, 255, 40));
        p.drawPath(path);
        p.setPen(Qt::white);
        p.setFont(m_font);
        p.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY), kTextFlags, m_text);
    }

private:
    QString m_text;
    QFont m_font;
};

QPointer<ToastPanel> g_panel;
TimerHandle g_hideTask;   // starts the fade
TimerHandle g_removeTask; // takes the panel away once faded

// The panel is hidden, not destroyed: the next toast shows its message in the
// same native window. Making a window (and its first backing store) for every
// message cost a GUI-thread stall of most of a frame.
void orderOut(QWidget* w) {
    if (w) w->hide();
}

void stopFades(QWidget* w) {
    for (QPropertyAnimation* fade : w->findChildren<QPropertyAnimation*>()) fade->stop();
}

} // namespace

namespace Toast {

QWidget* panel() { return g_panel; }

void prepare(const QString& message) {
    (void)QAccessible::isActive();
    // The database is shared by all threads; the GUI thread waits for it
    // only if it needs a font before the reading is done. Then the message
    // is drawn once off screen: the font and its glyphs are ready.
    (void)QtConcurrent::run([message] {
        (void)QFontDatabase::families();
        QMetaObject::invokeMethod(
            qApp,
            [message] {
                ToastPanel panel(message);
                QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                panel.render(&image);
            },
            Qt::QueuedConnection);
    });
}

void show(const QString& message, double duration) {
    g_hideTask.cancel();
    g_removeTask.cancel();
    QScreen* screen = Coords::screenUnderMouse();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const auto place = [&](QWidget* box) {
        const int x = visible.x() + int(std::lround(visible.width() / 2.0 - box->width() / 2.0));
        const int y = visible.y() + visible.height() - kAboveBottom - box->height();
        return QPoint(x, y);
    };

    ToastPanel* shown = g_panel;
    if (shown && shown->isVisible() && shown->text() == message && shown->windowHandle() &&
        shown->windowHandle()->screen() == screen && shown->pos() == place(shown)) {
        // The same message again (an agent's captures in a row): the panel
        // on screen stays up for the new duration.
        stopFades(shown);
        shown->setWindowOpacity(1.0);
        shown->raise();
    } else if (shown && shown->windowHandle() && shown->windowHandle()->screen() == screen) {
        // A new message replaces the old at once. The window is taken down
        // first, so it comes up again as a new toast.
        stopFades(shown);
        if (shown->isVisible()) shown->hide();
        shown->setText(message);
        shown->setWindowOpacity(1.0);
        shown->move(place(shown));
        shown->show();
        shown->raise();
    } else {
        if (g_panel) {
            g_panel->hide();
            g_panel->deleteLater();
        }
        shown = new ToastPanel(message);
        shown->move(place(shown));
        shown->winId();
        if (shown->windowHandle()) shown->windowHandle()->setScreen(screen);
        OwnWindows::excludeFromCapture(shown);
        shown->show();
        shown->raise();
        g_panel = shown;
    }

    QPointer<QWidget> weak = shown;
    const qint64 ms = std::isfinite(duration) && duration > 0 ? qint64(duration * 1000.0) : 0;
    g_hideTask = Clock::current().schedule(ms, [weak] {
        if (!weak) return;
        auto* fade = new QPropertyAnimation(weak.data(), "windowOpacity", weak.data());
        fade->setDuration(250);
        fade->setEndValue(0.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        g_removeTask = Clock::current().schedule(250, [weak] { orderOut(weak); });
    });
}

} // namespace Toast
