// Voice cleaning and levelling against ffmpeg's filters.
//
//   VoiceBench [--runs N] [--minutes M] [--keep FOLDER]   (bench/voice.sh)
//
// Cleaning: a 10 s espeak-ng sentence in a movie's AAC microphone track,
// alone and with brown ("fan") noise, white noise, clicks or a second voice
// at 0, 5 and 10 dB SNR. Ours is VoiceCleaner; the peer is
// `highpass=f=90,afftdn=nr=30:nf=-40:tn=1`. Both are scored against the
// speech high-passed at 90 Hz (what both keep on purpose): SNR gain, and for
// clean speech the SNR kept (distortion). Time per minute of sound.
// Levelling: an M-minute (10) 1080p30 movie with a system tone and quiet
// speech on the microphone; ours is VoiceLeveler, the peer ffmpeg's
// `volume`, `amix=normalize=0`, `alimiter=limit=0.99` and `-c:v copy` at the
// gain ours chose, both writing 2-channel AAC at 192 kb/s. The sides
// alternate, N runs (3) each; medians and spreads (max − min) of wall time.

#include "BenchSupport.h"
#include "Platform/AudioReader.h"
#include "Recording/VoiceCleaner.h"
#include "Recording/VoiceLeveler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(3600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList& args) { return run("ffmpeg", QStringList{"-v", "error", "-y"} + args); }

std::vector<float> read(const QString& path) {
    AudioReader reader(path, {AudioReader::streams(path).back().index}, true);
    std::vector<float> out;
    for (std::vector<float> b; !(b = reader.next()).empty();) out.insert(out.end(), b.begin(), b.end());
    return out;
}

double power(const std::vector<float>& s) {
    double p = 0;
    for (float x : s) p += double(x) * x;
    return p / double(std::max<size_t>(1, s.size()));
}

// SNR of `y` against `ref` after the best scaling, in dB.
double snr(const std::vector<float>& y, const std::vector<float>& ref) {
    const size_t n = std::min(y.size(), ref.size());
    double yr = 0, rr = 0, err = 0;
    for (size_t i = 0; i < n; ++i) yr += double(y[i]) * ref[i], rr += double(ref[i]) * ref[i];
    const double a = yr / rr;
    for (size_t i = 0; i < n; ++i) err += std::pow(double(y[i]) - a * ref[i], 2);
    return 10 * std::log10(a * a * rr / err);
}

// `y` moved by the lag (within ±0.1 s) that best matches it to `ref`: each
// side is scored for what it keeps, not for the delay it adds.
std::vector<float> aligned(const std::vector<float>& y, const std::vector<float>& ref) {
    const size_t from = 48000, length = 48000;
    if (y.size() < from + length + 4800 || ref.size() < from + length) return y;
    const auto match = [&](int k) {
        double c = 0;
        for (size_t i = from; i < from + length; i += 2) c += double(y[size_t(qint64(i) + k)]) * ref[i];
        return std::fabs(c);
    };
    int best = 0;
    for (int k = -4800; k <= 4800; k += 8)
        if (match(k) > match(best)) best = k;
    for (int k = best - 8; k <= best + 8; ++k)
        if (match(k) > match(best)) best = k;
    std::vector<float> out(y.size(), 0.0f);
    for (size_t i = 0; i < y.size(); ++i)
        if (qint64(i) + best >= 0 && qint64(i) + best < qint64(y.size())) out[i] = y[size_t(qint64(i) + best)];
    return out;
}

std::vector<float> noise(const QString& kind, size_t n, const std::vector<float>& other) {
    std::mt19937 random(11);
    std::normal_distribution<float> white(0, 1);
    std::vector<float> out(n, 0.0f);
    double b = 0;
    for (size_t i = 0; i < n; ++i) {
        if (kind == "fan") out[i] = float(b = 0.995 * b + 0.1 * white(random));
        else if (kind == "white") out[i] = white(random);
        else if (kind == "clicks") out[i] = (i % 9600 < 48) ? white(random) : 0.0f; // 5 clicks a second
        else out[i] = i < other.size() ? other[i] : 0.0f;
    }
    const float scale = float(1 / std::sqrt(power(out)));
    for (float& x : out) x *= scale;
    return out;
}

bool writeMic(const QString& path, const std::vector<float>& mic) {
    const QString raw = path + ".f32";
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(reinterpret_cast<const char*>(mic.data()), qint64(mic.size() * sizeof(float)));
    f.close();
    const bool ok = ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=320x240:r=30:d=%1").arg(double(mic.size()) / 48000),
                            "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", raw, "-map", "0:v", "-map", "1:a", "-c:v",
                            "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "192k", path});
    QFile::remove(raw);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}
