#include "Recording/Studio/FramePump.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"

#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {
constexpr double kSlack = 1e-6; // of a frame: times computed from frame numbers
// What the frames in flight (decoded sources waiting or being drawn, drawn
// frames not yet handed on) may take together: at 1080p the two per
// drawing thread fit; at 4K a few frames already fill it.
constexpr qint64 kInFlightBytes = 288LL * 1024 * 1024;
int threadsOf(int threads) { return threads > 0 ? threads : std::max(1, int(std::thread::hardware_concurrency())); }
AppError composeError() { return AppError(AppInfo::errorDomain, 40, QString()); }
} // namespace

FramePump::FramePump(VideoComposition composition, double offset)
    : m_composition(std::move(composition)), m_offset(std::isfinite(offset) ? offset : 0) {}

FramePump::~FramePump() = default;

qint64 FramePump::frameCount() const {
    const double span = m_composition.duration - m_offset;
    if (!(span > 0) || !(m_composition.frameDuration > 0)) return 0;
    return qint64(std::ceil(span / m_composition.frameDuration - kSlack));
}

std::optional<QImage> FramePump::frameOf(std::unique_ptr<MovieDecoder>& decoder, const AssetTrack& track,
                                         double t) {
    const std::optional<double> at = track.sourceTime(t);
    if (!at) return std::nullopt;
    if (!decoder) {
        decoder = MovieDecoder::open(track.file, track.stream);
        if (&decoder == &m_screen) {
            decoder->setRecentFrames(m_recentBytes);
            decoder->setOutputSize(m_screenSize);
        }
    }
    const std::optional<DecodedFrame> frame = decoder->frameAt(*at);
    if (!frame || frame->image.isNull()) return std::nullopt;
    return frame->image;
}

FramePump::Sources FramePump::sourcesOf(qint64 index) {
    Sources s;
    s.time = timeOf(index);
    s.screen = frameOf(m_screen, m_composition.screen, s.time);
    if (!s.screen) throw composeError();
    if (m_composition.camera) s.camera = frameOf(m_camera, *m_composition.camera, s.time);
    return s;
}

QImage FramePump::draw(const Sources& s) const {
    QImage out = m_composition.scene->frame(*s.screen, s.camera, s.time);
    if (out.isNull()) throw composeError();
    return out;
}

QImage FramePump::frameAt(double t) {
    const qint64 count = frameCount();
    if (count == 0) throw composeError();
    const double slot = std::isfinite(t) ? std::floor((t - m_offset) / m_composition.frameDuration + kSlack) : 0;
    return draw(sourcesOf(std::clamp<qint64>(qint64(slot), 0, count - 1)));
}

void FramePump::setRecentFrames(qint64 bytes) {
    m_recentBytes = bytes;
    if (m_screen) m_screen->setRecentFrames(bytes);
}

void FramePump::setScreenSize(QSize size) {
    m_screenSize = size;
    if (m_screen) m_screen->setOutputSize(size);
}

std::unique_ptr<MovieDecoder> FramePump::takeDecoder(const QString& file, int stream) {
    const auto same = [&](const AssetTrack& track) { return track.file == file && track.stream == stream; };
    if (m_screen && same(m_composition.screen)) return std::move(m_screen);
    if (m_camera && m_composition.camera && same(*m_composition.camera)) return std::move(m_camera);
    return nullptr;
}

void FramePump::adoptDecoders(
    const std::function<std::unique_ptr<MovieDecoder>(const QString& file, int stream)>& take) {
    if (!m_screen) m_screen = take(m_composition.screen.file, m_composition.screen.stream);
    if (m_screen) {
        m_screen->setOutputSize(m_screenSize);
        m_screen->setRecentFrames(m_recentBytes);
    }
    if (!m_camera && m_composition.camera) m_camera = take(m_composition.camera->file, m_composition.camera->stream);
    if (m_camera) {
        m_camera->setOutputSize(QSize());
        m_camera->setRecentFrames(0);
    }
}

