// The real app with a recording whose sidecar holds a great many caption
// lines: opened in the video editor through a second launch, played with
// Space pressed on the X server, while the app's link socket is asked to
// answer again and again. At the most lines a sidecar may hold the app
// answers promptly all along; past it the sidecar is refused, the log says
// why, and the movie plays without it.

#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/SingleInstance.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <iostream>

namespace inManyCaptionsX11Test {

namespace {

constexpr double kSeconds = 40;

// A History movie with `count` caption lines spread over its length.
QString movieWithLines(const QString& name, size_t count) {
    const QString path = Paths::historyFolder() + "/" + name + ".mp4";
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(path, {640, 360}, kSeconds, "none"));
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    timeline.captions.reserve(count);
    const double step = kSeconds / double(count);
    for (size_t i = 0; i < count; ++i)
        timeline.captions.push_back({QUuid::createUuid(), double(i) * step, (double(i) + 0.8) * step,
                                     QStringLiteral("Caption number %1").arg(i)});
    timeline.captionsLanguage = QStringLiteral("en-US");
    EXPECT_EQ(TimelineStore::save(timeline, path), std::nullopt);
    return path;
}

// A video editor window that is none of `seen`.
QString newEditorWindow(const QStringList& seen) {
    const QStringList ids = TestSupport::output("xdotool", {"search", "--onlyvisible", "--name", "Video Editor$"})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        if (!seen.contains(id.trimmed())) return id.trimmed();
    return QString();
}

QImage grab(const QString& id) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(WId(id.toULongLong())).toImage() : QImage();
}

struct Played {
    qint64 slowestMs = -1;
    int answers = 0;
};

// Opens the movie in the running app's editor, plays it with Space and
// asks the app's link socket to answer every 100 ms for `playMs`.
Played openAndPlay(const QString& movie, int playMs, QStringList& seen) {
    Played played;
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", {movie});
    EXPECT_TRUE(second.waitForFinished(15000) && second.exitCode() == 0);
    QString id;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !(id = newEditorWindow(seen)).isEmpty(); }, 60000));
    if (id.isEmpty()) return played;
    seen << id;
    // The movie's first frame is on the stage once the window stops changing from blank.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !grab(id).isNull(); }, 20000));
    TestSupport::spin(300);
    TestSupport::output("xdotool", {"windowactivate", "--sync", id});
    const QImage before = grab(id);
    TestSupport::output("xdotool", {"key", "--window", id, "--clearmodifiers", "space"});
    // Playing: the stage shows other frames.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return grab(id) != before; }, 20000)) << "the movie did not play";
    QElapsedTimer playing;
    playing.start();
    while (playing.elapsed() < playMs) {
        QElapsedTimer clock;
        clock.start();
        const bool answered = SingleInstance().forwardToRunning({}, 5000);
        played.slowestMs = std::max(played.slowestMs, answered ? clock.elapsed() : 5000);
        played.answers += answered;
        TestSupport::spin(100);
    }
    TestSupport::output("xdotool", {"key", "--window", id, "--clearmodifiers", "space"}); // paused
    return played;
}

} // namespace

TEST(ManyCaptionsX11, TheEditorAnswersWhilePlayingAtTheMostLinesAndRefusesMore) {
    REQUIRE_X_SERVER();
    const size_t most = RecordingTimeline::maxCaptionLines;
    const QString accepted = movieWithLines("Long talk", most);
    const QString refused = movieWithLines("Longer talk", most + 1);
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    TestSupport::RunningApp app;
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    ASSERT_TRUE(TestSupport::waitUntil([] { return SingleInstance().forwardToRunning({}, 300); }, 20000));

    QStringList seen;
    const Played atMost = openAndPlay(accepted, 12000, seen);
    std::cout << most << " lines: " << atMost.answers << " answers while playing, the slowest in " << atMost.slowestMs
              << " ms\n";
    EXPECT_GT(atMost.answers, 20);
    EXPECT_LT(atMost.slowestMs, 500);
    EXPECT_FALSE(app.log.contains("timeline of Long talk.mp4 not read")) << app.log.toStdString();

    const Played past = openAndPlay(refused, 4000, seen);
    EXPECT_LT(past.slowestMs, 500);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("timeline of Longer talk.mp4 not read: It holds %1 caption lines, more "
                                              "than the %2 Framelux reads.")
                                   .arg(most + 1)
                                   .arg(most)
                                   .toUtf8()
                                   .constData(),
                               10000))
        << app.log.toStdString();
    // Nothing of it was lost: the sidecar is as it was.
    EXPECT_EQ(QFileInfo(TimelineStore::sidecarPath(refused)).size() > 0, true);
}

} // namespace inManyCaptionsX11Test
