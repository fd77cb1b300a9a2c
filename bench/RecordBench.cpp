// Records the whole display with system audio for a while, side by side
// with ffmpeg's x11grab + pulse capture at the same rate and bit rate, runs
// alternating (ours, theirs, ours, ...). Prints CPU seconds (recorder + X
// server) and dropped frames (expected − frames in the file) for each, and
// ours ÷ theirs. Run through bench/record.sh, which provides the display.
//   RecordBench [seconds] [fps] [runs]
// With BENCH_KEEP set to a folder, the movies stay there as ours-N.mov and
// theirs-N.mov.

#include "BenchSupport.h"
#include "Platform/Defaults.h"
#include "Platform/ScreenSource.h"
#include "Recording/RecordingOptions.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double spread(const std::vector<double>& v) {
    if (v.empty()) return 0;
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

// CPU seconds a process has used (user + system), from /proc.
double processCpu(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The X server of this display: other displays may run on the machine, so
// the one scripts/with-display started, else the newest Xvfb.
qint64 xServerPid() {
    if (const qint64 pid = qEnvironmentVariableIntValue("FRAMELUX_XSERVER_PID")) return pid;
    QProcess p;
    p.start("pgrep", {"-n", "Xvfb"});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toLongLong();
}

qint64 countFrames(const QString& movie) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", movie});
    p.waitForFinished(600000);
    return p.readAllStandardOutput().trimmed().toLongLong();
}

using BenchSupport::loadAverage;
using BenchSupport::videoSpan;
using BenchSupport::VideoSpan;

void spin(int ms) { BenchSupport::spin(ms); }

