// Runs the real framelux executable: a second launch hands its links and
// files to the first and exits, and a socket left by a crashed run does not
// stop the next launch.

#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

namespace {

struct App {
    QProcess process;
    QByteArray log;
    App() {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
        process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    }
    ~App() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
    }
};

bool answers() {
    SingleInstance probe;
    return probe.forwardToRunning({}, 300);
}

int runSecond(const QStringList& args, QByteArray* out = nullptr) {
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(TestSupport::binFolder() + "/framelux", args);
    if (!second.waitForFinished(10000)) return -1;
    if (out) *out = second.readAll();
    return second.exitCode();
}

} // namespace

TEST(SingleInstanceX11, SecondLaunchForwardsAndExits) {
    REQUIRE_X_SERVER();
    App first;
    ASSERT_TRUE(TestSupport::waitUntil(answers, 15000)) << first.log.constData();
    const QString image = TestSupport::home() + "/a.png";
    EXPECT_EQ(runSecond({"framelux://history", "a.png"}), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.log.contains("asked to open framelux://history"); }, 5000))
        << first.log.constData();
    // The history link opens the main window on its library page.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first.log.contains("main window requested (page 1)"); }, 5000));
    // A bare second launch asks the first to show itself.
    const int before = first.log.count("main window requested (page -1)");
    EXPECT_EQ(runSecond({}), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first.log.count("main window requested (page -1)") > before; }, 5000))
        << first.log.constData();
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

TEST(SingleInstanceX11, StaleSocketIsReplaced) {
    REQUIRE_X_SERVER();
    // Leave a bound socket file behind with nobody listening, as a crash would.
    const QByteArray path = SingleInstance::defaultSocketPath().toUtf8();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    App first;
    ASSERT_TRUE(TestSupport::waitUntil(answers, 15000)) << first.log.constData();
    EXPECT_EQ(runSecond({"framelux://settings"}), 0);
}
