// The export engine against ffmpeg doing the same work, on a 60 s 1080p30
// screen-like movie with two AAC tracks (a key frame every 2 s, no
// B-frames, as the recorder writes them). The sides alternate `runs` times;
// medians, spreads (25th-75th percentile) and ours / ffmpeg are printed:
//   (a) a copied trim of 10-50 s against -ss 10 -to 50 -c:v copy -c:a aac;
//   (b) the 720p preset against scale=1280:-2 with the same x264 settings;
//   (c) the mono downmix against amix=inputs=2:normalize=0, -ac 1 -c:v copy;
//   (d) a styled 4K export: the peak RSS of a process that does only that;
//   (e) a styled export (ocean, padded, wide) against ffmpeg scale,pad;
//   (f) (e) as an agent's edit asks it: 30 s cut from 5 s of a 40 s
//       testsrc2 movie with one tone, the scene offset to the cut;
//   (g) a trimmed 720p export of a 1080p recording as the recorder writes
//       it (30 fps setting, frames only where the screen changed) against
//       `ffmpeg -ss A -to B -i in -vf scale=-2:720` with ffmpeg's defaults:
//       wall time, CPU time, bytes, frame rate and SSIM against the
//       recording's same range (ffmpeg at our CRF as well, for the quality
//       at the same size).
//   ExportBench [--runs N] [--seconds S] [--only abcdefg]
//   ExportBench --styled <4K movie>   (the child of (d))

#include "BenchSupport.h"
#include "Platform/MovieWriter.h"
#include "Platform/Task.h"
#include "Recording/RecordingOptions.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/VideoEditorModel.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

using namespace BenchSupport;

namespace {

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

// A screen-like movie: a busy desktop picture scrolling slowly, with a
// 1 kHz and a 440 Hz track.
bool makeSource(const QString& path, const QString& picture, QSize size, double seconds) {
    const QString len = QString::number(seconds);
    return ffmpeg({"-loop", "1", "-framerate", "30", "-t", len, "-i", picture, "-f", "lavfi", "-i",
                   "sine=f=1000:r=48000:d=" + len, "-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + len, "-map", "0:v",
                   "-map", "1", "-map", "2", "-vf",
                   QStringLiteral("scale=iw*1.2:ih*1.2,crop=%1:%2:x='mod(t*24,iw-%1)':y='mod(t*12,ih-%2)',format=yuv420p")
                       .arg(size.width()).arg(size.height()),
                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "60", "-keyint_min", "60",
                   "-sc_threshold", "0", "-bf", "0", "-c:a", "aac", "-b:a", "192k", path});
}

// (d)'s child: one styled export of `movie` at its own size.
int styledOnly(const QString& movie) {
    StudioStyle style;
    style.background = "glassOcean";
    style.shape = VideoShape::wide;
    const std::shared_ptr<const StudioScene> scene =
        runTask(StudioScene::make(movie, style, std::nullopt, std::nullopt, 0, std::nullopt));
    const QString out = VideoEditorModel::exportTrimmedNow(movie, 0, 1e9, false, 1, "HighestQuality", scene,
                                                           std::nullopt);
    QFile::remove(out);
    return 0;
}

// The peak RSS in kB of `program args`, from /usr/bin/time.
long peakOf(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/time", QStringList{"-f", "maxrss=%M", program} + args);
    if (!p.waitForFinished(3600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return -1;
    }
    const QString text = QString::fromUtf8(p.readAll());
    return text.mid(text.lastIndexOf("maxrss=") + 7).trimmed().toLong();
}


// A 1080p screen recording as the recorder writes one at its 30 fps
// setting: the busy desktop scrolls in spurts with still spells between,
// and only the frames where it moved are written; a 440 Hz tone.
bool makeRecording(const QString& path, const QImage& desktop, double seconds) {
    MovieSettings settings;
    settings.path = path;
    settings.size = {1920, 1080};
    settings.fps = 30;
    settings.bitRate = RecordingMath::movieBitRate(settings.size, settings.fps, RecordingCodec::h264);
    settings.keyFrameInterval = RecordingMath::keyFrameInterval(settings.fps);
    settings.audioTracks = 1;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create();
    writer->start(settings);
    const QImage big = desktop.scaled(desktop.size() * 1.2);
    const qint64 frames = qint64(seconds * 30);
    QPointF at(0, 0);
    std::vector<float> tone(1600 * 2);
    for (qint64 i = 0; i < frames; ++i) {
        for (size_t k = 0; k < 1600; ++k)
            tone[2 * k] = tone[2 * k + 1] = float(0.3 * std::sin(2 * M_PI * 440 * double(i * 1600 + qint64(k)) / 48000));
        writer->appendAudio(0, tone.data(), 1600, 2, i * 1600);
        // Two seconds in three scroll; the third is still.
        if (i % 90 >= 60) continue;
        at += QPointF(0.8, 0.4);
        const QImage frame = big.copy(QRect(QPoint(int(at.x()) % (big.width() - 1920), int(at.y()) % (big.height() - 1080)),
                                            QSize(1920, 1080)));
        while (!writer->appendVideo(frame, i)) QThread::msleep(2);
    }
    return writer->finish();
}

// CPU seconds of this process (all its threads) and of its finished children.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString probeEntry(const QString& movie, const QString& entry) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=" + entry, "-of",
                        "default=nw=1:nk=1", movie});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// SSIM of `movie` (scaled back up to the source's size) against the
