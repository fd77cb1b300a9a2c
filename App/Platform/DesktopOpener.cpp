#include "Platform/DesktopOpener.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>

namespace DesktopOpener {
namespace {

// What xdg-open's documented exit statuses mean for the user.
QString reasonFor(int status) {
    switch (status) {
    case 2: return QStringLiteral("it does not exist");
    case 3: return QStringLiteral("no app is set up to open it");
    case 4: return QStringLiteral("the app for it could not open it");
    default: return QStringLiteral("the desktop's opener failed");
    }
}

} // namespace

QCoro::Task<std::optional<QString>> open(QUrl url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) co_return QStringLiteral("this desktop has no opener (xdg-open)");
    // On the heap: one that outlives the wait is left running, never killed.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels); // its complaints go to the log
    process->start(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    auto awaitable = qCoro(*process);
    const bool started = co_await awaitable.waitForStarted();
    if (!started) {
        const QString why = QStringLiteral("xdg-open did not start: ") + process->errorString();
        process->deleteLater();
        co_return why;
    }
    const bool finished = co_await awaitable.waitForFinished(std::chrono::seconds(5));
    if (!finished) {
        // A browser or file manager it runs in its place is still working:
        // it took the address.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return std::nullopt;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const int status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    process->deleteLater();
    if (ok) co_return std::nullopt;
    qWarning("Framelux: xdg-open %s gave status %d", qPrintable(url.toDisplayString()), status);
    co_return reasonFor(status);
}

} // namespace DesktopOpener
