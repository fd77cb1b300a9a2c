#include "Recording/PlayerFeeds.h"

#include "Platform/AudioOutput.h"
#include "Platform/AudioReader.h"
#include "Platform/Error.h"
#include "Recording/Studio/FramePump.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

void logFailure(const char* what, const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        qWarning().noquote() << what << app->domain() << app->code() << app->message();
    else
        qWarning().noquote() << what << e.what();
}

// A movie without pictures: sound on black.
class NoFrames final : public FrameSource {
public:
    std::optional<DecodedFrame> frameAt(double) override { return std::nullopt; }
    std::optional<DecodedFrame> next() override { return std::nullopt; }
    void setOutputSize(QSize) override {}
    double frameDuration() const override { return 0; }
    QSize displaySize() const override { return {}; }
};

class DecoderFrames final : public FrameSource {
public:
    DecoderFrames(const AssetTrack& track, FrameSource* previous) : m_file(track.file), m_stream(track.stream) {
        if (previous) m_decoder = previous->takeDecoder(track.file, track.stream);
        if (!m_decoder) m_decoder = MovieDecoder::open(track.file, track.stream);
        // A plain movie plays in order and seeks exactly; it keeps no recent
        // frames (held frames slowed playback at the start in a loaded run).
        m_decoder->setRecentFrames(0);
        const std::optional<MovieStream> video = m_decoder->videoStream();
        m_step = video && video->rate && *video->rate > 0 ? 1.0 / *video->rate : 1.0 / 30;
    }
    std::unique_ptr<MovieDecoder> takeDecoder(const QString& file, int stream) override {
        return file == m_file && stream == m_stream ? std::move(m_decoder) : nullptr;
    }
    std::optional<DecodedFrame> frameAt(double t) override { return m_decoder->frameAt(t); }
    std::optional<DecodedFrame> next() override { return m_decoder->next(); }
    void setOutputSize(QSize size) override { m_decoder->setOutputSize(size); }
    double frameDuration() const override { return m_step; }
    QSize displaySize() const override { return m_decoder->videoStream() ? m_decoder->videoStream()->size : QSize(); }

private:
    QString m_file;
    int m_stream = 0;
    std::unique_ptr<MovieDecoder> m_decoder;
    double m_step = 1.0 / 30;
};

class CompositionFrames final : public FrameSource {
public:
    CompositionFrames(const VideoComposition& c, FrameSource* previous) : m_pump(c) {
        m_pump.setRecentFrames(kRecentFrameBytes);
        if (c.scene) m_pump.setScreenSize(c.scene->sourceDrawSize());
        if (previous)
            m_pump.adoptDecoders([previous](const QString& file, int stream) { return previous->takeDecoder(file, stream); });
    }
    std::unique_ptr<MovieDecoder> takeDecoder(const QString& file, int stream) override {
        return m_pump.takeDecoder(file, stream);
    }
    std::optional<DecodedFrame> frameAt(double t) override {
        const double step = frameDuration();
        const qint64 last = std::max<qint64>(0, m_pump.frameCount() - 1);
        m_index = std::clamp<qint64>(qint64(std::floor(std::max(0.0, t) / step + 1e-6)), 0, last);
        return frame();
    }
    std::optional<DecodedFrame> next() override {
        if (m_index + 1 >= m_pump.frameCount()) return std::nullopt;
        ++m_index;
        return frame();
    }
    void setOutputSize(QSize size) override { m_size = size; }
    void setPlaying(bool playing) override {
        // Frames kept to go back to make the decoder draw each new one in
        // fresh memory, which it clears first: worth it for a paused player
        // moved about, not for frames played once in order.
        if (playing == m_playing) return;
        m_playing = playing;
        m_pump.setRecentFrames(playing ? 0 : kRecentFrameBytes);
    }
    double frameDuration() const override { return m_pump.composition().frameDuration; }
    QSize displaySize() const override { return m_pump.composition().renderSize; }

private:
    std::optional<DecodedFrame> frame() {
        QImage image = m_pump.frameAt(m_pump.timeOf(m_index));
        if (!m_size.isEmpty() && image.size() != m_size) {
            // A scene drawn at the size shown (see the editor's preview)
            // may differ from it by the rounding of its sides: a pixel's
            // seam costs less than smoothing the whole frame again.
            const QSize off = image.size() - m_size;
            const bool nearly = std::abs(off.width()) <= kSeam && std::abs(off.height()) <= kSeam;
            image = image.scaled(m_size, Qt::IgnoreAspectRatio,
                                 nearly ? Qt::FastTransformation : Qt::SmoothTransformation);
        }
        return DecodedFrame{image.convertToFormat(QImage::Format_RGB32), m_pump.timeOf(m_index)};
    }
    static constexpr int kSeam = 2; // pixels
    FramePump m_pump;
    QSize m_size;
    qint64 m_index = -1;
    bool m_playing = false;
};

} // namespace

