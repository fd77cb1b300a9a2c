#pragma once
// The time line of a sound input, on the monotonic clock of screen frames.
//
// Chunks are timed by their samples: sample n is at anchor + n / rate, so
// consecutive chunks follow each other exactly. The anchor comes from the
// chunks' arrivals: a chunk was complete by its arrival, so sample 0 was
// captured no later than the arrival less the samples up to the chunk's
// end, and the earliest of these bounds is the closest. A delay that every
// chunk has on its way (the input's own buffering) cannot be seen in the
// arrivals and stays in the stamps.
//
// Nothing is stamped until the input's first read has ended: what came in
// it at once (a server's backlog, a block of a source that delivers in
// blocks) is placed by its earliest bound, the moment its last chunk
// arrived less all its samples. Afterwards the anchor moves back at once
// when a chunk arrived before its stamp says it ended, and follows the
// earliest bound of each kWindowSeconds of samples forward by at most
// kMaxSlewPpm (an input whose clock runs slow against the monotonic one),
// so that a spell of late deliveries moves it little.

#include <QtGlobal>
#include <limits>
#include <vector>

class AudioClock {
public:
    static constexpr int kWindowSeconds = 5;
    static constexpr qint64 kMaxSlewPpm = 1000;

    explicit AudioClock(int rate) : m_rate(rate) {}

    // Adds the next chunk of `frames` samples that had arrived in full at
    // `arrivalNs`. Chunks come in order, without gaps.
    void add(int frames, qint64 arrivalNs);
    // The input has nothing more to read for now: after the first read,
    // what came so far is placed and the stamps are known.
    void burstEnded();
    // Whether stamps are known.
    bool settled() const { return m_settled; }
    // The time of sample `n` (counted from the input's first); only once settled.
    qint64 timeOf(qint64 n) const { return m_anchor + durationNs(n); }
    // Samples added so far.
    qint64 samples() const { return m_samples; }
    // The longest an added sample took from its stamp to its arrival, once settled.
    qint64 longestDelayNs() const { return m_longestDelay; }

    // The time of `samples` samples.
    qint64 durationNs(qint64 samples) const { return samples * 1000000000LL / m_rate; }

private:
    struct Chunk {
        qint64 start = 0;   // samples before the chunk
        qint64 bound = 0;   // the latest sample 0 can be, by the chunk's arrival
        qint64 arrival = 0;
    };
    void follow(const Chunk& c, qint64 end);

    int m_rate;
    qint64 m_samples = 0; // samples before the next chunk
    bool m_settled = false;
    qint64 m_anchor = 0;
    std::vector<Chunk> m_held; // the first read's chunks, until it ends
    qint64 m_longestDelay = 0;
    qint64 m_windowStart = 0;  // samples at the start of the window
    qint64 m_windowLeast = std::numeric_limits<qint64>::max(); // the window's earliest bound
};
