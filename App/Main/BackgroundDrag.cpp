#include "Main/BackgroundDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool BackgroundDrag::press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    m_pressAt = event->globalPosition();
    return true;
}

bool BackgroundDrag::move(QWidget* widget, QMouseEvent* event) {
    if (!m_pressAt) return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (a grab, a menu): no drag is on.
        m_pressAt.reset();
        return false;
    }
    if ((event->globalPosition() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return true;
    m_pressAt.reset();
    // The window manager's move ends with the release it sees; the widget
    // hears of no release.
    if (QWindow* handle = widget->window()->windowHandle()) handle->startSystemMove();
    return true;
}

bool BackgroundDrag::release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressAt) return false;
    m_pressAt.reset();
    return true;
}
