#pragma once
// The camera movie of one recording: an H.264 movie beside the screen movie,
// on the same clock, at most 720 pixels on its longer side. Nothing is
// created on disk before the first frame.
//
// append() runs only on the recorder's sample queue; the recorder takes the
// writer off that queue before it calls finish(), so the two never overlap.

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class MovieWriter;

class WebcamWriter {
public:
    static constexpr qint64 kBitRate = 2'500'000;

    // `fps`: the camera's frame rate, which counts the movie's frames.
    WebcamWriter(QString path, double fps);
    ~WebcamWriter();

    // `timeNs`: the frame's time on the screen movie's clock, from its start.
    // The first frame opens the movie at its size (see movieSize()), even
    // when it is dropped for coming before the start. A frame that falls on
    // the index of the one before it, that the encoder is too busy for, or
    // that cannot be written is dropped; nothing is reported.
    void append(const QImage& frame, qint64 timeNs);

    // Blocks while the encoder drains. The path of a complete movie, or none
    // when no frame was written or the movie could not be completed (no
    // file is left then).
    std::optional<QString> finish();

    const QString& path() const { return m_path; }
    int frames() const { return m_frames; }

    // The camera's size scaled by min(720 / longer side, 1), each side
    // truncated and rounded down to an even number.
    static QSize movieSize(QSize cameraSize);

private:
    QString m_path;
    int m_fps;
    std::unique_ptr<MovieWriter> m_writer;
    qint64 m_lastIndex = -1;
    int m_frames = 0;
};
