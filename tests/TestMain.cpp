// Every test process gets its own temporary HOME and XDG folders before Qt
// starts, so settings, history and sockets never touch the real user's.

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <sys/stat.h>


int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return RUN_ALL_TESTS();

    QTemporaryDir home(QDir::tempPath() + "/framelux-test-XXXXXX");
    const QByteArray h = home.path().toUtf8();
    qputenv("HOME", h);
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_RUNTIME_DIR", h + "/run");
    qputenv("XDG_DESKTOP_DIR", h + "/Desktop");
    QDir().mkpath(home.path() + "/run");
    ::chmod((h + "/run").constData(), 0700);
    QDir().mkpath(home.path() + "/Desktop");

    // The X server suite runs on the display scripts/test provides; without
    // one its tests skip themselves. Unit tests always run offscreen.
    const bool wantX = std::strstr(argv[0], "x11") != nullptr;
    qputenv("QT_QPA_PLATFORM", wantX && !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int status = RUN_ALL_TESTS();
    // Nothing a test started outlives it, detached or not. That includes a
    // session bus started on demand; our own bus connection then closes and
    // GLib answers that by raising SIGTERM in this process, which must not
    // turn a passed run into a failed one.
    std::signal(SIGTERM, SIG_IGN);
    TestSupport::endProcessesOfThisHome();
    return status;
}
