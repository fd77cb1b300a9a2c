// The video editor's preview of a 1080p30 movie with its captions shown in
// the video, beside the same movie without captions, each played in a real
// editor window started by a click of the X pointer on the picture,
// alternating runs (bench/preview-captions.sh runs it on a fresh 1920x1080
// display, on two quiet cores and then on two busy ones):
//   - processor time of the whole process per second of play, each side,
//     and with ÷ without (median and spread);
//   - how far the picture is behind the player's time label 4 s into the
//     play and at its end (the preview keeping the real rate or not).
//   PreviewCaptionsBench [--runs N] [--seconds S] [--busy N]
//     (default 5 runs a side of 8 s; --busy starts N busy loops beside it,
//     which share its processor affinity)

#include "BenchSupport.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/PreviewPlay.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace {

bool makeMovie(const QString& path, double seconds) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(seconds), "-c:v", "libx264", "-preset",
                       "veryfast", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// A transcript's lines: one every two seconds, shown for most of it.
RecordingTimeline transcript(double seconds) {
    static const char* words[] = {"so", "the", "window", "shows", "our", "settings", "and", "here", "we", "pick",
                                  "a", "folder", "for", "every", "new", "recording"};
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    for (int i = 0; 2.0 * i < seconds; ++i) {
        QString text;
        for (int w = 0; w < 8 + i % 4; ++w) text += QLatin1String(words[(i * 5 + w * 3) % 16]) + u' ';
        timeline.captions.push_back({QUuid::createUuid(), 2.0 * i + 0.1, 2.0 * i + 1.9, text.trimmed()});
    }
    timeline.captionsLanguage = QStringLiteral("en-US");
    return timeline;
}

struct Side {
    std::vector<double> perSecond, behindAt4, behindAtEnd;
};

void printSide(const char* name, const Side& s) {
    const BenchSupport::Summary cpu = BenchSupport::summarize(s.perSecond);
    const BenchSupport::Summary at4 = BenchSupport::summarize(s.behindAt4);
    const BenchSupport::Summary end = BenchSupport::summarize(s.behindAtEnd);
    std::printf("%-17s processor %.3f s per s of play [%.3f-%.3f]; picture behind the label at 4 s %.2f s "
                "[%.2f-%.2f], at the end %.2f s [%.2f-%.2f]  (n=%zu)\n",
                name, cpu.median, cpu.low, cpu.high, at4.median, at4.low, at4.high, end.median, end.low, end.high,
                s.perSecond.size());
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/framelux-bench-XXXXXX");
    BenchSupport::useTemporaryHome(home.path());
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    if (!BenchSupport::needsDisplay("PreviewCaptionsBench")) return 1;
    int runs = 5, busy = 0;
    double seconds = 8;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--seconds") seconds = std::max(1.0, args[i + 1].toDouble());
        if (args[i] == "--busy") busy = std::max(0, args[i + 1].toInt());
    }

    QDir().mkpath(Paths::historyFolder());
    const QString captioned = Paths::historyFolder() + "/Talk.mp4";
    const QString plain = Paths::historyFolder() + "/Talk without captions.mp4";
    if (!makeMovie(captioned, seconds + 4) || !QFile::copy(captioned, plain)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    if (TimelineStore::save(transcript(seconds + 4), captioned)) {
        std::fprintf(stderr, "the captions could not be saved\n");
        return 1;
    }

    std::vector<std::unique_ptr<QProcess>> loops;
    for (int i = 0; i < busy; ++i) {
        loops.push_back(std::make_unique<QProcess>());
        loops.back()->start("sh", {"-c", "while :; do :; done"});
    }
    std::printf("%d runs a side of %.0f s of a 1920x1080 30 fps movie, %d busy loops beside, load %s\n", runs, seconds,
                busy, qPrintable(BenchSupport::loadAverage()));

    Side with, without;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        double pair[2] = {-1, -1};
        for (const bool captions : {true, false}) {
            VideoEditorWindow* w = PreviewPlay::open(captions ? captioned : plain, captions, 120000);
            if (!w) {
                std::fprintf(stderr, "the editor did not show the movie\n");
                return 1;
            }
            PreviewPlay::waitFor([] { return false; }, 1000); // the window manager and every spring settle
            const PreviewPlay::Played played = PreviewPlay::play(*w, seconds);
            PreviewPlay::close(w);
            if (!played.ok) {
                std::fprintf(stderr, "run %d %s captions: %s\n", run + 1, captions ? "with" : "without",
                             qPrintable(played.failure));
                continue;
            }
            Side& side = captions ? with : without;
            side.perSecond.push_back(played.perSecond());
            side.behindAt4.push_back(played.behindAt4);
            side.behindAtEnd.push_back(played.behindAtEnd);
            pair[captions ? 0 : 1] = played.perSecond();
            std::fprintf(stderr, "run %d %s captions: %.3f s per s, behind %.2f s at 4 s, %.2f s at the end, load %s\n",
                         run + 1, captions ? "with" : "without", played.perSecond(), played.behindAt4,
                         played.behindAtEnd, qPrintable(BenchSupport::loadAverage()));
        }
        if (pair[0] > 0 && pair[1] > 0) ratios.push_back(pair[0] / pair[1]);
    }
    for (auto& loop : loops) {
        loop->kill();
        loop->waitForFinished(5000);
    }

    printSide("with captions", with);
    printSide("without captions", without);
    const BenchSupport::Summary r = BenchSupport::summarize(ratios);
    std::printf("with ÷ without captions: %.2f [%.2f-%.2f] (each run's pair; spread: 25th-75th percentile)\n",
                r.median, r.low, r.high);
    return with.perSecond.empty() || without.perSecond.empty() ? 1 : 0;
}
