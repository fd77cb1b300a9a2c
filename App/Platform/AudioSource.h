#pragma once
// Sound to record with the screen: the system audio (what the default output
// plays) or the microphone (the default input). Chunks of at most 20 ms of
// 48 kHz float samples arrive on a thread of the source, stamped with the
// monotonic clock of the screen frames (monotonicNs()).

#include <QString>
#include <functional>
#include <memory>
#include <vector>

enum class AudioInput { system, microphone };

struct AudioChunk {
    std::vector<float> samples; // interleaved
    int channels = 2;
    qint64 timeNs = 0;          // CLOCK_MONOTONIC time of the first sample
    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

class AudioSource {
public:
    static constexpr int kRate = 48000;
    using ChunkHandler = std::function<void(const AudioChunk&)>;

    virtual ~AudioSource() = default;
    // Throws AppError when the input cannot be opened.
    virtual void start(AudioInput input, int channels, ChunkHandler onChunk) = 0;
    // Ends the capture and waits for its thread; no chunk arrives afterwards.
    virtual void stop() = 0;
    // Whether the input was the monitor of an output that played nothing
    // when it opened: what it has not delivered yet was silence, so nothing
    // need wait for its first samples. A sound server delivers a monitor's
    // first samples only once the output's buffer has gone round (up to
    // 2 s for one that plays nothing).
    virtual bool quietAtStart() const { return false; }

    // Whether a real microphone is there (a default input that is only the
    // monitor of an output does not count).
    static bool microphoneAvailable();

    static std::unique_ptr<AudioSource> create();
    static void setFactory(std::function<std::unique_ptr<AudioSource>()> factory,
                           std::function<bool()> microphoneProbe = {});
};
