// What accompanies a recording: pointer samples, clicks, click ripples and
// the keystroke caption, driven by xdotool on the X server.

#include "Platform/AwaitTask.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/PermissionProbe.h"
#include "Platform/ScreenSource.h"
#include "Platform/X11Clients.h"
#include "Recording/ClickTracking.h"
#include "Recording/CursorRecorder.h"
#include "Recording/KeystrokeOverlay.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace inRecordingCompanionsX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;

namespace {

void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

RecordingOptions movieOptions() {
    RecordingOptions o = quietRecordingOptions();
    o.fps = 15;
    o.systemAudio = false;
    o.microphone = false;
    return o;
}

DisplayInfo primary() { return primaryDisplay(); }

int yellowPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 160 && c.blue() < 90) ++n;
        }
    return n;
}

QImage rootShot(QRect part) {
    const QString png = TestSupport::home() + "/root.png";
    QFile::remove(png);
    QProcess::execute("import", {"-window", "root", "-crop",
                                 QString("%1x%2+%3+%4").arg(part.width()).arg(part.height()).arg(part.x()).arg(part.y()),
                                 png});
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(RecordingCompanionsX11, PointerSamplesFollowThePointerAndItsImage) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    X11Clients::Clients clients;
    // An xterm on the right half shows the I-beam; the root shows the arrow.
    clients.start("xterm", {"-geometry", "40x10+450+300", "-title", "Pointer shapes"});
    ASSERT_TRUE(X11Clients::waitForWindow("Pointer shapes"));
    xdotool({"mousemove", "100", "100"});
    TestSupport::spin(200);
    ScreenRecorder recorder;
    RecordingOptions o = movieOptions();
    o.studio = true; // pointer images are collected for the studio look
    o.openEditorAfterStudio = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 800, 600)), false, {}, o));
    // At rest over the root, then a path, then over the xterm.
    TestSupport::spin(1200);
    for (int x = 100; x <= 300; x += 40) {
        xdotool({"mousemove", QString::number(x), "150"});
        TestSupport::spin(40);
    }
    recorder.pause();
    xdotool({"mousemove", "10", "10"}); // moved while paused: never sampled
    TestSupport::spin(500);
    recorder.resume();
    xdotool({"mousemove", "600", "400"});
    // Pointer images are looked at ten times a second: give the I-beam time to show.
    TestSupport::spin(1500);
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    QFile f(TimelineStore::sidecarPath(*movie));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto sidecar = nlohmann::json::parse(f.readAll().toStdString());
    const auto& cursor = sidecar["cursor"];
    ASSERT_GT(cursor.size(), 5u);
    // At rest: the same place, two samples a second.
    int resting = 0;
    for (const auto& s : cursor) {
        if (s["time"].get<double>() > 1.1) break;
        ++resting;
        EXPECT_NEAR(s["x"].get<double>(), 100.0 / 800, 0.002);
        EXPECT_NEAR(s["y"].get<double>(), 100.0 / 600, 0.002);
    }
    EXPECT_GE(resting, 2);
    EXPECT_LE(resting, 4);
    // The path's points, and never the place visited while paused.
    bool sawPath = false;
    for (const auto& s : cursor) {
        const double x = s["x"].get<double>() * 800, y = s["y"].get<double>() * 600;
        EXPECT_FALSE(std::abs(x - 10) < 2 && std::abs(y - 10) < 2);
        if (std::abs(x - 300) < 1.6 && std::abs(y - 150) < 1.2) sawPath = true;
    }
    EXPECT_TRUE(sawPath);
    const auto& last = cursor.back();
    EXPECT_NEAR(last["x"].get<double>(), 0.75, 0.002);
    EXPECT_NEAR(last["y"].get<double>(), 400.0 / 600, 0.002);
    // Times never go back, and the pause left no gap.
    for (size_t i = 1; i < cursor.size(); ++i) {
        EXPECT_GE(cursor[i]["time"].get<double>(), cursor[i - 1]["time"].get<double>());
        EXPECT_LT(cursor[i]["time"].get<double>() - cursor[i - 1]["time"].get<double>(), 0.62);
    }
    // The arrow and the I-beam.
    EXPECT_EQ(sidecar["cursorShapes"].size(), 2u);
    EXPECT_NE(cursor.front()["shape"], last["shape"]);
}

