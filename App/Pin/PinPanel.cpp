#include "Pin/PinPanel.h"

#include "Platform/Displays.h"
#include "Base/ScrollDelta.h"

#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kRadius = 8;
}

PinPanel::PinPanel(QImage image) : QWidget(nullptr), m_image(std::move(image)) {
    // A pin takes the keyboard once clicked (for Esc and Ctrl+W) but does
    // not take it when it opens.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(QStringLiteral("Pinned screenshot"));
    OwnWindows::excludeFromCapture(this);
}

void PinPanel::setOpacity(double opacity) {
    m_opacity = std::clamp(opacity, 0.15, 1.0);
    setWindowOpacity(m_opacity);
}

void PinPanel::resizeBy(double factor) {
    if (!(factor > 0.5 && factor < 2)) return;
    const QRectF frame = QRectF(geometry());
    const double width = std::clamp(frame.width() * factor, 80.0, 3000.0);
    const double height = frame.height() * width / frame.width();
    const QPointF centre = frame.center();
    const QRect next = QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height).toRect();
    setGeometry(next);
}

void PinPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(clip);
    p.drawImage(QRectF(rect()), m_image); // stretched to the panel
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 89), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void PinPanel::resizeEvent(QResizeEvent*) {
    // Without a compositor the corners cannot be transparent: cut them.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void PinPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier))) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinPanel::wheelEvent(QWheelEvent* event) {
    const QPointF d = ScrollDelta::points(event);
    if (event->modifiers() & Qt::AltModifier) {
        // Some systems turn Alt-wheel into sideways scrolling.
        const double delta = d.y() != 0 ? d.y() : d.x();
        resizeBy(1 + delta * 0.004);
    } else {
        setOpacity(m_opacity + d.y() * 0.006);
    }
}

void PinPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        close();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (!onContextMenu) return;
        QMenu* menu = onContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - pos();
    }
}

void PinPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) move(event->globalPosition().toPoint() - m_dragOffset);
}

void PinPanel::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void PinPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) close();
}

void PinPanel::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
}

bool PinPanel::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            resizeBy(1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}
