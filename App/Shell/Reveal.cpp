#include "Shell/Reveal.h"

#include "Platform/DesktopOpener.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace Reveal {

void inFileManager(const QString& path) { inFileManager(QStringList{path}); }

void inFileManager(const QStringList& paths) {
    if (paths.isEmpty()) return;
    detach([](QStringList paths) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> showing = showInFileManager(std::move(paths));
        co_await std::move(showing);
    }(paths));
}

void open(const QUrl& url, const QString& what) {
    detach([](QUrl url, QString what) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> opening = openAwaited(std::move(url), std::move(what));
        co_await std::move(opening);
    }(url, what));
}

QCoro::Task<std::optional<QString>> showInFileManager(QStringList paths) {
    if (paths.isEmpty()) co_return std::nullopt;
    const QFileInfo first(paths.front());
    // A folder opens itself; a file opens the folder it is in.
    const QUrl folder = QUrl::fromLocalFile(first.isDir() ? first.absoluteFilePath() : first.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        QStringList uris;
        for (const QString& path : std::as_const(paths)) uris << QUrl::fromLocalFile(path).toString();
        call << uris << QString();
        // The call ends, with an answer or an error, within its time limit.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
        if (!watcher->isFinished()) co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
        const bool shown = !watcher->isError();
        watcher->deleteLater();
        if (shown) co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> opening = openAwaited(folder, QStringLiteral("the folder"));
    co_return co_await std::move(opening);
}

QCoro::Task<std::optional<QString>> openAwaited(QUrl url, QString what) {
    const auto toast = [what](const QString& why) {
        Toast::show(QStringLiteral("Couldn't open %1: %2").arg(what, why), 2.2);
    };
    QCoro::Task<std::optional<QString>> opening = DesktopOpener::open(url, toast);
    const std::optional<QString> why = co_await std::move(opening);
    if (why) toast(*why);
    co_return why;
}

} // namespace Reveal
