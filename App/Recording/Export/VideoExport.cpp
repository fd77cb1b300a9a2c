#include "Recording/VideoEditorModel.h"

#include "AppInfo.h"
#include "Platform/AudioReader.h"
#include "Platform/ExportPresets.h"
#include "Platform/FrameScaler.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieEncoder.h"
#include "Platform/Paths.h"
#include "Recording/GIFEncoder.h"
#include "Recording/Studio/FramePump.h"
#include "Recording/Studio/StudioScene.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {
using Resolution = VideoEditorModel::Resolution;

struct ResolutionRow {
    Resolution value;
    const char* raw;
    const char* label;
    std::optional<int> longEdge;
    bool hevc;
    const char* h264;
    const char* hevcPreset;
};

const std::array<ResolutionRow, 4> kResolutions{{
    {Resolution::original, "original", "Original", std::nullopt, true, "HighestQuality", "HEVCHighestQuality"},
    {Resolution::r1080, "r1080", "1080p", 1920, true, "1920x1080", "HEVC1920x1080"},
    {Resolution::r720, "r720", "720p", 1280, false, "1280x720", "1280x720"},
    {Resolution::r480, "r480", "480p", 854, false, "640x480", "640x480"},
}};

const ResolutionRow& row(Resolution r) { return kResolutions[size_t(r)]; }

AppError engineError(int code, const char* text) {
    return AppError(AppInfo::errorDomain, code, QString::fromLatin1(text));
}

QString newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// "framelux-<kind>-<UUID>.mp4" in the private temporary folder.
QString temporaryMovie(const QString& kind) {
    return Paths::mediaTempFolder() + QStringLiteral("/framelux-%1-%2.mp4").arg(kind, newUUID());
}

// `size` fitted within `side` × `side`, never enlarged; `size` itself when
// side is 0 or less.
QSize fittedWithin(QSize size, int side) {
    const int longest = std::max(size.width(), size.height());
    if (side <= 0 || longest <= side) return size;
    const double scale = double(side) / longest;
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

// Cancels `cancel` when the application quits, while it lives: an export
// left running would outlive the app's clean-up of its temporary files.
class QuitWatch {
public:
    explicit QuitWatch(const CancellationToken& cancel) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [cancel] { cancel.cancel(); });
    }

private:
    QObject m_context;
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The sound of the kept range into the encoder's audio tracks, one reader
// per audio stream, fed as far as the video has come.
class AudioFeed {
public:
    AudioFeed(const QString& url, const std::vector<int>& streams, double start, double end, double volume) {
        m_gain = volume == 1.0 ? std::nullopt : std::optional<float>(float(std::max(0.0, volume)));
        for (int s : streams) m_readers.push_back(std::make_unique<AudioReader>(url, std::vector<int>{s}, false, start, end));
        m_written.assign(m_readers.size(), 0);
        m_ended.assign(m_readers.size(), false);
    }
    std::vector<int> channels() const {
        std::vector<int> out;
        for (const auto& r : m_readers) out.push_back(r->channels());
        return out;
    }
    bool empty() const { return m_readers.empty(); }
    // Writes every track's samples up to `seconds` (all of them: infinity).
    void feed(MovieEncoder& encoder, double seconds) {
        for (size_t i = 0; i < m_readers.size(); ++i)
            while (!m_ended[i] && double(m_written[i]) < seconds * AudioReader::kRate) {
                std::vector<float> block = m_readers[i]->next();
                if (block.empty()) {
                    m_ended[i] = true;
                    break;
                }
                if (m_gain)
                    for (float& v : block) v *= *m_gain;
                m_written[i] += qint64(block.size()) / m_readers[i]->channels();
                encoder.appendAudio(int(i), block);
            }
    }
    // Seconds of sound written by the track furthest behind.
    double reached() const {
        double least = kInfinity;
        for (size_t i = 0; i < m_readers.size(); ++i)
            if (!m_ended[i]) least = std::min(least, double(m_written[i]) / AudioReader::kRate);
        return least;
    }

private:
    std::vector<std::unique_ptr<AudioReader>> m_readers;
    std::vector<qint64> m_written;
    std::vector<bool> m_ended;
    std::optional<float> m_gain;
};

