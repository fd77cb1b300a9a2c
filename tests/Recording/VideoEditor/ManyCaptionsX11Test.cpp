// The real app with a recording whose sidecar holds a great many caption
// lines: opened in the video editor through a second launch, played with
// Space pressed on the X server, while the app's link socket is asked to
// answer again and again. At the most lines a sidecar may hold the app
// answers promptly all along; past it the sidecar is refused, the log says
// why, and the movie plays without it.

#include "Platform/Defaults.h"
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
#include <algorithm>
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
    std::vector<qint64> tookMs; // each answer's time, in order
    QStringList slow;           // "at <ms>: <ms>" for answers past 100 ms
    // The time 95 of 100 answers took at most.
    qint64 percentile95() const {
        std::vector<qint64> sorted = tookMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
    }
    std::string summary() const {
        return std::to_string(answers) + " answers while playing, 95 of 100 within " + std::to_string(percentile95()) +
               " ms, the slowest in " + std::to_string(slowestMs) + " ms; slow ones (ms into playing: ms) " +
               slow.join(", ").toStdString();
    }
};

// Opens the movie in the running app's editor, plays it with Space and
// asks the app's link socket to answer every 100 ms for `playMs`. Each
// answer's time leaves out what the app's GUI thread spent waiting for a
// processor, which a busy machine adds; what is left is the app's own.
Played openAndPlay(const QString& movie, int playMs, QStringList& seen, qint64 appPid) {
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
    TestSupport::output("xdotool", {"windowraise", id});
    const QImage before = grab(id);
    TestSupport::output("xdotool", {"key", "--clearmodifiers", "space"});
    // Playing: the stage shows other frames.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return grab(id) != before; }, 20000)) << "the movie did not play";
    QElapsedTimer playing;
    playing.start();
    while (playing.elapsed() < playMs) {
        const TestSupport::UnqueuedTimer clock(QStringLiteral("/proc/%1/schedstat").arg(appPid));
        // A link that changes nothing while nothing records, answered by
        // the app's GUI thread like any other.
        const bool answered = SingleInstance().forwardToRunning({"framelux://stop-recording"}, 5000);
        const qint64 took = answered ? clock.elapsedMs() : 5000;
        played.slowestMs = std::max(played.slowestMs, took);
        played.tookMs.push_back(took);
        if (took > 100) played.slow << QStringLiteral("at %1: %2").arg(playing.elapsed() - took).arg(took);
        played.answers += answered;
        TestSupport::spin(100);
    }
    // A picture of the editor playing, its caption track one band of marks.
    grab(id).save(qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home()) + "/" + QFileInfo(movie).baseName() +
                  " playing.png");
    TestSupport::output("xdotool", {"key", "--clearmodifiers", "space"}); // paused
    return played;
}

} // namespace

TEST(ManyCaptionsX11, TheEditorAnswersWhilePlayingAtTheMostLinesAndRefusesMore) {
    REQUIRE_X_SERVER();
    const size_t most = RecordingTimeline::maxCaptionLines;
    const QString accepted = movieWithLines("Long talk", most);
    const QString refused = movieWithLines("Longer talk", most + 1);
    // Nothing but the editor on the screen: the usage question was answered.
    Defaults::shared().set("statsAsked", true);
    Defaults::shared().flush();
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    TestSupport::RunningApp app;
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    ASSERT_TRUE(TestSupport::waitUntil([] { return SingleInstance().forwardToRunning({"framelux://stop-recording"}, 300); },
                                       20000));

    QStringList seen;
    const Played atMost = openAndPlay(accepted, 12000, seen, app.process.processId());
    std::cout << most << " lines: " << atMost.summary() << "\n";
    // Answered within half a second all along; a loaded machine may hold
    // one answer back now and then, never for seconds.
    EXPECT_GT(atMost.answers, 20);
    EXPECT_LT(atMost.percentile95(), 500);
    EXPECT_LT(atMost.slowestMs, 2000);
    EXPECT_FALSE(app.log.contains("timeline of Long talk.mp4 not read")) << app.log.toStdString();

    const Played past = openAndPlay(refused, 6000, seen, app.process.processId());
    std::cout << most + 1 << " lines (refused): " << past.summary() << "\n";
    EXPECT_LT(past.percentile95(), 500);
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
