// The real framelux executable over many captures and at its end: memory
// stays bounded with Quick Access thumbnails shown and closed, and a
// termination signal ends it at once and cleanly with thumbnails and a pin
// on screen, with a selection overlay or the window picker up, and right
// after a capture was asked for once that capture is kept; a project file
// nested far too deeply is refused and the app runs on.

#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/DamagedRecording.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Shell/AppQuit.h"
#include "WebService/CrashReporter.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <iostream>

namespace inAppLifetimeX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

struct App {
    QProcess process;
    QByteArray log;
    // Started as a user starts it: the launcher, with a link or in the
    // background.
    explicit App(const QStringList& arguments = {"--background"}) {
        // Straight to the status item: no welcome tour in the way.
        Defaults::shared().set("onboarded", true);
        Defaults::shared().flush();
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
        process.start(TestSupport::binFolder() + "/framelux", arguments);
    }
    ~App() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    bool ready() {
        return TestSupport::waitUntil([] { return TestSupport::appAnswers(); }, 15000);
    }
    // Resident memory in MB.
    double rss() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        const auto m = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
        return m.hasMatch() ? m.captured(1).toDouble() / 1024 : -1;
    }
};

bool send(const QString& link) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", {link});
    return second.waitForFinished(10000) && second.exitCode() == 0;
}

int historyCount() {
    return int(QDir(Paths::historyFolder()).entryList({"*.png"}, QDir::Files).size());
}

// The captures whose pixels the index has read, as its file has them.
int indexedCount() {
    QFile file(Paths::dataFolder() + "/index.json");
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int read = 0;
    for (const QJsonValue& record : QJsonDocument::fromJson(file.readAll())["records"].toArray())
        read += record["width"].toInt() > 0;
    return read;
}

// Visible windows of that exact title, as the X server has them.
QList<QRect> windows(const QString& title) {
    QList<QRect> out;
    const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info = run("xwininfo", {"-id", id});
        auto value = [&](const char* key) {
            const auto m = QRegularExpression(QString::fromLatin1(key) + ":\\s+(-?\\d+)").match(info);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        if (info.contains("IsViewable"))
            out << QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    }
    return out;
}

QRect screenRect() {
    const auto m = QRegularExpression("dimensions:\\s+(\\d+)x(\\d+)").match(run("xdpyinfo", {}));
    return m.hasMatch() ? QRect(0, 0, m.captured(1).toInt(), m.captured(2).toInt()) : QRect(0, 0, 1920, 1080);
}

// The lowest panel of the stack (the newest), once the stack has stopped
// moving.
QRect newestPanel() {
    auto newest = [] {
        QRect lowest;
        for (const QRect& r : windows("Quick Access"))
            if (lowest.isNull() || r.y() > lowest.y()) lowest = r;
        return lowest;
    };
    QRect last = newest();
    TestSupport::waitUntil([&] {
        TestSupport::spin(150);
        const QRect now = newest();
        const bool still = now == last;
        last = now;
        return still;
    }, 5000);
    return last;
}

// Sends the termination signal of a logout: the app ends at once with
// status 0 and writes no crash report.
void terminate(App& app) {
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM; log:\n" << app.log.constData();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << app.log.constData();
    EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
    const QStringList reports = CrashReporter::reports();
    EXPECT_TRUE(reports.isEmpty()) << "crash reports: " << reports.join(' ').toStdString();
}

void capture(App& app, int n) {
    const int before = historyCount();
    ASSERT_TRUE(send("framelux://capture-fullscreen")) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return historyCount() == before + n; }, 15000)) << app.log.constData();
}

} // namespace

