#include "Desktop/WindowArranger.h"

#include "Platform/Clock.h"
#include "Platform/Displays.h"

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <QWindow>

namespace {

// How long other apps get to apply a move or resize.
constexpr int kSettleMs = 150;

bool within2Points(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 2 && std::abs(a.y() - b.y()) < 2 && std::abs(a.width() - b.width()) < 2 &&
           std::abs(a.height() - b.height()) < 2;
}

QWidget* ownTopLevel(quint32 windowId) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() && w->windowHandle()->handle() && quint32(w->winId()) == windowId) return w;
    return nullptr;
}

std::optional<WindowArranger::Result> arrangeOwn(QWidget* widget, const QRectF& current, std::optional<QSizeF> size,
                                                 std::optional<QPointF> origin) {
    if (!within2Points(QRectF(widget->frameGeometry()), current)) return std::nullopt;
    const QPointF targetOrigin = origin.value_or(current.topLeft());
    const QSizeF targetSize = size.value_or(current.size());
    // Qt positions a window by its frame but sizes it by its client area.
    const QSize margins = widget->frameGeometry().size() - widget->geometry().size();
    widget->move(targetOrigin.toPoint());
    widget->resize(targetSize.toSize() - margins);
    widget->repaint();
    return WindowArranger::Result{QRectF(widget->frameGeometry()), size};
}

} // namespace

namespace WindowArranger {

QCoro::Task<std::optional<Result>> arrange(quint32 windowId, QRectF current, std::optional<QSizeF> size,
                                           std::optional<QPointF> origin) {
    if (OwnWindows::isHiddenFromAgents(windowId)) co_return std::nullopt;
    if (QWidget* own = ownTopLevel(windowId)) co_return arrangeOwn(own, current, size, origin);
    if (!AX::frame(windowId)) co_return std::nullopt;
    WindowList::current().requestFrame(windowId, origin, size);
    co_await Clock::current().sleep(kSettleMs);
    const std::optional<QRectF> frame = AX::frame(windowId);
    if (!frame) co_return std::nullopt;
    co_return Result{*frame, size};
}

std::optional<WindowInfo> axWindow(qint64 pid, const QRectF& frame) {
    std::vector<WindowInfo> candidates;
    for (WindowInfo& w : WindowList::current().windows())
        if (w.ownerPid == pid && w.onScreen && w.layer == WindowLayer::normal) candidates.push_back(std::move(w));
    if (candidates.empty()) return std::nullopt;
    auto distance = [&](const WindowInfo& w) {
        return std::abs(w.frame.x() - frame.x()) + std::abs(w.frame.y() - frame.y()) +
               std::abs(w.frame.width() - frame.width()) + std::abs(w.frame.height() - frame.height());
    };
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (distance(candidates[i]) < distance(candidates[best])) best = i;
    return candidates[best];
}

void raise(quint32 windowId) {
    if (OwnWindows::isHiddenFromAgents(windowId)) return;
    WindowList::current().requestRaise(windowId);
}

void activate(quint32 windowId) {
    if (OwnWindows::isHiddenFromAgents(windowId)) return;
    WindowList::current().requestRaise(windowId);
    WindowList::current().requestActivate(windowId);
}

} // namespace WindowArranger

namespace AX {

std::optional<QRectF> frame(quint32 windowId) {
    for (const WindowInfo& w : WindowList::current().windows())
        if (w.id == windowId) return w.frame;
    return std::nullopt;
}

} // namespace AX
