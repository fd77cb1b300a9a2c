#pragma once
// The one object behind every capture and record command (shortcuts, links,
// the tray menu, the main window). The commands are entry points only for
// now: each announces itself in the log and in requests(), which is what
// callers and their tests can observe until the capture engine lands.

#include "Recording/ScreenRecorder.h"

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <optional>

class CaptureCoordinator : public QObject {
    Q_OBJECT
public:
    // What a record command records.
    struct RecordMode {
        enum class Kind { area, window, fullscreen };
        Kind kind = Kind::area;
        std::optional<quint32> displayID; // fullscreen only; none: the display under the pointer

        static RecordMode area() { return {Kind::area, std::nullopt}; }
        static RecordMode window() { return {Kind::window, std::nullopt}; }
        static RecordMode fullscreen(std::optional<quint32> displayID) { return {Kind::fullscreen, displayID}; }
        bool operator==(const RecordMode&) const = default;
    };

    using RecorderState = ScreenRecorder::State;

    static CaptureCoordinator& shared();

    // Still captures.
    void captureArea();
    void captureAllInOne();
    void captureWindow();
    void captureFullscreen();
    void capturePreviousArea();
    void timedFullscreen(int seconds);
    void timedArea(int seconds);
    void captureText();
    void scrollingCapture();
    // A given area (points, top-left of the display) without any overlay.
    void captureRect(const QRectF& rect, std::optional<quint32> displayID, bool copyOnly);

    // Recordings.
    void toggleRecording(bool gif, const RecordMode& mode);
    void recordArea(bool gif);
    void recordWindow(bool gif);
    void recordFullscreen(bool gif, std::optional<quint32> displayID);
    void restartRecording();

    // The recorder.
    // The one recorder.
    ScreenRecorder& recorder() { return m_recorder; }
    RecorderState recorderState() const { return m_recorder.state(); }
    void stopRecording();
    void pauseRecording();
    void resumeRecording();
    void cancelRecording(bool silent);

    // Whether an area selection, a window picker or a scrolling capture is
    // on screen now (agents' captures wait for the user's to finish).
    bool busyWithSelection() const { return m_busyWithSelection; }
    void setBusyWithSelection(bool busy) { m_busyWithSelection = busy; }

    // Every command received, oldest first ("captureRect 10 10 200 100 display=none copyOnly=1").
    const QStringList& requests() const { return m_requests; }
    QString lastRequest() const { return m_requests.isEmpty() ? QString() : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Stands in for the recorder's own state changes in tests.
    void setRecorderStateForTesting(RecorderState state) { m_recorder.setStateForTesting(state); }

signals:
    void requested(const QString& command);

private:
    CaptureCoordinator() = default;
    void note(const QString& command);

    QStringList m_requests;
    ScreenRecorder m_recorder;
    bool m_busyWithSelection = false;
};