std::unique_ptr<FrameSource> FrameSource::ofAsset(const MovieAsset& asset, FrameSource* previous) {
    const std::vector<const AssetTrack*> video = asset.videoTracks();
    if (video.empty()) return std::make_unique<NoFrames>();
    return std::make_unique<DecoderFrames>(*video.front(), previous);
}

std::unique_ptr<FrameSource> FrameSource::ofComposition(const VideoComposition& composition, FrameSource* previous) {
    return std::make_unique<CompositionFrames>(composition, previous);
}

// ---- pictures

PictureFeed::PictureFeed(SeekDone onSeek) : m_onSeek(std::move(onSeek)) {
    m_thread = std::thread([this] { run(); });
}

PictureFeed::~PictureFeed() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PictureFeed::setSource(MakeSource make, double seconds, quint64 generation) {
    std::lock_guard lock(m_mutex);
    m_make = std::move(make);
    m_seek = {seconds, generation};
    m_generation = generation;
    m_queue.clear();
    m_ended = false;
    m_changed.notify_all();
}

void PictureFeed::seek(double seconds, quint64 generation) {
    std::lock_guard lock(m_mutex);
    m_seek = {seconds, generation};
    m_generation = generation;
    m_queue.clear();
    m_ended = false;
    m_changed.notify_all();
}

void PictureFeed::setPlaying(bool playing) {
    std::lock_guard lock(m_mutex);
    m_playing = playing;
    m_changed.notify_all();
}

void PictureFeed::setOutputSize(QSize size) {
    std::lock_guard lock(m_mutex);
    if (size == m_size) return;
    m_size = size;
    m_sizeChanged = true;
    m_changed.notify_all();
}

std::optional<PictureFeed::Frame> PictureFeed::takeDue(double clock, qint64& dropped) {
    std::lock_guard lock(m_mutex);
    std::optional<Frame> due;
    while (!m_queue.empty() && m_queue.front().time <= clock + 1e-6) {
        if (due) ++dropped;
        due = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (due) m_changed.notify_all();
    return due;
}

std::optional<double> PictureFeed::nextTime() const {
    std::lock_guard lock(m_mutex);
    if (m_queue.empty()) return std::nullopt;
    return m_queue.front().time;
}

bool PictureFeed::ended(double& end) const {
    std::lock_guard lock(m_mutex);
    if (!m_ended || !m_queue.empty() || m_seek || m_make) return false;
    end = m_end;
    return true;
}

void PictureFeed::run() {
    std::unique_ptr<FrameSource> source;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stop || m_make || m_seek || m_sizeChanged || (m_playing && !m_ended && m_queue.size() < kQueued);
        });
        if (m_stop) break;
        if (m_make) {
            MakeSource make = std::exchange(m_make, nullptr);
            m_sizeChanged = true;
            lock.unlock();
            try {
                source = make(source.get());
            } catch (const std::exception& e) {
                logFailure("Movie pictures unavailable:", e);
                source = std::make_unique<NoFrames>();
            }
            lock.lock();
            continue;
        }
        if (m_sizeChanged) {
            m_sizeChanged = false;
            if (source) source->setOutputSize(m_size);
            continue;
        }
        if (m_seek) {
            const auto [seconds, generation] = *std::exchange(m_seek, std::nullopt);
            const bool playing = m_playing;
            lock.unlock();
            std::optional<DecodedFrame> frame;
            double step = 0;
            QSize display;
            try {
                if (source) {
                    source->setPlaying(playing);
                    step = source->frameDuration();
                    display = source->displaySize();
                    frame = source->frameAt(seconds);
                }
            } catch (const std::exception& e) {
                logFailure("Movie picture unavailable:", e);
            }
            lock.lock();
            if (generation != m_generation || m_seek) continue; // a newer seek waits
            m_ended = !frame;
            m_end = frame ? frame->time + step : 0;
            std::optional<Frame> shown;
            if (frame) shown = Frame{frame->image, frame->time, display};
            lock.unlock();
            m_onSeek(generation, std::move(shown));
            lock.lock();
            continue;
        }
        // Playing: one more frame into the queue.
        const quint64 generation = m_generation;
        lock.unlock();
        std::optional<DecodedFrame> frame;
        double step = 0;
        try {
            if (source) {
                source->setPlaying(true);
                step = source->frameDuration();
                frame = source->next();
            }
        } catch (const std::exception& e) {
            logFailure("Movie ends early:", e);
        }
        lock.lock();
        if (generation != m_generation || m_seek || m_make) continue;
        if (!frame) {
            m_ended = true;
        } else {
            m_end = frame->time + step;
            m_queue.push_back({frame->image, frame->time, {}});
        }
    }
}

// ---- sound

