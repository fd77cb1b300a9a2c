#pragma once
// Encodes BGRA frames into a movie file: MP4 or QuickTime, H.264 (libx264)
// or HEVC (libx265, tagged hvc1), 4:2:0 in BT.709 limited range with BT.709
// tags. The caller chooses the rate control. Used from one thread.
//
// Besides encoded frames, a movie may take its video as a copy of another
// movie's stream (the compressed packets of a time range, never decoded;
// codec parameters and display matrix kept) and any number of AAC tracks
// made from 48 kHz float samples. A sound file (Core Audio Format) takes
// its tracks as 32-bit float PCM instead.
//
// The file exists from open() on; finish() completes it. Anything that ends
// without finish() succeeding (an error, cancel(), the encoder's
// destruction) removes it, so a failed encode leaves nothing behind.

#include "Platform/MovieDecoder.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A video stream copied from another movie: the packets from the key frame
// at `start` up to `end` seconds of the stream's time line, shifted to 0.
struct VideoCopy {
    QString file;
    int stream = 0; // its index in the file
    double start = 0;
    double end = 0;
};

// What a stream copy must know of a source's video stream.
struct VideoCopyCheck {
    QString codec;         // "h264", "hevc", …
    bool startIsKey = false; // a key frame stands exactly at the start
    bool reorders = false;   // frames are stored out of display order
    // Reads `stream` of `file` around `start` seconds. Throws AppError.
    static VideoCopyCheck of(const QString& file, int stream, double start);
};

struct EncoderSettings {
    enum class Container { mp4, mov, caf };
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
    bool video = true;        // false: a movie of sound only
    std::optional<VideoCopy> copy; // video copied rather than encoded
    std::vector<int> audioChannels; // one AAC track at 48 kHz per entry
    qint64 audioBitRate = 192000;   // per track
    bool audioPCM = false;          // tracks stored as 32-bit float PCM, not AAC
    int threads = 0;          // 0: the encoder's own choice for this machine
    // The colour description the movie keeps (a plain re-encode keeps its
    // source's): it is tagged so, and native frames of that matrix are only
    // scaled, never converted to another. Unset: BT.709. Limited range
    // either way.
    std::optional<VideoColours> colours;
    // The index at the front, for playing while downloading: costs a second
    // pass over the whole file at the end.
    bool fastStart = true;
};

struct NativeFrame;
class MovieEncoderBackend;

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
    // A decoder's frame (any size, any pixel format), scaled and converted
    // in one step to the movie's size and format: its own colour matrix and
    // range (untagged read as the decoder reads them) into the movie's
    // matrix (see EncoderSettings::colours) and limited range. Throws
    // AppError (the file is removed).
    void append(const NativeFrame& frame, qint64 index);
    // Samples of audio track `track` (interleaved, 48 kHz, its channels),
    // following the ones before. Throws AppError (the file is removed).
    void appendAudio(int track, const std::vector<float>& samples);
    // Copies the video packets shown before `seconds` of the copy (all of
    // them at finish()). Throws AppError (the file is removed).
    void copyVideoUntil(double seconds);
    // Copies the rest of the video, drains the encoders and completes the file. Throws AppError (the file
    // is removed).
    void finish();
    // Stops and removes the file.
    void cancel();

private:
    std::unique_ptr<MovieEncoderBackend> m;
};
