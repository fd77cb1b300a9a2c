// The editor's exports in a real window against the ffmpeg command line
// doing the same work, on a 1080p30 movie with sound, the sides alternating
// `runs` times; medians, spreads (25th-75th percentile) and ours / ffmpeg's
// for wall and CPU time:
//   (a) an unstyled 1080p export ("Export Video" clicked by xdotool) against
//       -ss 0 -to S -c:v libx264 -preset medium -crf 21 -c:a aac -b:a 192k;
//   (b) a styled export (ocean, padding, captions) against a
//       scale,pad,drawtext graph at the same encoder settings (crf 18);
//   (c) playback with the studio preview on: frames the player dropped.
//   EditorExportBench [--runs N] [--seconds S] [--only abc]

#include "BenchSupport.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Main/ThemeButtons.h"
#include "Recording/VideoEditor/EditorExport.h"
#include "Recording/VideoEditor/ExportBar.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(3600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return false;
    }
    return true;
}

void xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    while (!p.waitForFinished(5)) QCoreApplication::processEvents();
}

struct Sample {
    double wall, cpu;
};

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void report(const char* name, const std::vector<Sample>& ours, const std::vector<Sample>& theirs) {
    auto pick = [](const std::vector<Sample>& s, bool wall) {
        std::vector<double> v;
        for (const Sample& x : s) v.push_back(wall ? x.wall : x.cpu);
        return v;
    };
    for (bool wall : {true, false}) {
        const auto a = pick(ours, wall), b = pick(theirs, wall);
        std::printf("%s %s: ours %.2f s [%.2f-%.2f], ffmpeg %.2f s [%.2f-%.2f], ours/ffmpeg %.2f\n", name,
                    wall ? "wall" : "cpu ", quantile(a, 0.5), quantile(a, 0.25), quantile(a, 0.75), quantile(b, 0.5),
                    quantile(b, 0.25), quantile(b, 0.75), quantile(a, 0.5) / quantile(b, 0.5));
    }
}

