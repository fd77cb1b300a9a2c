#include "Platform/Displays.h"
#include "Platform/OwnWindowsWatch.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace Displays {

quint32 idForMonitorName(const QString& name) {
    // FNV-1a over the UTF-8 name: the same monitor keeps its id across runs.
    quint32 h = 2166136261u;
    for (unsigned char c : name.toUtf8()) {
        h ^= c;
        h *= 16777619u;
    }
    return h == 0 ? 1u : h;
}

quint32 idOf(const QScreen* screen) { return screen ? idForMonitorName(screen->name()) : 0; }

QScreen* screenWithId(quint32 id) {
    if (id == 0) return nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (idOf(s) == id) return s;
    return nullptr;
}

} // namespace Displays

namespace OwnWindows {
namespace {
std::vector<QPointer<QWindow>>& excluded() {
    static std::vector<QPointer<QWindow>> list;
    return list;
}
} // namespace

Notifier& notifier() {
    static Notifier n;
    return n;
}

void excludeFromCapture(QWindow* window) {
    if (!window) return;
    auto& list = excluded();
    std::erase_if(list, [](const QPointer<QWindow>& w) { return w.isNull(); });
    for (const auto& w : list)
        if (w == window) return;
    list.emplace_back(window);
    // A window marked before it has a native id is known once it shows.
    QObject::connect(window, &QWindow::visibleChanged, &notifier(), [](bool visible) {
        if (visible) emit notifier().changed();
    });
    emit notifier().changed();
}

void excludeFromCapture(QWidget* widget) {
    if (!widget) return;
    widget->setAttribute(Qt::WA_NativeWindow);
    if (!widget->windowHandle()) widget->winId();
    excludeFromCapture(widget->windowHandle());
}

QList<WId> excludedFromCapture() {
    QList<WId> ids;
    for (const auto& w : excluded())
        if (w && w->handle() && w->isVisible()) ids << w->winId();
    return ids;
}

QList<WId> markedForCapture() {
    QList<WId> ids;
    for (const auto& w : excluded())
        if (w && w->handle()) ids << w->winId();
    return ids;
}

namespace {
std::vector<QPointer<QWindow>>& hidden() {
    static std::vector<QPointer<QWindow>> list;
    return list;
}
} // namespace

void hideFromAgents(QWidget* widget) {
    if (!widget) return;
    excludeFromCapture(widget);
    auto& list = hidden();
    std::erase_if(list, [](const QPointer<QWindow>& w) { return w.isNull(); });
    QWindow* window = widget->windowHandle();
    for (const auto& w : list)
        if (w == window) return;
    list.emplace_back(window);
}

bool isHiddenFromAgents(WId id) {
    for (const auto& w : hidden())
        if (w && w->handle() && w->winId() == id) return true;
    return false;
}

bool isOurs(WId id) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id) return true;
    return false;
}

} // namespace OwnWindows
