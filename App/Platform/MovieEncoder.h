#pragma once
// Encodes BGRA frames into a movie file: MP4 or QuickTime, H.264 (libx264)
// or HEVC (libx265, tagged hvc1), 4:2:0 in BT.709 limited range with BT.709
// tags. The caller chooses the rate control. Used from one thread.
//
// The file exists from open() on; finish() completes it. Anything that ends
// without finish() succeeding (an error, cancel(), the encoder's
// destruction) removes it, so a failed encode leaves nothing behind.

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

struct EncoderSettings {
    enum class Container { mp4, mov };
    enum class Codec { h264, hevc };
    QString path;
    Container container = Container::mp4;
    Codec codec = Codec::h264;
    QSize size;              // both sides even, at least 2
    int frameRate = 30;      // frames per second; frame i is shown at i / frameRate
    std::optional<int> crf;  // constant quality; else bitRate
    qint64 bitRate = 0;      // bits per second
    QString preset = QStringLiteral("veryfast");
    int keyFrameInterval = 0; // 0: the encoder's own
    int threads = 0;          // 0: the encoder's own choice for this machine
};

class MovieEncoder {
public:
    // Opens the encoder and the file. Throws AppError; no file is left then.
    explicit MovieEncoder(const EncoderSettings& settings);
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder&) = delete;
    MovieEncoder& operator=(const MovieEncoder&) = delete;

    // `frame`: RGB32 or (premultiplied) ARGB32 at the movie's size; `index`
    // its number from 0, increasing. Throws AppError (the file is removed).
    void append(const QImage& frame, qint64 index);
    // Drains the encoder and completes the file. Throws AppError (the file
    // is removed).
    void finish();
    // Stops and removes the file.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
