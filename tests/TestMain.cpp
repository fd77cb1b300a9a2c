// Every test process gets its own temporary HOME and XDG folders before Qt
// starts, so settings, history and sockets never touch the real user's.

#include "TestSupport.h"
#include "Platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A display of this test process alone: scripts/with-display --new (Xvfb,
// openbox, a tray, a session bus) around a command that prints the display's
// name and the bus address and waits for its standard input to close. This
// process holds the other end, so the display ends with it however it ends,
// also when it is killed.
// Asked for with FRAMELUX_TEST_DISPLAY=own, so that X server tests can run
// side by side, each on a display of its own.
class OwnDisplay {
public:
    // Sets DISPLAY and DBUS_SESSION_BUS_ADDRESS; false, having said why, when
    // no display started.
    bool start() {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return false;
        const QByteArray script = (TestSupport::sourceFolder() + QStringLiteral("/scripts/with-display")).toLocal8Bit();
        char logPath[] = "/tmp/framelux-display-XXXXXX";
        const int log = ::mkstemp(logPath);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            if (log >= 0) ::dup2(log, 2);
            ::execl(script.constData(), script.constData(), "--new", "sh", "-c",
                    "echo \"$DISPLAY\"; echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null", nullptr);
            std::_Exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        std::string lines[2];
        pollfd p{output[0], POLLIN, 0};
        char c = 0;
        // Xvfb, openbox and the panel start within a few seconds; on a very
        // busy machine each of the harness's three waits may take its 30 s.
        for (std::string& line : lines)
            while (m_pid > 0 && ::poll(&p, 1, 120000) > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(output[0]);
        const std::string& name = lines[0];
        const std::string& bus = lines[1];
        const bool started = name.size() > 1 && name[0] == ':';
        if (started) {
            ::setenv("DISPLAY", name.c_str(), 1);
            // Never the bus of the runner's display: without a bus of its
            // own, the test says so itself.
            if (bus.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            else ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        } else if (log >= 0) {
            std::fprintf(stderr, "no display of its own for this test:\n");
            char buf[4096];
            ssize_t n;
            ::lseek(log, 0, SEEK_SET);
            while ((n = ::read(log, buf, sizeof buf)) > 0) std::fwrite(buf, 1, size_t(n), stderr);
        }
        if (log >= 0) {
            ::close(log);
            ::unlink(logPath);
        }
        return started;
    }
    // Closes the display and waits until it is gone.
    ~OwnDisplay() {
        if (m_input >= 0) ::close(m_input);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

} // namespace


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

    // The X server suite runs on a display of its own when asked, else on
    // the display it is given; without one its tests skip
    // themselves. Unit tests always run offscreen.
    const bool wantX = std::strstr(argv[0], "x11") != nullptr;
    OwnDisplay display;
    if (wantX && qEnvironmentVariable("FRAMELUX_TEST_DISPLAY") == QLatin1String("own")) {
        qunsetenv("FRAMELUX_TEST_DISPLAY");
        if (!display.start()) return 1;
    }
    qputenv("QT_QPA_PLATFORM", wantX && !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (wantX) {
        // Apps these tests start meet a returning user: the welcome tour
        // (whose own tests clear this) would otherwise open over the
        // desktop they capture and click on. The file is written as is:
        // a settings store opened here would watch it all through the run.
        QDir().mkpath(Paths::configFolder());
        QFile settings(Paths::defaultsFile());
        if (!settings.exists() && settings.open(QIODevice::WriteOnly)) settings.write(R"({"onboarded":true})");
    }
    const int status = RUN_ALL_TESTS();
    // Nothing a test started outlives it, detached or not. That includes a
    // session bus started on demand; our own bus connection then closes and
    // GLib answers that by raising SIGTERM in this process, which must not
    // turn a passed run into a failed one.
    std::signal(SIGTERM, SIG_IGN);
    TestSupport::endProcessesOfThisHome();
    return status;
}
