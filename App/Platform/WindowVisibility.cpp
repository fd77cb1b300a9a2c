#include "Platform/WindowVisibility.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>

// The X11 backend (WindowVisibilityX11.cpp): asks the server for notices
// about the native window `id` and reports coverage to `watch` until it is
// gone; 0 drops a window followed before.
namespace WindowVisibilityX11 {
void follow(WindowVisibility* watch, quintptr id);
void unfollow(quintptr id);
} // namespace WindowVisibilityX11

WindowVisibility& WindowVisibility::of(QWindow* window) {
    Q_ASSERT(window);
    if (auto* watch = window->findChild<WindowVisibility*>(QString(), Qt::FindDirectChildrenOnly)) return *watch;
    return *new WindowVisibility(window);
}

WindowVisibility::WindowVisibility(QWindow* window) : QObject(window), m_window(window) {
    m_exposed = window->isVisible();
    window->installEventFilter(this);
    follow();
}

WindowVisibility::~WindowVisibility() {
    if (m_followed) WindowVisibilityX11::unfollow(m_followed);
}

void WindowVisibility::follow() {
    if (!m_window || !m_window->handle()) return;
    const quintptr id = quintptr(m_window->winId());
    if (id == m_followed) return;
    if (m_followed) WindowVisibilityX11::unfollow(m_followed);
    m_followed = id;
    // A new native window starts uncovered until the server says otherwise.
    setCovered(false);
    WindowVisibilityX11::follow(this, id);
}

void WindowVisibility::setExposed(bool exposed) {
    if (exposed == m_exposed) return;
    const bool was = isSeen();
    m_exposed = exposed;
    if (isSeen() != was) emit seenChanged(isSeen());
}

void WindowVisibility::setCovered(bool covered) {
    if (covered == m_covered) return;
    const bool was = isSeen();
    m_covered = covered;
    if (isSeen() != was) emit seenChanged(isSeen());
}

bool WindowVisibility::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    switch (event->type()) {
    case QEvent::Show:
        // Counted as seen until the platform says whether it is exposed:
        // a frame or two drawn before the window maps costs nothing.
        setExposed(true);
        follow();
        break;
    case QEvent::Expose:
        setExposed(m_window->isExposed());
        follow();
        break;
    case QEvent::Hide: setExposed(false); break;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
            m_followed) {
            WindowVisibilityX11::unfollow(m_followed);
            m_followed = 0;
            setCovered(false);
        }
        break;
    default: break;
    }
    return false;
}