double spread(const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    double minutes = 10;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--minutes") minutes = std::max(0.1, args[i + 1].toDouble());
        if (args[i] == "--keep") keep = args[i + 1];
    }
    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(dir);
    BenchSupport::usePrivateHome(dir + "/home");

    // The speech, the second voice and the high-passed reference.
    const QString text = "The quick brown fox jumps over the lazy dog. A recording of a voice is levelled so that "
                         "quiet speech is heard clearly, and steady noise is learned and taken out.";
    if (!run("espeak-ng", {"-s", "150", "-w", dir + "/a.wav", text}) ||
        !run("espeak-ng", {"-v", "en-us+f3", "-s", "170", "-w", dir + "/b.wav", "Another person talks in the room "
                                                                              "about the weather and the train times."}) ||
        !ffmpeg({"-i", dir + "/a.wav", "-ar", "48000", "-ac", "1", "-c:a", "pcm_f32le", dir + "/speech.wav"}) ||
        !ffmpeg({"-i", dir + "/b.wav", "-ar", "48000", "-ac", "1", "-c:a", "pcm_f32le", dir + "/other.wav"}) ||
        !ffmpeg({"-i", dir + "/speech.wav", "-af", "highpass=f=90", "-c:a", "pcm_f32le", dir + "/reference.wav"}))
        return 1;
    const std::vector<float> speech = read(dir + "/speech.wav"), other = read(dir + "/other.wav"),
                             reference = read(dir + "/reference.wav");
    const double seconds = double(speech.size()) / 48000;

    std::printf("cleaning %.1f s of speech, %d runs a side\n", seconds, runs);
    std::printf("%-8s %5s  %12s %12s  %10s %10s\n", "noise", "SNR", "ours gain dB", "peer gain dB", "ours s/min",
                "peer s/min");
    std::vector<std::pair<QString, double>> conditions{{"none", INFINITY}};
    for (const char* kind : {"fan", "white", "clicks", "voice"})
        for (double db : {0.0, 5.0, 10.0}) conditions.emplace_back(kind, db);
    for (const auto& [kind, db] : conditions) {
        std::vector<float> mic = speech;
        if (std::isfinite(db)) {
            const std::vector<float> n = noise(kind, mic.size(), other);
            const float scale = float(std::sqrt(power(speech)) / std::pow(10.0, db / 20));
            for (size_t i = 0; i < mic.size(); ++i) mic[i] += scale * n[i];
        }
        const QString movie = dir + QStringLiteral("/mic-%1-%2.mp4").arg(kind).arg(db);
        if (!writeMic(movie, mic)) return 1;
        const double before = snr(read(movie), speech);
        std::vector<double> oursTime, peerTime;
        double ours = NAN, peer = NAN;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const std::optional<QString> cleaned = VoiceCleaner::isolateNow(movie, AudioReader::streams(movie).back().index);
            oursTime.push_back(double(t.nsecsElapsed()) / 1e9);
            if (!cleaned) return 1;
            ours = snr(aligned(read(*cleaned), reference), reference);
            QFile::remove(*cleaned);
            const QString out = dir + "/peer.wav";
            t.restart();
            if (!ffmpeg({"-i", movie, "-map", "0:a", "-af", "highpass=f=90,afftdn=nr=30:nf=-40:tn=1", "-c:a",
                         "pcm_f32le", out}))
                return 1;
            peerTime.push_back(double(t.nsecsElapsed()) / 1e9);
            peer = snr(aligned(read(out), reference), reference);
        }
        const bool clean = !std::isfinite(db);
        std::printf("%-8s %5s  %12.1f %12.1f  %10.3f %10.3f%s\n", qPrintable(kind),
                    clean ? "-" : qPrintable(QString::number(db)), clean ? ours : ours - before,
                    clean ? peer : peer - before, median(oursTime) * 60 / seconds, median(peerTime) * 60 / seconds,
                    clean ? "   (SNR kept, dB)" : "");
    }

    // Levelling a long 1080p movie.
    const QString big = dir + QStringLiteral("/long-%1.mov").arg(minutes);
    if (!QFile::exists(big) &&
        !ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(minutes * 60), "-f", "lavfi",
                 "-i", QStringLiteral("sine=f=440:r=48000:d=%1").arg(minutes * 60), "-stream_loop", "-1", "-i",
                 dir + "/speech.wav", "-filter_complex", "[1:a]aformat=channel_layouts=stereo[s];[2:a]volume=0.1[m]",
                 "-map", "0:v", "-map", "[s]", "-map", "[m]", "-c:v", "libx264", "-preset", "ultrafast", "-g", "60",
                 "-c:a", "aac", "-t", QString::number(minutes * 60), big}))
        return 1;
    std::vector<double> oursTime, peerTime;
    float gain = 1;
    {
        QElapsedTimer t;
        t.start();
        VoiceLeveler::SpeechMeter meter;
        const std::vector<float> mic = read(big);
        meter.add(mic.data(), mic.size());
        gain = meter.gain();
        std::printf("reading the microphone alone: %.2f s\n", double(t.nsecsElapsed()) / 1e9);
    }
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::optional<QString> out = VoiceLeveler::processNow(big, false, false);
        oursTime.push_back(double(t.nsecsElapsed()) / 1e9);
        if (!out) return 1;
        QFile::remove(*out);
        t.restart();
        if (!ffmpeg({"-i", big, "-filter_complex",
                     QStringLiteral("[0:a:1]volume=%1,aformat=channel_layouts=stereo[m];[0:a:0][m]amix=inputs=2:"
                                    "normalize=0,alimiter=limit=0.99[a]")
                         .arg(double(gain)),
                     "-map", "0:v", "-map", "[a]", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", dir + "/peer.mov"}))
            return 1;
        peerTime.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    std::printf("levelling %.1f min of 1080p30 at gain %.2f: ours %.2f s (spread %.2f), peer %.2f s (spread %.2f), "
                "ours/peer %.2f\n",
                minutes, double(gain), median(oursTime), spread(oursTime), median(peerTime), spread(peerTime),
                median(oursTime) / median(peerTime));
    return 0;
}
