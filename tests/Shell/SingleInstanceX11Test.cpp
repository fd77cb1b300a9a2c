// Runs the real framelux executable: a second launch hands its links and
// files to the first and exits, and a socket left by a crashed run does not
// stop the next launch.

#include "Platform/InstanceHandoff.h"
#include "Platform/Paths.h"
#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QUrl>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>

namespace inSingleInstanceX11Test {

namespace {

using App = TestSupport::RunningApp;

bool answers() { return TestSupport::appAnswers(); }

int runSecond(const QStringList& args, QByteArray* out = nullptr, qint64* ms = nullptr, int timeoutMs = 0) {
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    if (timeoutMs > 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FRAMELUX_FORWARD_TIMEOUT_MS", QString::number(timeoutMs));
        second.setProcessEnvironment(env);
    }
    QElapsedTimer clock;
    clock.start();
    second.start(TestSupport::binFolder() + "/framelux", args);
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    if (ms) *ms = clock.elapsed();
    if (out) *out = second.readAll();
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// A listening socket at path that never accepts, as a stalled app's.
int stalledSocket(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) return -1;
    return fd;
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

TEST(SingleInstanceX11, FifoLinkLeavesTheAppAnswering) {
    REQUIRE_X_SERVER();
    App first;
    ASSERT_TRUE(TestSupport::waitUntil(answers, 15000)) << first.log.constData();
    const QString fifo = TestSupport::home() + "/f.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = "framelux://open-file?path=" + QString::fromLatin1(QUrl::toPercentEncoding(fifo));
    EXPECT_EQ(runSecond({link}), 0);
    EXPECT_EQ(runSecond({fifo}), 0); // the same file handed over as a file
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.log.count("asked to open") == 2; }, 5000));
    // Both refused at once; the app keeps answering (a busy machine may
    // make one answer late, a stuck app never answers) and nobody had to
    // write to the FIFO.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(TestSupport::waitUntil(answers, 5000)) << first.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first.log.contains("could not open " + fifo.toUtf8()); }, 3000))
        << first.log.constData();
}

TEST(SingleInstanceX11, LargeHandoffReachesTheAppWhole) {
    REQUIRE_X_SERVER();
    App first;
    ASSERT_TRUE(TestSupport::waitUntil(answers, 15000)) << first.log.constData();
    // Over 1 MiB of file names in one launch.
    QStringList names;
    for (int i = 0; i < 12; ++i) names << "/nowhere/" + QString::number(i) + QString(100 * 1024, u'n') + ".txt";
    QByteArray out;
    EXPECT_EQ(runSecond(names, &out), 0) << out.constData();
    // (Each name is logged again as it is refused: wait for all of it, so the
    // app is not left writing to a pipe this test does not read while it pings.)
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.log.count("could not open /nowhere/") == 12; }, 10000));
    EXPECT_TRUE(first.log.contains("asked to open " + names.join(' ').toUtf8()));
    EXPECT_EQ(first.process.state(), QProcess::Running);
    // It still answers (it has megabytes of log behind it: give it time). The
    // ping runs on its own thread so this one keeps draining the app's log:
    // the tail of the last refusal may still be in the pipe, and an app
    // blocked writing it could not answer.
    auto ping = std::async(std::launch::async, [] { return SingleInstance().forwardToRunning({}, 15000); });
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return ping.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    EXPECT_TRUE(ping.get());
}

TEST(SingleInstanceX11, StalledAppIsNeverReplaced) {
    REQUIRE_X_SERVER();
    // A first instance that holds the lock and its socket but does not
    // answer (its GUI thread is stuck).
    const QByteArray path = SingleInstance::defaultSocketPath().toUtf8();
    const int lock = InstanceHandoff::claim(path.toStdString());
    ASSERT_GE(lock, 0);
    const int stalled = stalledSocket(path);
    ASSERT_GE(stalled, 0);
    struct stat before {};
    ASSERT_EQ(::lstat(path.constData(), &before), 0);

    for (const QStringList& args : {QStringList{"framelux://history"}, QStringList{}}) {
        QByteArray out;
        qint64 ms = 0;
        EXPECT_EQ(runSecond(args, &out, &ms, 600), 1) << out.constData();
        EXPECT_TRUE(out.contains("did not answer within 0.6 s")) << out.constData();
        EXPECT_LT(ms, 5000);
    }
    // The socket is still the stalled app's: nobody replaced it.
    struct stat after {};
    ASSERT_EQ(::lstat(path.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::close(stalled);

    // Starting up: the lock is held but nothing listens yet.
    ::unlink(path.constData());
    QByteArray out;
    EXPECT_EQ(runSecond({"framelux://history"}, &out, nullptr, 400), 1);
    EXPECT_TRUE(out.contains("not accepting requests")) << out.constData();
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(path)));
    ::close(lock);
}

