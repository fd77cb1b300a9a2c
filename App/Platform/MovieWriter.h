#pragma once
// Writes a screen recording as a fragmented QuickTime movie: one video track
// and up to two AAC audio tracks (system audio, then microphone). A fragment
// is cut at every key frame and reaches the disk with one write() and one
// fdatasync(), so a movie cut short by a crash or a power loss still plays
// up to its last whole fragment, and a write cut short (a full disk) leaves
// whole the frames before it (see MovieRepair).
//
// Encoding runs on a thread of the writer, the writes and syncs of fragments
// on another, so a slow disk does not hold up encoding. Video frames wait in a queue of
// eight; a frame that finds the queue full is dropped and counted, so the
// capture never waits for the encoder.

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

struct MovieSettings {
    enum class Codec { h264, hevc };
    QString path;            // the movie file, created (or replaced) by start()
    QSize size;              // frame size in pixels, both even and at least 2
    int fps = 30;            // frames per second; video time stamps count frames
    Codec codec = Codec::h264;
    qint64 bitRate = 0;      // average video bit rate, bits per second
    int keyFrameInterval = 60;
    int audioTracks = 0;     // 0, 1 or 2 AAC tracks
    int audioChannels = 2;   // 1 or 2
    int audioBitRate = 192000;
};

class MovieWriter {
public:
    static constexpr int kAudioRate = 48000;
    static constexpr int kQueueDepth = 8;

    virtual ~MovieWriter() = default;

    // Opens the encoders and the file and writes the header. Throws AppError
    // with a plain sentence when the settings are refused; no file is left.
    virtual void start(const MovieSettings& settings) = 0;

    // Any thread, never blocks. `frame` is 32-bit BGRX/BGRA of any size (it is
    // scaled to the movie's size); `index` is its time in frames from the
    // movie's start, increasing. False when the queue was full and the frame
    // was dropped.
    virtual bool appendVideo(const QImage& frame, qint64 index) = 0;
    // Any thread. Interleaved float samples at 48 kHz with `channels`
    // channels; `pts` is the first sample's time in samples from the movie's
    // start. Audio that overlaps what the track already holds is trimmed,
    // a gap is filled with silence.
    virtual void appendAudio(int track, const float* samples, int frames, int channels, qint64 pts) = 0;

    // Any thread, never blocks: everything appended so far reaches the disk
    // soon, as whole fragments (the encoder gives up the frames it holds;
    // the next frame starts with a key frame). A pause calls it, so that
    // nothing recorded waits in memory while nothing new comes.
    virtual void flush() = 0;

    // Encodes what is queued, writes the last fragment and ends the movie.
    // False when anything failed (see error()); the file keeps every whole
    // fragment written before the failure.
    virtual bool finish() = 0;
    // Stops at once and leaves the file as it is.
    virtual void cancel() = 0;

    // The first failure, or empty.
    virtual QString error() const = 0;
    // Video frames dropped because the queue was full.
    virtual quint64 droppedFrames() const = 0;
    // Set once writing has failed (a full disk, a broken encoder); later
    // appends are ignored.
    virtual bool failed() const = 0;

    // The movie's file stays open while the writer lives: its path, or
    // the folder it is in, can be removed while the movie is written, and
    // what was written is then still had through the open file.
    // After finish(): whether the path no longer names the file written.
    virtual bool fileRemoved() const { return false; }
    // A name that opens the file written ("/proc/self/fd/N"), whatever
    // became of its path; empty when the writer holds none.
    virtual QString heldFile() const { return {}; }

    // The writer of this system; tests may install a factory.
    static std::unique_ptr<MovieWriter> create();
    static void setFactory(std::function<std::unique_ptr<MovieWriter>()> factory);
};

// Movies left behind by an interrupted recording.
namespace MovieRepair {

// The byte length of the movie's playable head: its header boxes and every
// whole moof+mdat pair, stopping before the first torn or missing box; 0
// when the file does not start like a movie. `fragments`: how many whole
// pairs that head holds (none: nothing to play).
qint64 playableLength(const QString& path, int* fragments = nullptr);

// Copies what is playable of `source` into a regular movie at `target`
// (stream copy, no re-encoding) in one pass: its whole fragments and, of a
// last fragment cut short, the frames that reached the disk whole, the
// tracks cut to end together (see kTailSkew in the repair). Damage ends the
// copy: a packet whose time stamp the recorder cannot have written (a track
// going back in time, a jump far past everything before it) and what
// follows are left out, so the copy is never longer than the frames read
// before it hold. The movie is read in place, so the only room taken is the
// new movie's. False when it holds no whole frame (`error` untouched), the
// copy failed (`error` says why) or `stop` was asked for (it ends within a
// packet); `target` is then removed. A full disk says how much room the
// whole copy takes. An empty `target` writes nothing: `seconds` then tells
// how long the copy would be (set in both cases).
bool salvage(const QString& source, const QString& target, QString* error = nullptr, double* seconds = nullptr,
             std::stop_token stop = {});

} // namespace MovieRepair
