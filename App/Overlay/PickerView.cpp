#include "Overlay/PickerView.h"
#include "Platform/Displays.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

PickerView::PickerView(QScreen* screen, WindowPickerController* controller, const QImage& backdrop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint),
      m_screen(screen), m_controller(controller), m_backdrop(backdrop) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Framelux window picker"));
    if (screen) setGeometry(screen->geometry());
    OwnWindows::excludeFromCapture(this);
}

QRectF PickerView::highlightRect() const {
    if (!m_hovered || !m_screen) return {};
    return m_hovered->frame.translated(-QPointF(m_screen->geometry().topLeft())).intersected(QRectF(rect()));
}

QRectF PickerView::labelPill(const QRectF& r, const QSizeF& text) {
    const double w = text.width() + 24, h = text.height() + 10;
    // Just above the window, but never above the top of the screen.
    const double bottom = std::max(r.top() - 10, text.height() + 18);
    return QRectF(r.center().x() - w / 2, bottom - h, w, h);
}

void PickerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF bounds(rect());
    if (!m_backdrop.isNull())
        p.drawImage(bounds, m_backdrop);
    else
        p.fillRect(bounds, Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = highlightRect();
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(bounds);
    QPainterPath cut;
    if (!r.isEmpty()) {
        cut.addRoundedRect(r, 8, 8);
        dim.addPath(cut);
    }
    p.fillPath(dim, QColor(0, 0, 0, int(0.30 * 255)));

    if (!r.isEmpty()) {
        QColor accent = palette().color(QPalette::Highlight);
        QColor wash = accent;
        wash.setAlphaF(0.25);
        p.fillPath(cut, wash);
        p.setPen(QPen(accent, 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(cut);
        if (!m_hovered->ownerName.isEmpty()) {
            QFont font = p.font();
            font.setPixelSize(13);
            font.setWeight(QFont::DemiBold);
            const QFontMetricsF fm(font);
            const QSizeF text(fm.horizontalAdvance(m_hovered->ownerName), fm.height());
            const QRectF pill = labelPill(r, text);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
            p.drawRoundedRect(pill, 7, 7);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(pill.x() + 12, pill.y() + 5, text.width() + 1, text.height()),
                       Qt::AlignLeft | Qt::AlignTop, m_hovered->ownerName);
        }
        return;
    }
    const QString hint = QStringLiteral("Click a window to capture it. Esc cancels");
    QFont font = p.font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(hint), th = fm.height();
    const QRectF pill(bounds.center().x() - (tw + 32) / 2, bounds.bottom() - 60 - (th + 14), tw + 32, th + 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
    p.drawRoundedRect(pill, 9, 9);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.x() + 16, pill.y() + 7, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, hint);
}

void PickerView::mouseMoveEvent(QMouseEvent* event) {
    m_hovered = m_controller ? m_controller->window(event->globalPosition()) : std::nullopt;
    update();
}

void PickerView::mousePressEvent(QMouseEvent*) {
    // What the last movement highlighted, not a fresh look-up.
    if (!m_controller) return;
    m_controller->finish(m_hovered ? std::optional<quint32>(m_hovered->id) : std::nullopt);
}
