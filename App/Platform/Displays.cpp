#include "Platform/Displays.h"
#include "Platform/OwnWindowsWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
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

Notifier::Notifier() {
    // Every window of ours is announced before it maps: the show event
    // reaches the window once it has its native id and before the server is
    // asked to show it.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool Notifier::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWindowType() && static_cast<QWindow*>(watched)->isTopLevel())
        emit changed();
    return false;
}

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

namespace {
std::vector<QPointer<QWindow>>& shownInRecordings() {
    static std::vector<QPointer<QWindow>> list;
    return list;
}
} // namespace

void showInRecordings(QWidget* widget) {
    if (!widget) return;
    widget->setAttribute(Qt::WA_NativeWindow);
    if (!widget->windowHandle()) widget->winId();
    auto& list = shownInRecordings();
    std::erase_if(list, [](const QPointer<QWindow>& w) { return w.isNull(); });
    list.emplace_back(widget->windowHandle());
}

QList<WId> leftOutOfRecordings() {
    QList<WId> ids = markedForCapture();
    const auto& kept = shownInRecordings();
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!w->handle() || !w->isVisible()) continue;
        if (std::find(kept.begin(), kept.end(), w) != kept.end()) continue;
        const WId id = w->winId();
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

bool isOurs(WId id) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id) return true;
    return false;
}

} // namespace OwnWindows
