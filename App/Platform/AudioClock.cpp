#include "Platform/AudioClock.h"

#include <algorithm>

qint64 AudioClock::stamp(int frames, qint64 arrivalNs) {
    const qint64 end = m_samples + std::max(frames, 0);
    const qint64 estimate = arrivalNs - durationNs(end);
    if (!m_anchored || estimate < m_anchor) {
        m_anchor = estimate;
        m_anchored = true;
    }
    m_windowLeast = std::min(m_windowLeast, estimate);
    if (end - m_windowStart >= qint64(kWindowSeconds) * m_rate) {
        if (m_windowLeast > m_anchor)
            m_anchor += std::min(m_windowLeast - m_anchor, durationNs(end - m_windowStart) * kMaxSlewPpm / 1000000);
        m_windowStart = end;
        m_windowLeast = std::numeric_limits<qint64>::max();
    }
    const qint64 time = m_anchor + durationNs(m_samples);
    m_samples = end;
    return time;
}
