#include "Capture/CountdownController.h"

#include "Platform/Clock.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/ScreenSource.h"
#include "Shell/EscapeWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <memory>

namespace CountdownController {
namespace {

constexpr int kSide = 200;
constexpr double kRadius = 28;
constexpr int kStepMs = 100;
constexpr int kStepsPerNumber = 10;
// How long the windows beneath get at most to draw what the panel covered.
constexpr int kLeaveMs = 2000;

QPointer<QWidget>& currentSlot() {
    static QPointer<QWidget> panel;
    return panel;
}

class Panel final : public QWidget {
public:
    Panel() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint);
        // See-through under a compositor; without one nothing shows through
        // a window, and the corners are cut out of it instead.
        m_translucent = FloatingWindows::compositing();
        if (m_translucent) setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(kSide, kSide);
        label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(rect().adjusted(0, 30, 0, -30));
        QFont font = label->font();
        font.setPixelSize(110);
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        label->setAccessibleName(QStringLiteral("Countdown"));
        OwnWindows::excludeFromCapture(this);
        if (!m_translucent) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            FloatingWindows::cutToShape(this, path);
        }
    }
    QLabel* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Opaque where nothing can show through: the box as it looks over
        // a dark screen.
        p.setBrush(m_translucent ? QColor(28, 28, 32, 220) : QColor(28, 28, 32));
        p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }

private:
    bool m_translucent = false;
};

} // namespace

QWidget* currentPanel() { return currentSlot(); }

QCoro::Task<bool> run(int seconds, QScreen* screen) {
    if (seconds < 1) co_return true;
    if (!screen) screen = QGuiApplication::primaryScreen();

    auto panel = std::make_unique<Panel>();
    if (screen) {
        const QRect frame = screen->geometry();
        panel->move(frame.x() + frame.width() / 2 - kSide / 2, frame.y() + frame.height() / 2 - kSide / 2);
    }
    panel->label->setText(QString::number(seconds));
    panel->show();
    currentSlot() = panel.get();
    auto cancelled = std::make_shared<bool>(false);
    // The countdown never takes the keyboard: Esc typed into any other app
    // is seen, and stays that app's key as well.
    auto watch = std::make_unique<EscapeWatch>([cancelled] { *cancelled = true; });

    bool completed = true;
    for (int n = seconds; n >= 1 && completed; --n) {
        panel->label->setText(QString::number(n));
        for (int step = 0; step < kStepsPerNumber; ++step) {
            co_await Clock::current().sleep(kStepMs);
            if (*cancelled) {
                completed = false;
                break;
            }
        }
    }
    watch.reset();
    // What comes next captures the screen at once: the panel leaves it first,
    // and what it covered is drawn again by the windows beneath (a busy
    // program takes its time; until then the panel's picture stays there).
    if (completed) {
        QCoro::Task<> uncovering = ScreenSource::current().uncover(quint32(panel->winId()), kLeaveMs);
        try {
            co_await uncovering;
        } catch (const std::exception& e) {
            qWarning("Framelux: the countdown's place was not drawn again: %s", e.what());
        }
    }
    panel->hide();
    co_return completed;
}

} // namespace CountdownController
