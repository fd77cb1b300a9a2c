#pragma once
// Reads every text a window draws and says which does not fit: each widget
// is painted alone onto a device that records the text it is given, with
// the clip and the place in effect. A text fits when it lies inside its
// clip and its widget; a shortened one ends in an ellipsis and its widget's
// tooltip holds the whole text (a widget shortening several holds each).
// It also lists every shortened text, where none is wanted at all. Fields
// and lists, where scrolled text is expected, are left out.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTextItem>
#include <QWidget>
#include <cmath>
#include <vector>

namespace TextFit {

struct Drawn {
    QString text;
    QRectF box;   // the text's line, in the widget's coordinates
    QRectF clip;  // the clip in effect, in the widget's coordinates (empty: none)
};

class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QFontMetricsF m(item.font());
        const QRectF logical(at.x(), at.y() - m.ascent(), m.horizontalAdvance(item.text()), m.height());
        const QTransform toDevice = state->transform();
        Drawn d;
        d.text = item.text();
        d.box = toDevice.mapRect(logical);
        if (painter() && painter()->hasClipping()) d.clip = toDevice.mapRect(painter()->clipBoundingRect());
        drawn.push_back(d);
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<Drawn> drawn;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Drawn>& drawn() { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

// The texts the widget itself has, whole.
inline QStringList ownTexts(const QWidget* w) {
    QStringList out{w->accessibleName(), w->accessibleDescription(), w->toolTip(), w->windowTitle()};
    if (auto* l = qobject_cast<const QLabel*>(w)) out << l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) out << b->text();
    return out;
}

// Widgets whose text scrolls or is drawn by items: not judged here.
inline bool scrolls(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QComboBox*>(w);
}

// The part of w that its parents leave to it (a scroll area's viewport
// does not count: what is scrolled away can be scrolled back).
inline QRectF roomOf(const QWidget* w) {
    QRectF r = w->rect();
    QPointF offset(0, 0); // of w in the current parent
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p && !child->isWindow(); child = p, p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(p->parentWidget())->viewport() == p)
            break;
        offset += child->pos();
        r = r.intersected(QRectF(p->rect()).translated(-offset));
    }
    return r;
}

// Whether w is judged here: shown, not empty, and not a field or list
// (nor inside one).
inline bool judged(const QWidget* w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || scrolls(w)) return false;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(p);
        if (scrolls(p) && !(area && area->viewport()->isAncestorOf(w))) return false;
    }
    return true;
}

// The texts w itself draws (its children left out).
inline std::vector<Drawn> drawnBy(QWidget* w) {
    RecordingDevice device(w->size());
    w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return std::move(device.drawn());
}

inline QString describe(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) +
           (w->objectName().isEmpty() ? QString() : "#" + w->objectName());
}

// Whether a drawn text is one of the widget's own texts, whole.
inline bool isWhole(const QWidget* w, const QString& text) {
    for (const QString& own : ownTexts(w))
        if (!own.isEmpty() && own.contains(text)) return true;
    return false;
}

// The texts of w that it draws shortened, with an ellipsis that is not in
// its own text.
inline QStringList shortenedOf(QWidget* w) {
    QStringList out;
    if (!judged(w)) return out;
    for (const Drawn& d : drawnBy(w)) {
        const QString text = d.text.trimmed();
        if (text.contains(QChar(0x2026)) && !isWhole(w, text)) out << describe(w) + ": \"" + text + "\"";
    }
    return out;
}

// One line per text of w that is cut, or shortened without its whole text
// in the tooltip.
inline QStringList problemsOf(QWidget* w) {
    QStringList out;
    if (!judged(w)) return out;
    const QRectF bounds = roomOf(w);
    const QString where = describe(w);
    for (const Drawn& d : drawnBy(w)) {
        const QString text = d.text.trimmed();
        if (text.isEmpty()) continue;
        QRectF room = bounds;
        if (!d.clip.isEmpty()) room = room.intersected(d.clip);
        // A line is cut when it runs past its room by more than a glyph's
        // side bearing, or when most of its height is outside.
        const double over = std::max(room.left() - d.box.left(), d.box.right() - room.right());
        const double visibleHeight = std::max(0.0, std::min(room.bottom(), d.box.bottom()) - std::max(room.top(), d.box.top()));
        if (over > 1.5 || visibleHeight < 0.6 * d.box.height()) {
            out << QStringLiteral("%1: \"%2\" is cut (%3 px over, %4 of %5 px tall shown)")
                       .arg(where, text)
                       .arg(over, 0, 'f', 1)
                       .arg(visibleHeight, 0, 'f', 1)
                       .arg(d.box.height(), 0, 'f', 1);
            continue;
        }
        if (!text.contains(QChar(0x2026)) || isWhole(w, text)) continue;
        // Shortened: at its end only, with the whole text in the tooltip.
        const QString kept = text.left(text.size() - 1).trimmed();
        if (!text.endsWith(QChar(0x2026)))
            out << QStringLiteral("%1: \"%2\" is shortened in the middle").arg(where, text);
        else if (!w->toolTip().contains(kept) || w->toolTip().size() <= kept.size())
            out << QStringLiteral("%1: \"%2\" is shortened without its whole text as tooltip (\"%3\")")
                       .arg(where, text, w->toolTip());
    }
    return out;
}

// What `of` finds in the window and all its visible widgets.
inline QStringList findIn(QWidget* window, QStringList (*of)(QWidget*)) {
    QStringList out = of(window);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window)) out << of(w);
    out.removeDuplicates();
    return out;
}

// Every problem in the window and all its visible widgets.
inline QStringList problemsIn(QWidget* window) { return findIn(window, problemsOf); }
// Every shortened text in the window and all its visible widgets.
inline QStringList shortenedIn(QWidget* window) { return findIn(window, shortenedOf); }

} // namespace TextFit
