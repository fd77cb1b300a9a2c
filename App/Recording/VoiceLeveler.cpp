#include "Recording/VoiceLeveler.h"

#include "AppInfo.h"
#include "Platform/AudioReader.h"
#include "Platform/Error.h"
#include "Platform/Loudness.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieEncoder.h"
#include "Platform/Paths.h"
#include "Platform/Task.h"
#include "Recording/VoiceCleaner.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <memory>

namespace VoiceLeveler {
namespace {

constexpr float kSpeechFloor = 0.0018f; // about -54.9 dBFS
constexpr float kTarget = 0.125f;       // about -18.1 dBFS
constexpr float kMostGain = 16.0f;
constexpr float kUnchanged = 1.12f;     // a lone microphone gained less than this is left alone
constexpr size_t kStep = 4096;          // frames mixed at a time

// An error of ours that has no sentence of its own.
AppError bare(int code) {
    return AppError(AppInfo::errorDomain, code,
                    QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(AppInfo::errorDomain).arg(code));
}

float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Milliseconds each mixed block takes at least: FRAMELUX_VOICE_BLOCK_DELAY_MS
// makes a short recording level as slowly as a long one (for tests of what
// happens while the voice is levelled). Zero unless set.
int blockDelayMs() {
    static const int delay = std::clamp(qEnvironmentVariableIntValue("FRAMELUX_VOICE_BLOCK_DELAY_MS"), 0, 10000);
    return delay;
}

// Where the microphone's samples come from: the movie's own stream or the
// cleaned file, read from movie time 0.
struct MicSource {
    QString file;
    int stream = 0;
};

float measure(const MicSource& mic) {
    AudioReader reader(mic.file, {mic.stream}, true);
    SpeechMeter meter;
    for (std::vector<float> block; !(block = reader.next()).empty();) {
        for (float& x : block) x = finiteOrZero(x);
        meter.add(block.data(), block.size());
    }
    return meter.gain();
}

// Blocks of one reader, gathered so that several readers are mixed in step.
struct Feed {
    std::unique_ptr<AudioReader> reader;
    int channels = 1;
    std::vector<float> samples;
    bool ended = false;
    size_t frames() const { return samples.size() / size_t(channels); }
    void fill(size_t wanted) {
        while (!ended && frames() < wanted) {
            const std::vector<float> block = reader->next();
            if (block.empty()) ended = true;
            samples.insert(samples.end(), block.begin(), block.end());
        }
    }
    void drop(size_t n) { samples.erase(samples.begin(), samples.begin() + qsizetype(std::min(samples.size(), n * size_t(channels)))); }
};

QString rewrite(const QString& movie, const std::vector<int>& system, const MicSource& mic, float gain, int channels) {
    std::optional<MovieStream> video;
    video = MovieDecoder::open(movie)->videoStream();

    Feed sys, voice;
    if (!system.empty()) {
        sys.reader = std::make_unique<AudioReader>(movie, system, AudioReader::Summed{channels});
        sys.channels = channels;
    } else {
        sys.ended = true;
    }
    voice.reader = std::make_unique<AudioReader>(mic.file, std::vector<int>{mic.stream}, true);

    const QString out = Paths::mediaTempFolder() + QStringLiteral("/framelux-voice-%1.mov")
                                                       .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    EncoderSettings settings;
    settings.path = out;
    settings.container = EncoderSettings::Container::mov;
    settings.video = bool(video);
    if (video) settings.copy = VideoCopy{movie, video->index, 0, std::numeric_limits<double>::infinity()};
    settings.audioChannels = {channels};
    settings.audioBitRate = channels == 1 ? 128000 : 192000;
    // Like the recording it replaces, which is written in fragments: moving
    // the index to the front would read and write the whole movie again.
    settings.fastStart = false;
    std::unique_ptr<MovieEncoder> encoder;
    try {
        encoder = std::make_unique<MovieEncoder>(settings);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception&) {
        throw bare(30);
    }

    try {
        Loudness loudness(channels, false);
        qint64 written = 0;
        std::vector<float> mixed;
        for (;;) {
            sys.fill(kStep);
            voice.fill(kStep);
            const size_t n = (sys.ended && voice.ended) ? std::max(sys.frames(), voice.frames()) : kStep;
            if (n == 0) break;
            mixed.assign(n * size_t(channels), 0.0f);
            for (size_t i = 0; i < std::min(n, sys.frames()) * size_t(channels); ++i) mixed[i] = finiteOrZero(sys.samples[i]);
            for (size_t i = 0; i < std::min(n, voice.frames()); ++i) {
                const float v = gain * finiteOrZero(voice.samples[i]);
                for (int c = 0; c < channels; ++c) mixed[i * size_t(channels) + size_t(c)] += v;
            }
            sys.drop(n);
            voice.drop(n);
            limit(mixed.data(), mixed.size());
            loudness.add(mixed);
            encoder->appendAudio(0, mixed);
            written += qint64(n);
            encoder->copyVideoUntil(double(written) / AudioReader::kRate);
            if (blockDelayMs() > 0) QThread::msleep(ulong(blockDelayMs()));
        }
        encoder->finish();
        qDebug("Framelux: voice levelled by %.2f (%+.1f dB) to %.1f LUFS", double(gain), 20 * std::log10(double(gain)),
               loudness.integrated());
    } catch (const AppError&) {
        encoder->cancel();
        throw;
    } catch (const std::exception&) {
        encoder->cancel();
        throw bare(31);
    }
    if (!QFileInfo(out).isFile()) throw bare(31);
    return out;
}

} // namespace

void SpeechMeter::add(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        m_sum += samples[i] * samples[i];
        if (++m_count == kBlock) {
            m_levels.push_back(std::sqrt(m_sum / float(kBlock)));
            m_sum = 0;
            m_count = 0;
        }
    }
}

