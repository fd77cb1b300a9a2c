#include "Recording/ClickTracking.h"

#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PointerMonitor.h"
#include "Recording/ScreenRecorder.h"
#include "Shell/Toast.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

namespace {

bool& warnedAboutAccessibility() {
    static bool warned = false;
    return warned;
}

const QColor kYellow(255, 204, 0);

// One ripple: a small window of its own that takes no input. With a
// compositing manager a translucent disc fades out; without one, windows
// cannot be see-through, so a shaped ring shrinks away instead.
class Ripple final : public QWidget {
public:
    explicit Ripple(QPointF centre) {
        FloatingWindows::prepare(this);
        setWindowFlag(Qt::WindowTransparentForInput);
        setWindowFlag(Qt::X11BypassWindowManagerHint);
        m_translucent = FloatingWindows::compositing();
        if (m_translucent) setAttribute(Qt::WA_TranslucentBackground);
        const int d = int(ClickHighlighter::kDiameter);
        setGeometry(int(std::lround(centre.x() - d / 2.0)), int(std::lround(centre.y() - d / 2.0)), d, d);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(ClickHighlighter::kDurationMs);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_level = v.toDouble();
            if (!m_translucent) updateShape();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QWidget::close);
        if (!m_translucent) updateShape();
        // The ripple is drawn for the recording to show.
        OwnWindows::showInRecordings(this);
        show();
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_translucent) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setOpacity(m_level);
            QColor fill = kYellow;
            fill.setAlphaF(0.45);
            p.setBrush(fill);
            p.setPen(QPen(kYellow, 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        } else {
            p.fillRect(rect(), kYellow);
        }
    }

private:
    // The ring at a level of the fade: 44 points across at first, a few at
    // the end, 4 points wide while there is room for its hole.
    QPainterPath ringAt(double level) const {
        const double r = std::max(3.0, level * ClickHighlighter::kDiameter / 2);
        const QPointF c(width() / 2.0, height() / 2.0);
        QPainterPath ring;
        ring.addEllipse(c, r, r);
        if (r > 5) ring.addEllipse(c, r - 4, r - 4);
        return ring;
    }
    // Cut anew at every step of the fade, as nothing shows through the window.
    void updateShape() { FloatingWindows::cutToShape(this, ringAt(m_level)); }

    bool m_translucent = false;
    double m_level = 1.0;
};

} // namespace

// --- click tracking -------------------------------------------------------------

ClickTracker::ClickTracker(ScreenRecorder& recorder, std::shared_ptr<RecordingRegion> region)
    : m_recorder(&recorder), m_region(std::move(region)) {
    m_tracked = PermissionProbe::current().accessibility();
    if (!m_tracked && !warnedAboutAccessibility()) {
        warnedAboutAccessibility() = true;
        Toast::show(QStringLiteral("Click highlights and auto zoom need Accessibility access (Settings ▸ Recording)"), 4);
    }
    // The pointer's place is read when the handler runs, as a click on a
    // moving pointer lands where the pointer is then.
    m_monitor = GlobalPointerMonitor::start([this](GlobalPointerMonitor::Button) { noteClick(QCursor::pos()); });
}

ClickTracker::~ClickTracker() = default;

void ClickTracker::noteClick(QPointF global) {
    if (!m_recorder || m_recorder->state() != ScreenRecorder::State::recording || !m_region) return;
    if (m_marks.size() >= kMaxClicks) return;
    const QPointF p = m_region->normalized(global);
    if (p.x() < 0 || p.x() > 1 || p.y() < 0 || p.y() > 1) return;
    m_marks.push_back({m_recorder->elapsed(), p.x(), p.y()});
}

void ClickTracker::stop() {
    m_monitor.reset();
    m_region.reset();
}

// --- click highlights -------------------------------------------------------------

ClickHighlighter::ClickHighlighter(QRectF display) : m_display(display) {}

ClickHighlighter::~ClickHighlighter() { stop(); }

void ClickHighlighter::start() {
    m_monitor = GlobalPointerMonitor::start([this](GlobalPointerMonitor::Button) { showRipple(QCursor::pos()); });
}

void ClickHighlighter::stop() {
    m_monitor.reset();
    for (const QPointer<QObject>& r : m_ripples)
        if (r) delete r.data();
    m_ripples.clear();
}

void ClickHighlighter::showRipple(QPointF global) {
    // The right and bottom edges belong to the next display.
    if (global.x() < m_display.left() || global.y() < m_display.top() || global.x() >= m_display.right() ||
        global.y() >= m_display.bottom())
        return;
    std::erase_if(m_ripples, [](const QPointer<QObject>& r) { return r.isNull(); });
    m_ripples.push_back(new Ripple(global));
}
