// Video editor windows on a real X server under its window manager: opened
// by a second `framelux` with the movie's path, as the X server and the
// window manager see them (title, size, centre, minimum size, one window
// per open, closing one); and in this process, the Studio badge clicked by
// the real pointer and the inspector's width at the smallest size.

#include "Agent/AgentSocket.h"
#include "Editor/EditorX11TestSupport.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Platform/Appearance.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Main/ThemeViews.h"

#include <QDir>
#include <QUuid>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

namespace inVideoEditorWindowX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;

namespace {

const QString kTitle = QStringLiteral("Framelux · Video Editor");

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// A 4 s movie in History with a studio sidecar, made once.
QString movie() {
    static const QString made = [] {
        QDir().mkpath(Paths::historyFolder());
        const QString path = Paths::historyFolder() + "/Window.mp4";
        EXPECT_TRUE(makePlayerMovie(path, {640, 360}, 4, "none"));
        RecordingTimeline studio;
        studio.studio = true;
        studio.clicks = {{1.0, 0.4, 0.4}};
        TimelineStore::save(studio, path);
        return path;
    }();
    return made;
}

// The real framelux, started in the background without sound output, up
// to its agent socket.
struct App : TestSupport::RunningApp {
    static void prepare() {
        Defaults::shared().set("onboarded", true);
        Defaults::shared().flush();
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    }
    bool ready() {
        return TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000) &&
               waitForLog("activation policy", 5000);
    }
};

// A second framelux handing its arguments to the running one.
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

QStringList editorWindows() {
    return run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).split('\n', Qt::SkipEmptyParts);
}

bool waitForWindows(int n) {
    return TestSupport::waitUntil([n] {
        const QStringList ids = editorWindows();
        return ids.size() == n && geometryOf(ids.back()).width() > 0;
    }, 20000);
}

QRect screenRect() {
    const auto m = QRegularExpression("dimensions:\\s+(\\d+)x(\\d+)").match(run("xdpyinfo", {}));
    return QRect(0, 0, m.captured(1).toInt(), m.captured(2).toInt());
}

// Alt+F4 to the window manager, as a user closes a window, once the window
// is the active one (xdotool's own wait for that has no end).
void closeWindow(const QString& id) {
    run("xdotool", {"windowactivate", id});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run("xdotool", {"getactivewindow"}).trimmed() == id; }, 10000))
        << "the window manager did not activate " << id.toStdString();
    run("xdotool", {"key", "alt+F4"});
}


// CPU seconds a process has used, from /proc.
double cpuSecondsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QString line = QString::fromLatin1(stat.readAll());
    // The fields after the command (which may hold spaces) in parentheses.
    const QStringList f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK)) : -1;
}

// Paints and timer events reaching the objects of one window.
struct Activity : QObject {
    QPointer<QWidget> window;
    int paints = 0, timers = 0;
    QStringList timerOwners;
    explicit Activity(QWidget* w) : window(w) { qApp->installEventFilter(this); }
    ~Activity() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint && e->type() != QEvent::Timer) return false;
        bool ours = false;
        for (QObject* a = o; a && !ours; a = a->parent()) ours = a == window;
        if (!ours) return false;
        if (e->type() == QEvent::Paint) ++paints;
        else {
            ++timers;
            timerOwners << QString::fromLatin1(o->metaObject()->className());
        }
        return false;
    }
};
} // namespace

// `framelux movie.mp4` with the app running: a window titled for the editor,
// 1140 × 740 centred, that the window manager cannot make smaller than
// 920 × 620; the same path again opens a second window; closing one leaves
// the other.
TEST(VideoEditorWindowX11, OpensFromTheCommandLine) {
    REQUIRE_X_SERVER();
    const QString path = movie();
    App::prepare();
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    ASSERT_TRUE(editorWindows().isEmpty());

    ASSERT_TRUE(send({path}));
    ASSERT_TRUE(waitForWindows(1)) << app.log.constData();
    const QString first = editorWindows().front();
    EXPECT_EQ(run("xdotool", {"getwindowname", first}).trimmed(), kTitle);
    // Once the window manager has framed and placed it.
    QRect client;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        client = geometryOf(first);
        return client.size() == QSize(1140, 740) &&
               X11Clients::xwininfoRect(X11Clients::parentOf(first.toUInt())).height() > client.height() &&
               geometryOf(first) == client;
    }, 10000)) << client.width() << "x" << client.height();
    // Centred: across exactly, down to within the window manager's title
    // bar (it places its frame around the asked rectangle).
    const QRect frame = X11Clients::xwininfoRect(X11Clients::parentOf(first.toUInt()));
    const int titleBar = frame.height() - client.height();
    EXPECT_GT(titleBar, 0);
    EXPECT_LE(std::abs(client.center().x() - screenRect().center().x()), 2) << client.x();
    EXPECT_LE(std::abs(client.center().y() - screenRect().center().y()), titleBar) << client.y();

    // Sized down by the window manager: it stops at the minimum.
    run("xdotool", {"windowsize", first, "500", "400"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return geometryOf(first).size() == QSize(920, 620); }, 10000))
        << geometryOf(first).width() << "x" << geometryOf(first).height();

    ASSERT_TRUE(send({path}));
    ASSERT_TRUE(waitForWindows(2)) << app.log.constData();
    const QStringList both = editorWindows();
    const QString second = both.contains(first) && both.front() == first ? both.back() : both.front();
    ASSERT_NE(second, first);

    ASSERT_NO_FATAL_FAILURE(closeWindow(first));
    EXPECT_TRUE(waitForWindows(1)) << editorWindows().size() << " windows";
    EXPECT_EQ(editorWindows(), QStringList{second});
    EXPECT_EQ(app.process.state(), QProcess::Running) << app.log.constData();
    ASSERT_NO_FATAL_FAILURE(closeWindow(second));
    EXPECT_TRUE(TestSupport::waitUntil([] { return editorWindows().isEmpty(); }, 5000));
}