TEST(RecordingCompanionsX11, ClicksInsideTheAreaAreNoted) {
    REQUIRE_X_SERVER();
    ScreenRecorder recorder;
    recorder.setStateForTesting(State::recording);
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);
    auto region = std::make_shared<RecordingRegion>(QRectF(100, 100, 400, 300));
    // Without access the user is told once per run, however many recordings.
    probe.ax = false;
    const QString warning = "Click highlights and auto zoom need Accessibility access (Settings ▸ Recording)";
    for (int i = 0; i < 2; ++i) {
        if (QWidget* old = Toast::panel()) old->setAccessibleName({});
        ClickTracker untrusted(recorder, region);
        EXPECT_FALSE(untrusted.tracked());
        EXPECT_EQ(Toast::panel() ? Toast::panel()->accessibleName() : QString(), i == 0 ? warning : QString());
    }
    probe.ax = true;
    ClickTracker tracker(recorder, region);
    EXPECT_TRUE(tracker.tracked());
    struct Case {
        int x, y, button;
        bool kept;
    };
    const std::vector<Case> cases = {
        {300, 250, 1, true},  // inside, left
        {200, 150, 3, true},  // inside, right
        {250, 200, 2, false}, // middle button: not a click here
        {500, 400, 1, true},  // the bottom-right edge
        {100, 100, 3, true},  // the top-left edge
        {501, 250, 1, false}, // one pixel outside
        {50, 50, 1, false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        xdotool({"mousemove", QString::number(c.x), QString::number(c.y), "click", QString::number(c.button)});
        expected += c.kept ? 1 : 0;
        TestSupport::waitUntil([&] { return tracker.marks().size() >= expected; }, 1500);
        TestSupport::spin(150);
        ASSERT_EQ(tracker.marks().size(), expected) << c.x << "," << c.y << " button " << c.button;
        if (c.kept) {
            EXPECT_DOUBLE_EQ(tracker.marks().back().x, (c.x - 100) / 400.0);
            EXPECT_DOUBLE_EQ(tracker.marks().back().y, (c.y - 100) / 300.0);
        }
    }
    // Paused: dropped.
    recorder.setStateForTesting(State::paused);
    tracker.noteClick({300, 250});
    EXPECT_EQ(tracker.marks().size(), expected);
    recorder.setStateForTesting(State::recording);
    // The 2001st is dropped.
    while (tracker.marks().size() < ClickTracker::kMaxClicks) tracker.noteClick({300, 250});
    tracker.noteClick({300, 250});
    EXPECT_EQ(tracker.marks().size(), ClickTracker::kMaxClicks);
    tracker.stop();
    xdotool({"mousemove", "300", "250", "click", "1"});
    TestSupport::spin(200);
    EXPECT_EQ(tracker.marks().size(), ClickTracker::kMaxClicks);
    PermissionProbe::setCurrent(nullptr);
}

