#pragma once
// The movie player's workers: a picture feed that decodes ahead into a small
// queue on its own thread, and a sound feed that decodes, mixes and writes
// the sound on another and keeps the clock the pictures follow. Both take
// commands from the GUI thread and never block it for longer than a lock.
//
// Every seek carries a generation number; what a feed made for an older one
// is dropped, so a burst of seeks decodes only the latest.

#include "Platform/MovieDecoder.h"
#include "Recording/Studio/MovieAsset.h"
#include "Recording/Studio/VideoComposition.h"

#include <QImage>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class AudioOutput;

// Where the player's pictures come from: the decoder of a plain movie, or
// the frame pump drawing a composition. Used by one thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The frame shown at `seconds`; none when there is no picture.
    virtual std::optional<DecodedFrame> frameAt(double seconds) = 0;
    // The frame after the last one given; none at the end.
    virtual std::optional<DecodedFrame> next() = 0;
    // Frames from now on at this size (pixels); empty: their own size.
    virtual void setOutputSize(QSize size) = 0;
    // Seconds each frame lasts.
    virtual double frameDuration() const = 0;
    // The size of the pictures on screen, upright; empty without pictures.
    virtual QSize displaySize() const = 0;
    // Frames are asked for in order as the movie plays (true), or at the
    // times a paused player is moved to (false).
    virtual void setPlaying(bool playing) { (void)playing; }

    // Hands over its decoder of `file`'s stream `stream`, positioned where
    // it stands, when it has one; none otherwise. The source is then done.
    virtual std::unique_ptr<MovieDecoder> takeDecoder(const QString& file, int stream) {
        (void)file;
        (void)stream;
        return nullptr;
    }

    // The first video track of `asset` through the movie decoder; throws
    // the decoder's AppError. Decoders `previous` (the source this one
    // replaces) has open on the same streams are taken over rather than
    // opened again, so a new look goes on from where the last one stood.
    static std::unique_ptr<FrameSource> ofAsset(const MovieAsset& asset, FrameSource* previous = nullptr);
    // The composition drawn by the frame pump.
    static std::unique_ptr<FrameSource> ofComposition(const VideoComposition& composition,
                                                      FrameSource* previous = nullptr);

    // Decoded frames a composition's source keeps from before the one
    // shown, so that a scrub back or a new look at the same time decodes
    // nothing: about a second of 1080p.
    static constexpr qint64 kRecentFrameBytes = 128LL * 1024 * 1024;
};

class PictureFeed {
public:
    struct Frame {
        QImage image;
        double time = 0;
        QSize display; // the source's display size (given with seeks)
    };
    // Called on the feed's thread with the frame shown at a seek's time
    // (none: no picture there).
    using SeekDone = std::function<void(quint64 generation, std::optional<Frame> frame)>;
    // Makes the new source; `previous` is the one it replaces (none at
    // first), which it may take decoders from.
    using MakeSource = std::function<std::unique_ptr<FrameSource>(FrameSource* previous)>;

    explicit PictureFeed(SeekDone onSeek);
    ~PictureFeed(); // ends the thread

    // A new source, made on the feed's thread, then a seek to `seconds`.
    void setSource(MakeSource make, double seconds, quint64 generation);
    void seek(double seconds, quint64 generation);
    void setPlaying(bool playing);
    void setOutputSize(QSize size);

    // The frames due at `clock` of the latest generation taken from the
    // queue: the last of them, the ones before it counted in `dropped`.
    std::optional<Frame> takeDue(double clock, qint64& dropped);
    // The time of the next queued frame.
    std::optional<double> nextTime() const;
    // The source has no frames after the queued ones; `end` is then where
    // the last frame handed out stops showing.
    bool ended(double& end) const;

private:
    void run();

    static constexpr size_t kQueued = 8;
    SeekDone m_onSeek;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    MakeSource m_make;
    std::optional<std::pair<double, quint64>> m_seek;
    quint64 m_generation = 0;
    std::deque<Frame> m_queue;
    bool m_playing = false;
    bool m_ended = false;
    double m_end = 0;
    QSize m_size;
    bool m_sizeChanged = false;
    bool m_stop = false;
    std::thread m_thread;
};

class SoundFeed {
public:
    // The audio tracks of `asset` (none: silence) through an output made on
    // the feed's thread.
    explicit SoundFeed(const MovieAsset& asset);
    ~SoundFeed(); // ends the thread and the output

    void seek(double seconds, quint64 generation);
    void setPlaying(bool playing);
    void setGain(float gain);

    // Movie time heard now; the latest seek's time until the output has
    // dropped what it held before it.
    double clock() const;
    // The sound has ended; `end` is then the time of its last sample.
    bool ended(double& end) const;

private:
    void run();
    void openReaders(double seconds);
    size_t produce(float* out, size_t frames);

    std::vector<std::pair<QString, std::vector<int>>> m_files; // audio streams by file
    struct Readers;
    std::unique_ptr<Readers> m_readers; // the feed's thread only
    std::atomic<float> m_gain{1.0f};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<AudioOutput> m_output;
    std::optional<std::pair<double, quint64>> m_seek;
    quint64 m_requested = 0; // generation of the latest seek asked for
    quint64 m_settled = 0;   // generation the output has been flushed for
    double m_target = 0;
    bool m_playing = false;
    bool m_outputPlaying = false;
    bool m_ended = false;
    double m_end = 0;
    bool m_stop = false;
    std::thread m_thread;
};
