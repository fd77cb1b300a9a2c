#include "Platform/AudioClock.h"

#include <algorithm>

void AudioClock::add(int frames, qint64 arrivalNs) {
    const qint64 end = m_samples + std::max(frames, 0);
    const Chunk c{m_samples, arrivalNs - durationNs(end), arrivalNs};
    m_samples = end;
    if (m_settled) follow(c, end);
    else m_held.push_back(c);
}

// The first read's chunks are placed by their earliest bound.
void AudioClock::burstEnded() {
    if (m_settled || m_held.empty()) return;
    m_settled = true;
    m_anchor = m_held.front().bound;
    for (const Chunk& c : m_held) m_anchor = std::min(m_anchor, c.bound);
    for (const Chunk& c : m_held) m_longestDelay = std::max(m_longestDelay, c.arrival - timeOf(c.start));
    m_windowStart = m_held.front().start;
    m_windowLeast = m_anchor;
    m_held.clear();
}

// A chunk that arrived before its stamp says it ended moves the anchor back
// at once; at the end of each window the anchor follows the window's
// earliest bound forward, slowly.
void AudioClock::follow(const Chunk& c, qint64 end) {
    m_anchor = std::min(m_anchor, c.bound);
    m_longestDelay = std::max(m_longestDelay, c.arrival - timeOf(c.start));
    m_windowLeast = std::min(m_windowLeast, c.bound);
    if (end - m_windowStart < qint64(kWindowSeconds) * m_rate) return;
    const qint64 most = durationNs(end - m_windowStart) * kMaxSlewPpm / 1000000;
    m_anchor += std::clamp<qint64>(m_windowLeast - m_anchor, 0, most);
    m_windowStart = end;
    m_windowLeast = std::numeric_limits<qint64>::max();
}
