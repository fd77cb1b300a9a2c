#include "ShareQt.h"

#include "ShareWindow.h"
#include "SharedImage.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

void showWindow(int argc, char** argv, const std::function<bool(bool*, std::string*)>& poll, int failureMs) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
    QGuiApplication app(argc, argv);
    ShareWindow window;
    window.show();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        bool delivered = false;
        std::string message;
        if (!poll(&delivered, &message)) return;
        watch.stop();
        if (delivered && message.empty()) {
            app.quit();
            return;
        }
        window.setText(QString::fromStdString(message));
        QTimer::singleShot(failureMs, &app, &QCoreApplication::quit);
    });
    watch.start(20);
    app.exec();
}

const ShareQtApi kApi{&SharedImage::toPng, &showWindow};

} // namespace

extern "C" __attribute__((visibility("default"))) const ShareQtApi* framelux_share_qt() { return &kApi; }
