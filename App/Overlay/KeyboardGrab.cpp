#include "Overlay/KeyboardGrab.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

void grabKeyboardSoon(QWidget* widget, int attemptsLeft) {
    QPointer<QWidget> weak(widget);
    if (!weak) return;
    weak->activateWindow();
    QWindow* window = weak->windowHandle();
    if (window && weak->isVisible() && window->setKeyboardGrabEnabled(true)) return;
    if (attemptsLeft <= 0) return;
    QTimer::singleShot(25, weak, [weak, attemptsLeft] {
        if (weak) grabKeyboardSoon(weak, attemptsLeft - 1);
    });
}