// source's range from..to at 30 fps.
double ssimAgainst(const QString& movie, const QString& source, const QString& from, const QString& to) {
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-nostats", "-i", movie, "-ss", from, "-to", to, "-i", source, "-lavfi",
                       "[0:v]fps=30,scale=1920:1080:flags=bicubic,setpts=PTS-STARTPTS[a];"
                       "[1:v]fps=30,setpts=PTS-STARTPTS[b];[a][b]ssim=shortest=1",
                       "-f", "null", "-"});
    p.waitForFinished(3600000);
    const auto m = QRegularExpression("All:([0-9.]+)").match(QString::fromUtf8(p.readAllStandardError()));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}
} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    QTemporaryDir dir;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && QString(argv[1]) == "--styled") {
        QGuiApplication app(argc, argv);
        return styledOnly(QString::fromLocal8Bit(argv[2]));
    }
    useTemporaryHome(dir.path());
    QGuiApplication app(argc, argv);
    int runs = 3;
    double seconds = 60;
    QString only = QStringLiteral("abcdefg"); // the parts to run
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--only") only = QString(argv[i + 1]);
        if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());
        if (QString(argv[i]) == "--seconds") seconds = std::max(12.0, QString(argv[i + 1]).toDouble());
    }
    const QString picture = dir.filePath("desktop.png"), source = dir.filePath("source.mp4");
    if (!busyScreenshot().save(picture) || !makeSource(source, picture, {1920, 1080}, seconds)) return 1;
    const QString theirs = dir.filePath("theirs.mp4");
    const QString from = QString::number(seconds / 6), to = QString::number(seconds * 5 / 6);
    std::printf("source: %.0f s 1080p30 H.264 with two AAC tracks; %d runs a side\n", seconds, runs);

    // (a) The copied trim.
    if (only.contains('a')) printComparison("(a) copy trim", "ffmpeg", alternate(runs, [&] {
        return timed([&] {
            QFile::remove(VideoEditorModel::exportTrimmedNow(source, seconds / 6, seconds * 5 / 6, false, 1,
                                                             "HighestQuality", nullptr, std::nullopt));
            return true;
        });
    }, [&] {
        return timed([&] {
            return ffmpeg({"-ss", from, "-to", to, "-i", source, "-map", "0", "-c:v", "copy", "-c:a", "aac", "-b:a",
                           "192k", theirs});
        });
    }));

    // (b) The 720p preset: x264 medium, CRF 21, AAC 192 kb/s a track.
    if (only.contains('b')) printComparison("(b) 720p", "ffmpeg", alternate(runs, [&] {
        return timed([&] {
            QFile::remove(VideoEditorModel::exportTrimmedNow(source, 0, seconds, false, 1, "1280x720", nullptr,
                                                             std::nullopt));
            return true;
        });
    }, [&] {
        return timed([&] {
            return ffmpeg({"-i", source, "-map", "0", "-vf", "scale=1280:-2", "-c:v", "libx264", "-preset", "medium",
                           "-crf", "21", "-c:a", "aac", "-b:a", "192k", theirs});
        });
    }));

    // (c) The mono downmix (it consumes its input: each run works on a copy,
    // made outside the timing).
    const QString input = dir.filePath("mono-input.mp4");
    if (only.contains('c')) printComparison("(c) mono", "ffmpeg", alternate(runs, [&] {
        QFile::remove(input);
        if (!QFile::copy(source, input)) return -1.0;
        return timed([&] {
            QFile::remove(VideoEditorModel::downmixToMonoNow(input));
            return true;
        });
    }, [&] {
        return timed([&] {
            return ffmpeg({"-i", source, "-filter_complex", "[0:a:0][0:a:1]amix=inputs=2:normalize=0", "-map", "0:v",
                           "-ac", "1", "-ar", "48000", "-c:v", "copy", "-c:a", "aac", "-b:a", "96k", theirs});
        });
    }));

    // (e) A styled export (ocean, padded, wide) at the source's size, x264
    // CRF 18, against an ffmpeg scale,pad graph with the same encoder.
    if (only.contains('e')) {
        StudioStyle style;
        style.background = "glassOcean";
        style.shape = VideoShape::wide;
        const std::shared_ptr<const StudioScene> scene =
            runTask(StudioScene::make(source, style, std::nullopt, std::nullopt, 0, std::nullopt));
        printComparison("(e) styled 1080p", "ffmpeg", alternate(runs, [&] {
            return timed([&] {
                QFile::remove(VideoEditorModel::exportTrimmedNow(source, 0, seconds, false, 1, "HighestQuality",
                                                                 scene, std::nullopt));
                return true;
            });
        }, [&] {
            return timed([&] {
                return ffmpeg({"-i", source, "-map", "0", "-vf",
                               "scale=trunc(iw*0.88/2)*2:-2,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x2a6fb8",
                               "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-c:a", "aac", "-b:a", "192k",
                               theirs});
            });
        }));
    }

    // (f) The styled edit of an agent: a trimmed range of a camera-like
    // test picture, the scene's time offset to the cut.
    if (only.contains('f')) {
        const QString edited = dir.filePath("testsrc2.mp4");
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                     "sine=f=440:r=48000", "-t", "40", "-c:v", "libx264", "-preset", "veryfast", "-g", "60",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", edited}))
            return 1;
        StudioStyle style;
        style.background = "ocean";
        style.padding = 0.06;
        style.shape = VideoShape::wide;
        const std::shared_ptr<const StudioScene> scene =
            runTask(StudioScene::make(edited, style, std::nullopt, std::nullopt, 5, std::nullopt));
        printComparison("(f) styled cut 5-35 s of testsrc2", "ffmpeg", alternate(runs, [&] {
            return timed([&] {
                QFile::remove(VideoEditorModel::exportTrimmedNow(edited, 5, 35, false, 1, "HighestQuality", scene,
                                                                 std::nullopt));
                return true;
            });
        }, [&] {
            return timed([&] {
                return ffmpeg({"-ss", "5", "-to", "35", "-i", edited, "-vf",
                               "scale=trunc(iw*0.88/2)*2:-2,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x2a6fb8",
                               "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a",
                               "aac", "-b:a", "192k", theirs});
            });
        }));
    }

    // (g) The trim and 720p export of a recording, against ffmpeg's defaults.
    if (only.contains('g')) {
        const QString recording = dir.filePath("recording.mov");
        if (!makeRecording(recording, busyScreenshot(), seconds)) return 1;
        const double a = seconds / 6, b = seconds * 5 / 6;
        const QString ours = dir.filePath("ours-g.mp4"), theirs23 = dir.filePath("theirs-g.mp4"),
                      theirs21 = dir.filePath("theirs-g21.mp4");
        std::vector<double> ourCpu, theirCpu;
        const SideBySide r = alternate(runs, [&] {
            QFile::remove(ours);
            const double cpu = cpuSeconds(RUSAGE_SELF);
            const double ms = timed([&] {
                const QString out = VideoEditorModel::exportTrimmedNow(recording, a, b, false, 1, "1280x720", nullptr,
                                                                       std::nullopt);
                return QFile::rename(out, ours);
            });
            ourCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
            return ms;
        }, [&] {
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            const double ms = timed([&] {
                return ffmpeg({"-ss", QString::number(a), "-to", QString::number(b), "-i", recording, "-vf",
                               "scale=-2:720", theirs23});
            });
            theirCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
            return ms;
        });
        printComparison("(g) trim + 720p of a 1080p recording", "ffmpeg", r);
        const Summary oc = summarize(ourCpu), tc = summarize(theirCpu);
        std::printf("    CPU: ours %.1f s [%.1f-%.1f]  ffmpeg %.1f s [%.1f-%.1f]  ours/theirs %.2f\n", oc.median, oc.low,
                    oc.high, tc.median, tc.low, tc.high, tc.median > 0 ? oc.median / tc.median : 0.0);
        ffmpeg({"-ss", QString::number(a), "-to", QString::number(b), "-i", recording, "-vf", "scale=-2:720", "-crf",
                "21", theirs21});
        const QString from = QString::number(a), to = QString::number(b);
        for (const auto& [name, file] : {std::pair{"ours (CRF 21)", ours}, std::pair{"ffmpeg defaults (CRF 23)", theirs23},
                                         std::pair{"ffmpeg at CRF 21", theirs21}})
            std::printf("    %-26s %8.0f kB  r_frame_rate %-6s avg %-10s frames %-5s  SSIM %.5f\n", name,
                        double(QFileInfo(file).size()) / 1000, qPrintable(probeEntry(file, "r_frame_rate")),
                        qPrintable(probeEntry(file, "avg_frame_rate")), qPrintable(probeEntry(file, "nb_frames")),
                        ssimAgainst(file, recording, from, to));
        std::printf("    recording: r_frame_rate %s, avg_frame_rate %s\n", qPrintable(probeEntry(recording, "r_frame_rate")),
                    qPrintable(probeEntry(recording, "avg_frame_rate")));
    }

    // (d) A styled 4K export in a process of its own.
    if (!only.contains('d')) return 0;
    const QString big = dir.filePath("uhd.mp4");
    if (!makeSource(big, picture, {3840, 2160}, 10)) return 1;
    const long peak = peakOf(QCoreApplication::applicationFilePath(), {"--styled", big});
    std::printf("(d) styled 4K export, 10 s: peak RSS %ld MB (aim: at most 1024 MB)\n", peak / 1024);
    return 0;
}
