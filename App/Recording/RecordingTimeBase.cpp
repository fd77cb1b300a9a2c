#include "Recording/RecordingTimeBase.h"

#include <algorithm>
#include <cmath>

RecordingTimeBase::RecordingTimeBase(qint64 frameNs) : m_frameNs(std::max<qint64>(frameNs, 1)) {}

qint64 RecordingTimeBase::samplesOf(qint64 ns) { return qint64(std::llround(double(ns) * kRate / 1e9)); }
qint64 RecordingTimeBase::nsOf(qint64 samples) { return samples * 1000000000LL / kRate; }

void RecordingTimeBase::pause(qint64 atNs) {
    if (m_pausedNs) return;
    m_pausedNs = atNs;
    if (!m_spans.empty() && !m_spans.back().untilNs) m_spans.back().untilNs = atNs;
}

void RecordingTimeBase::resume(qint64 atNs) {
    if (!m_pausedNs) return;
    m_pausedNs.reset();
    m_resumedNs = atNs;
    m_afterResume = true;
    if (m_started) m_spans.push_back(Span{atNs, std::nullopt, m_offset});
}

void RecordingTimeBase::stop(qint64 atNs) {
    if (!m_stopNs) m_stopNs = atNs;
}

std::optional<qint64> RecordingTimeBase::cut() const {
    std::optional<qint64> cut;
    for (const std::optional<qint64>& at : {m_stopNs, m_endNs, m_pausedNs})
        if (at && (!cut || *at < *cut)) cut = at;
    return cut;
}

RecordingTimeBase::Placed RecordingTimeBase::frame(qint64 timeNs, qint64 index, bool beforeStop) {
    Placed out;
    // A frame shows for one interval: it is in the movie when that interval
    // ended by the stop or pause (also when it arrives after it), and when
    // it started by the last resume (one of the pause that arrives after
    // the resume shows the pause).
    if (const auto c = cut(); c && timeNs + m_frameNs > *c && !beforeStop) return out;
    if (m_resumedNs && timeNs < *m_resumedNs) return out;
    if (!m_started) {
        m_started = true;
        m_startIndex = index;
        m_startNs = timeNs;
        m_afterResume = false;
        m_spans.push_back(Span{timeNs, m_pausedNs, 0});
        out.first = true;
    }
    // The first frame after a resume follows the last one before the pause.
    if (m_afterResume) {
        if (m_lastIndex && index - *m_lastIndex > 1) m_offset += index - *m_lastIndex - 1;
        m_afterResume = false;
        if (!m_spans.empty()) m_spans.back().offset = m_offset;
        // Camera frames from before the pause that no screen frame showed
        // (they lie beyond the last screen frame before it) leave with it.
        if (m_resumedNs)
            std::erase_if(m_pendingCamera, [this](const CameraFrame& c) { return c.timeNs < *m_resumedNs; });
    }
    m_lastIndex = index;
    m_lastPlace = index - m_startIndex - m_offset;
    out.frame = m_lastPlace;
    for (const auto& [input, chunk] : std::exchange(m_heldSound, {})) place(out, input, chunk);
    m_screenShownUntilNs = timeNs + m_frameNs;
    fillSilence(out, pictureEnd());
    writeShownCamera(out);
    return out;
}

RecordingTimeBase::Placed RecordingTimeBase::sound(int input, const AudioChunk& chunk) {
    Placed out;
    if (input < 0 || input >= kInputs || chunk.frames() <= 0) return out;
    Input& in = m_input[size_t(input)];
    const qint64 end = chunk.timeNs + nsOf(chunk.frames());
    if (!in.heardUntil || end > *in.heardUntil) in.heardUntil = end;
    if (!in.track || in.failedNs) return out;
    // Before the first frame, and after a resume until the next frame says
    // how long the pause was, sound waits.
    if (!m_started || m_afterResume) {
        m_heldSound.emplace_back(input, chunk);
        while (chunk.timeNs - m_heldSound.front().second.timeNs > kHeldSoundNs) m_heldSound.pop_front();
        return out;
    }
    place(out, input, chunk);
    return out;
}