// Runs the encoding of an export on a thread of its own, a few frames
// behind the thread that decodes and draws them. A failure of a job fails
// the next post() or finish(); the thread stops with this (jobs not yet
// begun are dropped), so it goes before the encoder its jobs use.
class EncodeThread {
public:
    EncodeThread() : m_thread([this] { work(); }) {}
    ~EncodeThread() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_jobs.clear();
        }
        m_changed.notify_all();
        m_thread.join();
    }
    EncodeThread(const EncodeThread&) = delete;
    EncodeThread& operator=(const EncodeThread&) = delete;

    // Queues `job`, first waiting while the queue is full.
    void post(std::function<void()> job) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failure || m_jobs.size() < kMostWaiting; });
        if (m_failure) std::rethrow_exception(m_failure);
        m_jobs.push_back(std::move(job));
        lock.unlock();
        m_changed.notify_all();
    }
    // Waits until every queued job has run.
    void finish() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failure || (m_jobs.empty() && !m_busy); });
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    static constexpr size_t kMostWaiting = 2; // few: a 4K frame is 33 MB

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_closing || !m_jobs.empty(); });
            if (m_closing) return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_busy = false;
            if (failure && !m_failure) m_failure = failure;
            if (m_failure) m_jobs.clear();
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::exception_ptr m_failure;
    bool m_busy = false;
    bool m_closing = false;
    std::thread m_thread; // last: starts once the rest is ready
};

EncoderSettings settingsOf(const ExportPreset& preset, const QString& out) {
    EncoderSettings s;
    s.path = out;
    s.codec = preset.codec;
    s.crf = preset.crf;
    s.preset = preset.speed;
    return s;
}

bool copyable(const ExportPreset& preset, const QString& codec) {
    return preset.highestQuality() &&
           codec == (preset.codec == EncoderSettings::Codec::hevc ? QLatin1String("hevc") : QLatin1String("h264"));
}

// The camera track of a styled export: the camera movie's stream over the
// same source times, ending where the camera movie does. Any failure to
// read it leaves the export without a camera.
std::optional<AssetTrack> cameraTrack(const QString& webcam, double start, double end) {
    try {
        const std::unique_ptr<MovieDecoder> camera = MovieDecoder::open(webcam);
        const std::optional<MovieStream> video = camera->videoStream();
        if (!video) return std::nullopt;
        const double cut = std::min(end, video->duration.value_or(camera->duration().value_or(0)));
        if (!(cut > start)) return std::nullopt;
        return AssetTrack{webcam, video->index, StreamKind::video, 2, start, cut - start, 0};
    } catch (const AppError& e) {
        qWarning().noquote() << "Framelux: camera left out of the export:" << e.message();
        return std::nullopt;
    }
}
} // namespace

const std::array<Resolution, 4>& VideoEditorModel::allResolutions() {
    static const std::array<Resolution, 4> all{Resolution::original, Resolution::r1080, Resolution::r720,
                                               Resolution::r480};
    return all;
}

QString VideoEditorModel::rawValue(Resolution r) { return QString::fromLatin1(row(r).raw); }

std::optional<Resolution> VideoEditorModel::resolutionFromRaw(const QString& raw) {
    for (const ResolutionRow& r : kResolutions)
        if (raw == QLatin1String(r.raw)) return r.value;
    return std::nullopt;
}

QString VideoEditorModel::label(Resolution r) { return QString::fromLatin1(row(r).label); }
std::optional<int> VideoEditorModel::longEdge(Resolution r) { return row(r).longEdge; }
bool VideoEditorModel::supportsHEVC(Resolution r) { return row(r).hevc; }

QString VideoEditorModel::preset(Resolution r, RecordingCodec codec) {
    return QString::fromLatin1(codec == RecordingCodec::hevc ? row(r).hevcPreset : row(r).h264);
}

qint64 VideoEditorModel::fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