// In this process: the badge of a studio recording lets a real click
// through to the player, which toggles playback; at the smallest size the
// window manager allows, the inspector keeps its width.
TEST(VideoEditorWindowX11, BadgeClickTogglesAndTheInspectorKeepsItsWidth) {
    REQUIRE_X_SERVER();
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    VideoEditorWindowController::open(movie());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    VideoEditorWindow* w = VideoEditorWindowController::windows().back();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w->isVisible() && w->windowHandle()->isExposed() && w->model().isLoaded() &&
               !w->model().player().currentFrame().isNull();
    }, 20000));
    TestSupport::spin(300);
    StatusPill* badge = w->view()->stage()->badge();
    ASSERT_TRUE(badge->isVisible());
    MoviePlayer& player = w->model().player();
    ASSERT_EQ(player.rate(), 0);

    const QPoint at = badge->mapToGlobal(badge->rect().center());
    xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.rate() == 1; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.currentTime() > 0.1; }, 5000));
    xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.rate() == 0; }, 3000));

    const QString id = QString::number(w->winId());
    run("xdotool", {"windowsize", "--sync", id, "300", "200"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return w->size() == VideoEditorWindow::kMinimumSize; }, 3000))
        << w->width() << "×" << w->height();
    EXPECT_EQ(EditorX11Test::xFrame(w).size(), VideoEditorWindow::kMinimumSize);
    TestSupport::spin(100);
    EXPECT_EQ(w->view()->inspectorSlot()->width(), VideoEditorView::kInspectorWidth);
    const QRect slot(w->view()->inspectorSlot()->mapTo(w, QPoint()), w->view()->inspectorSlot()->size());
    EXPECT_EQ(slot.right(), w->width() - 1) << "the inspector runs to the window's edge";
    EXPECT_GT(w->view()->stage()->width(), 0);

    VideoEditorWindowController::closeAll();
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

// A paused editor rests: the real app with a movie open and nothing playing
// uses next to no CPU; in this process, nothing in the editor's window is
// drawn again and no timer of it fires while it stands paused.
TEST(VideoEditorWindowX11, PausedEditorRests) {
    REQUIRE_X_SERVER();
    {
        App::prepare();
        App app;
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(send({movie()}));
        ASSERT_TRUE(waitForWindows(1)) << app.log.constData();
        TestSupport::spin(3000); // loading, the first picture, the studio preview, the window manager
        const qint64 pid = app.process.processId();
        const double before = cpuSecondsOf(pid);
        QElapsedTimer wall;
        wall.start();
        TestSupport::spin(5000); // the editor open and paused, as a user reads it
        const double share = (cpuSecondsOf(pid) - before) / (double(wall.elapsed()) / 1000);
        EXPECT_LT(share, 0.04) << share * 100 << "% of a core while paused";
        std::printf("paused editor: %.2f%% of a core over %.1f s\n", share * 100, double(wall.elapsed()) / 1000);
    }

    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    VideoEditorWindowController::open(movie());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    VideoEditorWindow* w = VideoEditorWindowController::windows().back();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w->isVisible() && w->windowHandle()->isExposed() && w->model().isLoaded() &&
               !w->model().player().currentFrame().isNull();
    }, 20000));
    TestSupport::spin(2000); // the studio preview and every spring settle
    {
        Activity activity(w);
        TestSupport::spin(3000);
        EXPECT_EQ(activity.paints, 0);
        EXPECT_EQ(activity.timers, 0) << activity.timerOwners.join(", ").toStdString();
    }
    // Playing draws; paused again, it rests again.
    MoviePlayer& player = w->model().player();
    player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return player.currentTime() > 0.5; }, 10000));
    player.pause();
    TestSupport::spin(1000);
    {
        Activity activity(w);
        TestSupport::spin(2000);
        EXPECT_EQ(activity.paints, 0);
        EXPECT_EQ(activity.timers, 0) << activity.timerOwners.join(", ").toStdString();
    }
    VideoEditorWindowController::closeAll();
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

