#include "Capture/CaptureContext.h"
#include "Platform/WindowList.h"

#include <QCoreApplication>

namespace {

std::optional<QString> nonEmpty(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

} // namespace

CaptureContext CaptureContext::frontmost() {
    WindowList& list = WindowList::current();
    const qint64 ownPid = QCoreApplication::applicationPid();
    const auto ours = [ownPid](const WindowInfo& w) { return w.isOurs || (w.ownerPid != 0 && w.ownerPid == ownPid); };
    CaptureContext ctx;
    for (const WindowInfo& w : list.windows()) {
        // Desktop elements sit below layer 0, docks and panels above it.
        if (!w.onScreen || w.layer != 0 || ours(w)) continue;
        ctx.appName = nonEmpty(w.ownerName);
        ctx.windowTitle = nonEmpty(w.title);
        return ctx;
    }
    // Our own window focused names nothing: the capture leaves it out.
    if (const auto active = list.activeWindow(); active && !ours(*active)) ctx.appName = nonEmpty(active->ownerName);
    return ctx;
}

CaptureContext CaptureContext::forWindow(quint32 id) {
    CaptureContext ctx;
    for (const WindowInfo& w : WindowList::current().windows()) {
        if (w.id != id) continue;
        ctx.appName = nonEmpty(w.ownerName);
        ctx.windowTitle = nonEmpty(w.title);
        break;
    }
    return ctx;
}