TEST(RecordingCompanionsX11, RipplesShowOnScreenAndInTheMovie) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    ScreenRecorder recorder;
    RecordingOptions o = movieOptions();
    o.showClicks = true;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 640, 480)), false, {}, o));
    TestSupport::spin(300);
    // A left click: on the bare desktop a right click opens the window
    // manager's menu, which keeps the keyboard from the tests that follow.
    xdotool({"mousemove", "320", "240", "click", "1"});
    TestSupport::spin(120);
    const QImage shot = rootShot(QRect(290, 210, 60, 60));
    EXPECT_GT(yellowPixels(shot), 40);
    TestSupport::spin(900); // gone after half a second
    EXPECT_LT(yellowPixels(rootShot(QRect(290, 210, 60, 60))), 5);
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    // Some frame of the movie shows the ripple (on a loaded machine the
    // click may land later in the movie than planned: every frame is looked at).
    QTemporaryDir frames;
    QProcess::execute("ffmpeg", {"-v", "error", "-i", *movie, "-vf", "fps=20", frames.path() + "/f_%03d.png"});
    int best = 0;
    for (const QString& name : QDir(frames.path()).entryList({"f_*.png"}, QDir::Files))
        best = std::max(best, yellowPixels(QImage(frames.path() + "/" + name).convertToFormat(QImage::Format_RGB32)
                                               .copy(290, 210, 60, 60)));
    EXPECT_GT(best, 40);
}

// Without a compositing manager nothing shows through a window: the
// ripple's window is cut to a ring (as the countdown's box is cut to its
// rounded shape), cut again smaller at each step. Read from the X server's
// pictures of the screen over a window of one known colour: around the
// ring that window shows, never a square, and the ring shrinks.
TEST(RecordingCompanionsX11, WithoutACompositorTheRippleIsARingThatShrinks) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(FloatingWindows::compositing()) << "the test display runs no compositing manager";
    const QColor under(30, 60, 200);
    QImage fill(200, 200, QImage::Format_RGB32);
    fill.fill(under);
    X11Clients::ImageWindow beneath(fill, {220, 140}, "beneath the ripple");
    ASSERT_TRUE(X11Clients::showAndSettle(beneath));
    ClickHighlighter highlighter(primary().frame);
    highlighter.start();
    xdotool({"mousemove", "320", "240", "click", "1"});

    // The 44-point square the ripple's window takes, and a little around it.
    const QRect box(320 - 22, 240 - 22, 44, 44);
    auto isYellow = [](QColor c) { return c.red() > 200 && c.green() > 160 && c.blue() < 90; };
    auto isUnder = [&](QColor c) {
        return std::abs(c.red() - under.red()) + std::abs(c.green() - under.green()) +
                   std::abs(c.blue() - under.blue()) < 30;
    };
    struct Grab {
        qint64 ms;
        int across = 0;         // from the first to the last yellow pixel on the middle row
        int cornersUnder = 0;   // of the square's four corners, those showing the window beneath
        int other = 0;          // pixels of the square neither yellow nor the window beneath
        bool hollow = false;    // the window beneath shows in the middle
    };
    std::vector<Grab> grabs;
    QElapsedTimer clock;
    clock.start();
    bool seen = false, shot30 = false;
    while (clock.elapsed() < 3000) {
        QCoreApplication::processEvents();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, box.x(), box.y(), box.width(), box.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        Grab g{clock.elapsed()};
        int first = -1, last = -1;
        for (int x = 0; x < shot.width(); ++x)
            if (isYellow(shot.pixelColor(x, shot.height() / 2))) {
                if (first < 0) first = x;
                last = x;
            }
        g.across = first < 0 ? 0 : last - first + 1;
        g.hollow = isUnder(shot.pixelColor(22, 22));
        for (QPoint c : {QPoint(1, 1), QPoint(42, 1), QPoint(1, 42), QPoint(42, 42)})
            g.cornersUnder += isUnder(shot.pixelColor(c)) ? 1 : 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!isYellow(shot.pixelColor(x, y)) && !isUnder(shot.pixelColor(x, y))) ++g.other;
        if (g.across > 0) {
            seen = true;
            grabs.push_back(g);
            // Half shrunk, for a look.
            if (qEnvironmentVariableIsSet("FRAMELUX_SHOT") && g.across <= 30 && !shot30) {
                QGuiApplication::primaryScreen()->grabWindow(0, box.x() - 30, box.y() - 30, 104, 104)
                    .save(qEnvironmentVariable("FRAMELUX_SHOT"));
                shot30 = true;
            }
        } else if (seen) {
            break;
        }
        TestSupport::spin(5);
    }
    ASSERT_GE(grabs.size(), 3u) << "the ripple was not seen on the screen long enough to measure";
    std::string trace;
    for (const Grab& g : grabs)
        trace += std::to_string(g.ms) + " ms: " + std::to_string(g.across) + " across, " +
                 std::to_string(g.cornersUnder) + " corners beneath, " + std::to_string(g.other) + " other" + (g.hollow ? ", hollow\n" : "\n");
    // Around the ring the window beneath shows, at every moment (the
    // opaque square showed none of it).
    for (const Grab& g : grabs) {
        EXPECT_EQ(g.cornersUnder, 4) << trace;
        // The ring's anti-aliasing is cut, not blended: only a few odd
        // pixels where the window beneath is drawn again.
        EXPECT_LT(g.other, 60) << trace;
        // A ring, not a disc, until it is too small for a hole.
        if (g.across >= 16) EXPECT_TRUE(g.hollow) << trace;
    }
    // It starts at the full 44 points and shrinks to well under half of it.
    EXPECT_GE(grabs.front().across, 36) << trace;
    int smallest = 44;
    for (const Grab& g : grabs) smallest = std::min(smallest, g.across);
    EXPECT_LE(smallest, 20) << trace;
}

