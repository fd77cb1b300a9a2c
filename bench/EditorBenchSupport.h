#pragma once
// Helpers of the editor benchmarks: a 5120 x 2880 capture with 100
// annotations, a real editor window for it, timed pointer drags on its
// canvas, and the floor a drag's repaint is held against (a widget that
// only paints a cached view-size copy of the image). Benches of parts
// added to the editor window (toolbar, sidebar) time the same drag with
// their part attached and without:
//
//   auto model = EditorBenchSupport::model();
//   EditorWindow* window = EditorBenchSupport::open(model);
//   std::vector<double> ms = EditorBenchSupport::arrowDrag(*window->canvas(), 300, 1);
//   EditorBenchSupport::printRepaints("arrow drag, fit", ms, floorMs);
//   EditorBenchSupport::close(window);
//
// Needs a QApplication on an X display (run through scripts/with-display).

#include "BenchSupport.h"
#include "Editor/AnnotationCanvasView.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <memory>

namespace EditorBenchSupport {

inline QSize captureSize() { return {5120, 2880}; }

// 100 annotations spread over an image of `size`: 20 arrows, 10 rectangles,
// 8 ellipses, 6 lines, 12 freehand strokes of 80 points, 14 texts (all
// three styles), 10 badges (counters and steps), 10 blurs (both styles),
// 8 highlights and 2 emoji.
inline QList<Annotation> hundredAnnotations(QSize size) {
    QList<Annotation> list;
    QRandomGenerator rng(7);
    const double w = size.width(), h = size.height();
    auto at = [&] { return QPointF(40 + rng.bounded(w - 400), 40 + rng.bounded(h - 300)); };
    auto add = [&](EditorTool tool, QPointF p1, QPointF p2) -> Annotation& {
        list << Annotation(tool, p1, p2);
        return list.last();
    };
    for (int i = 0; i < 20; ++i) {
        const QPointF p = at();
        add(EditorTool::arrow, p, p + QPointF(rng.bounded(300.0) - 150, 60 + rng.bounded(200.0)));
    }
    for (int i = 0; i < 10; ++i) {
        const QPointF p = at();
        add(EditorTool::rect, p, p + QPointF(120 + rng.bounded(300.0), 80 + rng.bounded(200.0)));
    }
    for (int i = 0; i < 8; ++i) {
        const QPointF p = at();
        add(EditorTool::ellipse, p, p + QPointF(100 + rng.bounded(250.0), 80 + rng.bounded(180.0)));
    }
    for (int i = 0; i < 6; ++i) {
        const QPointF p = at();
        add(EditorTool::line, p, p + QPointF(200 + rng.bounded(300.0), rng.bounded(100.0)));
    }
    for (int i = 0; i < 12; ++i) {
        const QPointF p = at();
        Annotation& stroke = add(EditorTool::freehand, p, p);
        for (int k = 0; k < 80; ++k) stroke.points << p + QPointF(k * 4, 30 * std::sin(k / 6.0 + i));
        stroke.p2 = stroke.points.last();
    }
    const TextStyle styles[] = {TextStyle::plain, TextStyle::filled, TextStyle::outlined};
    for (int i = 0; i < 14; ++i) {
        Annotation& t = add(EditorTool::text, at(), {});
        t.text = QStringLiteral("Release note %1").arg(i);
        t.textStyle = styles[i % 3];
        t.fontSize = 28 + 4 * (i % 4);
    }
    for (int i = 0; i < 10; ++i) {
        const EditorTool tool = i % 2 ? EditorTool::step : EditorTool::counter;
        add(tool, at(), {}).number = i / 2 + 1;
    }
    for (int i = 0; i < 10; ++i) {
        const QPointF p = at();
        Annotation& b = add(EditorTool::blur, p, p + QPointF(150 + rng.bounded(250.0), 40 + rng.bounded(80.0)));
        b.blurStyle = i % 2 ? BlurStyle::gaussian : BlurStyle::pixelate;
    }
    for (int i = 0; i < 8; ++i) {
        const QPointF p = at();
        add(EditorTool::highlight, p, p + QPointF(200 + rng.bounded(300.0), 36));
    }
    for (int i = 0; i < 2; ++i) add(EditorTool::emoji, at(), {}).text = QStringLiteral("\U0001F600");
    return list;
}

// A fresh 5120 x 2880 capture at scale 1 with its 100 annotations.
inline std::shared_ptr<EditorModel> model() {
    static const QImage capture = BenchSupport::busyPicture(captureSize());
    auto m = std::make_shared<EditorModel>(capture, 1);
    m->setAnnotations(hundredAnnotations(captureSize()));
    return m;
}

// Runs the event loop until `done` holds or `ms` pass; whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Opens the model in a real editor window and waits until it is on screen
// and painted.
inline EditorWindow* open(std::shared_ptr<EditorModel> m) {
    EditorWindowController::present(std::move(m));
    EditorWindow* window = EditorWindowController::windows().last();
    waitFor([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); });
    BenchSupport::spin(300);
    return window;
}