// Scrolling the inspector by the wheel at the window's first size (where
// the captions and audio sections need scrolling) shows what the window
// shows when drawn from nothing at that place, light and dark: read back
// from the X server after each scroll, and again after the window was
// drawn anew.
TEST(VideoEditorWindowX11, InspectorScrollsWithoutSmearing) {
    REQUIRE_X_SERVER();
    FakeAppearance appearance;
    Appearance::setCurrent(&appearance);
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    // A recording with speech as the recorder leaves it: sound, a studio
    // sidecar with clicks and caption lines (the captions section shows its
    // editor button, switches and pickers); and a plain movie with sound.
    const QString spoken = Paths::historyFolder() + "/Spoken.mp4";
    ASSERT_TRUE(makePlayerMovie(spoken, {1280, 720}, 6, "beeps"));
    RecordingTimeline timeline;
    timeline.studio = true;
    timeline.clicks = {{1.0, 0.4, 0.4}, {3.0, 0.6, 0.5}};
    timeline.captions = {{QUuid::createUuid(), 0.5, 2.0, "Here is the first line"},
                         {QUuid::createUuid(), 2.5, 4.0, "and here the second one"}};
    timeline.captionsLanguage = "en-US";
    TimelineStore::save(timeline, spoken);
    const QString plain = Paths::historyFolder() + "/Plain.mp4";
    ASSERT_TRUE(makePlayerMovie(plain, {1280, 720}, 6, "beeps"));
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());

    for (const QString& path : {spoken, plain}) {
        SCOPED_TRACE(path.toStdString());
        VideoEditorWindowController::open(path);
        ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
        VideoEditorWindow* w = VideoEditorWindowController::windows().back();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return w->isVisible() && w->windowHandle()->isExposed() && w->model().isLoaded() &&
                   !w->model().player().currentFrame().isNull();
        }, 20000));
        EXPECT_EQ(w->size(), QSize(1140, 740));
        auto* inspector = w->findChild<VideoInspector*>();
        QScrollBar* bar = inspector->scrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "nothing to scroll at this size";
        run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
        QWidget* viewport = inspector->scrollArea()->viewport();
        const QRect area(viewport->mapTo(w, QPoint()), viewport->size());
        const QPoint over = viewport->mapToGlobal(viewport->rect().center());
        const QPoint away = w->mapToGlobal(QPoint(20, 20));
        auto grab = [&] {
            return w->screen()->grabWindow(w->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
        };
        auto settle = [&] {
            int last = -1;
            TestSupport::waitUntil([&] {
                const bool still = bar->value() == last;
                last = bar->value();
                return still;
            }, 3000);
            TestSupport::spin(150);
        };
        const QString movieName = QFileInfo(path).baseName();
        for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
            appearance.setScheme(scheme);
            const char* name = scheme == Appearance::Scheme::dark ? "dark" : "light";
            TestSupport::spin(300);
            // Down a few wheel clicks at a time to the end, then back up.
            for (const int button : {5, 4}) {
                for (int step = 0; step < 12; ++step) {
                    const int before = bar->value();
                    xdotool(EditorX11Test::at(over) +
                            QStringList{"click", "--repeat", "2", "--delay", "30", QString::number(button)});
                    settle();
                    // The pointer off the inspector, its hover effects over.
                    xdotool(EditorX11Test::at(away));
                    TestSupport::spin(500);
                    const QImage scrolled = grab();
                    // The same place drawn from nothing: a new size gives the
                    // window a new backing store, and the old size back is
                    // laid out as before.
                    const QSize size = w->size();
                    for (const QSize next : {size + QSize(1, 0), size}) {
                        w->resize(next);
                        TestSupport::waitUntil([&] { return EditorX11Test::xFrame(w).size() == next; }, 3000);
                        TestSupport::spin(200);
                    }
                    const QImage fresh = grab();
                    int differing = 0;
                    for (int y = 0; y < fresh.height(); ++y)
                        for (int x = 0; x < fresh.width(); ++x) {
                            const QColor a = scrolled.pixelColor(x, y), b = fresh.pixelColor(x, y);
                            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                    std::abs(a.blue() - b.blue()) >
                                24)
                                ++differing;
                        }
                    if (differing > 0) {
                        scrolled.save(QStringLiteral("%1/inspector-%2-scrolled-%3.png").arg(folder, movieName, name));
                        fresh.save(QStringLiteral("%1/inspector-%2-fresh-%3.png").arg(folder, movieName, name));
                    }
                    EXPECT_EQ(differing, 0) << name << ", wheel " << button << " at " << bar->value();
                    if (bar->value() == before) break; // at the end
                }
            }
            grab().save(QStringLiteral("%1/inspector-%2-%3.png").arg(folder, movieName, name));
        }
        VideoEditorWindowController::closeAll();
        TestSupport::spin(200);
    }
    Appearance::setCurrent(nullptr);
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

} // namespace inVideoEditorWindowX11Test