// Thumbnails hold no full captures, and the text engines that index the
// captures in the background end once they are idle, so after the last
// thumbnail is closed and the captures are read the app comes back to the
// size it had after its first capture. That first capture sets up what
// every later one reuses (the screen grab's shared memory, thread pools and
// their heaps, the text module): the bound is on what later captures leave.
// While the captures are indexed the engine's working set comes on top,
// which the bound for the shown stack leaves room for. The engines here end
// as soon as they are idle, so that the app's size is read once the reading
// of the captures is over, however long a busy machine lets it take.
TEST(AppLifetimeX11, ManyCapturesKeepMemoryBoundedAndPanelsOnScreen) {
    REQUIRE_X_SERVER();
    qputenv("FRAMELUX_TEXT_ENGINE_IDLE_MS", "0");
    App app;
    qunsetenv("FRAMELUX_TEXT_ENGINE_IDLE_MS");
    ASSERT_TRUE(app.ready()) << app.log.constData();
    run("xdotool", {"mousemove", "900", "300"});
    TestSupport::spin(500);
    const double idle = app.rss();
    double peak = idle;
    // The size once the captures so far are read and their thumbnails
    // closed: the engine's end takes memory back a moment after the last
    // reading lands in the index.
    const auto settledSize = [&](int captures, double above, int timeoutMs) {
        double size = app.rss();
        TestSupport::waitUntil([&] {
            TestSupport::spin(250);
            size = app.rss();
            peak = std::max(peak, size);
            return indexedCount() == captures && size < above;
        }, timeoutMs);
        return size;
    };
    const auto closeEveryPanel = [&] {
        for (int left = int(windows("Quick Access").size()); left > 0; --left) {
            const QRect newest = newestPanel();
            run("xdotool", {"mousemove", "900", "300"});
            TestSupport::spin(100);
            run("xdotool", {"mousemove", QString::number(newest.center().x()), QString::number(newest.y() + 20)});
            TestSupport::spin(250);
            run("xdotool", {"key", "ctrl+w"});
            ASSERT_TRUE(TestSupport::waitUntil([&] { return windows("Quick Access").size() == left - 1; }))
                << "panels left: " << windows("Quick Access").size();
            peak = std::max(peak, app.rss());
        }
    };

    // The first capture, read and closed.
    capture(app, 1);
    ASSERT_TRUE(TestSupport::waitUntil([] { return !windows("Quick Access").isEmpty(); }));
    closeEveryPanel();
    // The reading runs at idle priority: on a busy machine it waits its
    // turn. Both waits together stay within the test's five minutes.
    ASSERT_TRUE(TestSupport::waitUntil([] { return indexedCount() == 1; }, 90000)) << app.log.constData();
    const double first = settledSize(1, 0, 3000);

    constexpr int kCaptures = 8;
    for (int i = 0; i < kCaptures; ++i) {
        capture(app, 1);
        peak = std::max(peak, app.rss());
    }
    ASSERT_TRUE(TestSupport::waitUntil([] { return !windows("Quick Access").isEmpty(); }));
    TestSupport::spin(800); // the stack settles
    const double shown = app.rss();
    const QList<QRect> panels = windows("Quick Access");
    for (const QRect& r : panels) EXPECT_TRUE(screenRect().contains(r)) << r.y();

    // Every thumbnail closed (Ctrl+W over the newest, one after another),
    // every capture read.
    closeEveryPanel();
    const bool read = TestSupport::waitUntil([] { return indexedCount() == 1 + kCaptures; }, 150000);
    const double closed = settledSize(1 + kCaptures, first + 40.0, 10000);
    std::cerr << "RSS idle " << idle << " MB, after the first capture " << first << " MB, " << kCaptures
              << " more shown " << shown << " MB, peak " << peak << " MB, all closed " << closed << " MB\n";
    EXPECT_TRUE(read) << "captures read: " << indexedCount();
    EXPECT_LT(shown - idle, 150.0);
    EXPECT_LT(peak - idle, 200.0);
    EXPECT_LT(closed - first, 40.0);
}

TEST(AppLifetimeX11, TerminationEndsTheAppWithThumbnailsAndAPinShown) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    run("xdotool", {"mousemove", "900", "300"});
    capture(app, 1);
    capture(app, 1);
    ASSERT_TRUE(TestSupport::waitUntil([] { return windows("Quick Access").size() == 2; })) << app.log.constData();
    TestSupport::spin(500);

    // The newest panel's Pin button (sixth of seven along its bottom bar).
    const QRect panel = newestPanel();
    run("xdotool", {"mousemove", QString::number(panel.center().x()), QString::number(panel.center().y())});
    TestSupport::spin(400);
    const int x = panel.x() + panel.width() * 11 / 14, y = panel.bottom() - 18;
    run("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !windows("Pinned screenshot").isEmpty(); })) << app.log.constData();
    ASSERT_FALSE(windows("Quick Access").isEmpty());

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(5000)) << "still running after SIGTERM; log:\n" << app.log.constData();
    std::cerr << "ended " << clock.elapsed() << " ms after SIGTERM\n";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(windows("Quick Access").isEmpty());
}

