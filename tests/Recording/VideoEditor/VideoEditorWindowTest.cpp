// Video editor windows opened through the controller: one per open, at
// their size, closing alone; and many opened and closed, each playing to a
// private sound server, leave nothing running.

#include "Main/ThemeViews.h"
#include "Platform/AwaitTask.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QWindow>
#include <gtest/gtest.h>

namespace inVideoEditorWindowTest {

using namespace MovieFixtures;

namespace {

// A 6 s 640 x 360 movie with sound, made once.
QString clip() {
    static const QString made = [] {
        const QString p = scratchFolder("editor-window") + "/clip.mp4";
        EXPECT_TRUE(makePlayerMovie(p, {640, 360}, 6));
        return p;
    }();
    return made;
}

QString copyTo(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(clip(), path));
    return path;
}

// Opens a movie through the controller and waits for the new window to show
// its first frame.
VideoEditorWindow* openAndWait(const QString& path) {
    const qsizetype before = VideoEditorWindowController::windows().size();
    VideoEditorWindowController::open(path);
    if (!TestSupport::waitUntil([&] { return VideoEditorWindowController::windows().size() == before + 1; }, 20000))
        return nullptr;
    VideoEditorWindow* w = VideoEditorWindowController::windows().back();
    TestSupport::waitUntil([&] {
        return w->isVisible() && w->windowHandle()->isExposed() &&
               w->model().player().duration() > 0 && !w->model().player().currentFrame().isNull();
    }, 20000);
    return w;
}

void closeAndWait(VideoEditorWindow* w) {
    QPointer<VideoEditorWindow> alive(w);
    w->close();
    TestSupport::waitUntil([&] { return alive.isNull(); }, 5000);
}

int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

bool havePulseTools() {
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
    return true;
}

} // namespace

// Every open makes a window of its own, centred at its size, with its own
// player; closing one pauses only that one and lets its model go. A History
// movie's studio sidecar gives the badge and the studio look; the same file
// elsewhere has none.
TEST(VideoEditorWindow, WindowsOpenCentredAndCloseAlone) {
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    const QString inHistory = copyTo(Paths::historyFolder(), "Clip.mov");
    RecordingTimeline studio;
    studio.studio = true;
    studio.clicks = {{1.0, 0.4, 0.4}};
    TimelineStore::save(studio, inHistory);
    ASSERT_TRUE(TimelineStore::load(inHistory));
    const QString elsewhere = copyTo(TestSupport::home() + "/x", "Clip.mov");

    VideoEditorWindow* a = openAndWait(inHistory);
    ASSERT_TRUE(a);
    VideoEditorWindow* b = openAndWait(elsewhere);
    ASSERT_TRUE(b);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->windowTitle(), "Framelux · Video Editor");
    const QRect screen = a->screen()->availableGeometry();
    for (VideoEditorWindow* w : {a, b}) {
        EXPECT_EQ(w->size(), QSize(1140, 740));
        EXPECT_LE((w->geometry().center() - screen.center()).manhattanLength(), 2);
        EXPECT_EQ(w->minimumSize(), QSize(920, 620));
    }
    // The sidecar is read for the History movie only.
    EXPECT_TRUE(a->view()->stage()->badge()->isVisible());
    EXPECT_EQ(a->model().style().background, QString("tarnwick"));
    EXPECT_TRUE(a->model().zoomEnabled());
    EXPECT_FALSE(b->view()->stage()->badge()->isVisible());
    EXPECT_TRUE(b->model().style() == VideoEditorModel::defaultLook());
    EXPECT_FALSE(b->model().hasTimeline());
    a->model().player().play();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return a->model().playhead() > 0; }, 5000));

    // The same file twice: two players; closing one pauses only its own.
    VideoEditorWindow* c = openAndWait(inHistory);
    ASSERT_TRUE(c);
    EXPECT_NE(&c->model().player(), &a->model().player());
    c->model().player().play();
    const qsizetype open = VideoEditorWindowController::windows().size();
    QPointer<VideoEditorModel> model(&a->model());
    closeAndWait(a);
    EXPECT_EQ(VideoEditorWindowController::windows().size(), open - 1);
    EXPECT_FALSE(VideoEditorWindowController::windows().contains(a));
    EXPECT_GT(c->model().player().rate(), 0);
    // Nothing else holds the closed window's model.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return model.isNull(); }, 5000));
    QPointer<VideoEditorModel> others[] = {&b->model(), &c->model()};
    VideoEditorWindowController::closeAll();
    EXPECT_TRUE(VideoEditorWindowController::windows().isEmpty());
    // The app closes them all from its running event loop; called from here,
    // outside any event, their deferred deletion needs asking for (else the
    // next test of this process meets their players).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return others[0].isNull() && others[1].isNull(); }, 5000));
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

// Opening and closing many windows, each playing, leaves no thread and no
// sound stream behind.
TEST(VideoEditorWindow, OpenCloseCyclesLeaveNothingBehind) {
    if (!havePulseTools()) GTEST_SKIP() << "pulseaudio and pactl are needed";
    RecordingTest::PulseServer server(false);
    ASSERT_TRUE(server.ready());
    // Idle pool threads end soon, so the count can come back.
    QThreadPool::globalInstance()->setExpiryTimeout(100);
    const QString movie = copyTo(Paths::historyFolder(), "Cycles.mp4");
    auto cycle = [&] {
        VideoEditorWindow* w = openAndWait(movie);
        ASSERT_TRUE(w);
        w->model().player().play();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return w->model().player().currentTime() > 0.1; }, 10000));
        closeAndWait(w);
    };
    cycle();
    auto sinkInputs = [] { return TestSupport::output("pactl", {"list", "short", "sink-inputs"}).trimmed(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sinkInputs().isEmpty(); }, 5000))
        << TestSupport::output("pactl", {"list", "sink-inputs"}).toStdString();
    TestSupport::spin(300);
    const int before = threadCount();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        cycle();
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return threadCount() <= before; }, 10000))
        << threadCount() << " threads, " << before << " before";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sinkInputs().isEmpty(); }, 5000)) << sinkInputs().toStdString();
    QThreadPool::globalInstance()->setExpiryTimeout(30000);
}

} // namespace inVideoEditorWindowTest
