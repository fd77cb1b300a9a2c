#pragma once
// Plays a movie asset on the GUI thread: pictures follow the sound's clock
// (a frame shows once its time has been heard; frames whose successor is
// already due are dropped and counted), seeks are exact (the frame shown at
// the time, never the nearest key frame), and the sound plays through the
// system's output or, without one, a silent clock. Decoding runs on the
// feeds' threads; nothing here waits for it.
//
// Playing starts, and a seek while playing goes on, once the picture at the
// time is there: the clock waits for it.
//
// The rate is 0 or 1; it drops to 0 at the end. Times are seconds of the
// asset's time line, held within 0 … duration.

#include "Recording/Studio/MovieAsset.h"
#include "Recording/Studio/VideoComposition.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class FrameSource;
class PictureFeed;
class SoundFeed;

class MoviePlayer : public QObject {
    Q_OBJECT
public:
    explicit MoviePlayer(QObject* parent = nullptr);
    ~MoviePlayer() override;

    // Loads the asset of a movie file off the GUI thread; an asset without
    // tracks (an item that plays nothing) when the file is not a movie.
    static QCoro::Task<MovieAsset> load(QString path);

    // Plays `asset` from 0, paused; any composition is dropped.
    void replaceCurrentItem(MovieAsset asset);
    const MovieAsset& currentItem() const { return m_asset; }
    // Pictures drawn by `composition` (none: the movie's own), from the
    // current time on.
    void setComposition(std::optional<VideoComposition> composition);
    const std::optional<VideoComposition>& composition() const { return m_composition; }

    void play();
    void pause();
    double rate() const { return m_playing ? 1.0 : 0.0; }
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }
    // 0 … 1, applied to the samples.
    void setVolume(double volume);
    double volume() const { return m_volume; }

    double duration() const { return m_asset.duration(); }
    double currentTime() const;
    // Shows the frame at `seconds` (clamped; not a number: 0). True once it
    // shows; false when a newer seek or item came first.
    QCoro::Task<bool> seek(double seconds);

    // The frame showing (null before the first one, and when there is no
    // picture) and the size pictures have on screen (none without video).
    const QImage& currentFrame() const { return m_frame; }
    // The movie time of the frame showing (0 before the first one).
    double frameTime() const { return m_frameTime; }
    QSize pictureSize() const;
    // Frames are decoded at this size (device pixels) from now on.
    void setVideoOutputSize(QSize size);
    QSize videoOutputSize() const { return m_outputSize; }
    qint64 droppedFrames() const { return m_dropped; }

    // Ends the workers and the sound stream at once; the item stays, paused.
    // Playing or seeking again starts them anew.
    void stop();

    // Tests: how a composition's frames are made (default: the frame pump).
    using CompositionFrames = std::function<std::unique_ptr<FrameSource>(const VideoComposition&)>;
    static void setCompositionFrames(CompositionFrames make);

signals:
    void timeChanged(double seconds);
    void rateChanged(double rate);
    void frameChanged();
    void itemChanged();
    void videoOutputSizeChanged();

private:
    void start();
    void setPlaying(bool playing);
    void restartFeeds();
    std::function<std::unique_ptr<FrameSource>(FrameSource* previous)> frameMaker() const;
    void seekShown(quint64 generation, QImage image, double time, QSize display);
    void settle(quint64 generation, bool ok);
    quint64 seekFeeds(double seconds);
    void tick();
    double clampTime(double seconds) const;

    MovieAsset m_asset;
    std::optional<VideoComposition> m_composition;
    std::unique_ptr<PictureFeed> m_pictures;
    std::unique_ptr<SoundFeed> m_sound;
    QImage m_frame;
    double m_frameTime = 0;
    QSize m_display; // the pictures' size on screen
    QSize m_outputSize;
    bool m_playing = false;
    bool m_muted = false;
    double m_volume = 1;
    double m_time = 0; // while paused or seeking
    bool m_seeking = false;
    quint64 m_generation = 0;
    // After a seek (and when the feeds start) the sound, and with it the
    // clock, waits for the pictures to answer: otherwise the sound runs
    // ahead while the first frame is still being decoded, and the frames
    // behind it are dropped as late.
    bool m_holdSound = false;
    std::unique_ptr<QPromise<bool>> m_pendingSeek;
    quint64 m_pendingGeneration = 0;
    qint64 m_dropped = 0;
    QTimer m_frameTimer;
    QTimer m_timeTimer;
};
