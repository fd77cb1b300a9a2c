#pragma once
// Reads a movie file: its streams, and the frames of one video stream as
// upright BGRA images (the display matrix applied), in order with next() or
// at any time with frameAt(). Only regular files are opened: a FIFO, a
// device or a folder is refused before anything reads from it, and so is a
// picture larger than pictureRefusal() allows.
//
// One decoder is used by one thread at a time; open one per thread. Errors
// are AppError: the library's own in the domain "FFmpeg" (its error code and
// text), a file that is not a movie in the application's domain.

#include "Platform/Error.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class StreamKind { video, audio, other };

// How a video stream's pixels are to be read, as its file tags them: the
// library's codes for the matrix, primaries and transfer (2 is unspecified
// in each).
struct VideoColours {
    int matrix = 2, primaries = 2, transfer = 2;
    // Whether a movie may be encoded with this description as it is: a
    // matrix the encoder's 8-bit 4:2:0 takes (unspecified, BT.709, BT.601).
    bool keepable() const { return matrix == 1 || matrix == 2 || matrix == 5 || matrix == 6; }
    bool operator==(const VideoColours&) const = default;
};

struct MovieStream {
    int index = 0;                  // the stream's index in the file
    StreamKind kind = StreamKind::other;
    double start = 0;               // seconds, the first time stamp
    std::optional<double> duration; // seconds, when the file says
    std::optional<double> rate;     // nominal frames per second of a video stream
    QSize size;                     // display size of a video stream (rotation applied)
    int rotation = 0;               // clockwise quarter turns: 0, 90, 180 or 270
    VideoColours colours;           // of a video stream
};

struct DecodedFrame {
    QImage image; // upright, QImage::Format_RGB32 (BGRA in memory)
    double time = 0; // seconds from the stream's start
};

// A decoded frame as the codec gave it, not converted: MovieEncoder
// converts it once, straight into its own format and size. Holds a
// reference to the codec's picture; cheap to copy.
struct NativeFrame {
    std::shared_ptr<const void> picture; // the codec's frame (opaque here)
    double time = 0; // seconds from the stream's start
};

class MovieDecoder {
public:
    static constexpr int kMaxSide = 16384;
    // The largest picture read, in pixels: the largest any level of H.264,
    // HEVC, VP9 or AV1 defines (8192×4352). A decoder holds frames of the
    // whole picture whatever size they are shown at (one frame of
    // 16000×16000 alone takes 384 MB), so larger ones are refused, not read.
    static constexpr qint64 kMaxPixels = 35651584;
    // Why a movie whose pictures are `size` is not read; empty when it is.
    static QString pictureRefusal(QSize size) {
        if (size.width() <= kMaxSide && size.height() <= kMaxSide && qint64(size.width()) * size.height() <= kMaxPixels)
            return {};
        return QStringLiteral("its pictures are %1×%2 pixels, larger than Framelux reads (%3 million pixels, "
                              "sides of %4 at most)")
            .arg(size.width())
            .arg(size.height())
            .arg(double(kMaxPixels) / 1e6, 0, 'f', 1)
            .arg(kMaxSide);
    }

    virtual ~MovieDecoder() = default;

    virtual const std::vector<MovieStream>& streams() const = 0;
    // The file's duration in seconds, when known.
    virtual std::optional<double> duration() const = 0;
    // The video stream whose frames this decoder gives; none when the file
    // has no video.
    virtual std::optional<MovieStream> videoStream() const = 0;

    // The next frame in presentation order; none at the end.
    virtual std::optional<DecodedFrame> next() = 0;
    // The frame shown at `seconds` (from the stream's start): the last one
    // whose time is not after it; the first frame before it, the last frame
    // after the end. None only for a stream without frames. Moving forward
    // decodes on from where the decoder stands, as long as no key frame
    // nearer the time lies between; a time among the recent frames kept
    // (setRecentFrames) is answered from them; anything else seeks back to
    // a key frame and decodes up to the frame.
    virtual std::optional<DecodedFrame> frameAt(double seconds) = 0;

    // Keeps up to `bytes` of decoded frames from before the one last given,
    // so that going back a little (a scrub, the same time again) decodes
    // nothing. 0, the default, keeps none: frames read in order (an export)
    // never need them.
    virtual void setRecentFrames(qint64 bytes) { (void)bytes; }
    // The bytes of decoded pictures held now: the frame last given, those
    // decoded ahead of it and the recent ones kept.
    virtual qint64 heldBytes() const { return 0; }

    // Whether nativeFrameAt() gives frames: a decoder of a real file whose
    // frames need no turning. Otherwise use frameAt().
    virtual bool givesNativeFrames() const { return false; }
    // The frame frameAt(seconds) would give, unconverted; none where it
    // would give none, or when this decoder gives no native frames.
    virtual std::optional<NativeFrame> nativeFrameAt(double seconds) {
        (void)seconds;
        return std::nullopt;
    }

    // Frames from now on come scaled to `size` (upright, in pixels), so a
    // view that paints them never scales; an empty size gives the stream's
    // own display size. Only frames that are handed out are converted.
    virtual void setOutputSize(QSize size) { (void)size; }

    // Opens `path`, decoding frames of its video stream `videoStream` (a
    // file index), or of its first video stream when that is -1. Throws
    // AppError. Tests may install a factory; where it gives none, the file
    // is opened.
    static std::unique_ptr<MovieDecoder> open(const QString& path, int videoStream = -1);
    using Factory = std::function<std::unique_ptr<MovieDecoder>(const QString& path, int videoStream)>;
    static void setFactory(Factory factory);
};

// A decoder of made-up frames for tests: one video stream of `size` at
// `rate` (none: unknown) lasting `duration`, whose frame at index i is
// paint(i); paint returning a null image makes that frame missing.
class MovieDecoderFake : public MovieDecoder {
public:
    MovieDecoderFake(std::vector<MovieStream> streams, std::optional<double> duration,
                     std::function<QImage(qint64)> paint);
    const std::vector<MovieStream>& streams() const override { return m_streams; }
    std::optional<double> duration() const override { return m_duration; }
    std::optional<MovieStream> videoStream() const override;
    std::optional<DecodedFrame> next() override;
    std::optional<DecodedFrame> frameAt(double seconds) override;

private:
    std::optional<DecodedFrame> frame(qint64 index);
    double step() const;
    qint64 count() const;
    std::vector<MovieStream> m_streams;
    std::optional<double> m_duration;
    std::function<QImage(qint64)> m_paint;
    qint64 m_next = 0;
};