CausedError VideoEditorModel::exportFailure(const AppError& failure) {
    const auto u = underlyingOf(failure);
    QString message = failure.message();
    // A failed system call (a full disk) is told in the system's own words,
    // which say it all; its numbers stay with the error for whoever tags it
    // (an agent reads "No space left on device [FFmpeg -28]").
    if (!u || u->domain != systemErrorDomain()) {
        const QString beneath = u ? QStringLiteral(" (%1 %2)").arg(u->domain).arg(u->code) : QString();
        message = QStringLiteral("%1 [%2 %3%4]").arg(message, failure.domain()).arg(failure.code()).arg(beneath);
    }
    return CausedError(failure.domain(), failure.code(), message, ErrorCause{failure.domain(), failure.code()});
}

QString VideoEditorModel::exportTrimmedNow(const QString& url, double start, double end, bool mute, double volume,
                                           const QString& presetName, std::shared_ptr<const StudioScene> studio,
                                           const std::optional<QString>& webcam, const CancellationToken& cancel,
                                           const Progress& progress) {
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(url);
    const std::optional<MovieStream> video = decoder->videoStream();
    if (!video || video->size.width() < 1 || video->size.height() < 1 ||
        video->size.width() > StudioScene::kMaxSourceSide || video->size.height() > StudioScene::kMaxSourceSide)
        throw engineError(10, "No video track found");
    const double duration = std::max(0.0, decoder->duration().value_or(video->duration.value_or(0)));
    if (std::isnan(start) || std::isnan(end)) throw engineError(13, "Nothing to export");
    const double from = std::clamp(start, 0.0, duration), to = std::clamp(end, 0.0, duration);
    if (!(to > from)) throw engineError(13, "Nothing to export");
    const ExportPreset preset = ExportPreset::named(presetName);
    std::vector<int> audioStreams;
    if (!mute)
        for (const MovieStream& s : decoder->streams())
            if (s.kind == StreamKind::audio) audioStreams.push_back(s.index);

    const QString out = temporaryMovie(QStringLiteral("edit"));
    const auto doneUntil = [&](double seconds) {
        if (progress) progress(std::clamp(seconds / (to - from), 0.0, 1.0));
    };
    try {
        AudioFeed audio(url, audioStreams, from, to, volume);
        EncoderSettings settings = settingsOf(preset, out);
        settings.audioChannels = audio.channels();
        settings.audioBitRate = ExportPreset::kAudioBitRate;
        bool wrote = false;

        if (studio) {
            decoder.reset();
            MovieAsset asset;
            asset.tracks.push_back({url, video->index, StreamKind::video, 1, from, to - from, 0});
            std::optional<int> cameraId;
            if (webcam)
                if (std::optional<AssetTrack> camera = cameraTrack(*webcam, from, to)) {
                    asset.tracks.push_back(*camera);
                    cameraId = camera->id;
                }
            FramePump pump(VideoComposition::make(studio, asset, cameraId));
            settings.size = pump.composition().renderSize;
            settings.frameRate = int(std::lround(1 / pump.composition().frameDuration));
            MovieEncoder encoder(settings);
            EncodeThread encoding;
            pump.run(
                [&](const QImage& frame, qint64 index) {
                    const double reached = double(index + 1) / settings.frameRate;
                    encoding.post([&encoder, &audio, frame, index, reached] {
                        encoder.append(frame, index);
                        audio.feed(encoder, reached);
                    });
                    doneUntil(reached);
                    wrote = true;
                },
                cancel);
            encoding.finish();
            audio.feed(encoder, kInfinity);
            if (!wrote) throw engineError(12, "Export did not complete");
            encoder.finish();
        } else if (const VideoCopyCheck check = VideoCopyCheck::of(url, video->index, from);
                   copyable(preset, check.codec) && check.startIsKey && (to >= duration || !check.reorders)) {
            decoder.reset(); // the copy never decodes a frame
            settings.copy = VideoCopy{url, video->index, from, to >= duration ? kInfinity : to};
            MovieEncoder encoder(settings);
            for (double reached = 0; !audio.empty() && std::isfinite(reached = audio.reached());) {
                cancel.throwIfCancelled();
                audio.feed(encoder, reached + 0.5);
                encoder.copyVideoUntil(audio.reached());
                doneUntil(audio.reached());
            }
            cancel.throwIfCancelled();
            encoder.finish();
        } else {
            const int rate = std::max(1, int(std::lround(video->rate.value_or(30))));
            settings.size = preset.fit(video->size);
            settings.frameRate = rate;
            const qint64 count = qint64(std::ceil((to - from) * rate - 1e-6));
            // Upright frames go from the decoder to the encoder as they are,
            // scaled and converted once; others through images. The movie
            // keeps the source's colour description where it can, so its
            // frames are only scaled.
            const bool native = decoder->givesNativeFrames();
            if (native && video->colours.keepable()) settings.colours = video->colours;
            MovieEncoder encoder(settings);
            FrameScaler scaler;
            EncodeThread encoding;
            for (qint64 k = 0; k < count; ++k) {
                cancel.throwIfCancelled();
                const double t = from + double(k) / rate, reached = double(k + 1) / rate;
                if (native) {
                    std::optional<NativeFrame> frame = decoder->nativeFrameAt(t);
                    if (!frame) break;
                    encoding.post([&encoder, &audio, frame = std::move(*frame), k, reached] {
                        encoder.append(frame, k);
                        audio.feed(encoder, reached);
                    });
                } else {
                    const std::optional<DecodedFrame> frame = decoder->frameAt(t);
                    if (!frame || frame->image.isNull()) break;
                    encoding.post([&encoder, &audio, &scaler, image = frame->image, k, reached, size = settings.size] {
                        encoder.append(scaler.scaled(image, size), k);
                        audio.feed(encoder, reached);
                    });
                }
                doneUntil(reached);
                wrote = true;
            }
            encoding.finish();
            audio.feed(encoder, kInfinity);
            if (!wrote) throw engineError(12, "Export did not complete");
            cancel.throwIfCancelled();
            encoder.finish();
        }
    } catch (const CancelledError&) {
        QFile::remove(out);
        throw;
    } catch (const AppError& e) {
        QFile::remove(out);
        if (e.domain() == AppInfo::errorDomain) throw;
        throw exportFailure(e);
    } catch (...) {
        QFile::remove(out);
        throw;
    }
    return out;
}

