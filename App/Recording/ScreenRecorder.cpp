#include "Recording/ScreenRecorder.h"

double ScreenRecorder::elapsed() const {
    double t = m_accumulated;
    if (m_activeSince) t += double(m_activeSince->msecsTo(Clock::current().now())) / 1000.0;
    return t;
}

void ScreenRecorder::setState(State s) {
    if (s == m_state) return;
    m_state = s;
    for (auto& observer : stateObservers) observer(s);
    emit stateChanged(s);
}

void ScreenRecorder::beginRecording(QSize size) {
    m_recordingSize = QSize(size.width() & ~1, size.height() & ~1);
    m_accumulated = 0;
    m_activeSince = Clock::current().now();
    setState(State::recording);
}

void ScreenRecorder::pause() {
    if (m_state != State::recording) return;
    m_accumulated = elapsed();
    m_activeSince.reset();
    setState(State::paused);
}

void ScreenRecorder::resume() {
    if (m_state != State::paused) return;
    m_activeSince = Clock::current().now();
    setState(State::recording);
}

void ScreenRecorder::stop() {
    if (m_state != State::recording && m_state != State::paused) return;
    m_accumulated = elapsed();
    m_activeSince.reset();
    setState(State::stopping);
    setState(State::idle);
}

void ScreenRecorder::cancel(bool) {
    if (m_state != State::recording && m_state != State::paused) return;
    m_activeSince.reset();
    setState(State::stopping);
    setState(State::idle);
}

QCoro::Task<> ScreenRecorder::recoverIfNeeded() { co_return; }