namespace {

// Whether the app shows its countdown: a visible window of its own, 200
// pixels square, without a title.
bool countdownShown(qint64 pid) {
    const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info = run("xwininfo", {"-id", id});
        if (info.contains("Width: 200") && info.contains("Height: 200") && info.contains("IsViewable")) return true;
    }
    return false;
}

} // namespace

// kill, logout and shutdown while an overlay is up: the overlay's objects
// end before the application does, so the app exits with status 0, writes
// no crash report and leaves no overlay window behind.
TEST(AppLifetimeX11, TerminationWithAnOverlayUpEndsCleanly) {
    REQUIRE_X_SERVER();
    // A window for the picker to offer.
    TestSupport::Child xterm;
    xterm.process.start("xterm", {"-T", "lifetime-picker", "-geometry", "50x10+300+300", "-e", "sleep", "600"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !windows("lifetime-picker").isEmpty(); }, 10000));
    Defaults::shared().set("recCountdown", 30);
    Defaults::shared().flush();
    const struct {
        const char* name;
        const char* link;
        const char* title; // of the overlay; none: the countdown
    } cases[] = {
        {"area selection", "framelux://capture-area", "Framelux selection"},
        {"all-in-one selection", "framelux://all-in-one", "Framelux selection"},
        {"text capture's selection", "framelux://capture-text", "Framelux selection"},
        {"scrolling capture's selection", "framelux://scrolling-capture", "Framelux selection"},
        {"recording's area selection", "framelux://record", "Framelux selection"},
        {"window picker", "framelux://capture-window", "Framelux window picker"},
        {"recording's countdown", "framelux://record?mode=fullscreen", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReporter::clear();
        App app({QString::fromLatin1(c.link)});
        const qint64 pid = app.process.processId();
        const auto shown = [&] { return c.title ? !windows(c.title).isEmpty() : countdownShown(pid); };
        ASSERT_TRUE(TestSupport::waitUntil(shown, 20000)) << app.log.constData();
        ASSERT_NO_FATAL_FAILURE(terminate(app));
        EXPECT_FALSE(shown());
    }
}

namespace {

// The captures in the History that are not whole images of `size`. (A
// write the end cut short leaves a hidden temporary file, which the next
// launch removes.)
QStringList brokenCaptures(const QSize& size) {
    QStringList broken;
    const QDir dir(Paths::historyFolder());
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
        const QImage image(f.filePath());
        if (image.size() != size) broken << f.fileName() + " (" + QString::number(f.size()) + " bytes)";
    }
    return broken;
}

} // namespace

