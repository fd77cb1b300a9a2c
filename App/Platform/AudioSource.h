#pragma once
// Sound to record with the screen: the system audio (what the default output
// plays) or the microphone (the default input). Chunks of at most 20 ms of
// 48 kHz float samples arrive on a thread of the source, stamped with the
// moment the sound server says their first sample was captured, on the
// monotonic clock of the screen frames (monotonicNs()). They can arrive
// long after that moment (a source that delivers in blocks).

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class AudioInput { system, microphone };

struct AudioChunk {
    std::vector<float> samples; // interleaved
    int channels = 2;
    qint64 timeNs = 0;          // CLOCK_MONOTONIC time the first sample was captured
    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

class AudioSource {
public:
    static constexpr int kRate = 48000;
    using ChunkHandler = std::function<void(const AudioChunk&)>;
    // Why the capture ended by itself (the server went away, the device
    // failed); called at most once, on a thread of the source.
    using FailureHandler = std::function<void(const QString& why)>;

    virtual ~AudioSource() = default;
    // Throws AppError when the input cannot be opened (within a few seconds
    // also when the server does not answer).
    virtual void start(AudioInput input, int channels, ChunkHandler onChunk, FailureHandler onFailure = {}) = 0;
    // Ends the capture at once, whatever the server does; no chunk or
    // failure arrives afterwards.
    virtual void stop() = 0;
    // Whether the server has suspended the input (the monitor of an output
    // that plays nothing): no samples are due from it meanwhile.
    virtual bool idle() const { return false; }
    // The longest any sample has taken so far from its capture to its
    // arrival (a source that delivers in blocks: a block's length).
    virtual qint64 delayNs() const { return 0; }

    // Whether a real microphone is there (a default input that is only the
    // monitor of an output does not count); nothing when the sound server
    // could not be asked (opening the input then says why).
    static std::optional<bool> microphoneAvailable();

    static std::unique_ptr<AudioSource> create();
    static void setFactory(std::function<std::unique_ptr<AudioSource>()> factory,
                           std::function<std::optional<bool>()> microphoneProbe = {});
};
