#include "Recording/RecordingRegion.h"

#include "Platform/WindowList.h"

#include <algorithm>

RecordingRegion::RecordingRegion(quint32 windowId, QRectF frame) : m_windowId(windowId), m_rect(frame) {
    refresh(true);
}

void RecordingRegion::refresh(bool force) {
    if (!m_windowId) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_refreshed && now - *m_refreshed <= std::chrono::milliseconds(100)) return;
    m_refreshed = now;
    for (const WindowInfo& w : WindowList::current().windows()) {
        if (w.id != *m_windowId) continue;
        if (w.frame.width() > 1 && w.frame.height() > 1) m_rect = w.frame;
        return;
    }
}

QPointF RecordingRegion::normalized(QPointF global) {
    refresh(false);
    return QPointF((global.x() - m_rect.left()) / std::max(m_rect.width(), 1.0),
                   (global.y() - m_rect.top()) / std::max(m_rect.height(), 1.0));
}
