// Captions: word error rate and speed of our transcription of a movie
// against the pocketsphinx command line on the same audio.
//
//   CaptionsBench [--runs N] [--keep FOLDER]   (bench/captions.sh runs it,
//                                               also on two cores; a kept
//                                               folder's movies are reused)
//
// Twenty sentences spoken by the flite voices kal16, awb, rms and slt and by
// espeak-ng (en-us), each voice in a movie of its own (test-pattern video,
// one AAC track): half of its sentences clean, half with pink noise 20 dB
// under the speech, 1 s apart. Ours reads the movie; the command line reads
// a 16 kHz mono WAV that ffmpeg made of the same movie (`-time yes`), with
// a plain 44-byte header: the command line skips just that many bytes, and
// a longer header would shift its samples against ours. The
// two sides alternate, N runs (3) each; prints word error rate per voice and
// overall, and the median wall time, CPU time and real-time factor.

#include "../tests/Recording/Captions/WordErrors.h"
#include "BenchSupport.h"
#include "Platform/AudioReader.h"
#include "Recording/Captions/Captions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <numeric>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QStringList kSentences{
    "please open the window",
    "the children are playing in the garden",
    "the train was late again this morning",
    "they walked along the river after dinner",
    "this is the best day of the year",
    "he left his keys on the kitchen table",
    "the meeting starts at ten in the morning",
    "i would like a cup of coffee",
    "we will meet at the station tomorrow",
    "she reads the newspaper every day",
    "my brother works in a large office",
    "the weather is nice today",
    "can you tell me where the hotel is",
    "the store closes at six on sunday",
    "turn left at the next corner",
    "the dog is sleeping by the door",
    "we need to buy some bread and milk",
    "the movie was longer than we expected",
    "he plays the piano every evening",
    "the phone rang in the middle of the night",
};

struct Voice {
    QString name;     // as printed
    QStringList tts;  // program and arguments before the text and output
};

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return true;
}

bool ffmpeg(const QStringList& args) { return run("ffmpeg", QStringList{"-v", "error", "-y"} + args); }

double rms(const QString& wav) {
    AudioReader reader(wav, {0}, true);
    double sum = 0;
    qint64 n = 0;
    for (std::vector<float> b = reader.next(); !b.empty(); b = reader.next())
        for (float v : b) sum += double(v) * v, ++n;
    return n ? std::sqrt(sum / double(n)) : 0;
}

double duration(const QString& path) {
    QByteArray out;
    run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out);
    return out.trimmed().toDouble();
}

