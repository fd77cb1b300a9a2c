#include "Platform/DesktopOpener.h"

#include <QCoroFuture>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <memory>

namespace DesktopOpener {
namespace {

// How long xdg-open is waited for: one still running then has started the
// program that opens the address. It finds out that nothing opens an address
// in about a second, and in well over five on a busy two-core machine, where
// a shorter wait told a failure as a success.
constexpr int kWaitMs = 15000;

// What xdg-open's documented exit statuses mean for the user.
QString reasonFor(int status) {
    switch (status) {
    case 2: return QStringLiteral("it does not exist");
    case 3: return QStringLiteral("no app is set up to open it");
    case 4: return QStringLiteral("the app for it could not open it");
    default: return QStringLiteral("the desktop's opener failed");
    }
}

// Settled once, by whichever comes first: the process's end, its failure to
// start or the end of the wait.
struct Ending {
    QPromise<void> promise;
    bool settled = false;
    void settle() {
        if (settled) return;
        settled = true;
        promise.finish();
    }
};

} // namespace

QCoro::Task<std::optional<QString>> open(QUrl url, std::function<void(const QString&)> lateFailure) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) co_return QStringLiteral("this desktop has no opener (xdg-open)");
    // On the heap: one that outlives the wait is left running, never killed.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels); // its complaints go to the log
    // The end is caught by connections made before the start, so that it
    // counts however soon it comes: xdg-open answers "no method available"
    // within a fraction of a second, and a busy event loop can see its start
    // and its end at once.
    auto ending = std::make_shared<Ending>();
    ending->promise.start();
    QObject::connect(process, &QProcess::finished, process, [ending] { ending->settle(); });
    QObject::connect(process, &QProcess::errorOccurred, process, [ending](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) ending->settle();
    });
    QTimer::singleShot(kWaitMs, process, [ending] { ending->settle(); });
    process->start(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    co_await ending->promise.future();

    if (process->error() == QProcess::FailedToStart) {
        const QString why = QStringLiteral("xdg-open did not start: ") + process->errorString();
        process->deleteLater();
        qWarning("Framelux: %s", qPrintable(why));
        co_return why;
    }
    if (process->state() != QProcess::NotRunning) {
        // Still running: most likely the browser or file manager it runs in
        // its place, which took the address. An xdg-open that was only slow
        // (a busy machine) and then finds nothing is still reported.
        QObject::connect(process, &QProcess::finished, process,
                         [process, url, lateFailure](int code, QProcess::ExitStatus exit) {
                             process->deleteLater();
                             const int status = exit == QProcess::NormalExit ? code : -1;
                             if (status == 0) return;
                             qWarning("Framelux: xdg-open %s gave status %d", qPrintable(url.toDisplayString()), status);
                             if (lateFailure) lateFailure(reasonFor(status));
                         });
        co_return std::nullopt;
    }
    const bool normal = process->exitStatus() == QProcess::NormalExit;
    const int status = normal ? process->exitCode() : -1;
    process->deleteLater();
    if (normal && status == 0) co_return std::nullopt;
    qWarning("Framelux: xdg-open %s gave status %d", qPrintable(url.toDisplayString()), status);
    co_return reasonFor(status);
}

} // namespace DesktopOpener