// Closes a window from open() (its close path runs; the benches turn
// saveEditableProjects off, so nothing is written).
inline void close(EditorWindow* window) {
    window->close();
    BenchSupport::spin(100);
}

inline void send(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// One repaint after a change: the model's queued change notice runs, then
// the canvas paints and its window flushes to the screen, now.
inline void repaintNow(QWidget& widget) {
    QCoreApplication::sendPostedEvents(&widget, QEvent::MetaCall);
    widget.repaint();
}

// Arrow drags in a window's canvas at a user zoom (1 = fitted) around the
// canvas's centre: a press, `moves` moves, each timed from the move event
// to the end of the repaint it causes, then the release, and the new arrow
// undone so the model is as before. `between`, when set, runs after every
// `every` moves outside the clock (the benches alternate with the floor
// there). Milliseconds per move.
inline std::vector<double> arrowDrag(EditorWindow& window, int moves = 300, double zoom = 1,
                                     const std::function<void()>& between = {}, int every = 30) {
    AnnotationCanvasView& canvas = *window.canvas();
    EditorModel& m = window.model();
    m.setTool(EditorTool::arrow);
    m.setSelectedID(std::nullopt);
    const QPointF centre = QRectF(canvas.rect()).center();
    if (zoom != 1) canvas.setZoom(zoom, centre);
    else canvas.resetZoom();
    repaintNow(canvas);
    const QPointF start = centre - QPointF(canvas.width() * 0.3, canvas.height() * 0.25);
    send(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    repaintNow(canvas);
    std::vector<double> times;
    times.reserve(size_t(moves));
    for (int i = 1; i <= moves; ++i) {
        // The tip sweeps a loop across the middle of the view.
        const double t = double(i) / moves * 2 * M_PI;
        const QPointF tip = centre + QPointF(canvas.width() * 0.3 * std::cos(t), canvas.height() * 0.3 * std::sin(2 * t));
        QElapsedTimer clock;
        clock.start();
        send(canvas, QEvent::MouseMove, tip, Qt::NoButton, Qt::LeftButton);
        repaintNow(canvas);
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (between && i % every == 0) between();
    }
    send(canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    m.undo();
    if (zoom != 1) canvas.resetZoom();
    repaintNow(canvas);
    return times;
}

// The floor of a canvas repaint: a widget laid over the canvas that paints
// a copy of what the canvas shows of the image alone, made once at the
// view's size (image and surround; no annotations).
class FloorView : public QWidget {
public:
    explicit FloorView(AnnotationCanvasView& canvas) : QWidget(&canvas) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(canvas.rect());
        hide();
    }
    // Copies the canvas's current view of `image`.
    void prepare(const AnnotationCanvasView& canvas, const QImage& image) {
        setGeometry(canvas.rect());
        const double ratio = devicePixelRatioF();
        m_copy = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_copy.setDevicePixelRatio(ratio);
        QPainter p(&m_copy);
        p.fillRect(rect(), QColor::fromRgbF(0.16f, 0.16f, 0.16f));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(canvas.contentOrigin());
        p.scale(canvas.viewScale(), canvas.viewScale());
        p.drawImage(QPointF(0, 0), image);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_copy);
    }

private:
    QImage m_copy;
};

// `count` repaints of the floor laid over the window's canvas at its
// current zoom, each timed like a drag move's.
inline std::vector<double> floorRepaints(EditorWindow& window, FloorView& floor, int count) {
    floor.prepare(*window.canvas(), window.model().baseImage());
    floor.show();
    floor.raise();
    floor.repaint();
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        floor.update();
        floor.repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    floor.hide();
    return times;
}

// An arrow drag of `moves` moves at `zoom`, alternating every 30 moves
// with as many repaints of the floor. Ours and the floor's milliseconds.
inline BenchSupport::SideBySide dragAgainstFloor(EditorWindow& window, int moves, double zoom) {
    FloorView floor(*window.canvas());
    BenchSupport::SideBySide r;
    r.ours = arrowDrag(window, moves, zoom, [&] {
        const std::vector<double> f = floorRepaints(window, floor, 30);
        r.theirs.insert(r.theirs.end(), f.begin(), f.end());
        repaintNow(*window.canvas());
    });
    return r;
}

inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// Median, spread and 95th percentile of drag repaints, beside another set
// (the floor, or the same drag without a part) and the ratio of medians.
inline void printRepaints(const char* what, const std::vector<double>& ours, const char* other,
                          const std::vector<double>& theirs) {
    std::printf("%-34s median %6.2f ms [%.2f-%.2f] p95 %6.2f | %s median %6.2f ms [%.2f-%.2f] p95 %6.2f | ratio %.2f\n",
                what, percentile(ours, 0.5), percentile(ours, 0.25), percentile(ours, 0.75), percentile(ours, 0.95), other,
                percentile(theirs, 0.5), percentile(theirs, 0.25), percentile(theirs, 0.75), percentile(theirs, 0.95),
                percentile(theirs, 0.5) > 0 ? percentile(ours, 0.5) / percentile(theirs, 0.5) : 0.0);
}

} // namespace EditorBenchSupport