// The voice's movie, made unless a kept folder has it; returns its length
// in seconds (0 on failure).
double makeMovie(const Voice& voice, const QString& dir, const QString& movie) {
    if (QFileInfo(movie).isFile()) return duration(movie);
    QStringList inputs, graph;
    QString chain;
    for (int i = 0; i < kSentences.size(); ++i) {
        const QString clean = dir + QStringLiteral("/%1-%2.wav").arg(voice.name).arg(i);
        if (!run(voice.tts.front(), voice.tts.mid(1) + QStringList{clean, kSentences[i]})) return 0;
        QString part = clean;
        if (i % 2 == 1) { // pink noise 20 dB under the speech
            const QString noise = dir + QStringLiteral("/noise-%1.wav").arg(i);
            const QString noisy = dir + QStringLiteral("/%1-%2-noisy.wav").arg(voice.name).arg(i);
            if (!ffmpeg({"-f", "lavfi", "-i", QStringLiteral("anoisesrc=color=pink:r=48000:d=%1").arg(duration(clean)),
                         noise}))
                return 0;
            const double gain = rms(clean) / 10 / std::max(1e-9, rms(noise));
            if (!ffmpeg({"-i", clean, "-i", noise, "-filter_complex",
                         QStringLiteral("[0]aresample=48000[s];[1]volume=%1[n];[s][n]amix=inputs=2:normalize=0:duration=first")
                             .arg(gain),
                         noisy}))
                return 0;
            part = noisy;
        }
        inputs += {"-i", part};
        chain += QStringLiteral("[%1]aresample=48000,aformat=channel_layouts=mono,apad=pad_dur=1[p%1];").arg(i + 1);
    }
    QString concat = chain + "[0]";
    for (int i = 0; i < kSentences.size(); ++i) concat += QStringLiteral("[p%1]").arg(i + 1);
    concat += QStringLiteral("concat=n=%1:v=0:a=1[a]").arg(kSentences.size() + 1);
    const QString speech = dir + "/" + voice.name + ".wav";
    if (!ffmpeg(QStringList{"-f", "lavfi", "-t", "1", "-i", "anullsrc=r=48000:cl=mono"} + inputs +
                QStringList{"-filter_complex", concat, "-map", "[a]", speech}))
        return 0;
    const double length = duration(speech);
    if (!ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=320x240:rate=10:d=%1").arg(length), "-i", speech,
                 "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                 "-c:a", "aac", "-shortest", movie}))
        return 0;
    return length;
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    QStringList heard;
    double wall = 0, cpu = 0;
};

Measure ours(const QString& movie) {
    Measure m;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    QEventLoop loop;
    auto task = [](QString movie, Measure* m, bool* done, QEventLoop* loop) -> QCoro::Task<> {
        try {
            auto transcribing = Captions::transcribe(movie, QStringLiteral("en-US"));
            const Captions::Transcription t = co_await std::move(transcribing);
            for (const CaptionLine& l : t.lines) m->heard += WordErrors::words(l.text);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "transcription failed: %s\n", e.what());
        }
        *done = true;
        loop->quit();
    }(movie, &m, &done, &loop);
    if (!done) loop.exec(); // sleeps until the transcription ends
    m.wall = double(timer.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return m;
}

Measure commandLine(const QString& wav) {
    Measure m;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    run("pocketsphinx_continuous", {"-infile", wav, "-time", "yes", "-logfn", "/dev/null"}, &out);
    m.wall = double(timer.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    // Word lines are "word start end confidence"; hypothesis lines are not.
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 4) continue;
        QString w = QString::fromUtf8(f[0]);
        if (w.startsWith('<') || w.startsWith('[') || w.startsWith("++")) continue;
        w.remove(QRegularExpression("\\(\\d+\\)$"));
        m.heard += WordErrors::words(w);
    }
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--keep") keep = args[i + 1];
    }
    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(dir);
    BenchSupport::usePrivateHome(dir + "/home");

    const std::vector<Voice> voices{{"kal16", {"flite", "-voice", "kal16", "-o"}},
                                    {"awb", {"flite", "-voice", "awb", "-o"}},
                                    {"rms", {"flite", "-voice", "rms", "-o"}},
                                    {"slt", {"flite", "-voice", "slt", "-o"}},
                                    {"espeak", {"espeak-ng", "-v", "en-us", "-w"}}};
    QStringList said;
    for (const QString& s : kSentences) said += WordErrors::words(s);
    struct Side {
        int edits = 0;
        std::vector<double> wall, cpu;
    };
    double audio = 0;
    int totalWords = 0;
    Side oursAll, cliAll;
    std::printf("%-8s %8s %8s\n", "voice", "ours", "cli");
    for (const Voice& v : voices) {
        const QString movie = dir + "/" + v.name + ".mov", wav = dir + "/" + v.name + "-16k.wav";
        const double length = makeMovie(v, dir, movie);
        if (length <= 0 || !ffmpeg({"-i", movie, "-vn", "-ac", "1", "-ar", "16000", "-fflags", "+bitexact", "-flags:a", "+bitexact", wav})) return 1;
        audio += length;
        Side o, c;
        for (int r = 0; r < runs; ++r) {
            const Measure a = ours(movie), b = commandLine(wav);
            o.wall.push_back(a.wall), o.cpu.push_back(a.cpu), c.wall.push_back(b.wall), c.cpu.push_back(b.cpu);
            if (r == 0) o.edits = WordErrors::edits(said, a.heard), c.edits = WordErrors::edits(said, b.heard);
        }
        std::printf("%-8s %7.1f%% %7.1f%%   (%.0f s of audio)\n", qPrintable(v.name), 100.0 * o.edits / said.size(),
                    100.0 * c.edits / said.size(), length);
        oursAll.edits += o.edits, cliAll.edits += c.edits;
        oursAll.wall.push_back(median(o.wall)), oursAll.cpu.push_back(median(o.cpu));
        cliAll.wall.push_back(median(c.wall)), cliAll.cpu.push_back(median(c.cpu));
        totalWords += int(said.size());
    }
    auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    std::printf("%-8s %7.1f%% %7.1f%%\n", "overall", 100.0 * oursAll.edits / totalWords, 100.0 * cliAll.edits / totalWords);
    std::printf("audio %.0f s; median of %d runs per voice, summed over voices:\n", audio, runs);
    std::printf("  ours: wall %.1f s, CPU %.1f s, %.1fx real time\n", sum(oursAll.wall), sum(oursAll.cpu),
                audio / sum(oursAll.wall));
    std::printf("  cli:  wall %.1f s, CPU %.1f s, %.1fx real time\n", sum(cliAll.wall), sum(cliAll.cpu),
                audio / sum(cliAll.wall));
    std::printf("  ours / cli wall: %.2f\n", sum(oursAll.wall) / sum(cliAll.wall));
    return 0;
}
