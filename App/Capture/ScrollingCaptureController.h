#pragma once
// One scrolling capture: scrolls the view under a selected area with wheel
// clicks, captures the area after each step, measures how far the content
// moved, keeps the newly revealed lines of each frame and stitches them
// into one long image. Esc ends it early with the frames grabbed before
// it; it also ends when the view stops moving, when the content moves in a
// way that does not match, or at fixed limits. A frame is stitched only
// where it matches the last one clearly better at the measured movement
// than at the others.
//
// A wheel click scrolls as far as the application decides, so the first
// step posts one click and searches the whole area for the movement; from
// then on each step posts as many clicks as fit the wanted distance and
// expects clicks × the measured distance per click. The view counts as
// still only once it has shown nothing new for a while after a scroll:
// an application on a busy machine may answer a click late.
//
// Each frame is grabbed with the area's rows across the whole window under
// it: where the area shows nothing new after a scroll while the window
// beside it does (a terminal whose short lines end left of the area), the
// movement is measured there.
//
// Frames are stitched along one axis only. Under "auto" a view is tried
// sideways only when the first click down moved nothing, as the whole
// measurement tells (lines that differ in a few characters look alike at
// many shifts). What cannot be followed ends the capture with the frames
// taken so far and "The page moved unexpectedly": lines that changed with
// no movement to explain them (a click that moves further than the view
// shows), content that also moved sideways, or a first click that another
// distance explains as well.

#include "Capture/AreaSelectionController.h"
#include "Capture/ScrollerRemoval.h"
#include "Platform/Task.h"
#include "Settings/SettingEnums.h"

#include <QImage>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

class ScrollingCaptureController {
public:
    using Target = AreaSelectionController::Target;

    // rect: points relative to the target display's top-left corner.
    ScrollingCaptureController(QRectF rect, Target target, ScrollAxis axis);

    // Runs the capture to its end: the stitched image, the first frame when
    // nothing could be added, none when not even one frame was taken.
    QCoro::Task<std::optional<QImage>> run();
    // Ends the capture with the frames grabbed so far: the step under way
    // keeps no frame grabbed from now on (what Esc does).
    void requestStop() { m_stopRequested = true; }

    // One capture of the area from start to end, as run() gives it: what the
    // capture coordinator runs unless a test replaces it.
    static QCoro::Task<std::optional<QImage>> capture(QRectF rect, Target target, ScrollAxis axis);
    // Pays ahead, once, what the capture's first toast would otherwise pay
    // on the GUI thread as the capture starts (fonts, accessibility bridge).
    // The key monitor for Esc is left to start with the capture: made ahead
    // it would receive every key press from launch on.
    static void prepare();

    int maxSteps = 50;
    int maxTotalLength = 24000;

    // What happened, for tests and the log.
    enum class Ending { none, stopped, stillView, moved, limit, captureFailed };
    Ending ending() const { return m_ending; }
    double pixelsPerClick() const;
    int frozenLead() const { return m_frozenLead; }
    int frozenTrail() const { return m_frozenTrail; }

private:
    // A grab of the area, or of its rows across the window when a guide is
    // in use; shown() cuts the area out of it.
    QCoro::Task<std::optional<QImage>> captureCrop();
    std::optional<QRectF> guideRect(bool horizontal) const;
    void useGuide(bool horizontal);
    QImage shown(const QImage& grab) const;
    QCoro::Task<> settle();
    QCoro::Task<std::optional<QImage>> lateMovement(QImage last, QImage current);
    QCoro::Task<> measureBands(QImage a, QImage b, bool horizontal);
    struct Movement {
        int r = 0;            // lines moved, after search and refinement
        double off = 0;       // the measured offset it came from
        bool doubted = false; // searched anew, or not the expected distance
        bool ambiguous = false; // another distance explains the frames as well
    };
    QCoro::Task<Movement> measureMove(QImage before, QImage after, bool horizontal, double off, double perClick,
                                      double expected);
    struct Measured {
        Movement move;
        QImage before, after; // the frames it was measured on
        double expected = 0;  // the distance the clicks should give
    };
    QCoro::Task<Measured> measureStep(QImage last, QImage lastGrab, QImage cur, QImage grab, bool areaStill,
                                      bool horizontal, double perClick, int clicks);
    QCoro::Task<> wait(qint64 ms, std::optional<CancellationToken> token = std::nullopt);
    int trailCut() const;
    int stepPoints(bool horizontal) const;
    void post(int clicks, bool horizontal);
    QCoro::Task<std::optional<ScrollerRemoval::Range>> barBand(bool horizontal, int crossSize);
    QCoro::Task<std::optional<QImage>> fadedFrame(QImage last, ScrollerRemoval::Range band, bool horizontal);

    QRectF m_rect;
    Target m_target;
    ScrollAxis m_axis;
    double m_scale = 1;
    bool m_stopRequested = false;
    bool m_overlayScrollers = false;
    int m_frozenLead = 0;
    int m_frozenTrail = 0;
    qint64 m_lastScrollMs = 0;
    struct StoredBar {
        QRectF frame; // global points
        bool vertical = true;
    };
    std::optional<StoredBar> m_bar;
    std::optional<QRectF> m_grab;      // display points; none: the area itself
    std::optional<QRect> m_areaInGrab; // the area's pixels within a grab
    QSize m_grabSize;
    std::vector<double> m_perClick; // measured pixels per wheel click, one per accepted step
    Ending m_ending = Ending::none;
};
