#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

namespace TestSupport {

QString home() { return qEnvironmentVariable("HOME"); }

QString fixture(const QString& name) { return QStringLiteral(FRAMELUX_SOURCE_DIR "/tests/fixtures/") + name; }

QString binFolder() { return QStringLiteral(FRAMELUX_BIN_DIR); }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

bool haveXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace TestSupport
