#pragma once
// Times what a top-level window's surface does: each expose or update
// request that painted something, from its arrival to the end of its
// handling; and waits for the next painted frame.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* top) : m_top(top) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    int painted = 0;               // frames that painted
    std::vector<double> frameMs;   // their handling times
    QElapsedTimer clock;           // the time of the last painted frame's end
    qint64 lastPaintEndNs = 0;

    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Paint && obj->isWidgetType() && static_cast<QWidget*>(obj)->window() == m_top)
            m_paintedNow = true;
        // Exposes reach the native window; the widgets' repaint requests
        // are posted to the top-level widget itself.
        const bool surface = (obj == m_top->windowHandle() || obj == m_top) &&
                             (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose);
        if (!surface || m_inside) return false;
        m_inside = true;
        m_paintedNow = false;
        QElapsedTimer t;
        t.start();
        static_cast<QObject*>(obj)->event(e);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        m_inside = false;
        if (m_paintedNow) {
            ++painted;
            frameMs.push_back(ms);
            lastPaintEndNs = clock.isValid() ? clock.nsecsElapsed() : 0;
        }
        return true;
    }

private:
    QWidget* m_top;
    bool m_inside = false;
    bool m_paintedNow = false;
};

inline void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); }

// Runs until the watch has seen one more painted frame; the time from t0 in ms.
inline double untilPainted(PaintWatch& watch, const QElapsedTimer& t0) {
    const int before = watch.painted;
    while (watch.painted == before && t0.elapsed() < 10000) pump();
    return double(t0.nsecsElapsed()) / 1e6;
}

