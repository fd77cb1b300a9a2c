#pragma once
// The camera movie of one recording: an H.264 movie beside the screen movie,
// on the same clock, at most 720 pixels on its longer side. Nothing is
// created on disk before the first frame. The movie starts with the
// recording: the camera's first frame is held from 0 to its own time.
//
// append() runs only on the recorder's sample queue; the recorder takes the
// writer off that queue before it calls finish(), so the two never overlap.
// Opening the encoder and the file takes a fifth of a second or more on a
// busy machine, longer than the queue may stall (screen frames behind it
// would be lost), so the movie opens on a thread of its own; frames that
// come meanwhile wait for it, as many as the encoder's queue takes at once.

#include "Platform/MovieWriter.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class WebcamWriter {
public:
    static constexpr qint64 kBitRate = 2'500'000;

    // `fps`: the camera's frame rate, which counts the movie's frames.
    WebcamWriter(QString path, double fps);
    ~WebcamWriter();

    static constexpr int kHeldFrames = MovieWriter::kQueueDepth; // kept while the movie opens

    // `timeNs`: the frame's time on the screen movie's clock, from its start.
    // Never waits. The first frame opens the movie at its size (see
    // movieSize()), even when it is dropped for coming before the start. A
    // frame that falls on the index of the one before it, that the encoder
    // is too busy for, that finds kHeldFrames waiting for the movie to open,
    // or that cannot be written is dropped; nothing is reported. A movie that
    // does not open drops the frames that waited; the next frame tries again.
    void append(const QImage& frame, qint64 timeNs);

    // Waits for the movie to open and blocks while the encoder drains. The
    // path of a complete movie, or none when no frame was written or the
    // movie could not be completed (no file is left then).
    std::optional<QString> finish();

    const QString& path() const { return m_path; }
    // Frames handed to the encoder so far, the first frame's copy at 0
    // among them (those waiting for the movie to open are not counted yet).
    int frames() const { return m_frames; }

    // The camera's size scaled by min(720 / longer side, 1), each side
    // truncated and rounded down to an even number.
    static QSize movieSize(QSize cameraSize);

private:
    // Whether the movie is open, taking it over once its opening ends
    // (`wait`: waiting for that); hands it the frames that waited.
    bool opened(bool wait);
    void write(const QImage& frame, qint64 index);

    QString m_path;
    int m_fps;
    std::unique_ptr<MovieWriter> m_writer;
    std::future<std::unique_ptr<MovieWriter>> m_opening;
    std::vector<std::pair<QImage, qint64>> m_held; // frames and their indices
    qint64 m_lastIndex = -1;
    int m_frames = 0;
};
