// The application (framelux-app). The `framelux` launcher starts it with
// the instance lock already taken; started on its own, it first hands its
// arguments to a running Framelux, like the launcher does.

#include "AppDelegate.h"
#include "Platform/InstanceHandoff.h"
#include "Platform/SafeFiles.h"
#include "Platform/SingleInstance.h"
#include "Platform/UnixSignals.h"
#include "Shell/AppQuit.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The instance lock handed down by the launcher (FRAMELUX_INSTANCE_LOCK),
// else -1. Not passed on to programs this app starts.
int inheritedLock() {
    const char* v = std::getenv("FRAMELUX_INSTANCE_LOCK");
    const int fd = v ? std::atoi(v) : -1;
    ::unsetenv("FRAMELUX_INSTANCE_LOCK");
    if (fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    // The user's umask, while this is the only thread: later, libraries set
    // the process's for a moment.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    SafeFiles::setUserUmask(umask);

    // Hand-off first: a running Framelux takes the links and files before
    // anything connects to the display.
    int lock = inheritedLock();
    if (lock < 0) {
        const InstanceHandoff::Outcome outcome =
            InstanceHandoff::forwardOrClaim(InstanceHandoff::requestFrom(argc, argv), InstanceHandoff::timeoutMs());
        if (outcome.kind == InstanceHandoff::Outcome::forwarded) return 0;
        if (outcome.kind == InstanceHandoff::Outcome::failed) {
            std::fprintf(stderr, "framelux: %s\n", outcome.message.c_str());
            return 1;
        }
        lock = outcome.lockFd;
    }

    // Framelux needs an X11 session; under Wayland it runs through XWayland
    // when a DISPLAY is there, and says plainly when it is not.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "Framelux needs an X11 display (DISPLAY is not set). "
                                 "Wayland sessions are not supported yet.\n");
            return 1;
        }
        std::fprintf(stderr, "Framelux: Wayland sessions are not supported yet; running through XWayland, "
                             "where only X11 windows can be captured.\n");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Framelux"));
    QApplication::setOrganizationName(QStringLiteral("Framelux"));
    QApplication::setApplicationVersion(QStringLiteral(FRAMELUX_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // From the arguments as bytes (Qt has taken its own out of them): a file
    // name need not be UTF-8.
    const LaunchOptions options =
        LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc), InstanceHandoff::workingFolder());

    SingleInstance instance;
    instance.listen(lock);

    AppDelegate delegate(options);
    AppQuit::install();
    UnixSignals::quitOnTermination(&AppQuit::request);
    QObject::connect(&instance, &SingleInstance::openRequested, &delegate, [&delegate](const QStringList& items) {
        qInfo("Framelux: asked to open %s", qPrintable(items.join(QLatin1Char(' '))));
        delegate.openURLs(items);
    });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&instance, &SingleInstance::serviceRequested, &delegate, &AppDelegate::performService);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, [&delegate, options] {
        delegate.applicationDidFinishLaunching();
        if (!options.open.isEmpty()) delegate.openURLs(options.open);
        if (options.service) delegate.performService();
    });
    return app.exec();
}