// The samples of a chunk that lie in recorded time, each part at its place:
// from the span that holds them, never after the stop or before the start.
void RecordingTimeBase::place(Placed& out, int input, const AudioChunk& chunk) {
    Input& in = m_input[size_t(input)];
    if (!in.track || in.failedNs || chunk.channels <= 0) return;
    const qint64 frames = chunk.frames();
    const std::optional<qint64> c = cut();
    for (const Span& span : m_spans) {
        qint64 until = span.untilNs.value_or(std::numeric_limits<qint64>::max());
        if (c) until = std::min(until, *c);
        // The samples captured in [fromNs, until).
        const qint64 first = std::clamp<qint64>(samplesOf(span.fromNs - chunk.timeNs), 0, frames);
        const qint64 last = std::clamp<qint64>(samplesOf(until - chunk.timeNs), 0, frames);
        if (last <= first) continue;
        Sound s;
        s.input = input;
        s.chunk.channels = chunk.channels;
        s.chunk.timeNs = chunk.timeNs + nsOf(first);
        s.chunk.samples.assign(chunk.samples.begin() + first * chunk.channels,
                               chunk.samples.begin() + last * chunk.channels);
        s.pts = samplesOf(chunk.timeNs - m_startNs - span.offset * m_frameNs) + first;
        in.written = std::max(in.written.value_or(0), s.pts + (last - first));
        out.sound.push_back(std::move(s));
    }
}

void RecordingTimeBase::fail(int input, qint64 atNs) {
    if (input < 0 || input >= kInputs) return;
    Input& in = m_input[size_t(input)];
    if (!in.failedNs) in.failedNs = atNs;
    std::erase_if(m_heldSound, [input](const auto& held) { return held.first == input; });
}

// A failed track is silence up to `until` (at most a step at a time).
void RecordingTimeBase::fillSilence(Placed& out, qint64 until) {
    for (int input = 0; input < kInputs; ++input) {
        Input& in = m_input[size_t(input)];
        if (!in.track || !in.failedNs) continue;
        const qint64 from = in.written.value_or(0);
        const qint64 n = std::min(until - from, kSilenceStep);
        if (n <= 0) continue;
        Sound s;
        s.input = input;
        s.chunk.channels = in.channels;
        s.chunk.samples.assign(size_t(n) * size_t(in.channels), 0.0f);
        s.pts = from;
        in.written = from + n;
        out.sound.push_back(std::move(s));
    }
}

bool RecordingTimeBase::complete(int input) const {
    const Input& in = m_input[size_t(input)];
    if (!in.track || in.failedNs) return true;
    const std::optional<qint64> c = cut();
    return c && in.heardUntil && *in.heardUntil >= *c;
}

qint64 RecordingTimeBase::pictureEnd() const {
    return m_lastPlace ? samplesOf((*m_lastPlace + 1) * m_frameNs) : 0;
}

std::vector<RecordingTimeBase::Sound> RecordingTimeBase::closing() {
    Placed out;
    if (!m_started) return {};
    for (Input& in : m_input)
        if (in.track && !in.failedNs) in.failedNs = m_stopNs.value_or(0); // nothing more comes
    fillSilence(out, pictureEnd());
    return std::move(out.sound);
}

// Camera frames are timed like the sound: the paused spans cut out, none
// before the first screen frame. Each waits until a screen frame shows its
// moment, so both movies keep the same time before a pause (the screen's
// last frames before it may come late or not at all), and a frame after a
// resume is placed once the next screen frame has told the pause's length.
RecordingTimeBase::Placed RecordingTimeBase::camera(const CameraFrame& frame) {
    Placed out;
    if (!m_started) return out;
    if (const auto c = cut(); c && frame.timeNs >= *c) return out;
    if (m_resumedNs && frame.timeNs < *m_resumedNs) return out; // of the pause, arriving late
    m_pendingCamera.push_back(frame);
    // A screen that stopped delivering holds back at most a second of them.
    while (int(m_pendingCamera.size()) > kCameraFramesWaiting) {
        CameraFrame oldest = std::move(m_pendingCamera.front());
        m_pendingCamera.pop_front();
        if (!m_afterResume) out.camera.push_back(Camera{oldest, movieNs(oldest.timeNs)});
    }
    writeShownCamera(out);
    return out;
}

void RecordingTimeBase::writeShownCamera(Placed& out) {
    if (m_afterResume) return;
    while (!m_pendingCamera.empty() && m_pendingCamera.front().timeNs < m_screenShownUntilNs) {
        out.camera.push_back(Camera{m_pendingCamera.front(), movieNs(m_pendingCamera.front().timeNs)});
        m_pendingCamera.pop_front();
    }
}
