#include "Main/MainWindowController.h"
#include "Main/MainMenu.h"

#include "Main/MainRootView.h"
#include "Platform/Background.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Shell/Permissions.h"
#include "Shell/WindowPlace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace MainWindowController {

namespace {

// The window: deleted on close; its frame is saved whenever the user moves
// or resizes it. Wherever it is put, its title bar stays on a screen.
class MainWindow : public QWidget {
public:
    MainWindow() {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Framelux"));
        setMinimumSize(kMinWidth, kMinHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MainRootView(MainNavigation::shared(), this));
        MainMenu::attach(this);
        m_save.setSingleShot(true);
        m_save.setInterval(250);
        QObject::connect(&m_save, &QTimer::timeout, this, [this] { settle(); });
    }
    void placeOnScreen() {
        if (const std::optional<QRect> frame = restoredFrame()) {
            setGeometry(*frame);
            return;
        }
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        QRect frame(0, 0, kWidth, kHeight);
        if (screen) frame.moveCenter(screen->availableGeometry().center());
        // A screen hardly taller than the window would push the title bar off.
        setGeometry(WindowPlace::reachableOnScreens(frame));
    }

protected:
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (isVisible()) changed();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (isVisible()) changed();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Shown again where something may have moved it meanwhile: its place
        // is looked at once the window manager has framed it.
        m_save.start();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // A minimised window is not visible: the whileOpen rule looks again.
        if (event->type() == QEvent::WindowStateChange) applyDockPreference();
    }
    void closeEvent(QCloseEvent* event) override {
        if (m_save.isActive() && m_changed) saveFrame();
        QWidget::closeEvent(event);
    }

private:
    void changed() {
        m_changed = true;
        m_save.start();
    }
    // A while after the last move or resize, or after a show.
    void settle() {
        m_save.stop();
        // Put where its title bar is out of reach (by a program, or a screen
        // that went): back onto a screen first, and looked at again a while
        // later (a window manager that refuses gets a few tries, no more).
        if (m_reachTries < 3 && WindowPlace::keepReachable(this)) {
            ++m_reachTries;
            changed();
            return;
        }
        m_reachTries = 0;
        if (m_changed) saveFrame();
    }
    void saveFrame() {
        m_save.stop();
        m_changed = false;
        const QRect g = geometry();
        QScreen* s = screen();
        Defaults::shared().set(kFrameKey, QVariantMap{{QStringLiteral("x"), g.x()},
                                                      {QStringLiteral("y"), g.y()},
                                                      {QStringLiteral("width"), g.width()},
                                                      {QStringLiteral("height"), g.height()},
                                                      {QStringLiteral("screen"), s ? s->name() : QString()}});
    }

    QTimer m_save;
    bool m_changed = false; // moved or resized since the frame was saved
    int m_reachTries = 0;   // moves back onto a screen in a row
};

QPointer<MainWindow>& window() {
    static QPointer<MainWindow> w;
    return w;
}

void setActivationPolicy(const char* policy) {
    const QString value = QString::fromLatin1(policy);
    if (qApp->property("framelux.activationPolicy").toString() == value) return;
    qApp->setProperty("framelux.activationPolicy", value);
    qInfo("Framelux: activation policy %s", policy);
}

// Called once the window is gone (closed and deleted).
void windowClosed() {
    if (Prefs::dockIcon() == DockIconMode::always) return;
    // On the next turn, after the close has finished. The rule is applied
    // again rather than forcing accessory: the window may have been
    // reopened in between.
    QTimer::singleShot(0, qApp, [] { applyDockPreference(); });
}

std::optional<double> finiteNumber(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::abs(d) > 1e6) return std::nullopt;
    return d;
}

} // namespace

std::optional<QRect> restoredFrame() {
    const QVariant stored = Defaults::shared().object(kFrameKey);
    if (stored.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = stored.toMap();
    const auto x = finiteNumber(map.value(QStringLiteral("x"))), y = finiteNumber(map.value(QStringLiteral("y")));
    const auto w = finiteNumber(map.value(QStringLiteral("width"))), h = finiteNumber(map.value(QStringLiteral("height")));
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    const QString name = map.value(QStringLiteral("screen")).toString();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() != name) continue;
        const QRect area = screen->availableGeometry();
        // Never larger than the screen, never smaller than the minimum.
        const int width = std::clamp(int(std::lround(*w)), kMinWidth, std::max(kMinWidth, area.width()));
        const int height = std::clamp(int(std::lround(*h)), kMinHeight, std::max(kMinHeight, area.height()));
        const QRect frame(int(std::lround(*x)), int(std::lround(*y)), width, height);
        // Enough of the window on that screen to find it again; then its
        // title bar on the screen to take hold of it.
        const QRect seen = frame.intersected(area);
        if (seen.width() < std::min(200, width) || seen.height() < std::min(100, height)) return std::nullopt;
        return WindowPlace::madeReachable(frame, WindowPlace::kAssumedTitleBar, {area});
    }
    return std::nullopt;
}

QWidget* current() { return window().data(); }

void show(std::optional<MainSection> section) {
    qInfo("Framelux: main window requested (page %d)", section ? int(*section) : -1);
    if (section) MainNavigation::shared().setSection(*section);
    setActivationPolicy("regular");
    if (!window()) {
        auto* w = new MainWindow;
        Background::pauseWhileOpening(w);
        window() = w;
        QObject::connect(w, &QObject::destroyed, qApp, [] { windowClosed(); });
        w->placeOnScreen();
    }
    bringToFront(window());
}

void applyDockPreference() {
    if (Prefs::dockIcon() == DockIconMode::always) {
        setActivationPolicy("regular");
        return;
    }
    const QWidget* w = window();
    const bool open = w && w->isVisible() && !w->isMinimized();
    setActivationPolicy(open ? "regular" : "accessory");
}

void hideThenRun(std::function<void()> fn) {
    if (QWidget* w = window()) w->hide();
    Clock::current().runLater(180, std::move(fn));
}

} // namespace MainWindowController