// The recording shows shaped windows as the screen does, also where one
// of ours (left out of it) lies over or beneath them, without a compositing
// manager: there the picture is made again from the pixmaps the X server
// keeps of the windows, and a pixmap holds pixels outside its window's
// shape too. Another program's window fills the area; one of ours stands on
// it, with another program's round window beneath ours. A click on our
// window puts the ripple over it, a click beside it over the other
// program's window. Read from the written movie's frames.
TEST(RecordingCompanionsX11, WithoutACompositorTheMovieShowsShapesAsTheScreenDoes) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(FloatingWindows::compositing()) << "the test display runs no compositing manager";
    RecorderFeatures::install();
    const QRect area(100, 100, 640, 480);
    const QColor blue(30, 60, 200), light(235, 235, 228), green(40, 170, 60);
    // Another program's window beneath everything, where a click does not raise it.
    QImage fill(area.size(), QImage::Format_RGB32);
    fill.fill(blue);
    X11Clients::ImageWindow other(fill, area.topLeft(), "Another program");
    other.setWindowFlag(Qt::WindowStaysOnBottomHint);
    OwnWindows::showInRecordings(&other); // it stands for another program's window
    ASSERT_TRUE(X11Clients::showAndSettle(other));
    // Another program's round window, beneath ours.
    const QRect roundRect(530, 180, 100, 100);
    fill = QImage(roundRect.size(), QImage::Format_RGB32);
    fill.fill(green);
    X11Clients::ImageWindow round(fill, roundRect.topLeft(), "Round");
    round.setMask(QRegion(round.rect(), QRegion::Ellipse));
    OwnWindows::showInRecordings(&round);
    ASSERT_TRUE(X11Clients::showAndSettle(round));
    // One of ours, light as our windows are: the recording leaves it out.
    fill = QImage(240, 220, QImage::Format_RGB32);
    fill.fill(light);
    X11Clients::ImageWindow ours(fill, {460, 120}, "Ours");
    ASSERT_TRUE(X11Clients::showAndSettle(ours));
    ASSERT_TRUE(X11Clients::inFrontOf(quint32(ours.winId()), quint32(round.winId())));

    ScreenRecorder recorder;
    RecordingOptions o = movieOptions();
    o.fps = 30;
    o.showClicks = true;
    o.showCursor = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), area), false, {}, o));
    const auto rippleShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowTransparentForInput) && w->size() == QSize(44, 44))
                return true;
        return false;
    };
    const QPoint overOurs(495, 310), overOther(300, 200);
    for (QPoint at : {overOurs, overOther}) {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        ASSERT_TRUE(TestSupport::waitUntil(rippleShown, 3000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !rippleShown(); }, 3000));
    }
    TestSupport::spin(100);
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);

    // Every frame, as the movie has it.
    QTemporaryDir dir;
    QProcess::execute("ffmpeg", {"-v", "error", "-i", *movie, dir.path() + "/f_%04d.png"});
    std::vector<QImage> frames;
    for (const QString& name : QDir(dir.path()).entryList({"f_*.png"}, QDir::Files, QDir::Name))
        frames.push_back(QImage(dir.path() + "/" + name).convertToFormat(QImage::Format_RGB32));
    ASSERT_GT(frames.size(), 30u);
    const QPoint origin = area.topLeft();
    // Within a video encoder's error of a colour.
    const auto near = [](QColor a, QColor b, int within = 60) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < within;
    };
    const auto isYellow = [](QColor c) { return c.red() > 190 && c.green() > 150 && c.blue() < 100; };
    const auto at = [&](const QImage& frame, QPoint p) { return frame.pixelColor(p - origin); };

    // The round window beneath ours: inside the circle its own colour; in
    // the corners of its square what lies beneath it (the pixmap's pixels
    // there are not on screen).
    int strayRound = 0;
    for (const QImage& f : frames) {
        bool roundRight = near(at(f, roundRect.center()), green);
        for (QPoint c : {QPoint(4, 4), QPoint(95, 4), QPoint(4, 95), QPoint(95, 95)})
            roundRight = roundRight && near(at(f, roundRect.topLeft() + c), blue);
        strayRound += roundRight ? 0 : 1;
    }
    EXPECT_EQ(strayRound, 0) << "frames of " << frames.size() << " showing the round window as more than its circle";

    // The ripple over ours and over the other program's window: in every
    // frame that shows it, the ring with the other program's window around
    // it (our window is left out there, and the ripple's pixmap holds what
    // lay beneath it as it came and every larger ring before), hollow while
    // it has room, shrinking from its full size.
    struct Case {
        const char* name;
        QPoint centre;
    };
    for (const Case& c : {Case{"over our window", overOurs}, Case{"over the other program's window", overOther}}) {
        SCOPED_TRACE(c.name);
        const QRect box(c.centre - QPoint(22, 22), QSize(44, 44));
        std::string trace;
        std::vector<int> across;
        int wrongCorners = 0, notHollow = 0, mostOff = 0;
        for (size_t n = 0; n < frames.size(); ++n) {
            const QImage part = frames[n].copy(box.translated(-origin));
            int first = -1, last = -1;
            for (int x = 0; x < 44; ++x)
                if (isYellow(part.pixelColor(x, 22))) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first < 0) continue;
            across.push_back(last - first + 1);
            int corners = 0, off = 0;
            for (QPoint k : {QPoint(1, 1), QPoint(42, 1), QPoint(1, 42), QPoint(42, 42)})
                corners += near(part.pixelColor(k), blue) ? 1 : 0;
            // Off the ring (beyond its largest size, or inside its hole
            // now) every pixel is the window beneath.
            const double hole = across.back() / 2.0 - 6;
            for (int y = 0; y < 44; ++y)
                for (int x = 0; x < 44; ++x) {
                    const double d = std::hypot(x + 0.5 - 22, y + 0.5 - 22);
                    if ((d > 24 || d < hole) && !near(part.pixelColor(x, y), blue, 90)) ++off;
                }
            const bool hollow = near(part.pixelColor(22, 22), blue, 90);
            wrongCorners += corners == 4 ? 0 : 1;
            notHollow += across.back() >= 16 && !hollow ? 1 : 0;
            mostOff = std::max(mostOff, off);
            trace += "frame " + std::to_string(n) + ": " + std::to_string(across.back()) + " across, " +
                     std::to_string(corners) + " corners beneath, " + std::to_string(off) + " off the ring" +
                     (hollow ? ", hollow\n" : "\n");
            if (qEnvironmentVariableIsSet("FRAMELUX_SHOT") && c.centre == overOurs && across.back() <= 30 &&
                across.back() >= 20)
                frames[n].copy(box.translated(-origin).adjusted(-30, -30, 30, 30)).save(qEnvironmentVariable("FRAMELUX_SHOT"));
        }
        // 500 ms at 30 frames a second; a loaded machine may drop some.
        ASSERT_GE(across.size(), 4u) << "the ripple was in too few frames\n" << trace;
        EXPECT_EQ(wrongCorners, 0) << trace;
        EXPECT_EQ(notHollow, 0) << trace;
        // The encoder leaves a few stray pixels at the ring's edge (up to 4
        // seen); the pixmap's square put our window's colour in every one
        // of the more than a hundred beyond the ring.
        EXPECT_LE(mostOff, 12) << "something else than the window beneath around the ring or in its hole\n" << trace;
        EXPECT_GE(across.front(), 34) << trace;
        EXPECT_LE(*std::min_element(across.begin(), across.end()), 22) << trace;
    }
}

