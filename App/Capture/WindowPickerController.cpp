#include "Capture/WindowPickerController.h"
#include "Capture/ScreenCaptureService.h"
#include "Overlay/PickerView.h"
#include "Platform/Displays.h"
#include "Platform/WindowList.h"
#include "Base/Coords.h"
#include "Shell/Toast.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <unistd.h>
#include "Overlay/KeyboardGrab.h"

WindowPickerController::WindowPickerController(OnPick onPick) : m_onPick(std::move(onPick)) {}

WindowPickerController::~WindowPickerController() {
    if (m_keyMonitor) qApp->removeEventFilter(this);
    for (auto& o : m_overlays)
        if (o) o->close();
}

std::vector<WindowPickerController::Info> WindowPickerController::eligible(const std::vector<WindowInfo>& windows) {
    std::vector<Info> list;
    const qint64 ownPid = getpid();
    for (const WindowInfo& w : windows) {
        if (!w.onScreen || w.layer != WindowLayer::normal || w.isOurs || w.id == 0) continue;
        if (w.ownerPid != 0 && w.ownerPid == ownPid) continue;
        if (w.frame.width() <= 40 || w.frame.height() <= 40) continue;
        if (w.alpha < 0.05) continue;
        list.push_back({w.id, w.frame, w.ownerName});
    }
    return list;
}

void WindowPickerController::refreshWindowList() {
    const auto windows = WindowList::current().windows();
    if (windows.empty()) return;
    m_windowList = eligible(windows);
}

std::optional<WindowPickerController::Info> WindowPickerController::window(const QPointF& p) const {
    for (const Info& w : m_windowList)
        if (w.frame.contains(p)) return w;
    return std::nullopt;
}

std::vector<PickerView*> WindowPickerController::overlays() const {
    std::vector<PickerView*> views;
    for (const auto& o : m_overlays)
        if (o) views.push_back(o);
    return views;
}

void WindowPickerController::begin() {
    refreshWindowList();
    if (m_windowList.empty()) {
        Toast::show(QStringLiteral("No windows to capture"), 2.2);
        finish(std::nullopt);
        return;
    }
    detach(showOverlays());
}

QCoro::Task<> WindowPickerController::showOverlays() {
    QPointer<WindowPickerController> self(this);
    // Without a compositor nothing shows through a window: each overlay
    // paints the picture of its display under the dimming.
    const auto displays = ScreenSource::current().displays();
    for (QScreen* screen : QGuiApplication::screens()) {
        QImage backdrop;
        const quint32 id = Displays::idOf(screen);
        for (const DisplayInfo& d : displays) {
            if (d.id != id) continue;
            try {
                backdrop = co_await ScreenCaptureService::shared().captureDisplay(d, true, false);
            } catch (const std::exception& e) {
                qWarning("Framelux: display picture for the picker failed: %s", e.what());
            }
        }
        if (!self || m_finished) co_return;
        auto* view = new PickerView(screen, this, backdrop);
        m_overlays.emplace_back(view);
        view->show();
        view->raise();
    }
    const QPoint mouse = QCursor::pos();
    for (PickerView* view : overlays())
        if (view->geometry().contains(mouse)) {
            grabKeyboardSoon(view);
            break;
        }
    qApp->installEventFilter(this);
    m_keyMonitor = true;
}

bool WindowPickerController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    finish(std::nullopt);
    return true;
}

void WindowPickerController::finish(std::optional<quint32> windowID) {
    if (m_finished) return;
    m_finished = true;
    if (m_keyMonitor) {
        qApp->removeEventFilter(this);
        m_keyMonitor = false;
    }
    for (auto& o : m_overlays)
        if (o) {
            if (QWindow* w = o->windowHandle()) w->setKeyboardGrabEnabled(false);
            o->hide();
            o->deleteLater();
        }
    m_overlays.clear();
    auto done = std::move(m_onPick); // the owner may release this picker
    if (done) done(windowID, Coords::screenUnderMouse());
}
