#pragma once
// Sound fixtures for the voice levelling and cleaning tests: a spoken
// sentence from espeak-ng, movies made by ffmpeg around it, and ways to read
// their sound back.

#include "Platform/MovieFixtures.h"
#include "Platform/AudioReader.h"
#include "Recording/VoiceLeveler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace VoiceFixtures {

inline QString folder() { return MovieFixtures::scratchFolder("voice"); }

// About 10 s of speech, mono 48 kHz float WAV; empty when espeak-ng failed.
inline QString speech() {
    static const QString path = [] {
        const QString raw = folder() + "/speech-raw.wav", out = folder() + "/speech.wav";
        QProcess espeak;
        espeak.setStandardInputFile(QProcess::nullDevice());
        espeak.start("espeak-ng", {"-s", "150", "-w", raw,
                                   "The quick brown fox jumps over the lazy dog. A recording of a voice is levelled "
                                   "so that quiet speech is heard clearly. Noise from a fan is steady and is "
                                   "learned and taken out."});
        if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0) return QString();
        return MovieFixtures::ffmpeg({"-i", raw, "-ar", "48000", "-ac", "1", "-c:a", "pcm_f32le", out}) ? out
                                                                                                       : QString();
    }();
    return path;
}

// Mono 48 kHz samples of audio stream `stream` (file index) from movie time 0.
inline std::vector<float> samples(const QString& path, int stream) {
    AudioReader reader(path, {stream}, true);
    std::vector<float> out;
    for (std::vector<float> block; !(block = reader.next()).empty();) out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The 90th percentile of the speech block levels, as levelling measures it.
inline float speechLevel(const std::vector<float>& s) {
    VoiceLeveler::SpeechMeter meter;
    meter.add(s.data(), s.size());
    std::vector<float> speech;
    for (float l : meter.levels())
        if (l > 0.0018f) speech.push_back(l);
    if (speech.empty()) return 0;
    std::sort(speech.begin(), speech.end());
    return speech[size_t(float(speech.size() - 1) * 0.9f)];
}

// Brown ("fan") or white noise, `n` samples of RMS 1.
inline std::vector<float> noise(size_t n, bool brown) {
    std::mt19937 random(7);
    std::normal_distribution<float> white(0, 1);
    std::vector<float> out(n);
    double b = 0, power = 0;
    for (float& x : out) {
        const float w = white(random);
        b = 0.995 * b + 0.1 * w;
        x = brown ? float(b) : w;
        power += double(x) * x;
    }
    const float scale = float(1 / std::sqrt(power / double(n)));
    for (float& x : out) x *= scale;
    return out;
}

inline double rms(const std::vector<float>& s) {
    double p = 0;
    for (float x : s) p += double(x) * x;
    return std::sqrt(p / double(std::max<size_t>(1, s.size())));
}

// SNR in dB of `y` against the known `speech`, after the best scaling.
inline double snr(const std::vector<float>& y, const std::vector<float>& speech) {
    const size_t n = std::min(y.size(), speech.size());
    double ys = 0, ss = 0;
    for (size_t i = 0; i < n; ++i) {
        ys += double(y[i]) * speech[i];
        ss += double(speech[i]) * speech[i];
    }
    const double a = ys / ss;
    double err = 0;
    for (size_t i = 0; i < n; ++i) err += std::pow(double(y[i]) - a * speech[i], 2);
    return 10 * std::log10(a * a * ss / err);
}

inline double dB(double x) { return 20 * std::log10(x); }

// Amplitude of the `freq` Hz sine in `s` (48 kHz mono).
inline double toneAmplitude(const std::vector<float>& s, double freq) {
    double re = 0, im = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double phase = 2 * M_PI * freq * double(i) / 48000.0;
        re += s[i] * std::cos(phase);
        im += s[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(std::max<size_t>(1, s.size()));
}

// Index of the first sample whose magnitude reaches `level`; -1 when none.
inline qint64 onset(const std::vector<float>& s, float level) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) >= level) return qint64(i);
    return -1;
}

// Files in the media temp folder starting with "framelux-voice-" or "framelux-clean-".
inline QStringList leftovers(const QString& mediaTemp) {
    return QDir(mediaTemp).entryList({"framelux-voice-*", "framelux-clean-*", "framelux-mic-*"}, QDir::Files);
}

} // namespace VoiceFixtures