TEST(RecordingCompanionsX11, KeystrokeCaptionShowsShortcutsNeverText) {
    REQUIRE_X_SERVER();
    KeystrokeOverlay overlay(primary().frame);
    overlay.start();
    TestSupport::spin(100);
    auto shown = [&] { return overlay.recent().join("  "); };
    xdotool({"key", "ctrl+s"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !overlay.recent().isEmpty(); }, 2000));
    EXPECT_EQ(shown(), "Ctrl+S");
    EXPECT_TRUE(overlay.panel()->isVisible());
    // Typed text never shows.
    xdotool({"type", "--delay", "20", "hunter2 H"});
    TestSupport::spin(200);
    EXPECT_EQ(shown(), "Ctrl+S");
    xdotool({"key", "Return", "ctrl+alt+t", "F5"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlay.recent().size() == 3 && overlay.recent().back() == "F5"; }, 2000));
    // The fourth pushed the first out.
    EXPECT_EQ(overlay.recent(), (QStringList{QString(QChar(0x21A9)), "Ctrl+Alt+T", "F5"}));
    const QRect panel = overlay.panel()->geometry();
    EXPECT_EQ(panel.center().x(), int(primary().frame.center().x()));
    EXPECT_EQ(panel.bottom() + 1, int(primary().frame.bottom()) - 80);
    EXPECT_GE(panel.width(), 120);
    // 1.5 s after the last key the entries go and the caption fades out,
    // then leaves the screen.
    QWidget* caption = overlay.panel();
    TestSupport::spin(1200);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->windowOpacity(), 1.0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlay.recent().isEmpty(); }, 2000));
    const auto fadesOut = [&] {
        bool between = false;
        const bool gone = TestSupport::waitUntil([&] {
            const double o = caption->windowOpacity();
            if (caption->isVisible() && o > 0.02 && o < 0.98) between = true;
            return !caption->isVisible();
        }, 3000);
        return gone && between;
    };
    EXPECT_TRUE(fadesOut()) << "faded, not taken down at once";
    // A press while it fades brings it back whole, with the new entry alone.
    xdotool({"key", "ctrl+z"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !overlay.recent().isEmpty(); }, 2000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlay.recent().isEmpty(); }, 3000));
    TestSupport::waitUntil([&] { return caption->windowOpacity() < 0.9; }, 1000);
    xdotool({"key", "ctrl+y"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlay.recent() == QStringList{"Ctrl+Y"}; }, 2000));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->windowOpacity(), 1.0);
    TestSupport::spin(600);
    EXPECT_TRUE(caption->isVisible()) << "the new press has its own 1.5 s";
    EXPECT_EQ(caption->windowOpacity(), 1.0);
    EXPECT_TRUE(fadesOut());
    overlay.stop();
}

} // namespace inRecordingCompanionsX11Test
