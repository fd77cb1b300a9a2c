#pragma once
// The one frame pipeline of studio output: the recorder's finishing,
// exports and the editor's preview all draw through it. Output frame k
// stands at composition time offset + k × frame duration; it is drawn by
// the scene from each track's frame shown then (a camera past its end
// gives none, and so no bubble). Frames are decoded in order on the
// calling thread, drawn on a bounded pool of threads and handed on in
// order.
//
// A pump is used from one thread at a time (it owns its decoders).

#include "Platform/MovieEncoder.h"
#include "Platform/Task.h"
#include "Recording/Studio/VideoComposition.h"

#include <QImage>
#include <functional>
#include <memory>

class MovieDecoder;

class FramePump {
public:
    // Takes output frames in order.
    using Sink = std::function<void(const QImage& frame, qint64 index)>;

    // `offset`: the composition time of output frame 0.
    explicit FramePump(VideoComposition composition, double offset = 0);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    const VideoComposition& composition() const { return m_composition; }
    // Output frames from the offset to the asset's end.
    qint64 frameCount() const;
    double timeOf(qint64 index) const { return m_offset + double(index) * m_composition.frameDuration; }

    // The output frame that is showing at composition time `t`: exactly the
    // frame the export holds there. Throws AppError 40 (no text) when the
    // screen has no frame then, or the decoder's errors.
    QImage frameAt(double t);

    // Every output frame into `sink`, in order; `threads` draw (0: one per
    // core), at most two frames in flight per thread, and fewer for large
    // frames (see framesInFlight). `cancel` is checked
    // between frames (CancelledError). Errors as frameAt's, or the sink's.
    void run(const Sink& sink, const CancellationToken& cancel, int threads = 0);

    // Every output frame into a new movie (the composition's size and rate
    // fill in `settings`); on any error or cancellation the file is removed.
    void encode(EncoderSettings settings, const CancellationToken& cancel, int threads = 0);

    // Keeps up to `bytes` of recent decoded screen frames (see
    // MovieDecoder::setRecentFrames): a preview that goes back a little or
    // draws the same time again decodes nothing. Exports keep none.
    void setRecentFrames(qint64 bytes);
    // Decodes the screen's frames at `size` from now on (empty: their own
    // size, as exports draw them). A preview gives its scene's
    // sourceDrawSize(), so that the decoder's scaling, not the drawing,
    // brings a large movie down to the size shown.
    void setScreenSize(QSize size);
    // Hands over the decoder of `file`'s stream `stream`, where this pump
    // has one open, positioned where it stands; none otherwise.
    std::unique_ptr<MovieDecoder> takeDecoder(const QString& file, int stream);
    // Takes the decoders of this pump's tracks from `take` (as takeDecoder
    // gives them) rather than opening the files again: a new look of the
    // same movie goes on from where the last one stood.
    void adoptDecoders(const std::function<std::unique_ptr<MovieDecoder>(const QString& file, int stream)>& take);

    // How many frames run() keeps in flight with `threads` drawing: two per
    // thread, as far as the decoded and drawn frames stay within a few
    // hundred megabytes (at 4K, four); at least two.
    qint64 framesInFlight(int threads) const;

private:
    struct Sources {
        std::optional<QImage> screen;
        std::optional<QImage> camera;
        double time = 0;
    };
    Sources sourcesOf(qint64 index);
    std::optional<QImage> frameOf(std::unique_ptr<MovieDecoder>& decoder, const AssetTrack& track, double t);
    QImage draw(const Sources& s) const;

    VideoComposition m_composition;
    double m_offset = 0;
    std::unique_ptr<MovieDecoder> m_screen;
    std::unique_ptr<MovieDecoder> m_camera;
    qint64 m_recentBytes = 0;
    QSize m_screenSize;
};
