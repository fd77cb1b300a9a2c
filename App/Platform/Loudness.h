#pragma once
// Programme loudness (LUFS, integrated over the whole sound) and true peak
// (dBTP) of 48 kHz float sound, after the broadcast loudness measure.
// Used by tests, the voice benchmark and a debug line of voice levelling;
// it never decides a gain. Used from one thread.

#include <QString>
#include <memory>
#include <vector>

class Loudness {
public:
    // `truePeak` false measures loudness only, which is several times faster.
    explicit Loudness(int channels, bool truePeak = true, int rate = 48000);
    ~Loudness();
    Loudness(const Loudness&) = delete;
    Loudness& operator=(const Loudness&) = delete;

    // Interleaved samples in the meter's channels; NaN and infinities count as 0.
    void add(const std::vector<float>& samples);
    // LUFS; minus infinity for silence.
    double integrated() const;
    // dBTP over all channels; minus infinity for silence or when not measured.
    double truePeak() const;

    struct Figures {
        double integrated = 0;
        double truePeak = 0;
    };
    // Audio stream `stream` (file index; -1: the first) of a media file, in
    // its own channels. Throws the media library's AppError.
    static Figures of(const QString& path, int stream = -1);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
