#pragma once
// The one object behind every capture and record command (shortcuts, links,
// the tray menu, the main window). A command counts its use, refuses a
// second session of its kind, checks screen-capture access, notes the app
// the user was in, runs the overlay, picker or countdown it needs, captures
// and hands the result to the output pipeline. Every command returns at
// once and waits in a task on the GUI thread.
//
// The area selection overlay, the window picker and the scrolling capture
// are sessions run through the runners below, which those sessions install.
// Each command is also noted in requests() (and the log).

#include "Capture/AreaSelectionController.h"
#include "Platform/ScreenSource.h"
#include "Platform/Task.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/SettingEnums.h"
#include "Capture/CaptureContext.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QStringList>
#include <functional>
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

    // --- The sessions' interface -------------------------------------
    // Rectangles are in points relative to the top-left corner of one
    // display, y downward; times the display's scale they address the
    // pixels of a full-display image.

    // The display a selection ran on (with its frozen image when frozen),
    // the action-bar buttons and the endings of a selection: the overlay's own.
    using SelectionTarget = AreaSelectionController::Target;
    using SelectionAction = ::SelectionAction;
    using SelectionOutcome = AreaSelectionController::Outcome;
    struct SelectionRequest {
        bool freeze = false;
        bool showActions = false;
        QString hint;
        struct Initial {
            QRectF rect;
            quint32 displayID = 0;
        };
        std::optional<Initial> initialSelection; // adjustable exactly when given
        bool allowWindowSwitch = false;
        // Ends the overlay as cancelled when it fires (the caller gave up).
        CancellationToken cancellation;
    };
    struct PickedWindow {
        quint32 windowID = 0;
        QPointer<QScreen> screen;
    };

    // The runners below are the real overlay, window picker and scrolling
    // capture unless a test sets its own; an empty one restores the real one.

    // Runs one area selection to its end. Throws when the overlay cannot
    // start (the coordinator shows "Capture failed: ..." and treats it as
    // cancelled).
    using SelectionRunner = std::function<QCoro::Task<SelectionOutcome>(SelectionRequest request)>;
    // Lets the user pick a window; none when cancelled by the user or
    // through `cancellation` (which ends the picker).
    using WindowPickerRunner = std::function<QCoro::Task<std::optional<PickedWindow>>(CancellationToken cancellation)>;
    // Scrolls and stitches an area; none when it produced nothing (it
    // shows its own messages).
    using ScrollingRunner =
        std::function<QCoro::Task<std::optional<QImage>>(QRectF rect, SelectionTarget target, ScrollAxis axis)>;

    // The editable project kept beside a window capture.
    struct WindowProject {
        QByteArray imagePNG;        // the window without its drop shadow
        double scale = 1;
        double padding = 0;
        double cornerRadius = 0;
        QString background;         // a preset style, or "none"
        QString sourceFileName;     // the delivered file's name
        bool windowShadow = false;
        std::optional<QByteArray> backdropPNG;
    };
    // Saves a window capture's project keyed by the capture file; the
    // project is on disk when the task ends.
    using ProjectSaver = std::function<QCoro::Task<>(WindowProject project, QString captureFile)>;

    void setSelectionRunner(SelectionRunner runner) { m_selectionRunner = std::move(runner); }
    void setWindowPickerRunner(WindowPickerRunner runner) { m_windowPickerRunner = std::move(runner); }
    void setScrollingRunner(ScrollingRunner runner) { m_scrollingRunner = std::move(runner); }
    void setProjectSaver(ProjectSaver saver) { m_projectSaver = std::move(saver); }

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

    // The image of an area of a selection's target and the scale used.
    struct AreaImage {
        QImage image;
        double scale = 1;
    };
    static QCoro::Task<AreaImage> image(QRectF rect, SelectionTarget target);
    // The pixels of rect (points) in a full-display image at scale, cut to
    // the image; the whole image when nothing can be cut.
    static QImage cropped(const QImage& image, const QRectF& rect, double scale);

    // Runs one area selection, or one window pick, as a session of its own
    // (busyWithSelection() holds meanwhile). Cancelled or none without a
    // runner.
    QCoro::Task<SelectionOutcome> runSelection(SelectionRequest request);
    QCoro::Task<std::optional<PickedWindow>> runWindowPicker(CancellationToken cancellation = {});
    // Scrolls and stitches an area; none without a runner, when it produced
    // nothing, or at once while another scrolling capture runs.
    QCoro::Task<std::optional<QImage>> runScrollingCapture(QRectF rect, SelectionTarget target, ScrollAxis axis);

    // Encodes the window (and backdrop) as PNG off the GUI thread and hands
    // the project to the installed saver; nothing without a saver or when
    // the window cannot be encoded.
    static QCoro::Task<> saveWindowProject(WindowProject project, QImage window, std::optional<QImage> backdrop,
                                           QString captureFile);

    // Sessions running now.
    bool selectionRunning() const { return m_selectionRunning; }
    bool windowPickerRunning() const { return m_windowPickerRunning; }
    bool scrollingRunning() const { return m_scrollingRunning; }
    const CaptureContext& frontmostContext() const { return m_frontmostContext; }

    // Recordings.
    void toggleRecording(bool gif, const RecordMode& mode);
    void recordArea(bool gif);
    void recordWindow(bool gif);
    void recordFullscreen(bool gif, std::optional<quint32> displayID);
    void restartRecording();

    // The one recorder.
    ScreenRecorder& recorder() { return m_recorder; }
    RecorderState recorderState() const { return m_recorder.state(); }
    void stopRecording();
    void pauseRecording();
    void resumeRecording();
    void cancelRecording(bool silent);

    // Whether an area selection, a window picker or a scrolling capture is
    // on screen now (agents' captures wait for the user's to finish).
    bool busyWithSelection() const { return m_selectionRunning || m_windowPickerRunning || m_scrollingRunning; }

    // Every command received, oldest first ("captureRect 10 10 200 100 display=none copyOnly=1").
    const QStringList& requests() const { return m_requests; }
    QString lastRequest() const { return m_requests.isEmpty() ? QString() : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Tests of the code that routes commands here: commands are only noted.
    void setDryRunForTesting(bool on) { m_dryRun = on; }
    // Stands in for the recorder's own state changes in tests.
    void setRecorderStateForTesting(RecorderState state) { m_recorder.setStateForTesting(state); }

signals:
    void requested(const QString& command);
    // A capture task ended (delivered, failed or called off).
    void captureFinished();

private:
    friend class CaptureTasks;
    friend class RecordTasks;
    CaptureCoordinator();
    void note(const QString& command);
    // Usage count, refusal, access check; false when the command ends.
    bool preamble(const char* usageKey, bool refused);

    QStringList m_requests;
    ScreenRecorder m_recorder;
    CaptureContext m_frontmostContext;
    bool m_dryRun = false;
    bool m_selectionRunning = false;
    bool m_windowPickerRunning = false;
    bool m_scrollingRunning = false;
    SelectionRunner m_selectionRunner;
    WindowPickerRunner m_windowPickerRunner;
    ScrollingRunner m_scrollingRunner;
    ProjectSaver m_projectSaver;
    // Fires when a stop comes while the user still chooses what to record
    // (the area overlay or the window picker is up): the choice ends.
    CancellationToken m_recordChoice;
};
