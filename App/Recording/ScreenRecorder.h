#pragma once
// The screen recorder's state as the rest of the app sees it: the state
// machine idle → recording ⇄ paused → stopping → idle, the elapsed-time
// bookkeeping and the state observers. Capture streams and movie writing
// live behind it.

#include "Platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    enum class State { idle, recording, paused, stopping };
    Q_ENUM(State)

    State state() const { return m_state; }
    // Seconds recorded in the spans that have ended (a pause ends a span).
    double accumulatedTime() const { return m_accumulated; }
    // Start of the span under way; set only while recording.
    std::optional<QDateTime> activeSince() const { return m_activeSince; }
    // Seconds recorded so far, including the span under way.
    double elapsed() const;
    QSize recordingSize() const { return m_recordingSize; }

    // Called on the GUI thread after every change of state, in order.
    std::vector<std::function<void(State)>> stateObservers;

    // Only while recording: ends the span and pauses.
    void pause();
    // Only while paused: starts a new span.
    void resume();
    // While recording or paused: finishes the recording normally.
    void stop();
    // While recording or paused: discards the recording.
    void cancel(bool silent);

    // Moves the state directly (tests stand in for the recording machinery).
    void setStateForTesting(State s) { setState(s); }

    // Delivers a recording that a previous run left unfinished.
    static QCoro::Task<> recoverIfNeeded();

signals:
    void stateChanged(ScreenRecorder::State state);

protected:
    // The recording machinery moves the state through here.
    void setState(State s);
    void beginRecording(QSize size);

private:
    State m_state = State::idle;
    double m_accumulated = 0;
    std::optional<QDateTime> m_activeSince;
    QSize m_recordingSize;
};