// A logout right after a shortcut: the termination signal arrives while a
// capture is under way (its grab on a thread of its own, then its encoding
// and files). The quit waits for it: the app exits with status 0 and no
// crash report, and the capture is in the History, whole. Some cases hold
// the grab back until well after the signal, so that the signal surely
// meets the capture under way, and the app's log says it did.
TEST(AppLifetimeX11, TerminationRightAfterACaptureKeepsTheCapture) {
    REQUIRE_X_SERVER();
    const QString area = "framelux://capture-area?x=0&y=0&w=64&h=64";
    const QString fullscreen = "framelux://capture-fullscreen";
    const struct {
        QString link;
        QSize size;  // of the capture; none: the screen's
        int delayMs; // from the hand-off of the link to the signal
        int grabHeldMs; // how long the grab waits before it starts
    } cases[] = {
        {area, {64, 64}, 0, 0},   {area, {64, 64}, 20, 0},   {area, {64, 64}, 50, 0},
        {area, {64, 64}, 100, 0}, {area, {64, 64}, 200, 0},  {fullscreen, {}, 20, 0},
        {fullscreen, {}, 100, 0}, {area, {64, 64}, 0, 400},  {area, {64, 64}, 100, 400},
        {fullscreen, {}, 50, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString() + " then SIGTERM after " + std::to_string(c.delayMs) + " ms, the grab held " +
                     std::to_string(c.grabHeldMs) + " ms");
        CrashReporter::clear();
        QDir(Paths::historyFolder()).removeRecursively();
        if (c.grabHeldMs) qputenv("FRAMELUX_CAPTURE_DELAY_MS", QByteArray::number(c.grabHeldMs));
        App app;
        qunsetenv("FRAMELUX_CAPTURE_DELAY_MS");
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(send(c.link));
        // The moment of the signal is what each case is about.
        QThread::msleep(ulong(c.delayMs));
        ASSERT_NO_FATAL_FAILURE(terminate(app));
        app.log += app.process.readAll();
        const QSize size = c.size.isEmpty() ? screenRect().size() : c.size;
        EXPECT_EQ(historyCount(), 1) << app.log.constData();
        const QStringList broken = brokenCaptures(size);
        EXPECT_TRUE(broken.isEmpty()) << "in the History: " << broken.join(", ").toStdString();
        // One capture asked for is one capture under way, whenever the
        // signal met it (its delivery counted it a second time).
        const QRegularExpressionMatch waited =
            QRegularExpression(R"(quitting once the (\d+) capture\(s\) under way)").match(QString::fromUtf8(app.log));
        if (waited.hasMatch()) EXPECT_EQ(waited.captured(1), "1") << app.log.constData();
        if (c.grabHeldMs) {
            // Held back past the signal, the capture was under way when the
            // quit began, and the quit waited for it.
            const qsizetype asked = app.log.indexOf(" requested");
            const qsizetype met = app.log.indexOf("quitting once the 1 capture(s) under way are kept");
            const qsizetype kept = app.log.indexOf("the captures under way are kept");
            EXPECT_TRUE(asked >= 0 && met > asked && kept > met) << app.log.constData();
        }
    }
}

