#include "Platform/AudioClock.h"

#include <algorithm>
#include <vector>

void AudioClock::add(int frames, qint64 arrivalNs, std::optional<qint64> latencyNs) {
    Estimate e;
    e.start = m_samples;
    e.end = m_samples + std::max(frames, 0);
    e.arrival = arrivalNs;
    e.bound = arrivalNs - durationNs(e.end);
    e.anchor = latencyNs ? std::min(arrivalNs - *latencyNs - durationNs(e.start), e.bound) : e.bound;
    if (latencyNs) m_latencies = true;
    m_samples = e.end;
    if (m_settled) {
        follow(e);
        return;
    }
    if (m_held.empty()) m_firstArrival = arrivalNs;
    m_held.push_back(e);
    // Without latency figures the arrivals tell: once a chunk comes a while
    // after the one before, what came at once before it (a block, a
    // server's backlog) is all in, and its earliest bound is known.
    if (!m_latencies) {
        if ((m_held.size() >= 2 && arrivalNs - m_held[m_held.size() - 2].arrival >= durationNs(frames) / 2) ||
            arrivalNs - m_firstArrival >= kHoldLimitNs)
            settle();
        return;
    }
    qint64 least = e.anchor, most = e.anchor;
    bool agree = false;
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        least = std::min(least, it->anchor);
        most = std::max(most, it->anchor);
        if (most - least > kAgreeNs) break;
        if (durationNs(e.end - it->start) >= kSettleNs) {
            agree = true;
            break;
        }
    }
    if (agree || arrivalNs - m_firstArrival >= kHoldLimitNs) settle();
}

qint64 AudioClock::stamp(int frames, qint64 arrivalNs) {
    const qint64 start = m_samples;
    add(frames, arrivalNs);
    if (!m_settled) settle();
    return timeOf(start);
}

// The anchor from the held estimates: without latency figures the earliest
// bound; with them the middle of the last ones (they agree, or the hold
// ran out), never later than a chunk's arrival allows.
void AudioClock::settle() {
    m_settled = true;
    qint64 bound = m_held.front().bound;
    for (const Estimate& e : m_held) bound = std::min(bound, e.bound);
    if (m_latencies) {
        std::vector<qint64> last;
        const qint64 end = m_held.back().end;
        for (auto it = m_held.rbegin(); it != m_held.rend() && durationNs(end - it->start) <= kSettleNs; ++it)
            last.push_back(it->anchor);
        if (last.empty()) last.push_back(m_held.back().anchor);
        std::nth_element(last.begin(), last.begin() + qsizetype(last.size() / 2), last.end());
        m_anchor = std::min(last[last.size() / 2], bound);
    } else {
        m_anchor = bound;
    }
    for (const Estimate& e : m_held) m_longestDelay = std::max(m_longestDelay, e.arrival - timeOf(e.start));
    m_windowStart = m_held.front().start;
    for (const Estimate& e : m_held) m_window.push_back(e.anchor);
    m_held.clear();
}

// Once settled: a chunk that arrived before its stamp says it ended moves
// the anchor at once; otherwise the anchor follows the window's estimates
// (the earliest without latency figures, the middle with them) slowly, so
// that a spell of late deliveries or odd figures under load moves it little.
void AudioClock::follow(const Estimate& e) {
    if (e.bound < m_anchor) m_anchor = e.bound;
    m_longestDelay = std::max(m_longestDelay, e.arrival - timeOf(e.start));
    m_window.push_back(e.anchor);
    if (e.end - m_windowStart < qint64(kWindowSeconds) * m_rate) return;
    std::vector<qint64> all(m_window.begin(), m_window.end());
    qint64 target = 0;
    if (m_latencies) {
        std::nth_element(all.begin(), all.begin() + qsizetype(all.size() / 2), all.end());
        target = all[all.size() / 2];
    } else {
        target = *std::min_element(all.begin(), all.end());
    }
    const qint64 most = durationNs(e.end - m_windowStart) * kMaxSlewPpm / 1000000;
    if (m_latencies || target > m_anchor) m_anchor += std::clamp(target - m_anchor, -most, most);
    m_windowStart = e.end;
    m_window.clear();
}
