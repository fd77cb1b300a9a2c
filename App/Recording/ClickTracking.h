#pragma once
// What a recording does with clicks: the tracker notes each primary or
// secondary click inside the recorded area for the timeline, and the
// highlighter draws a short yellow ripple on screen at each click on the
// recorded display. Both listen system-wide and live on the GUI thread.

#include "Recording/RecordingRegion.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <vector>

class GlobalPointerMonitor;
class ScreenRecorder;

class ClickTracker {
public:
    static constexpr size_t kMaxClicks = 2000;

    // Starts tracking for the recording under way.
    ClickTracker(ScreenRecorder& recorder, std::shared_ptr<RecordingRegion> region);
    ~ClickTracker();

    // One click at a global point: kept while recording, inside the area
    // (edges included), up to kMaxClicks.
    void noteClick(QPointF global);
    // Ends listening; marks and the tracked flag stay.
    void stop();

    const std::vector<ClickMark>& marks() const { return m_marks; }
    bool tracked() const { return m_tracked; }

private:
    QPointer<ScreenRecorder> m_recorder;
    std::shared_ptr<RecordingRegion> m_region;
    std::unique_ptr<GlobalPointerMonitor> m_monitor;
    std::vector<ClickMark> m_marks;
    bool m_tracked = false;
};

class ClickHighlighter {
public:
    static constexpr double kDiameter = 44;    // points
    static constexpr int kDurationMs = 500;

    // `display`: the recorded display's frame in global points.
    explicit ClickHighlighter(QRectF display);
    ~ClickHighlighter();
    void start();
    void stop();
    // A ripple centred on a global point; nothing off the recorded display.
    void showRipple(QPointF global);

private:
    QRectF m_display;
    std::unique_ptr<GlobalPointerMonitor> m_monitor;
    std::vector<QPointer<QObject>> m_ripples;
};
