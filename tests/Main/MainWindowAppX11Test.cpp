// The real framelux with its main window, driven from outside: links and a
// second `framelux` open one window on the asked page, it reopens on the
// last page, keeps its minimum size, and its frame survives a restart only
// when it is sound and on the screen. Python reads the saved frame.

#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Agent/AgentSocket.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inMainWindowAppX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

struct App {
    QProcess process;
    QByteArray log;
    App() {
        process.setProcessChannelMode(QProcess::MergedChannels);
        TestSupport::endWithThisProcess(process);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
        process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    }
    ~App() { quit(); }
    // Up to its agent socket (a probe through the instance socket would ask
    // the running app to show itself).
    bool ready() {
        return TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000) &&
               TestSupport::waitUntil([this] { return log.contains("activation policy"); }, 5000);
    }
    void quit() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
    // The page the window last switched to, by the app's own log.
    QString page() const {
        const auto all = QRegularExpression("main window shows (\\w+)").globalMatch(QString::fromUtf8(log));
        QString last;
        for (auto it = all; it.hasNext();) last = it.next().captured(1);
        return last;
    }
};

bool send(const QStringList& args) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", args);
    return second.waitForFinished(10000) && second.exitCode() == 0;
}

QRect geometryOf(const QString& id) {
    const QString info = run("xwininfo", {"-id", id});
    auto value = [&](const char* key) {
        return QRegularExpression(QString::fromLatin1(key) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// Visible windows titled "Framelux" of at least the main window's minimum
// size (the tray item's window carries the name too).
QStringList mainWindows() {
    QStringList out;
    for (const QString& id :
         run("xdotool", {"search", "--onlyvisible", "--name", "^Framelux$"}).split('\n', Qt::SkipEmptyParts))
        if (geometryOf(id).width() >= 980) out << id;
    return out;
}

QRect screenRect() {
    const auto m = QRegularExpression("dimensions:\\s+(\\d+)x(\\d+)").match(run("xdpyinfo", {}));
    return QRect(0, 0, m.captured(1).toInt(), m.captured(2).toInt());
}

// The saved frame as Python reads it from the settings file: "x y w h", or "none".
QString savedFrameByPython() {
    const QString script =
        "import json,sys\n"
        "f=json.load(open(sys.argv[1])).get('FrameluxHome')\n"
        "print('%d %d %d %d' % (f['x'],f['y'],f['width'],f['height']) if isinstance(f,dict) else 'none')\n";
    return run("python3", {"-c", script, Paths::configFolder() + "/Framelux.json"}).trimmed();
}

// The window manager's work area (the screen less the tray panel's band).
QRect workArea() {
    const auto m = QRegularExpression("=\\s*(\\d+), (\\d+), (\\d+), (\\d+)").match(run("xprop", {"-root", "_NET_WORKAREA"}));
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// The title bar's rectangle: above the window by its frame's top extent,
// as wide as the frame.
QRect titleBarOf(const QString& id) {
    const QRect r = geometryOf(id);
    const auto m = QRegularExpression("=\\s*(\\d+), (\\d+), (\\d+), (\\d+)")
                       .match(run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}));
    const int left = m.captured(1).toInt(), right = m.captured(2).toInt(), top = m.captured(3).toInt();
    return QRect(r.x() - left, r.y() - top, r.width() + left + right, top);
}

// Wholly inside the work area from top to bottom, and enough of its width
// in it to take hold of.
bool onTheScreen(const QRect& titleBar) {
    const QRect area = workArea();
    return titleBar.height() > 0 && titleBar.top() >= area.top() && titleBar.bottom() <= area.bottom() &&
           titleBar.intersected(area).width() >= 160;
}

QString waitForOneWindow() {
    QStringList ids;
    TestSupport::waitUntil([&] {
        ids = mainWindows();
        return ids.size() == 1 && geometryOf(ids.front()).width() > 0;
    }, 10000);
    TestSupport::spin(200);
    ids = mainWindows();
    return ids.size() == 1 ? ids.front() : QString();
}

// Alt+F4 to the window manager through XTEST. (With --window, xdotool sends
// the releases to a window that is gone by then, so the server keeps Alt and
// F4 held and its auto-repeat closes every window focused afterwards.)
void closeWindow(const QString& id) {
    run("xdotool", {"windowactivate", "--sync", id});
    run("xdotool", {"key", "alt+F4"});
    TestSupport::waitUntil([] { return mainWindows().isEmpty(); }, 5000);
}

struct MainWindowAppX11 : ::testing::Test {
    void SetUp() override {
        REQUIRE_X_SERVER();
        Defaults::shared().set("onboarded", true);
        Defaults::shared().remove("FrameluxHome");
        Defaults::shared().flush();
    }
};

} // namespace

TEST_F(MainWindowAppX11, OneWindowOnTheAskedPageReopenedOnTheLast) {
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    EXPECT_TRUE(mainWindows().isEmpty()) << "a background launch opens no window";

    ASSERT_TRUE(send({"framelux://history"}));
    QString id = waitForOneWindow();
    ASSERT_FALSE(id.isEmpty()) << app.log.constData();
    EXPECT_EQ(app.page(), "library");
    const QRect first = geometryOf(id);
    EXPECT_EQ(first.size(), QSize(1160, 760));
    EXPECT_LE(std::abs(first.center().x() - screenRect().center().x()), 40) << "first open centred";

    ASSERT_TRUE(send({"framelux://settings"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app.page() == "settings"; }));
    EXPECT_EQ(waitForOneWindow(), id) << "the same window";

    ASSERT_TRUE(send({}));
    EXPECT_EQ(waitForOneWindow(), id) << "a second framelux raises the one window";

    // Never smaller than 980 × 640.
    run("xdotool", {"windowsize", "--sync", id, "500", "400"});
    TestSupport::spin(300);
    EXPECT_GE(geometryOf(id).width(), 980);
    EXPECT_GE(geometryOf(id).height(), 640);

    closeWindow(id);
    ASSERT_TRUE(mainWindows().isEmpty()) << app.log.constData();
    ASSERT_TRUE(send({}));
    ASSERT_FALSE(waitForOneWindow().isEmpty()) << app.log.constData();
    EXPECT_EQ(app.page(), "settings") << "reopened on the last page";
    EXPECT_TRUE(app.log.contains("activation policy accessory")) << "closed: accessory";
}

TEST_F(MainWindowAppX11, AMovedFrameSurvivesARestartAndABadOneIsCentred) {
    QRect moved;
    {
        App app;
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(send({"framelux://history"}));
        const QString id = waitForOneWindow();
        ASSERT_FALSE(id.isEmpty());
        run("xdotool", {"windowmove", "--sync", id, "120", "90"});
        ASSERT_TRUE(TestSupport::waitUntil([] { return savedFrameByPython() != "none"; }, 5000));
        TestSupport::spin(500);
        moved = geometryOf(id);
        const QStringList saved = savedFrameByPython().split(' ');
        ASSERT_EQ(saved.size(), 4);
        EXPECT_EQ(QRect(saved[0].toInt(), saved[1].toInt(), saved[2].toInt(), saved[3].toInt()), moved);
    }
    {
        App app;
        ASSERT_TRUE(app.ready());
        ASSERT_TRUE(send({}));
        const QString id = waitForOneWindow();
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(geometryOf(id), moved) << "restored after the restart";
    }
    // A frame on a screen that has since shrunk away, then garbage: centred.
    const QRect screen = screenRect();
    const QString name = QGuiApplication::primaryScreen()->name();
    for (const QVariant& bad : {QVariant(QVariantMap{{"x", screen.width() + 200}, {"y", 100}, {"width", 1160},
                                                       {"height", 760}, {"screen", name}}),
                                QVariant("garbage")}) {
        Defaults::shared().set("FrameluxHome", bad);
        Defaults::shared().flush();
        App app;
        ASSERT_TRUE(app.ready());
        ASSERT_TRUE(send({}));
        const QString id = waitForOneWindow();
        ASSERT_FALSE(id.isEmpty());
        const QRect g = geometryOf(id);
        EXPECT_EQ(g.size(), QSize(1160, 760));
        EXPECT_LE(std::abs(g.center().x() - screen.center().x()), 40) << bad.toString().toStdString();
    }
}

// A stored place with the title bar off the screen (as the Settings window
// was left above the top after a recording) comes back with the title bar
// on it; so does a window moved there while the app runs, and the next
// launch finds it there.
TEST_F(MainWindowAppX11, TheTitleBarComesBackOnTheScreen) {
    const QRect screen = screenRect();
    const QString name = QGuiApplication::primaryScreen()->name();
    struct Case {
        const char* what;
        QPoint at;
    };
    const Case cases[] = {
        {"above the top, as it was seen", {screen.width() - 440, -321}},
        {"above the top and off to the left", {-900, -300}},
        {"off to the right, the bar half under the panel", {screen.width() - 260, 10}},
        {"off the bottom", {300, screen.height() - 120}},
    };
    for (const Case& c : cases) {
        Defaults::shared().set("FrameluxHome", QVariantMap{{"x", c.at.x()}, {"y", c.at.y()}, {"width", 1160},
                                                           {"height", 760}, {"screen", name}});
        Defaults::shared().flush();
        App app;
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(send({"framelux://settings"}));
        const QString id = waitForOneWindow();
        ASSERT_FALSE(id.isEmpty()) << c.what;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return onTheScreen(titleBarOf(id)); }, 3000))
            << c.what << ": title bar at " << titleBarOf(id).y() << " in a work area from " << workArea().y();
    }
    // Moved above the top by another program while it runs: back on the
    // screen, and there after a relaunch.
    {
        App app;
        ASSERT_TRUE(app.ready());
        ASSERT_TRUE(send({"framelux://settings"}));
        const QString id = waitForOneWindow();
        ASSERT_FALSE(id.isEmpty());
        run("xdotool", {"windowmove", "--sync", id, "400", "-300"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return onTheScreen(titleBarOf(id)); }, 5000))
            << "title bar at " << titleBarOf(id).y();
        // Saved where it came back to (after its debounce).
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const QStringList saved = savedFrameByPython().split(' ');
            return saved.size() == 4 && QPoint(saved[0].toInt(), saved[1].toInt()) == geometryOf(id).topLeft();
        }, 5000)) << savedFrameByPython().toStdString();
    }
    App app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(send({}));
    const QString id = waitForOneWindow();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return onTheScreen(titleBarOf(id)); }, 3000))
        << "after the relaunch: title bar at " << titleBarOf(id).y();
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT")) run("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});
}

} // namespace inMainWindowAppX11Test
