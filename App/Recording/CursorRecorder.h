#pragma once
// Samples the pointer 60 times a second while a recording runs: its place
// as fractions of the recorded area and, for studio recordings, which
// pointer image it shows. A resting pointer leaves two samples a second.
// Lives on the GUI thread.

#include "Recording/RecordingRegion.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CursorRecorder : public QObject {
public:
    static constexpr size_t kMaxSamples = 200000;

    // `elapsed`: recording time in seconds without pauses; `isRunning`: the
    // recording is neither paused nor stopping.
    CursorRecorder(std::shared_ptr<RecordingRegion> region, std::function<double()> elapsed,
                   std::function<bool()> isRunning, bool captureShapes);

    void start();
    void stop();
    // One tick (the timer's; tests call it directly).
    void sample();

    const std::vector<CursorSample>& samples() const { return m_samples; }
    const std::vector<CursorShape>& shapes() const { return m_shapes; }

    // Where the pointer is, in global points (tests replace it).
    std::function<QPointF()> pointerPosition;

private:
    int currentShape();

    QTimer m_timer;
    std::shared_ptr<RecordingRegion> m_region;
    std::function<double()> m_elapsed;
    std::function<bool()> m_isRunning;
    bool m_captureShapes;
    std::vector<CursorSample> m_samples;
    std::vector<CursorShape> m_shapes;
    std::map<QString, int> m_shapeKeys;
    int m_lastShape = 0;
    quint32 m_lastSerial = 0;
    bool m_haveSerial = false;
    qint64 m_tick = 0;
};