// Movies go into $BENCH_KEEP when it is set (for the A/V offset), else away.
void keepOrRemove(const QString& movie, const QString& name) {
    const QString keep = qEnvironmentVariable("BENCH_KEEP");
    if (!keep.isEmpty() && QFile::rename(movie, keep + "/" + name)) return;
    QFile::remove(movie);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 30;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 2;
    Prefs::registerDefaults();
    for (const char* key : {"captureSound", "showQuickAccess", "copyToClipboard"}) Defaults::shared().set(key, false);

    const DisplayInfo display = ScreenSource::current().displays().front();
    const QSize size = (display.frame.size() * display.scale).toSize();
    const qint64 bitRate = RecordingMath::movieBitRate(size, fps, RecordingCodec::h264);
    const qint64 xPid = xServerPid();
    const QString monitor = qEnvironmentVariable("BENCH_MONITOR", "@DEFAULT_MONITOR@");

    std::vector<double> ourCpu, theirCpu, ourDrops, theirDrops, ourMissed, theirDups, ourGaps, ourStart;
    // Frames that show what the screen held at their tick: ours in the
    // movie, ffmpeg's in its file less the copies it filled late grabs with.
    std::vector<double> ourFrames, theirFrames, frameRatio, cpuRatio;
    for (int run = 0; run < runs; ++run) {
        const QString oursLoad = loadAverage();
        QString theirsLoad = "-";
        // Ours.
        {
            ScreenRecorder recorder;
            RecordingOptions o = RecordingOptions::fromPreferences();
            o.fps = fps;
            o.systemAudio = true;
            o.maxResolution = RecordingResolution::native;
            const double x0 = processCpu(xPid), c0 = selfCpu();
            bool started = false;
            QElapsedTimer starting;
            starting.start();
            auto start = [&]() -> QCoro::Task<> {
                co_await recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, o);
                started = true;
            };
            auto running = start();
            while (!started) BenchSupport::spin(5); // sleeps: a busy wait would bill its time to ours
            ourStart.push_back(double(starting.elapsed()));
            // BENCH_TRACE=1: when frames were dropped, second by second.
            if (qEnvironmentVariableIntValue("BENCH_TRACE")) {
                quint64 last = 0;
                for (int second = 1; second <= seconds; ++second) {
                    spin(1000);
                    const quint64 now = recorder.droppedFrames();
                    if (now != last) std::fprintf(stderr, "  %d s: %llu dropped\n", second, static_cast<unsigned long long>(now - last));
                    last = now;
                }
            } else {
                spin(seconds * 1000);
            }
            const double recorded = recorder.elapsed();
            ourMissed.push_back(double(recorder.droppedFrames()));
            std::optional<QString> movie;
            bool done = false;
            auto stop = [&]() -> QCoro::Task<> {
                movie = co_await recorder.stopAndWait();
                done = true;
            };
            auto stopping = stop();
            while (!done) BenchSupport::spin(5);
            ourCpu.push_back(selfCpu() - c0 + processCpu(xPid) - x0);
            // Dropped: ticks of the recorded time without a frame in the
            // movie; gaps: ticks between the movie's first and last frame
            // without one (the recorder's own count); the rest were ticks
            // before the first frame.
            const double expected = recorded * fps;
            const VideoSpan span = movie ? videoSpan(*movie, fps) : VideoSpan{};
            ourDrops.push_back(expected - double(span.frames));
            ourGaps.push_back(double(span.ticks - span.frames));
            ourFrames.push_back(double(span.frames));
            if (movie) keepOrRemove(*movie, QString("ours-%1.mov").arg(run + 1));
        }
        // Theirs (BENCH_PEER=0 leaves it out, for trying settings of ours).
        if (qEnvironmentVariable("BENCH_PEER") == "0") {
            theirCpu.push_back(0);
            theirDrops.push_back(0);
            theirDups.push_back(0);
            theirFrames.push_back(0);
        } else {
            theirsLoad = loadAverage();
            const QString out = home.path() + "/peer.mov";
            const double x0 = processCpu(xPid);
            rusage before{};
            getrusage(RUSAGE_CHILDREN, &before); // earlier children (ffprobe) are not ffmpeg's
            const double childrenBefore = before.ru_utime.tv_sec + before.ru_utime.tv_usec / 1e6 +
                                          before.ru_stime.tv_sec + before.ru_stime.tv_usec / 1e6;
            QProcess ffmpeg;
            // ffmpeg fills a late grab's place with a copy of the frame before
            // (its constant-rate output): those copies are its dropped frames.
            // Left to itself ffmpeg encodes x11grab's pixels as 4:4:4; with
            // BENCH_SAME_FORMAT=1 it writes 4:2:0 as we do.
            const QStringList format = qEnvironmentVariableIntValue("BENCH_SAME_FORMAT")
                                           ? QStringList{"-pix_fmt", "yuv420p"} : QStringList{};
            ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-stats", "-y", "-f", "x11grab", "-framerate", QString::number(fps), "-i",
                                    qEnvironmentVariable("DISPLAY"), "-f", "pulse", "-i", monitor, "-c:v", "libx264",
                                    "-preset", "veryfast", "-b:v", QString::number(bitRate), "-g",
                                    QString::number(std::max(2 * fps, 30)), "-bf", "0", "-c:a", "aac"} +
                                        format + QStringList{"-t", QString::number(seconds), out});
            ffmpeg.waitForFinished(seconds * 1000 + 600000);
            const QString stats = QString::fromUtf8(ffmpeg.readAllStandardError());
            const auto dups = QRegularExpression("dup=(\\d+)").globalMatch(stats);
            double dup = 0;
            for (auto it = dups; it.hasNext();) dup = it.next().captured(1).toDouble();
            theirDups.push_back(dup);
            rusage u{};
            getrusage(RUSAGE_CHILDREN, &u);
            const double children = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
            theirCpu.push_back(children - childrenBefore + processCpu(xPid) - x0);
            const double inFile = double(countFrames(out));
            theirDrops.push_back(double(seconds * fps) - inFile);
            theirFrames.push_back(inFile - dup);
            keepOrRemove(out, QString("theirs-%1.mov").arg(run + 1));
        }
        std::printf("run %d: ours %.1f CPU s, %.0f dropped, %.0f of them gaps in the movie (recorder's count %.0f); ffmpeg %.1f CPU s, %.0f "
                    "dropped, %.0f late grabs filled with copies; load %s / %s\n",
                    run + 1, ourCpu.back(), ourDrops.back(), ourGaps.back(), ourMissed.back(), theirCpu.back(), theirDrops.back(),
                    theirDups.back(), qPrintable(oursLoad), qPrintable(theirsLoad));
        if (theirFrames.back() > 0 && theirCpu.back() > 0) {
            frameRatio.push_back(ourFrames.back() / theirFrames.back());
            cpuRatio.push_back(ourCpu.back() / theirCpu.back());
        }
        std::fflush(stdout);
    }
    std::printf("%dx%d at %d fps, %d s, %d runs each, bit rate %lld\n", size.width(), size.height(), fps, seconds, runs,
                static_cast<long long>(bitRate));
    std::printf("CPU s (app + X): ours %.1f (spread %.1f), ffmpeg %.1f (spread %.1f), ours/theirs %.2f\n",
                median(ourCpu), spread(ourCpu), median(theirCpu), spread(theirCpu), median(ourCpu) / median(theirCpu));
    std::printf("our start: %.0f ms (spread %.0f)\n", median(ourStart), spread(ourStart));
    std::printf("dropped frames: ours %.0f (spread %.0f), %.0f of them gaps in the movie (spread %.0f); ffmpeg %.0f + %.0f "
                "filled with copies (spread %.0f)\n",
                median(ourDrops), spread(ourDrops), median(ourGaps), spread(ourGaps), median(theirDrops), median(theirDups),
                spread(theirDups));
    std::printf("frames written: ours %.0f (spread %.0f), ffmpeg %.0f (spread %.0f); ours/theirs %.2f (spread %.2f), "
                "CPU ours/theirs %.2f (spread %.2f)\n",
                median(ourFrames), spread(ourFrames), median(theirFrames), spread(theirFrames), median(frameRatio),
                spread(frameRatio), median(cpuRatio), spread(cpuRatio));
    return 0;
}