qint64 FramePump::framesInFlight(int threads) const {
    const int workers = threadsOf(threads);
    const QSizeF source = m_composition.scene ? m_composition.scene->source() : QSizeF();
    const QSize render = m_composition.renderSize;
    // A decoded source frame and its drawn frame, both four bytes a pixel
    // (a camera frame is small beside them).
    const qint64 bytes = 4 * (qint64(std::ceil(source.width())) * qint64(std::ceil(source.height())) +
                              qint64(render.width()) * render.height());
    const qint64 fit = bytes > 0 ? kInFlightBytes / bytes : 2 * qint64(workers);
    return std::clamp<qint64>(fit, 2, 2 * qint64(workers));
}

void FramePump::run(const Sink& sink, const CancellationToken& cancel, int threads) {
    // The caller is often a thread of Qt's global pool (an export through
    // runBlocking) and from here on mostly waits for the drawing threads.
    // Qt spreads large smooth blends over that same pool and waits for them:
    // while this thread keeps its place, a full pool (a single thread on a
    // one-core machine) leaves the drawing threads waiting for good. The
    // place is given back while the pump runs.
    QThreadPool* qtPool = QThreadPool::globalInstance();
    const bool inQtPool = qtPool && qtPool->contains(QThread::currentThread());
    if (inQtPool) qtPool->releaseThread();
    const auto reclaim = qScopeGuard([&] {
        if (inQtPool) qtPool->reserveThread();
    });
    const qint64 most = framesInFlight(threads); // frames decoded and not yet handed on
    // More drawing threads than frames in flight would only wait.
    const int workers = int(std::min<qint64>(most, threadsOf(threads)));
    const qint64 count = frameCount();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<qint64, Sources>> waiting;
    std::map<qint64, QImage> drawn;
    std::exception_ptr failure;
    bool closing = false;

    std::vector<std::thread> pool;
    const auto stop = [&] {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        for (std::thread& t : pool) t.join();
        pool.clear();
    };
    for (int i = 0; i < workers; ++i)
        pool.emplace_back([&] {
            for (;;) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closing || !waiting.empty(); });
                if (closing) return;
                auto [index, sources] = std::move(waiting.front());
                waiting.pop_front();
                lock.unlock();
                QImage frame;
                std::exception_ptr error;
                try {
                    frame = draw(sources);
                } catch (...) {
                    error = std::current_exception();
                }
                lock.lock();
                if (error && !failure) failure = error;
                drawn.emplace(index, std::move(frame));
                lock.unlock();
                changed.notify_all();
            }
        });

    try {
        qint64 delivered = 0;
        // Hands on the drawn frames that are next in order; with `upTo`,
        // first waits until fewer than that many are in flight.
        const auto handOn = [&](qint64 inFlightBelow, qint64 queued) {
            std::unique_lock lock(mutex);
            for (;;) {
                if (failure) std::rethrow_exception(failure);
                const auto next = drawn.find(delivered);
                if (next != drawn.end()) {
                    QImage frame = std::move(next->second);
                    drawn.erase(next);
                    lock.unlock();
                    sink(frame, delivered++);
                    // A sink may cancel: no frame is handed on after that.
                    cancel.throwIfCancelled();
                    lock.lock();
                    continue;
                }
                if (queued - delivered < inFlightBelow) return;
                changed.wait(lock);
            }
        };
        for (qint64 k = 0; k < count; ++k) {
            cancel.throwIfCancelled();
            Sources sources = sourcesOf(k);
            handOn(most, k);
            {
                std::lock_guard lock(mutex);
                waiting.emplace_back(k, std::move(sources));
            }
            changed.notify_all();
        }
        handOn(1, count);
        cancel.throwIfCancelled();
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

void FramePump::encode(EncoderSettings settings, const CancellationToken& cancel, int threads) {
    settings.size = m_composition.renderSize;
    settings.frameRate = int(std::lround(1 / m_composition.frameDuration));
    MovieEncoder encoder(settings); // removes the file unless finished
    run([&](const QImage& frame, qint64 index) { encoder.append(frame, index); }, cancel, threads);
    encoder.finish();
}