// File names are bytes: a picture named in Latin-1 (as on older systems
// and copied disks) opens in the editor, handed to the first launch and
// to a second one. The shell passes the names as they are on disk.
TEST(SingleInstanceX11, FileNamesThatAreNotUtf8OpenInTheEditor) {
    REQUIRE_X_SERVER();
    const QByteArray folder = QFile::encodeName(TestSupport::home()) + "/latin";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const auto writePicture = [&](const QByteArray& name, QSize size) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(&buffer, "PNG");
        const int fd = ::open((folder + "/" + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && ::write(fd, png.constData(), size_t(png.size())) == png.size() && ::close(fd) == 0;
    };
    ASSERT_TRUE(writePicture("caf\xe9 one.png", {37, 23}));
    ASSERT_TRUE(writePicture("caf\xe9 two \xff.png", {41, 29}));
    const auto launch = [&](QProcess& p, const char* pattern) {
        p.setWorkingDirectory(QString::fromUtf8(folder));
        p.start("sh", {"-c", QString("exec \"$0\" --background ./%1").arg(pattern), TestSupport::binFolder() + "/framelux"});
    };

    QByteArray log; // outlives the process, which may still write while it is ended
    TestSupport::Child first;
    first.process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&first.process, &QProcess::readyRead, [&] { log += first.process.readAll(); });
    launch(first.process, "*one.png");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains("open image 37x23 in the editor"); }, 15000))
        << log.constData();

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    launch(second, "*two*.png");
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return log.contains("open image 41x29 in the editor"); }, 10000))
        << log.constData();
    EXPECT_FALSE(log.contains("could not open")) << log.constData();
    QObject::disconnect(&first.process, nullptr, nullptr, nullptr);
}

TEST(LaunchRecoveryX11, DamagedSettingsSurviveAsideAndTheResetIsAnnounced) {
    REQUIRE_X_SERVER();
    const QByteArray damaged = R"({"historyLimit":500,"filenameTemplate":"Shot {counter}",})";
    QDir().mkpath(Paths::configFolder());
    {
        QFile f(Paths::defaultsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    App first;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.log.contains("settings were reset"); }, 15000))
        << first.log.constData();
    const QStringList copies = QDir(Paths::configFolder()).entryList({"Framelux.damaged-*.json"});
    ASSERT_EQ(copies.size(), 1);
    QFile copy(Paths::configFolder() + "/" + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    EXPECT_TRUE(first.log.contains(QFile::encodeName(copy.fileName()))) << first.log.constData();
    EXPECT_EQ(first.log.count("settings were reset"), 1);
}

TEST(LaunchRecoveryX11, CapturesMissingFromTheIndexAreIndexedAtLaunch) {
    REQUIRE_X_SERVER();
    // Twenty captures of which a crash let only eight reach the index.
    const QString history = Paths::historyFolder();
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray records;
    for (int i = 0; i < 20; ++i) {
        const QString name = QString("Shot %1.png").arg(i, 2, 10, QChar('0'));
        ASSERT_TRUE(image.save(history + "/" + name));
        if (i < 8) {
            if (!records.isEmpty()) records += ',';
            records += QString(R"({"name":"%1","width":60,"height":20})").arg(name).toUtf8();
        }
    }
    {
        QFile f(Paths::dataFolder() + "/index.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version":1,"records":[)" + records + "]}");
    }
    App first;
    const auto indexed = [] {
        QFile f(Paths::dataFolder() + "/index.json");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QByteArray bytes = f.readAll();
        int n = 0;
        for (int i = 0; i < 20; ++i) n += bytes.contains(QString("Shot %1.png").arg(i, 2, 10, QChar('0')).toUtf8());
        return n;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return indexed() == 20; }, 20000))
        << indexed() << " of 20\n" << first.log.constData();
}

} // namespace inSingleInstanceX11Test
