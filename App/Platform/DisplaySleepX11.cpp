#include "Platform/DisplaySleep.h"

#include "AppInfo.h"
#include "Platform/X11/Xcb.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <xcb/screensaver.h>

namespace {

struct Assertion {
    bool held = false;
    quint32 cookie = 0;   // of the D-Bus inhibition, 0 while none came back
    quint64 generation = 0;
};
Assertion& assertion() {
    static Assertion a;
    return a;
}

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

void suspendX(bool suspend) {
    xcb_connection_t* c = Xcb::connection();
    if (!c) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!ext || !ext->present) return;
    xcb_screensaver_suspend(c, suspend ? 1 : 0);
    xcb_flush(c);
}

void uninhibit(quint32 cookie) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    m << cookie;
    QDBusConnection::sessionBus().asyncCall(m);
}

} // namespace

namespace DisplaySleep {

void prevent(const QString& reason) {
    Assertion& a = assertion();
    if (a.held) return;
    a.held = true;
    a.cookie = 0;
    const quint64 generation = ++a.generation;
    suspendX(true);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    m << AppInfo::name << reason;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) return;
        Assertion& a = assertion();
        // Released (or taken again) while the answer was on its way.
        if (!a.held || a.generation != generation) {
            uninhibit(reply.value());
            return;
        }
        a.cookie = reply.value();
    });
}

void allow() {
    Assertion& a = assertion();
    if (!a.held) return;
    a.held = false;
    ++a.generation;
    suspendX(false);
    if (a.cookie) uninhibit(a.cookie);
    a.cookie = 0;
}

bool isPrevented() { return assertion().held; }

} // namespace DisplaySleep
