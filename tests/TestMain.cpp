// Every test gets its own temporary HOME and XDG folders (the first before
// Qt starts), so settings, history and sockets never touch the real user's
// nor those of another test.

#include "TestSupport.h"
#include "Platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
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

// The display ctest gave this test from scripts/display-pool's pool: its
// resource group "xdisplay" names a line of the pool's table. False, having
// said why, when the test was given one that is not in the table; true and
// nothing changed when it was given none.
bool takePooledDisplay() {
    const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    const char* pool = std::getenv("FRAMELUX_TEST_DISPLAYS");
    if (!count || !pool) return true;
    for (int g = 0; g < std::atoi(count); ++g) {
        const std::string group = "CTEST_RESOURCE_GROUP_" + std::to_string(g);
        const char* type = std::getenv(group.c_str());
        if (!type || std::strcmp(type, "xdisplay") != 0) continue;
        const char* given = std::getenv((group + "_XDISPLAY").c_str()); // "id:3,slots:1"
        const int id = given && std::strncmp(given, "id:", 3) == 0 ? std::atoi(given + 3) : -1;
        std::ifstream table(std::string(pool) + "/displays");
        std::string line;
        for (int k = 0; k <= id && std::getline(table, line); ++k)
            if (k == id) {
                const size_t a = line.find('\t'), b = line.find('\t', a + 1);
                if (a == std::string::npos || b == std::string::npos) break;
                const std::string bus = line.substr(a + 1, b - a - 1);
                ::setenv("DISPLAY", line.substr(0, a).c_str(), 1);
                if (bus.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                else ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
                ::setenv("FRAMELUX_XSERVER_PID", line.substr(b + 1).c_str(), 1);
                return true;
            }
        std::fprintf(stderr, "the display pool has no display %s\n", given ? given : "(none given)");
        return false;
    }
    return true;
}

// Tests that share a display take turns on it, also when they are started
// side by side without a pool (ctest -j on one display): the lock is held
// until this process ends. A test that runs itself again in a process of its
// own hands its turn down to it.
void takeTurnOnDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    const char* held = std::getenv("FRAMELUX_TEST_DISPLAY_TURN");
    if (held && std::strcmp(held, display) == 0) return;
    std::string name = "/tmp/framelux-x11-test-display";
    for (const char* c = display; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ::setenv("FRAMELUX_TEST_DISPLAY_TURN", display, 1);
}

// Points HOME and the XDG folders at a new folder inside `homes`.
void enterFreshHome(const QString& homes, bool wantX) {
    static int count = 0;
    const QString path = homes + QStringLiteral("/%1").arg(++count);
    const QByteArray h = QFile::encodeName(path);
    // Private, as a temporary folder of its own would be; the folder of
    // homes lets others pass through only (a test may open its home to
    // another user).
    QDir().mkpath(path);
    ::chmod(h.constData(), 0700);
    ::chmod(QFile::encodeName(homes).constData(), 0711);
    qputenv("HOME", h);
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_RUNTIME_DIR", h + "/run");
    qputenv("XDG_DESKTOP_DIR", h + "/Desktop");
    QDir().mkpath(path + "/run");
    ::chmod((h + "/run").constData(), 0700);
    QDir().mkpath(path + "/Desktop");
    if (wantX) {
        // Apps these tests start meet a returning user, who has seen the
        // welcome tour and answered the usage question: the tour, and the
        // question 20 s after launch (which a busy machine lets a test
        // reach), would otherwise open over the desktop they capture and
        // click on. Their own tests clear these. The file is written as is:
        // a settings store opened here would watch it all through the run.
        QDir().mkpath(Paths::configFolder());
        QFile settings(Paths::defaultsFile());
        if (!settings.exists() && settings.open(QIODevice::WriteOnly))
            settings.write(R"({"onboarded":true,"statsAsked":true})");
    }
}

// A process may run several tests (ctest runs a unit test suite in one):
// each after the first gets a home of its own, as if it ran alone. The
// homes of earlier tests stay until the process ends, for whatever they
// started that is still ending.
class FreshHomes : public testing::EmptyTestEventListener {
public:
    FreshHomes(const QString& homes, bool wantX) : m_homes(homes), m_wantX(wantX) {}
    void OnTestStart(const testing::TestInfo&) override {
        if (m_started++ > 0) enterFreshHome(m_homes, m_wantX);
    }

private:
    QString m_homes;
    bool m_wantX;
    int m_started = 0;
};

} // namespace


int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return RUN_ALL_TESTS();

    // ctest's entry for a unit suite names the status that tells it every
    // case it ran skipped (GTestSuites.cmake); the programs the tests start,
    // this one among them, do not inherit it.
    const int skipStatus = qEnvironmentVariableIntValue("FRAMELUX_TEST_SKIP_STATUS");
    qunsetenv("FRAMELUX_TEST_SKIP_STATUS");

    QTemporaryDir homes(QDir::tempPath() + "/framelux-test-XXXXXX");
    TestSupport::setHomesFolder(homes.path());
    const bool wantX = std::strstr(argv[0], "x11") != nullptr;
    enterFreshHome(homes.path(), wantX);

    // The X server suite runs on a display of its own when asked, else on
    // the display it is given; without one its tests skip
    // themselves. Unit tests always run offscreen.
    OwnDisplay display;
    if (wantX && qEnvironmentVariable("FRAMELUX_TEST_DISPLAY") == QLatin1String("own")) {
        qunsetenv("FRAMELUX_TEST_DISPLAY");
        if (!display.start()) return 1;
    } else if (wantX) {
        if (!takePooledDisplay()) return 1;
        takeTurnOnDisplay();
    }
    qputenv("QT_QPA_PLATFORM", wantX && !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHomes(homes.path(), wantX));
    int status = RUN_ALL_TESTS();
    const testing::UnitTest& ran = *testing::UnitTest::GetInstance();
    if (status == 0 && skipStatus > 0 && ran.test_to_run_count() > 0 && ran.skipped_test_count() == ran.test_to_run_count())
        status = skipStatus;
    // Nothing a test started outlives it, detached or not. That includes a
    // session bus started on demand; our own bus connection then closes and
    // GLib answers that by raising SIGTERM in this process, which must not
    // turn a passed run into a failed one.
    std::signal(SIGTERM, SIG_IGN);
    TestSupport::endProcessesOfThisHome();
    return status;
}
