#pragma once
// The time line of a sound input, on the monotonic clock of screen frames.
//
// Chunks are timed by their samples: sample n is at anchor + n / rate, so
// consecutive chunks follow each other exactly. The anchor is where the
// sound server says sample 0 was captured: a chunk's arrival less the
// stream's latency (how long ago its first sample was captured), less the
// samples before it. A chunk was complete by its arrival, so that is never
// later than the arrival less the samples up to the chunk's end; without a
// latency figure that bound is the estimate, and the earliest of these is
// the closest.
//
// Stamps wait until a stream's first burst is in: a block delivered at once
// (a server's backlog, a source that delivers in blocks) is placed by its
// earliest bound, the moment its last chunk arrived less all its samples.
// A server's first latency figures for a stream can be stale (for the
// monitor of an output that lowers its latency, or wakes from suspension,
// they are off by up to most of a second for the first second), so the
// stamps wait until the figures agree: until then chunks are added but not
// stamped. Afterwards the anchor follows the input's own clock when it runs
// slow or fast against the monotonic one (at most kMaxSlewPpm), and moves at
// once only when a chunk arrived before its stamp says it ended.

#include <QtGlobal>
#include <deque>
#include <limits>
#include <optional>

class AudioClock {
public:
    static constexpr int kWindowSeconds = 5;
    static constexpr qint64 kMaxSlewPpm = 1000;
    // Latency figures agree when those of the last kSettleNs of samples
    // lie within kAgreeNs; the stamps wait for that kHoldLimitNs at most.
    static constexpr qint64 kSettleNs = 200000000;
    static constexpr qint64 kAgreeNs = 8000000;
    static constexpr qint64 kHoldLimitNs = 2500000000LL;

    explicit AudioClock(int rate) : m_rate(rate) {}

    // Adds the next chunk of `frames` samples that had arrived in full at
    // `arrivalNs`; `latencyNs`: how long before its arrival the server says
    // its first sample was captured, none when it does not say. Chunks come
    // in order, without gaps.
    void add(int frames, qint64 arrivalNs, std::optional<qint64> latencyNs = std::nullopt);
    // Whether stamps are known.
    bool settled() const { return m_settled; }
    // The time of sample `n` (counted from the input's first); only once settled.
    qint64 timeOf(qint64 n) const { return m_anchor + durationNs(n); }
    // add() then the time of the chunk's first sample, stamped at once, for
    // inputs without latency figures that deliver steadily.
    qint64 stamp(int frames, qint64 arrivalNs);
    // Samples added so far.
    qint64 samples() const { return m_samples; }
    // The longest an added sample took from its capture to its arrival, once settled.
    qint64 longestDelayNs() const { return m_longestDelay; }

    // The time of `samples` samples.
    qint64 durationNs(qint64 samples) const { return samples * 1000000000LL / m_rate; }

private:
    struct Estimate {
        qint64 end = 0;    // samples up to the chunk's end
        qint64 anchor = 0; // what the chunk says of sample 0
        qint64 bound = 0;  // the latest sample 0 can be, by the chunk's arrival
        qint64 start = 0;  // samples before the chunk
        qint64 arrival = 0;
    };
    void settle();
    void follow(const Estimate& e);

    int m_rate;
    qint64 m_samples = 0;    // samples before the next chunk
    bool m_settled = false;
    qint64 m_anchor = 0;
    bool m_latencies = false;      // the server gives latency figures
    std::deque<Estimate> m_held;   // until settled: the estimates so far
    qint64 m_firstArrival = 0;
    qint64 m_longestDelay = 0;
    qint64 m_windowStart = 0;      // samples at the start of the window
    std::deque<qint64> m_window;   // the window's anchor estimates
};
