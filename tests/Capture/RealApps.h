#pragma once
// Real applications for the scrolling-capture tests: a GTK and a Qt text
// view holding numbered lines, started on a private session bus whose
// accessibility bus this process can ask as well.

#include "Capture/ScrollAreaFinder.h"
#include "Platform/WindowList.h"
#include "../OCR/OcrTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace RealApps {

// Three digits: the text engine reads lone digits poorly.
constexpr int kFirst = 100;

// With `blankFirst`, a blank first line where an editor's text cursor blinks.
inline QString numberedFile(int count, bool blankFirst = false) {
    const QString path = TestSupport::home() + QStringLiteral("/numbers-%1%2.txt").arg(count).arg(blankFirst ? "b" : "");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(blankFirst ? "\n" : "") >= 0)
        for (int i = 0; i < count; ++i) f.write(QByteArray::number(kFirst + i) + '\n');
    return path;
}

// One bus for the whole test process: the accessibility library keeps the
// first bus it reaches.
inline TestSupport::SessionBus& accessibilityBus() {
    static auto* bus = new TestSupport::SessionBus();
    return *bus;
}

// The accessibility bus of that session bus (its launcher started on
// demand); empty when nothing answers.
inline QString accessibilityAddress() {
    static const QString address = [] {
        if (accessibilityBus().address.isEmpty()) return QString();
        QProcess ask;
        ask.setProcessEnvironment(accessibilityBus().environment());
        ask.start("dbus-send", {"--session", "--print-reply=literal", "--reply-timeout=10000", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        if (!ask.waitForFinished(15000) || ask.exitCode() != 0) return QString();
        return QString::fromUtf8(ask.readAllStandardOutput()).trimmed();
    }();
    return address;
}

// The environment of the apps: that session bus, and its accessibility bus
// named outright (a launcher of another test that died may have left its
// address on the display, which the accessibility library looks at first).
inline QProcessEnvironment appEnvironment() {
    QProcessEnvironment env = accessibilityBus().environment();
    if (!accessibilityAddress().isEmpty()) env.insert("AT_SPI_BUS_ADDRESS", accessibilityAddress());
    return env;
}

// Why there is no bus to ask on; empty when there is one.
inline QString busMissing() {
    if (accessibilityBus().address.isEmpty()) return QStringLiteral("no session bus: dbus-run-session did not start one");
    if (accessibilityAddress().isEmpty()) return QStringLiteral("the session bus started no accessibility bus");
    return {};
}

// Our own process asks on that bus from here on; false when it did not start.
inline bool askOnTheBus() {
    if (accessibilityBus().address.isEmpty() || accessibilityAddress().isEmpty()) return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", accessibilityBus().address.toUtf8());
    qputenv("AT_SPI_BUS_ADDRESS", accessibilityAddress().toUtf8());
    return true;
}

struct AppCase {
    const char* name;
    QString program;
    QStringList args;
    QStringList env;
};

inline AppCase gtkApp(const QString& file) {
    return {"GTK (zenity)", "zenity", {"--text-info", "--title=numbers", "--filename=" + file, "--width=560", "--height=760"}, {}};
}
inline AppCase qtApp(const QString& file) {
    return {"Qt (featherpad)", "featherpad", {file}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}};
}

// A real application on the accessibility bus and its window, found by its
// process once it is on screen.
struct RealApp : TestSupport::Child {
    WindowInfo window;

    bool start(const AppCase& app) {
        QProcessEnvironment env = appEnvironment();
        for (const QString& pair : app.env) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process.setProcessEnvironment(env);
        process.start(app.program, app.args);
        if (!process.waitForStarted(10000)) return false;
        return TestSupport::waitUntil([&] { return find(); }, 30000);
    }
    // Refreshes `window`; false while it is not on screen.
    bool find() {
        for (const WindowInfo& w : WindowList::current().windows())
            if (w.ownerPid == process.processId() && w.onScreen && w.frame.width() > 200 && w.frame.height() > 200) {
                window = w;
                return true;
            }
        return false;
    }
    // The window's accessible scroll area; apps build their trees lazily,
    // so it is asked again until it comes or `timeoutMs` passes.
    std::optional<QRectF> scrollArea(int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        do {
            find();
            const std::optional<QRectF> area = OcrTest::await(ScrollAreaFinder::scrollArea(window.id, window.frame));
            if (area) return area;
            TestSupport::spin(200);
        } while (waited.elapsed() < timeoutMs);
        return std::nullopt;
    }
};

inline bool installed(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// The apps are in scripts/packages-test.txt: a missing one is a fault of the
// machine, not a reason to pass.
inline ::testing::AssertionResult installedApp(const QString& program) {
    if (installed(program)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program.toStdString() << " is not installed (scripts/setup installs it)";
}

} // namespace RealApps

// Skips the test, saying why, when no session bus with an accessibility bus
// could be started; otherwise this process asks on it from here on.
#define REQUIRE_ACCESSIBILITY_BUS()                                                       \
    do {                                                                                 \
        if (!RealApps::askOnTheBus()) GTEST_SKIP() << RealApps::busMissing().toStdString(); \
    } while (0)

namespace RealApps {

} // namespace RealApps