QStringList historyMovies() {
    return QDir(Paths::historyFolder()).entryList({"*.mp4"}, QDir::Files, QDir::Name);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    if (!BenchSupport::needsDisplay("EditorExportBench")) return 1;
    int runs = 3;
    double seconds = 60;
    QByteArray only = "abc"; // the parts to run
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, atoi(argv[i + 1]));
        if (QByteArray(argv[i]) == "--seconds") seconds = std::max(2.0, atof(argv[i + 1]));
        if (QByteArray(argv[i]) == "--only") only = argv[i + 1];
    }
    // The app's defaults: without them History keeps a single capture, and
    // each export would take the previous one away.
    Prefs::registerDefaults();
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().set("playSound", false);
    Defaults::shared().set("copyToClipboard", false);

    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Source.mp4";
    const QString len = QString::number(seconds);
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + len, "-f", "lavfi", "-i",
                 "sine=f=440:r=48000:d=" + len, "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "60",
                 "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", movie}))
        return 1;
    RecordingTimeline timeline;
    timeline.clicksTracked = false;
    for (int i = 0; i < int(seconds / 3); ++i)
        timeline.captions.push_back({QUuid::createUuid(), i * 3.0, i * 3.0 + 2.5, "A caption line"});
    TimelineStore::save(timeline, movie);

    VideoEditorWindowController::open(movie);
    VideoEditorWindow* window = nullptr;
    for (int i = 0; i < 3000 && !window; ++i) {
        BenchSupport::spin(10);
        if (!VideoEditorWindowController::windows().isEmpty()) window = VideoEditorWindowController::windows().back();
    }
    if (!window) return 1;
    VideoEditorModel& model = window->model();
    for (int i = 0; i < 3000 && !model.isLoaded(); ++i) BenchSupport::spin(10);
    BenchSupport::spin(500);
    QString lastToast; // what the editor said last: why an export delivered nothing
    EditorExport::setObserver([&lastToast](const QString& m) {
        if (!m.startsWith("toast:")) return;
        lastToast = m.mid(6);
        if (m.contains("failed")) std::fprintf(stderr, "%s\n", qPrintable(m));
    });
    model.setResolution(VideoEditorModel::Resolution::r1080);
    model.setCodec(RecordingCodec::h264);
    // The editor opens a movie with saved captions showing them, which makes
    // an export styled: (a) is the plain export, so they are turned off (b
    // turns them on again).
    StudioStyle plain = model.style();
    plain.captions = false;
    model.setStyle(plain);
    if (model.isStyled()) {
        std::fprintf(stderr, "the unstyled export would be styled\n");
        return 1;
    }

    auto ourExport = [&]() -> Sample {
        const QStringList before = historyMovies();
        window->activateWindow();
        BenchSupport::spin(100);
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        // The real pointer on "Export Video" (a key needs the focus, which
        // a display without a window manager does not hand out).
        GlowButton* button = window->findChild<ExportBar*>()->exportButton();
        const QPoint at = button->mapToGlobal(button->capsuleRect().center().toPoint());
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        while (!model.isExporting() && t.elapsed() < 5000) BenchSupport::spin(2);
        if (!model.isExporting() && historyMovies().size() <= before.size()) {
            std::fprintf(stderr, "the export did not start\n");
            std::exit(1);
        }
        // Delivered, or ended without a file (the toast says why).
        while (historyMovies().size() <= before.size() && (model.isExporting() || t.elapsed() < 1000))
            BenchSupport::spin(5);
        const qint64 ended = t.elapsed();
        while (historyMovies().size() <= before.size() && t.elapsed() - ended < 20000) BenchSupport::spin(5);
        if (historyMovies().size() <= before.size()) {
            std::fprintf(stderr, "the export delivered nothing (%.1f s; the editor said last: \"%s\")\n",
                         t.elapsed() / 1000.0, qPrintable(lastToast));
            std::fprintf(stderr, "History before: %s\nHistory now: %s\n", qPrintable(before.join(", ")),
                         qPrintable(QDir(Paths::historyFolder()).entryList(QDir::Files).join(", ")));
            std::exit(1);
        }
        return {t.elapsed() / 1000.0, cpuSeconds(RUSAGE_SELF) - cpu0};
    };
    auto theirExport = [&](const QStringList& filter, int crf) -> Sample {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
        QStringList args{"-ss", "0", "-to", len, "-i", movie};
        args << filter << "-c:v" << "libx264" << "-preset" << "medium" << "-crf" << QString::number(crf) << "-c:a"
             << "aac" << "-b:a" << "192k" << home.path() + "/ffmpeg.mp4";
        ffmpeg(args);
        return {t.elapsed() / 1000.0, cpuSeconds(RUSAGE_CHILDREN) - cpu0};
    };

    std::vector<Sample> ours, theirs;
    for (int r = 0; r < runs && only.contains('a'); ++r) {
        ours.push_back(ourExport());
        theirs.push_back(theirExport({}, 21));
    }
    if (only.contains('a')) report("(a) unstyled 1080p", ours, theirs);

    StudioStyle look = model.style();
    look.background = QStringLiteral("ocean");
    look.padding = 0.08;
    look.captions = true;
    model.setStyle(look);
    model.setResolution(VideoEditorModel::Resolution::original);
    ours.clear();
    theirs.clear();
    const QString graph = QStringLiteral(
        "scale=1764:992,pad=1920:1080:78:44:color=0x2e73eb,drawtext=text='A caption line':fontsize=48:fontcolor=white:"
        "box=1:boxcolor=black@0.6:x=(w-text_w)/2:y=h-120");
    for (int r = 0; r < runs && only.contains('b'); ++r) {
        ours.push_back(ourExport());
        theirs.push_back(theirExport({"-vf", graph}, 18));
    }
    if (only.contains('b')) report("(b) styled", ours, theirs);
    if (!only.contains('c')) {
        VideoEditorWindowController::closeAll();
        return 0;
    }

    BenchSupport::spin(300);
    const qint64 dropped0 = model.player().droppedFrames();
    model.player().play();
    QElapsedTimer t;
    t.start();
    while (model.player().rate() > 0 && t.elapsed() < qint64(std::min(seconds, 20.0) * 1000)) BenchSupport::spin(20);
    model.player().pause();
    std::printf("(c) playback with the preview on, %.1f s: %lld frames dropped\n", t.elapsed() / 1000.0,
                qlonglong(model.player().droppedFrames() - dropped0));
    VideoEditorWindowController::closeAll();
    return 0;
}
