#pragma once
#include <QCoroTask>
#include <QObject>

// The screen recorder.
class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    // Delivers a recording that a previous run left unfinished.
    static QCoro::Task<> recoverIfNeeded();
};