// A capture that waits for its name when the quit comes is one capture
// under way: its delivery does not count it a second time.
TEST(AppLifetimeX11, ACaptureWaitingForItsNameCountsOnceAtTheQuit) {
    REQUIRE_X_SERVER();
    CrashReporter::clear();
    struct AskForName {
        AskForName() {
            Defaults::shared().set("askForName", true);
            Defaults::shared().flush();
        }
        ~AskForName() {
            Defaults::shared().remove("askForName");
            Defaults::shared().flush();
        }
    } askForName;
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    const QString pid = QString::number(app.process.processId());
    const auto named = [&] {
        return TestSupport::output("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "^Framelux$"})
            .split('\n', Qt::SkipEmptyParts);
    };
    const QStringList before = named();
    ASSERT_TRUE(send("framelux://capture-area?x=0&y=0&w=64&h=64"));
    // The prompt: a dialog of the app's name that was not there before.
    const auto prompting = [&] {
        const QStringList now = named();
        return std::any_of(now.begin(), now.end(), [&](const QString& id) {
            return !before.contains(id) &&
                   TestSupport::output("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("DIALOG");
        });
    };
    ASSERT_TRUE(TestSupport::waitUntil(prompting, 15000)) << "no name prompt; log:\n" << app.log.constData();
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(15000)) << "still running after SIGTERM; log:\n" << app.log.constData();
    app.log += app.process.readAll();
    EXPECT_TRUE(app.log.contains("quitting once the 1 capture(s) under way")) << app.log.constData();
}

namespace {

QStringList inProgress() {
    return QDir(RecoveryFiles::inProgressDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QStringList historyMovies() { return QDir(Paths::historyFolder()).entryList({"*.mov"}, QDir::Files); }

} // namespace

// A quit while the launch recovers an interrupted recording (a damaged one
// whose recovery once ran for as long as its time stamp said, slowed down
// here so that the signal surely meets the recovery under way): SIGTERM
// ends the app within the quit's grace, kill -9 at once; the recording and
// its marker stay as they were, and the next launch recovers it once and
// leaves nothing behind: the copy a recovery writes has a name no
// recording has and never outlives its run.
TEST(AppLifetimeX11, AQuitDuringARecoveryKeepsTheRecordingForTheNextLaunch) {
    REQUIRE_X_SERVER();
    const struct {
        const char* what;
        int sig;
    } cases[] = {{"SIGTERM", SIGTERM}, {"kill -9", SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CrashReporter::clear();
        QDir(Paths::historyFolder()).removeRecursively();
        const QString part = RecordingTest::killedRecording();
        const std::optional<double> damaged = RecordingTest::damageRecording(part, 3600LL * 1000000);
        ASSERT_TRUE(damaged);
        const qint64 partSize = QFileInfo(part).size();
        const QStringList left = inProgress();
        {
            qputenv("FRAMELUX_SALVAGE_PACKET_DELAY_MS", "100");
            App app;
            qunsetenv("FRAMELUX_SALVAGE_PACKET_DELAY_MS");
            ASSERT_TRUE(TestSupport::waitUntil([&] { return inProgress().size() > left.size(); }, 20000))
                << "no copy is written; log:\n" << app.log.constData();
            QElapsedTimer clock;
            clock.start();
            ::kill(pid_t(app.process.processId()), c.sig);
            const bool ended = app.process.waitForFinished(c.sig == SIGTERM ? AppQuit::kGraceMs : 5000);
            const qint64 ms = clock.elapsed();
            std::cerr << c.what << " during a recovery: " << (ended ? "ended " : "still running ") << ms
                      << " ms after the signal\n";
            if (!ended) {
                app.process.kill();
                app.process.waitForFinished(5000);
            }
            EXPECT_TRUE(ended) << "log:\n" << app.log.constData();
            if (c.sig == SIGTERM) {
                EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << app.log.constData();
                EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
                EXPECT_EQ(inProgress(), left) << "the part and its marker stay, no copy";
            }
            EXPECT_EQ(QFileInfo(part).size(), partSize);
            EXPECT_TRUE(historyMovies().isEmpty());
        }
        // The next launch delivers the part once, whatever a killed
        // recovery left.
        App next;
        ASSERT_TRUE(next.ready()) << next.log.constData();
        EXPECT_TRUE(TestSupport::waitUntil([] { return !historyMovies().isEmpty() && inProgress().isEmpty(); }, 30000))
            << "in progress: " << inProgress().join(", ").toStdString() << "; log:\n" << next.log.constData();
        ASSERT_EQ(historyMovies().size(), 1) << historyMovies().join(", ").toStdString();
        const QString movie = Paths::historyFolder() + "/" + historyMovies().front();
        EXPECT_NEAR(RecordingTest::ffprobe(movie)["format"].toObject()["duration"].toString().toDouble(), *damaged, 0.1);
        ASSERT_NO_FATAL_FAILURE(terminate(next));
    }
}

// A project another program wrote as XML, its arrays nested 200,000 deep,
// opened as the file argument at launch and then through an open-file
// link: refused both times with the reason, and the app runs on and ends
// cleanly.
TEST(AppLifetimeX11, ADeeplyNestedProjectIsRefusedAndTheAppRunsOn) {
    REQUIRE_X_SERVER();
    CrashReporter::clear();
    QTemporaryDir dir;
    const QString path = dir.filePath("deep.framelux");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>x</key>" +
               QByteArray("<array>").repeated(200'000) + QByteArray("</array>").repeated(200'000) + "</dict></plist>\n");
    file.close();
    App app({path});
    const auto refusals = [&] { return app.log.count(": nested too deeply"); };
    const auto refusedOrEnded = [&](qsizetype count) {
        TestSupport::waitUntil([&] { return refusals() == count || app.process.state() == QProcess::NotRunning; }, 20000);
        return refusals() == count && app.process.state() == QProcess::Running;
    };
    ASSERT_TRUE(refusedOrEnded(1)) << "exit status " << app.process.exitStatus() << "; log:\n" << app.log.constData();
    ASSERT_TRUE(send("framelux://open-file?path=" + QString::fromLatin1(QUrl::toPercentEncoding(path))));
    ASSERT_TRUE(refusedOrEnded(2)) << "exit status " << app.process.exitStatus() << "; log:\n" << app.log.constData();
    terminate(app);
}

} // namespace inAppLifetimeX11Test
