#include "Recording/MoviePlayer.h"

#include "Platform/Task.h"
#include "Recording/PlayerFeeds.h"

#include <QDebug>
#include <QFuture>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {
std::mutex compositionFramesMutex;
MoviePlayer::CompositionFrames& compositionFrames() {
    static MoviePlayer::CompositionFrames make;
    return make;
}
constexpr int kTimeSignalMs = 100;
} // namespace

void MoviePlayer::setCompositionFrames(CompositionFrames make) {
    std::lock_guard lock(compositionFramesMutex);
    compositionFrames() = std::move(make);
}

MoviePlayer::MoviePlayer(QObject* parent) : QObject(parent) {
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &MoviePlayer::tick);
    m_timeTimer.setInterval(kTimeSignalMs);
    connect(&m_timeTimer, &QTimer::timeout, this, [this] { emit timeChanged(currentTime()); });
}

MoviePlayer::~MoviePlayer() { stop(); }

QCoro::Task<MovieAsset> MoviePlayer::load(QString path) {
    auto task = runBlocking([path] {
        try {
            return MovieAsset::load(path);
        } catch (const std::exception& e) {
            qWarning().noquote() << "Cannot play" << path << ":" << e.what();
            return MovieAsset{};
        }
    });
    co_return co_await std::move(task);
}

void MoviePlayer::replaceCurrentItem(MovieAsset asset) {
    stop();
    m_asset = std::move(asset);
    m_composition.reset();
    m_time = 0;
    m_frame = QImage();
    m_frameTime = 0;
    m_display = QSize();
    m_dropped = 0;
    start();
    emit itemChanged();
    emit frameChanged();
    emit timeChanged(0);
}

void MoviePlayer::setComposition(std::optional<VideoComposition> composition) {
    m_composition = std::move(composition);
    if (!m_pictures) return;
    settle(m_pendingGeneration, false);
    m_time = currentTime();
    m_pictures->setSource(frameMaker(), m_time, ++m_generation);
}

PictureFeed::MakeSource MoviePlayer::frameMaker() const {
    if (m_composition) {
        CompositionFrames make;
        {
            std::lock_guard lock(compositionFramesMutex);
            make = compositionFrames();
        }
        return [c = *m_composition, make](FrameSource* previous) {
            return make ? make(c) : FrameSource::ofComposition(c, previous);
        };
    }
    return [asset = m_asset](FrameSource* previous) { return FrameSource::ofAsset(asset, previous); };
}

void MoviePlayer::start() {
    m_pictures = std::make_unique<PictureFeed>([this](quint64 generation, std::optional<PictureFeed::Frame> frame) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, frame = std::move(frame)] {
                seekShown(generation, frame ? frame->image : QImage(), frame ? frame->time : 0,
                          frame ? frame->display : QSize());
            },
            Qt::QueuedConnection);
    });
    m_sound = std::make_unique<SoundFeed>(m_asset);
    m_sound->setGain(m_muted ? 0.0f : float(m_volume));
    if (m_outputSize.isValid()) m_pictures->setOutputSize(m_outputSize);
    const quint64 generation = ++m_generation;
    m_holdSound = true;
    m_pictures->setSource(frameMaker(), m_time, generation);
    m_sound->seek(m_time, generation);
}

void MoviePlayer::stop() {
    const bool wasPlaying = m_playing;
    if (m_pictures || m_sound) m_time = currentTime();
    m_playing = false;
    m_frameTimer.stop();
    m_timeTimer.stop();
    settle(m_pendingGeneration, false);
    m_pictures.reset();
    m_sound.reset();
    if (wasPlaying) emit rateChanged(0);
}

void MoviePlayer::play() {
    if (m_playing) return;
    if (!m_pictures) start();
    setPlaying(true);
}

void MoviePlayer::pause() {
    if (!m_playing) return;
    m_time = currentTime();
    // The picture stops on the frame of the time it stops at.
    if (std::optional<PictureFeed::Frame> frame = m_pictures->takeDue(m_time, m_dropped)) {
        m_frame = std::move(frame->image);
        m_frameTime = frame->time;
        emit frameChanged();
    }
    setPlaying(false);
}

