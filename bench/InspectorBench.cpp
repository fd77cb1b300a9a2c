// The video editor's timeline card and inspector under the real pointer, in
// a real editor window on a 1080p30 frame-code movie with a studio look
// (bench/inspector.sh runs it on a fresh 1920x1080 display).
//   (a) The start thumb scrubbed by xdotool (100 moves in 3 s): the time
//       from the last move until the player holds the target frame, against
//       ffmpeg decoding from the preceding key frame to that frame,
//       alternating.
//   (b) "Padding" dragged at 60 moves a second for 5 s while the movie
//       plays: GUI-thread time per move (the events handled between one
//       move and the next), its median and 95th percentile, and the frames
//       the player dropped.
//   InspectorBench [runs]   (default 5)

#include "BenchSupport.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/LookSections.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace {

constexpr int kFps = 30;
constexpr int kGop = 60;
constexpr double kSeconds = 20;

// Nested event handling counts once, at its outermost event.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            if (measuring && qobject_cast<InspectorSlider*>(receiver)) buckets.push_back(0);
            if (qobject_cast<TrimRangeSlider*>(receiver)) lastThumbMove = clock.nsecsElapsed();
        }
        if (depth++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth;
            return r;
        }
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        if (measuring && !buckets.empty()) buckets.back() += double(t.nsecsElapsed()) / 1e6;
        --depth;
        return r;
    }
    int depth = 0;
    bool measuring = false;
    std::vector<double> buckets;
    QElapsedTimer clock;
    qint64 lastThumbMove = 0;
};

// A movie whose frames carry their number in ten cells across the top.
bool makeMovie(const QString& path) {
    QString graph = QStringLiteral("color=c=black:s=1920x1080:r=%1:d=%2").arg(kFps).arg(kSeconds);
    for (int i = 0; i < 10; ++i)
        graph += QStringLiteral(",drawbox=x=%1:y=0:w=192:h=540:c=white:t=fill:enable='bitand(n,%2)'").arg(i * 192).arg(1 << i);
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", graph, "-c:v", "libx264", "-preset", "ultrafast", "-g",
                       QString::number(kGop), "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// The frame number of a frame the player holds. In a studio look the movie
// sits inside the backdrop (inset by the padding): its cells are read in
// the movie's place in the look, as the scene puts it, scaled to the frame.
int readCells(const QImage& image, const MoviePlayer& player) {
    if (image.isNull()) return -1;
    QRectF area(image.rect());
    if (const std::optional<VideoComposition>& c = player.composition(); c && c->scene) {
        const QRectF v = c->scene->videoRect(); // y upwards
        const QSize render = c->scene->render();
        const double sx = double(image.width()) / render.width(), sy = double(image.height()) / render.height();
        area = QRectF(v.left() * sx, (render.height() - v.bottom()) * sy, v.width() * sx, v.height() * sy);
    }
    int n = 0;
    for (int i = 0; i < 10; ++i) {
        const QPoint at(int(area.left() + area.width() * (i + 0.5) / 10), int(area.top() + area.height() / 4));
        if (qGray(image.pixel(at)) > 128) n |= 1 << i;
    }
    return n;
}

// Runs xdotool with `args` while the event loop keeps going.
void xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    while (p.state() != QProcess::NotRunning) BenchSupport::spin(2);
}