QCoro::Task<QString> VideoEditorModel::exportTrimmed(QString url, double start, double end, bool mute, double volume,
                                                     QString preset, std::shared_ptr<const StudioScene> studio,
                                                     std::optional<QString> webcam, CancellationToken cancel,
                                                     Progress progress) {
    const QuitWatch watch(cancel);
    auto work = runBlocking(
        [=] { return exportTrimmedNow(url, start, end, mute, volume, preset, studio, webcam, cancel, progress); });
    co_return co_await std::move(work);
}

QString VideoEditorModel::downmixToMonoNow(const QString& url, const CancellationToken& cancel) {
    std::optional<MovieStream> video;
    std::vector<int> audioStreams;
    {
        const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(url);
        video = decoder->videoStream();
        for (const MovieStream& s : decoder->streams())
            if (s.kind == StreamKind::audio) audioStreams.push_back(s.index);
    }
    if (audioStreams.empty()) return url;

    const QString out = temporaryMovie(QStringLiteral("mono"));
    try {
        AudioReader reader(url, audioStreams, true);
        EncoderSettings settings;
        settings.path = out;
        settings.video = bool(video);
        if (video) settings.copy = VideoCopy{url, video->index, 0, kInfinity};
        settings.audioChannels = {1};
        settings.audioBitRate = 96000;
        MovieEncoder encoder(settings);
        qint64 written = 0;
        for (std::vector<float> block; !(block = reader.next()).empty();) {
            cancel.throwIfCancelled();
            written += qint64(block.size());
            encoder.appendAudio(0, block);
            encoder.copyVideoUntil(double(written) / AudioReader::kRate);
        }
        cancel.throwIfCancelled();
        encoder.finish();
        if (!QFileInfo(out).isFile()) throw engineError(18, "Mono conversion failed");
    } catch (const AppError&) {
        QFile::remove(out);
        throw;
    } catch (const std::exception& e) {
        QFile::remove(out);
        qWarning().noquote() << "Framelux: mono downmix failed:" << e.what();
        throw engineError(18, "Mono conversion failed");
    }
    QFile::remove(url);
    return out;
}

QCoro::Task<QString> VideoEditorModel::downmixToMono(QString url, CancellationToken cancel) {
    const QuitWatch watch(cancel);
    auto work = runBlocking([=] { return downmixToMonoNow(url, cancel); });
    co_return co_await std::move(work);
}

