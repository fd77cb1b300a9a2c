#pragma once
// Voice levelling of a finished screen recording: brings quiet speech on
// the microphone up to a common level (optionally after cleaning it, see
// VoiceCleaner), mixes it with the system sound into one AAC track, guards
// the peaks with a soft limiter, and writes a new QuickTime movie whose
// video packets are copied unchanged. The microphone is the movie's last
// audio stream (the recorder adds it after the system sound).

#include <QString>
#include <optional>
#include <qcorotask.h>
#include <vector>

namespace VoiceLeveler {

// The new movie ("framelux-voice-<UUID>.mov" in the media temp folder, the
// caller's from then on), or nothing when the movie needs no change (no
// sound; only a microphone that is loud enough and was not cleaned). Runs
// off the GUI thread. Throws AppError; nothing is left behind then.
QCoro::Task<std::optional<QString>> process(QString movie, bool mono, bool clean);
std::optional<QString> processNow(const QString& movie, bool mono, bool clean);

// The speech level of a microphone read as mono 48 kHz samples: the 90th
// percentile of the 50 ms blocks above the speech floor. Samples may come
// in pieces of any size; a block runs on across them.
class SpeechMeter {
public:
    static constexpr int kBlock = 2400;
    void add(const float* samples, size_t count);
    // The gain that brings the speech to 0.125, between 1 and 16; 1 with
    // fewer than 10 speech blocks.
    float gain() const;
    // The same from a list of block levels.
    static float gainFor(std::vector<float> levels);
    const std::vector<float>& levels() const { return m_levels; }

private:
    std::vector<float> m_levels;
    float m_sum = 0;
    int m_count = 0;
};

// Soft limiter, in place: samples up to 0.7 in magnitude stay, louder ones
// bend towards 0.99 and never pass it; NaN and infinities become 0.
void limit(float* samples, size_t count);

} // namespace VoiceLeveler