void MoviePlayer::setPlaying(bool playing) {
    m_playing = playing;
    m_pictures->setPlaying(playing);
    m_sound->setPlaying(playing && !m_holdSound);
    if (playing) {
        m_timeTimer.start();
        m_frameTimer.start(0);
    } else {
        m_timeTimer.stop();
        m_frameTimer.stop();
    }
    emit rateChanged(rate());
    emit timeChanged(currentTime());
}

void MoviePlayer::setMuted(bool muted) {
    m_muted = muted;
    if (m_sound) m_sound->setGain(m_muted ? 0.0f : float(m_volume));
}

void MoviePlayer::setVolume(double volume) {
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    if (m_sound) m_sound->setGain(m_muted ? 0.0f : float(m_volume));
}

double MoviePlayer::clampTime(double seconds) const {
    if (!std::isfinite(seconds)) return 0;
    return std::clamp(seconds, 0.0, duration());
}

double MoviePlayer::currentTime() const {
    if (!m_playing || !m_sound) return m_time;
    return clampTime(m_sound->clock());
}

QSize MoviePlayer::pictureSize() const { return m_display; }

void MoviePlayer::setVideoOutputSize(QSize size) {
    if (size == m_outputSize) return;
    m_outputSize = size;
    if (m_pictures) {
        m_pictures->setOutputSize(size);
        // A paused picture is decoded again at the new size.
        if (!m_playing && !m_pendingSeek) m_pictures->seek(m_time, ++m_generation);
    }
    emit videoOutputSizeChanged();
}

QCoro::Task<bool> MoviePlayer::seek(double seconds) {
    const quint64 generation = seekFeeds(clampTime(seconds));
    auto promise = std::make_unique<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    m_pendingSeek = std::move(promise);
    m_pendingGeneration = generation;
    const bool ok = co_await future;
    co_return ok;
}

quint64 MoviePlayer::seekFeeds(double seconds) {
    if (!m_pictures) start();
    settle(m_pendingGeneration, false);
    const quint64 generation = ++m_generation;
    m_time = seconds;
    m_holdSound = true;
    if (m_playing) m_sound->setPlaying(false);
    m_pictures->seek(seconds, generation);
    m_sound->seek(seconds, generation);
    return generation;
}

void MoviePlayer::settle(quint64 generation, bool ok) {
    if (!m_pendingSeek || generation != m_pendingGeneration) return;
    std::unique_ptr<QPromise<bool>> promise = std::move(m_pendingSeek);
    promise->addResult(ok);
    promise->finish();
}

void MoviePlayer::seekShown(quint64 generation, QImage image, double time, QSize display) {
    if (generation != m_generation) return;
    if (std::exchange(m_holdSound, false) && m_playing) m_sound->setPlaying(true);
    m_frame = std::move(image);
    m_frameTime = time;
    m_display = m_frame.isNull() ? QSize() : display;
    emit frameChanged();
    emit timeChanged(currentTime());
    settle(generation, true);
}

void MoviePlayer::tick() {
    if (!m_playing) return;
    const double clock = m_sound->clock();
    if (std::optional<PictureFeed::Frame> frame = m_pictures->takeDue(clock, m_dropped)) {
        m_frame = std::move(frame->image);
        m_frameTime = frame->time;
        emit frameChanged();
    }
    double picturesEnd = 0, soundEnd = 0;
    if (m_pictures->ended(picturesEnd) && m_sound->ended(soundEnd) && clock >= std::max(picturesEnd, soundEnd)) {
        m_time = clampTime(std::max(picturesEnd, soundEnd));
        setPlaying(false);
        return;
    }
    const std::optional<double> next = m_pictures->nextTime();
    const int wait = next ? std::clamp(int(std::ceil((*next - clock) * 1000)), 1, 10) : 5;
    m_frameTimer.start(wait);
}