VideoEditorModel::GIFSampling VideoEditorModel::gifSampling(double start, double end, int fps) {
    GIFSampling s;
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) return s;
    const double span = end - start;
    s.step = 1.0 / std::max(fps, 1);
    // Uneven rounding of the additions may leave one time more just before
    // the end; a widened step keeps to the limit exactly, and times too
    // large for the step to move them stop there too.
    size_t most = kMaxGIFFrames + 1;
    if (span / s.step > kMaxGIFFrames) {
        s.step = span / kMaxGIFFrames;
        most = kMaxGIFFrames;
    }
    for (double t = start; t < end && s.times.size() < most; t += s.step)
        s.times.push_back(std::round(t * 600) / 600); // on a 1/600 s grid
    return s;
}

QString VideoEditorModel::gifFromVideoNow(const QString& url, double start, double end, int fps, int maxWidth,
                                          GIFQuality quality, const CancellationToken& cancel,
                                          const Progress& progress) {
    const GIFSampling sampling = gifSampling(start, end, fps);
    if (sampling.times.empty()) throw engineError(13, "Nothing to export");
    const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(url);
    const std::optional<MovieStream> video = decoder->videoStream();
    if (!video || video->size.isEmpty()) throw engineError(10, "No video track found");
    // Times past the last frame show nothing (the decoder would repeat it).
    const double length = video->duration.value_or(decoder->duration().value_or(kInfinity));
    decoder->setOutputSize(fittedWithin(video->size, maxWidth));

    // The movie is sampled on a thread of its own while the GIF is written
    // from its frames, a few frames behind.
    struct Sampled {
        QImage image;
        size_t taken = 0; // sample times passed
    };
    constexpr size_t kMostWaiting = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Sampled> ready;
    bool sampled = false, stopping = false;
    std::optional<AppError> failure; // of the last frame that could not be read
    std::exception_ptr thrown;       // ends the sampling
    std::thread sampler([&] {
        try {
            size_t taken = 0;
            for (const double t : sampling.times) {
                cancel.throwIfCancelled();
                ++taken;
                if (t < 0 || t >= length) continue;
                std::optional<DecodedFrame> frame;
                try {
                    frame = decoder->frameAt(t);
                } catch (const AppError& e) {
                    std::lock_guard lock(mutex);
                    failure = e;
                }
                if (!frame || frame->image.isNull()) continue;
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || ready.size() < kMostWaiting; });
                if (stopping) return;
                ready.push_back({std::move(frame->image), taken});
                lock.unlock();
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            thrown = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            sampled = true;
        }
        changed.notify_all();
    });
    const auto stopSampling = [&] {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (sampler.joinable()) sampler.join();
    };
    const auto joined = qScopeGuard(stopSampling);

    int written = 0;
    const auto next = [&]() -> std::optional<QImage> {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sampled || !ready.empty(); });
        if (ready.empty()) return std::nullopt;
        Sampled frame = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        changed.notify_all();
        if (progress) progress(double(frame.taken) / double(sampling.times.size()));
        ++written;
        return std::move(frame.image);
    };
    const QString output = Paths::mediaTempFolder() + QStringLiteral("/framelux-%1.gif").arg(newUUID());
    QString why;
    const bool made = GIFEncoder::encodeEvery(next, sampling.step, output, quality, &why);
    stopSampling();
    if (made && !thrown) return output;
    QFile::remove(output);
    if (thrown) std::rethrow_exception(thrown);
    if (written == 0) {
        if (failure) throw *failure;
        throw engineError(14, "No frames generated");
    }
    cancel.throwIfCancelled();
    if (why.isEmpty()) throw engineError(15, "GIF encoding failed");
    throw AppError(AppInfo::errorDomain, 15, QStringLiteral("GIF encoding failed: ") + why);
}

QCoro::Task<QString> VideoEditorModel::gifFromVideo(QString url, double start, double end, int fps, int maxWidth,
                                                    GIFQuality quality, CancellationToken cancel, Progress progress) {
    const QuitWatch watch(cancel);
    auto work =
        runBlocking([=] { return gifFromVideoNow(url, start, end, fps, maxWidth, quality, cancel, progress); });
    co_return co_await std::move(work);
}
