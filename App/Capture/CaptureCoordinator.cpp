#include "Capture/CaptureCoordinator.h"

#include <QDebug>

namespace {
QString display(std::optional<quint32> id) { return id ? QString::number(*id) : QStringLiteral("none"); }
QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
} // namespace

CaptureCoordinator& CaptureCoordinator::shared() {
    static CaptureCoordinator* coordinator = new CaptureCoordinator();
    return *coordinator;
}

void CaptureCoordinator::note(const QString& command) {
    qInfo("Framelux: %s requested", qPrintable(command));
    m_requests << command;
    emit requested(command);
}

void CaptureCoordinator::captureArea() { note(QStringLiteral("captureArea")); }
void CaptureCoordinator::captureAllInOne() { note(QStringLiteral("captureAllInOne")); }
void CaptureCoordinator::captureWindow() { note(QStringLiteral("captureWindow")); }
void CaptureCoordinator::captureFullscreen() { note(QStringLiteral("captureFullscreen")); }
void CaptureCoordinator::capturePreviousArea() { note(QStringLiteral("capturePreviousArea")); }
void CaptureCoordinator::timedFullscreen(int seconds) { note(QStringLiteral("timedFullscreen %1").arg(seconds)); }
void CaptureCoordinator::timedArea(int seconds) { note(QStringLiteral("timedArea %1").arg(seconds)); }
void CaptureCoordinator::captureText() { note(QStringLiteral("captureText")); }
void CaptureCoordinator::scrollingCapture() { note(QStringLiteral("scrollingCapture")); }

void CaptureCoordinator::captureRect(const QRectF& rect, std::optional<quint32> displayID, bool copyOnly) {
    note(QStringLiteral("captureRect %1 %2 %3 %4 display=%5 copyOnly=%6")
             .arg(rect.x())
             .arg(rect.y())
             .arg(rect.width())
             .arg(rect.height())
             .arg(display(displayID), flag(copyOnly)));
}

void CaptureCoordinator::toggleRecording(bool gif, const RecordMode& mode) {
    if (m_recorder.state() != RecorderState::idle) {
        stopRecording();
        return;
    }
    switch (mode.kind) {
    case RecordMode::Kind::area: recordArea(gif); break;
    case RecordMode::Kind::window: recordWindow(gif); break;
    case RecordMode::Kind::fullscreen: recordFullscreen(gif, mode.displayID); break;
    }
}

void CaptureCoordinator::recordArea(bool gif) { note(QStringLiteral("recordArea gif=%1").arg(flag(gif))); }
void CaptureCoordinator::recordWindow(bool gif) { note(QStringLiteral("recordWindow gif=%1").arg(flag(gif))); }
void CaptureCoordinator::recordFullscreen(bool gif, std::optional<quint32> displayID) {
    note(QStringLiteral("recordFullscreen gif=%1 display=%2").arg(flag(gif), display(displayID)));
}
void CaptureCoordinator::restartRecording() { note(QStringLiteral("restartRecording")); }

void CaptureCoordinator::stopRecording() {
    note(QStringLiteral("stopRecording"));
    m_recorder.stop();
}
void CaptureCoordinator::pauseRecording() {
    note(QStringLiteral("pauseRecording"));
    m_recorder.pause();
}
void CaptureCoordinator::resumeRecording() {
    note(QStringLiteral("resumeRecording"));
    m_recorder.resume();
}
void CaptureCoordinator::cancelRecording(bool silent) {
    note(QStringLiteral("cancelRecording silent=%1").arg(flag(silent)));
    m_recorder.cancel(silent);
}
