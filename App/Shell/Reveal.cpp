#include "Shell/Reveal.h"

#include "Platform/DesktopOpener.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace Reveal {

void inFileManager(const QString& path) { inFileManager(QStringList{path}); }

void inFileManager(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    for (const QString& path : paths) uris << QUrl::fromLocalFile(path).toString();
    call << uris << QString();
    const QFileInfo first(paths.front());
    // A folder opens itself; a file opens the folder it is in.
    const QUrl folder = QUrl::fromLocalFile(first.isDir() ? first.absoluteFilePath() : first.absolutePath());
    if (!QDBusConnection::sessionBus().isConnected()) {
        open(folder, QStringLiteral("the folder"));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        if (watcher->isError()) open(folder, QStringLiteral("the folder"));
        watcher->deleteLater();
    });
}

void open(const QUrl& url, const QString& what) {
    detach([](QUrl url, QString what) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> opening = DesktopOpener::open(url);
        const std::optional<QString> why = co_await std::move(opening);
        if (why) Toast::show(QStringLiteral("Couldn't open %1: %2").arg(what, *why), 2.2);
    }(url, what));
}

} // namespace Reveal
