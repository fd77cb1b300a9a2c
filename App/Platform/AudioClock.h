#pragma once
// The time line of a sound input, on the monotonic clock of screen frames.
//
// Chunks are timed by their samples: sample n is at anchor + n / rate, so
// consecutive chunks follow each other exactly and the sound server's
// latency figures (which for the monitor of a virtual output report that
// output's whole buffer) play no part. The anchor is where the arrivals put
// sample 0: a chunk read at time t was complete by t, so t minus the time of
// the samples counted up to its end is never earlier than the truth, and the
// earliest of these is the closest. An earlier one moves the anchor at once.
// The input's own clock may run slow against the monotonic one; then the
// least of these values over each window of a few seconds stays above the
// anchor, and the anchor follows it slowly (at most kMaxSlewPpm), so a spell
// of late deliveries under load moves it little.

#include <QtGlobal>
#include <limits>

class AudioClock {
public:
    static constexpr int kWindowSeconds = 5;
    static constexpr qint64 kMaxSlewPpm = 1000;

    explicit AudioClock(int rate) : m_rate(rate) {}

    // The time of the first sample of a chunk of `frames` samples that had
    // arrived in full at `arrivalNs`. Chunks come in order, without gaps.
    qint64 stamp(int frames, qint64 arrivalNs);

    // The time of `samples` samples.
    qint64 durationNs(qint64 samples) const { return samples * 1000000000LL / m_rate; }

private:
    int m_rate;
    qint64 m_samples = 0;           // samples before the next chunk
    bool m_anchored = false;
    qint64 m_anchor = 0;
    qint64 m_windowStart = 0;       // samples at the start of the window
    qint64 m_windowLeast = std::numeric_limits<qint64>::max();
};
