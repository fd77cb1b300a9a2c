#pragma once
// Reads the sound of a movie as float samples, 48 kHz unless asked
// otherwise: one audio stream in its own channels, several streams mixed
// into one channel (each stream's channels averaged, the streams summed), or
// several mixed in stereo. Samples are read in blocks as they are decoded,
// so a long movie never sits in memory; a decoding error ends next() with
// that error after the blocks already handed out. Only regular files are
// opened. Used from one thread. Errors are the media library's AppError.

#include <QString>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// One audio stream of a movie file.
struct AudioStreamInfo {
    int index = 0;                  // the stream's index in the file
    double start = 0;               // seconds, the stream's first time stamp
    std::optional<double> duration; // seconds, when the file says
    int channels = 0;
    int rate = 0; // samples per second as stored
};

class AudioReaderBackend;

class AudioReader {
public:
    static constexpr int kRate = 48000;

    // The audio streams of the file at `path`, in file order; empty for a
    // movie without sound. Throws the library's error for anything that is
    // not a readable regular media file.
    static std::vector<AudioStreamInfo> streams(const QString& path);

    // `streams`: file indices of audio streams; with `mono` false exactly
    // one. Samples from `start` to `end` seconds of the movie's time line
    // (0 is its first time stamp; a stream that starts later begins with
    // silence), at `rate` samples per second.
    AudioReader(const QString& path, const std::vector<int>& streams, bool mono, double start = 0,
                double end = std::numeric_limits<double>::infinity(), int rate = kRate);
    // Every stream of `streams` (one or more) in stereo at 48 kHz, the
    // streams summed and held within ±1: the sound of a movie as a player
    // gives it.
    struct StereoMix {};
    AudioReader(const QString& path, const std::vector<int>& streams, StereoMix, double start = 0,
                double end = std::numeric_limits<double>::infinity());
    // Every stream of `streams` (one or more) converted to `channels`
    // channels at 48 kHz and summed, not held within ±1: a mix that goes on
    // to be processed.
    struct Summed {
        int channels = 2;
    };
    AudioReader(const QString& path, const std::vector<int>& streams, Summed summed, double start = 0,
                double end = std::numeric_limits<double>::infinity());
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const;
    int rate() const { return m_rate; }
    // The next samples, interleaved; empty at the end.
    std::vector<float> next();

private:
    std::unique_ptr<AudioReaderBackend> m;
    int m_rate = kRate;
};