struct SoundFeed::Readers {
    struct One {
        std::unique_ptr<AudioReader> reader;
        std::vector<float> pending; // interleaved stereo
        bool done = false;
    };
    std::vector<One> list;
    double position = 0; // movie time of the next sample read
};

SoundFeed::SoundFeed(const MovieAsset& asset) {
    std::map<QString, std::vector<int>> byFile;
    for (const AssetTrack& t : asset.tracks)
        if (t.kind == StreamKind::audio) byFile[t.file].push_back(t.stream);
    m_files.assign(byFile.begin(), byFile.end());
    m_thread = std::thread([this] { run(); });
}

SoundFeed::~SoundFeed() {
    AudioOutput* output = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        output = m_output.get();
    }
    m_changed.notify_all();
    if (output) output->wake();
    m_thread.join();
    m_output.reset();
}

void SoundFeed::seek(double seconds, quint64 generation) {
    AudioOutput* output = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_seek = {seconds, generation};
        m_requested = generation;
        m_target = seconds;
        m_ended = false;
        output = m_output.get();
    }
    m_changed.notify_all();
    if (output) output->wake();
}

void SoundFeed::setPlaying(bool playing) {
    AudioOutput* output = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_playing = playing;
        output = m_output.get();
    }
    m_changed.notify_all();
    if (output) output->wake();
}

void SoundFeed::setGain(float gain) { m_gain = gain; }

double SoundFeed::clock() const {
    std::lock_guard lock(m_mutex);
    if (!m_output || m_settled != m_requested) return m_target;
    return m_output->clock();
}

bool SoundFeed::ended(double& end) const {
    std::lock_guard lock(m_mutex);
    if (!m_ended || m_settled != m_requested) return false;
    end = m_end;
    return true;
}

void SoundFeed::openReaders(double seconds) {
    m_readers = std::make_unique<Readers>();
    m_readers->position = seconds;
    for (const auto& [file, streams] : m_files) {
        try {
            Readers::One one;
            one.reader = std::make_unique<AudioReader>(file, streams, AudioReader::StereoMix{}, seconds);
            m_readers->list.push_back(std::move(one));
        } catch (const std::exception& e) {
            logFailure("Movie sound unavailable:", e);
        }
    }
}

// Mixes the next `frames` of every reader into `out`, silence where they
// have ended; the frames of real sound there were.
size_t SoundFeed::produce(float* out, size_t frames) {
    const size_t need = frames * 2;
    std::fill(out, out + need, 0.0f);
    size_t real = 0;
    for (Readers::One& one : m_readers->list) {
        while (!one.done && one.pending.size() < need) {
            std::vector<float> chunk;
            try {
                chunk = one.reader->next();
            } catch (const std::exception& e) {
                logFailure("Movie sound ends early:", e);
            }
            if (chunk.empty()) one.done = true;
            one.pending.insert(one.pending.end(), chunk.begin(), chunk.end());
        }
        const size_t n = std::min(need, one.pending.size());
        for (size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i] + one.pending[i], -1.0f, 1.0f);
        one.pending.erase(one.pending.begin(), one.pending.begin() + qsizetype(n));
        real = std::max(real, n / 2);
    }
    m_readers->position += double(real) / AudioOutput::kRate;
    return real;
}

void SoundFeed::run() {
    {
        std::unique_ptr<AudioOutput> output = AudioOutput::create(!m_files.empty());
        std::lock_guard lock(m_mutex);
        m_output = std::move(output);
    }
    constexpr size_t kMostFrames = AudioOutput::kRate / 20; // written at a time
    std::vector<float> buffer;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || m_seek || m_playing != m_outputPlaying || m_playing; });
        if (m_stop) break;
        if (m_seek) {
            const auto [seconds, generation] = *std::exchange(m_seek, std::nullopt);
            lock.unlock();
            m_output->flush(seconds);
            openReaders(seconds);
            lock.lock();
            if (generation == m_requested) m_settled = generation;
            continue;
        }
        if (m_playing != m_outputPlaying) {
            m_outputPlaying = m_playing;
            const bool paused = !m_outputPlaying;
            lock.unlock();
            m_output->setPaused(paused);
            lock.lock();
            continue;
        }
        lock.unlock();
        size_t frames = std::min(m_output->waitWritable(20), kMostFrames);
        if (frames > 0) {
            if (!m_readers) openReaders(0);
            buffer.resize(frames * 2);
            const size_t real = produce(buffer.data(), frames);
            const float gain = m_gain;
            if (gain != 1.0f)
                for (float& x : buffer) x *= gain;
            m_output->write(buffer.data(), frames);
            if (real < frames) {
                std::lock_guard ended(m_mutex);
                if (!m_seek && !m_ended) {
                    m_ended = true;
                    m_end = m_readers->position;
                }
            }
        }
        lock.lock();
    }
}
