#include "AppDelegate.h"
#include "Platform/SingleInstance.h"
#include "Platform/UnixSignals.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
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

    const LaunchOptions options = LaunchOptions::parse(QCoreApplication::arguments(), QDir::currentPath());

    SingleInstance instance;
    if (options.service ? instance.forwardServiceRequest() : instance.forwardToRunning(options.open)) return 0;
    instance.listen();

    UnixSignals::quitOnTermination();

    AppDelegate delegate(options);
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