QStringList moveTo(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    TimedApplication app(argc, argv);
    app.clock.start();
    if (!BenchSupport::needsDisplay("InspectorBench")) return 1;
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Inspector.mp4";
    if (!makeMovie(movie)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    RecordingTimeline studio;
    studio.studio = true;
    TimelineStore::save(studio, movie);
    VideoEditorWindowController::open(movie);
    VideoEditorWindow* window = nullptr;
    for (int i = 0; i < 3000 && !window; ++i) {
        BenchSupport::spin(10);
        if (!VideoEditorWindowController::windows().isEmpty()) window = VideoEditorWindowController::windows().back();
    }
    if (!window) return 1;
    VideoEditorModel& model = window->model();
    for (int i = 0; i < 3000 && (model.player().currentFrame().isNull() || !model.isLoaded()); ++i) BenchSupport::spin(10);
    BenchSupport::spin(500);
    auto* card = window->view()->timelineSlot()->findChild<TimelineCard*>();
    auto* inspector = window->view()->inspectorSlot()->findChild<VideoInspector*>();
    if (!card || !inspector || model.duration() <= 0) return 1;
    TrimRangeSlider* slider = card->slider();
    const double d = model.duration();
    const double axis = slider->axisWidth();
    auto xOf = [&](double t) {
        return slider->mapToGlobal(QPoint(int(TrimRangeSlider::kInset + axis * t / d), slider->height() / 2));
    };

    // (a) Scrubbing the start thumb.
    int run = 0;
    auto ours = [&]() -> double {
        model.setTrimStart(0);
        BenchSupport::runTask(model.player().seek(0));
        const double target = 3.1 + 1.37 * (run++ % 7);
        QStringList args = moveTo(xOf(0)) + QStringList{"mousedown", "1"};
        for (int i = 1; i <= 100; ++i) args += QStringList{"sleep", "0.03"} + moveTo(xOf(target * i / 100));
        // When the target frame is first held after the last move.
        qint64 shownAt = -1;
        int frame = -1;
        QMetaObject::Connection watch = QObject::connect(&model.player(), &MoviePlayer::frameChanged, &app, [&] {
            frame = int(std::floor(model.trimStart() * kFps + 1e-6));
            const bool match = readCells(model.player().currentFrame(), model.player()) == frame;
            if (!match) shownAt = -1;
            else if (shownAt < 0) shownAt = app.clock.nsecsElapsed();
        });
        xdotool(args);
        frame = int(std::floor(model.trimStart() * kFps + 1e-6));
        if (readCells(model.player().currentFrame(), model.player()) != frame) shownAt = -1;
        QElapsedTimer wait;
        wait.start();
        while (shownAt < 0 && wait.elapsed() < 5000) BenchSupport::spin(1);
        QObject::disconnect(watch);
        const double ms = shownAt < 0 ? -1 : std::max(0.0, double(shownAt - app.lastThumbMove) / 1e6);
        xdotool({"mouseup", "1"});
        std::fprintf(stderr, "scrub to %.2f: start %.3f, frame %d shown after %.1f ms", target, model.trimStart(),
                     frame, ms);
        if (ms < 0)
            std::fprintf(stderr, " (never: the player shows frame %d at %.3f s)",
                         readCells(model.player().currentFrame(), model.player()), model.player().currentTime());
        std::fprintf(stderr, "\n");
        return ms;
    };
    int theirRun = 0;
    auto theirs = [&]() -> double {
        const double target = 3.1 + 1.37 * (theirRun++ % 7);
        const int frame = int(std::floor(target * kFps));
        const int key = frame / kGop * kGop;
        return BenchSupport::timed([&] {
            QProcess p;
            p.start("ffmpeg", {"-v", "error", "-ss", QString::number(double(key) / kFps, 'f', 4), "-i", movie,
                               "-frames:v", QString::number(frame - key + 1), "-f", "null", "-"});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        });
    };
    model.player().pause();
    BenchSupport::printComparison("(a) scrubbed start thumb to frame", "ffmpeg", BenchSupport::alternate(runs, ours, theirs));

    // (b) Dragging "Padding" while the movie plays.
    InspectorSlider* padding = inspector->backgroundSection()->padding();
    if (!padding->isVisible()) return 1;
    model.setTrimStart(0);
    BenchSupport::runTask(model.player().seek(0));
    model.player().play();
    BenchSupport::spin(500);
    const qint64 dropped = model.player().droppedFrames();
    const QRectF track = padding->track();
    auto paddingAt = [&](double f) {
        return padding->mapToGlobal(QPoint(int(track.left() + track.width() * f), padding->height() / 2));
    };
    QStringList args = moveTo(paddingAt(0.3)) + QStringList{"mousedown", "1"};
    for (int i = 0; i < 300; ++i) {
        const double f = 0.5 + 0.45 * std::sin(i / 20.0);
        args += moveTo(paddingAt(f)) + QStringList{"sleep", "0.0167"};
    }
    args += QStringList{"mouseup", "1"};
    app.buckets.clear();
    app.measuring = true;
    xdotool(args);
    BenchSupport::spin(100);
    app.measuring = false;
    const qint64 lost = model.player().droppedFrames() - dropped;
    std::printf("(b) Padding drag: %zu moves, GUI time per move median %.2f ms, p95 %.2f ms, max %.2f ms; "
                "dropped frames %lld; playing %s\n",
                app.buckets.size(), percentile(app.buckets, 0.5), percentile(app.buckets, 0.95),
                percentile(app.buckets, 1.0), static_cast<long long>(lost), model.player().rate() > 0 ? "yes" : "no");
    VideoEditorWindowController::closeAll();
    return 0;
}
