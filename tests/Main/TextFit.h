#pragma once
// Reads every text a window draws and says which does not fit: each widget
// is painted alone onto a device that records the text it is given, with
// the clip and the place in effect. A text fits when it lies inside its
// clip and its widget; a shortened one ends in an ellipsis and its widget's
// tooltip holds the whole text (a widget shortening several holds each). Fields and lists, where scrolled text is
// expected, are left out.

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

// One line per text of w that is cut, or shortened without its whole text
// in the tooltip.
inline QStringList problemsOf(QWidget* w) {
    QStringList out;
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || scrolls(w)) return out;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (scrolls(p) && !qobject_cast<QAbstractScrollArea*>(p)->viewport()->isAncestorOf(w)) return out;
    RecordingDevice device(w->size());
    w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRectF bounds = roomOf(w);
    const QString where = QString::fromLatin1(w->metaObject()->className()) +
                          (w->objectName().isEmpty() ? QString() : "#" + w->objectName());
    for (const Drawn& d : device.drawn()) {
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
        if (!text.contains(QChar(0x2026))) continue;
        bool whole = false;
        for (const QString& own : ownTexts(w))
            if (!own.isEmpty() && own.contains(text)) whole = true;
        if (whole) continue;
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

// Every problem in the window and all its visible widgets.
inline QStringList problemsIn(QWidget* window) {
    QStringList out = problemsOf(window);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window)) out << problemsOf(w);
    out.removeDuplicates();
    return out;
}

} // namespace TextFit
