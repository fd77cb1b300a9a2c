#pragma once
// Reads the sound of a movie as 48 kHz float samples: one audio stream in
// its own channels, several streams mixed into one channel (each stream's
// channels averaged, the streams summed), or several mixed in stereo. Only regular files are
// opened. Used from one thread. Errors are the media library's AppError.

#include <QString>
#include <limits>
#include <memory>
#include <vector>

class AudioReader {
public:
    static constexpr int kRate = 48000;

    // `streams`: file indices of audio streams; with `mono` false exactly
    // one. Samples from `start` to `end` seconds of each stream's time line.
    AudioReader(const QString& path, const std::vector<int>& streams, bool mono, double start = 0,
                double end = std::numeric_limits<double>::infinity());
    // Every stream of `streams` (one or more) in stereo, the streams summed
    // and held within ±1: the sound of a movie as a player gives it.
    struct StereoMix {};
    AudioReader(const QString& path, const std::vector<int>& streams, StereoMix, double start = 0,
                double end = std::numeric_limits<double>::infinity());
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const;
    // The next samples, interleaved; empty at the end.
    std::vector<float> next();

private:
    struct Source;
    void open(const QString& path, const std::vector<int>& streams, int channels, double start, double end);
    std::vector<std::unique_ptr<Source>> m_sources;
    int m_channels = 1;
    bool m_clamp = false;
};