float SpeechMeter::gain() const { return gainFor(m_levels); }

float SpeechMeter::gainFor(std::vector<float> levels) {
    std::vector<float> speech;
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(speech), [](float l) { return l > kSpeechFloor; });
    if (speech.size() < 10) return 1.0f;
    std::sort(speech.begin(), speech.end());
    const auto index = size_t(float(speech.size() - 1) * 0.9f);
    return std::clamp(kTarget / speech[index], 1.0f, kMostGain);
}

void limit(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        float& x = samples[i];
        if (!std::isfinite(x)) {
            x = 0.0f;
            continue;
        }
        const float a = std::fabs(x);
        if (a > 0.7f) x = std::copysign(0.7f + 0.29f * tanhf((a - 0.7f) / 0.29f), x);
    }
}

std::optional<QString> processNow(const QString& movie, bool mono, bool clean) {
    const std::vector<AudioStreamInfo> streams = AudioReader::streams(movie);
    if (streams.empty()) return std::nullopt;
    const int micStream = streams.back().index;

    std::optional<QString> cleaned = clean ? VoiceCleaner::isolateNow(movie, micStream) : std::nullopt;
    const std::shared_ptr<void> removeCleaned(nullptr, [&](void*) {
        if (cleaned) QFile::remove(*cleaned);
    });

    MicSource mic{movie, micStream};
    if (cleaned) {
        const std::vector<AudioStreamInfo> own = AudioReader::streams(*cleaned);
        if (!own.empty()) mic = MicSource{*cleaned, own.front().index};
    }
    std::vector<int> system;
    for (size_t i = 0; i + 1 < streams.size(); ++i) system.push_back(streams[i].index);

    const float gain = measure(mic);
    if (streams.size() == 1 && gain <= kUnchanged && !cleaned) return std::nullopt;
    qInfo("Framelux: levelling the voice of %s", qPrintable(movie));
    return rewrite(movie, system, mic, gain, mono ? 1 : 2);
}

QCoro::Task<std::optional<QString>> process(QString movie, bool mono, bool clean) {
    auto work = runBlocking([=] { return processNow(movie, mono, clean); });
    co_return co_await std::move(work);
}

} // namespace VoiceLeveler
