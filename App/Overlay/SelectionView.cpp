#include "Overlay/SelectionView.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"

#include <QCursor>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

namespace {

constexpr double kMinSide = 4;
constexpr double kLoupe = 84;
constexpr double kLoupeSource = 14;

bool bigEnough(const QRectF& r) { return r.width() >= kMinSide && r.height() >= kMinSide; }

bool showMagnifier() { return Defaults::shared().boolean(QStringLiteral("showMagnifier")); }

QFont systemFont(double size, QFont::Weight weight, bool monoDigits = false) {
    QFont f = monoDigits ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    return f;
}

QRectF spanned(const QPointF& a, const QPointF& b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

QRectF clampedInto(QRectF r, const QRectF& bounds) {
    r.moveLeft(std::max(0.0, std::min(bounds.width() - r.width(), r.x())));
    r.moveTop(std::max(0.0, std::min(bounds.height() - r.height(), r.y())));
    return r;
}

QPointF handlePoint(const QRectF& r, SelectionView::Handle h) {
    using H = SelectionView::Handle;
    switch (h) {
    case H::tl: return {r.left(), r.top()};
    case H::t: return {r.center().x(), r.top()};
    case H::tr: return {r.right(), r.top()};
    case H::l: return {r.left(), r.center().y()};
    case H::r: return {r.right(), r.center().y()};
    case H::bl: return {r.left(), r.bottom()};
    case H::b: return {r.center().x(), r.bottom()};
    case H::br: return {r.right(), r.bottom()};
    }
    return {};
}

constexpr SelectionView::Handle kHandles[] = {SelectionView::Handle::tl, SelectionView::Handle::t,
                                              SelectionView::Handle::tr, SelectionView::Handle::l,
                                              SelectionView::Handle::r,  SelectionView::Handle::bl,
                                              SelectionView::Handle::b,  SelectionView::Handle::br};

// Whether r covers the whole of bounds: such a rectangle cannot be moved.
bool fills(const QRectF& r, const QRectF& bounds) {
    return r.left() <= bounds.left() + 0.5 && r.top() <= bounds.top() + 0.5 && r.right() >= bounds.right() - 0.5 &&
           r.bottom() >= bounds.bottom() - 0.5;
}

// Where the frame and handles of r are drawn: r, with the edges that lie on
// the screen's edge moved inside, so that a rectangle filling the screen
// still shows its frame and every handle.
QRectF frameShown(const QRectF& r, const QRectF& bounds) {
    constexpr double inset = 4;
    QRectF f = r;
    f.setLeft(std::max(f.left(), bounds.left() + inset));
    f.setTop(std::max(f.top(), bounds.top() + inset));
    f.setRight(std::min(f.right(), bounds.right() - inset));
    f.setBottom(std::min(f.bottom(), bounds.bottom() - inset));
    return f.isValid() ? f : r;
}

// An intersection that keeps a zero-sized result at its place.
QRectF intersect(const QRectF& r, const QRectF& bounds) {
    const double x1 = std::max(r.left(), bounds.left()), y1 = std::max(r.top(), bounds.top());
    const double x2 = std::min(r.right(), bounds.right()), y2 = std::min(r.bottom(), bounds.bottom());
    if (x2 < x1 || y2 < y1) return QRectF();
    return QRectF(x1, y1, x2 - x1, y2 - y1);
}

} // namespace

SelectionView::SelectionView(const AreaSelectionController::Target& target, const QString& hint,
                             AreaSelectionController* controller, const QImage& backdrop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint),
      m_target(target), m_hint(hint), m_controller(controller), m_backdrop(backdrop) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Framelux selection"));
    if (target.screen) setGeometry(target.screen->geometry());
    OwnWindows::excludeFromCapture(this);
}

void SelectionView::setCommittedRect(std::optional<QRectF> rect) {
    m_committed = rect;
    update();
}

void SelectionView::nudge(double dx, double dy) {
    if (!m_committed) return;
    m_committed = clampedInto(m_committed->translated(dx, dy), QRectF(rect()));
    update();
}

std::optional<QRectF> SelectionView::activeRect() const {
    if (m_committed && m_dragMode != DragMode::drawing) return m_committed;
    if (m_start && m_current) return intersect(spanned(*m_start, *m_current), QRectF(rect()));
    return std::nullopt;
}

std::optional<SelectionView::Handle> SelectionView::handleAt(const QPointF& p, const QRectF& rect) {
    for (Handle h : kHandles) {
        const QPointF c = handlePoint(rect, h);
        if (std::abs(c.x() - p.x()) <= 8 && std::abs(c.y() - p.y()) <= 8) return h;
    }
    return std::nullopt;
}

QRectF SelectionView::resized(const QRectF& r, Handle h, const QPointF& p, const QRectF& bounds) {
    double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    switch (h) {
    case Handle::tl: minX = p.x(); minY = p.y(); break;
    case Handle::t: minY = p.y(); break;
    case Handle::tr: maxX = p.x(); minY = p.y(); break;
    case Handle::l: minX = p.x(); break;
    case Handle::r: maxX = p.x(); break;
    case Handle::bl: minX = p.x(); maxY = p.y(); break;
    case Handle::b: maxY = p.y(); break;
    case Handle::br: maxX = p.x(); maxY = p.y(); break;
    }
    return intersect(spanned({minX, minY}, {maxX, maxY}), bounds);
}

std::optional<QColor> SelectionView::pixelColor(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return std::nullopt;
    const QColor c = QColor::fromRgba(image.pixel(x, y));
    return QColor(c.red(), c.green(), c.blue());
}

QRectF SelectionView::loupeRect(const QPointF& p, const QRectF& bounds, const QRectF& avoid) {
    const bool left = bounds.right() < p.x() + 18 + kLoupe + 8;
    const bool above = bounds.bottom() < p.y() + 18 + kLoupe + 24 + 8;
    auto placed = [&](bool toLeft, bool toTop) {
        const double x = std::max(toLeft ? p.x() - kLoupe - 18 : p.x() + 18, bounds.left() + 8);
        const double y = std::max(toTop ? p.y() - kLoupe - 24 - 18 : p.y() + 18, bounds.top() + 8);
        return QRectF(x, y, kLoupe, kLoupe);
    };
    const QRectF usual = placed(left, above);
    if (avoid.isEmpty()) return usual;
    // The circle with the label under it (at most about 150 points wide).
    auto covers = [&](const QRectF& loupe) {
        return loupe.adjusted(-(150 - kLoupe) / 2, 0, (150 - kLoupe) / 2, 30).intersects(avoid);
    };
    if (!covers(usual)) return usual;
    for (const auto& [toLeft, toTop] : {std::pair{!left, above}, std::pair{left, !above}, std::pair{!left, !above}}) {
        const QRectF other = placed(toLeft, toTop);
        if (bounds.contains(other.adjusted(0, 0, 0, 30)) && !covers(other)) return other;
    }
    return usual;
}

QPoint SelectionView::loupePixel(const QPointF& p) const {
    if (!m_target.frozen || width() <= 0) return {};
    const double s = double(m_target.frozen->width()) / width();
    return QPoint(int(p.x() * s), int(p.y() * s));
}

// --- mouse ---------------------------------------------------------------

void SelectionView::press(const QPointF& p) {
    m_lastDragPoint = p;
    m_cursor = p;
    if (m_adjustable && m_committed) {
        if (auto h = handleAt(p, *m_committed)) {
            m_dragMode = DragMode::resizing;
            m_handle = *h;
            m_previousCommitted = m_committed;
            return;
        }
        // A rectangle that fills the screen has nowhere to move: a drag
        // inside it draws a new one.
        if (m_committed->contains(p) && !fills(*m_committed, QRectF(rect()))) {
            m_dragMode = DragMode::moving;
            return;
        }
    }
    m_previousCommitted = m_committed;
    m_committed.reset();
    m_dragMode = DragMode::drawing;
    m_start = m_current = p;
    update();
}

void SelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_doubleClick = false;
    press(event->position());
}

void SelectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press(event->position());
    m_doubleClick = true;
}

void SelectionView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        const auto before = m_cursor;
        m_cursor = p;
        if (showMagnifier()) updateLoupe(before);
        return;
    }
    m_cursor = p;
    const QRectF bounds(rect());
    switch (m_dragMode) {
    case DragMode::none:
        if (!m_committed || !m_adjustable) {
            m_dragMode = DragMode::drawing;
            m_start = m_current = p;
        }
        break;
    case DragMode::moving:
        if (m_committed) m_committed = clampedInto(m_committed->translated(p - m_lastDragPoint), bounds);
        break;
    case DragMode::drawing: {
        if (m_spaceDown && m_start) *m_start += p - m_lastDragPoint;
        QPointF corner = p;
        if ((event->modifiers() & Qt::ShiftModifier) && m_start) {
            const double dx = p.x() - m_start->x(), dy = p.y() - m_start->y();
            const double d = std::max(std::abs(dx), std::abs(dy));
            corner = QPointF(m_start->x() + (dx < 0 ? -d : d), m_start->y() + (dy < 0 ? -d : d));
        }
        m_current = corner;
        break;
    }
    case DragMode::resizing:
        if (m_committed) m_committed = resized(*m_committed, m_handle, p, bounds);
        break;
    }
    m_lastDragPoint = p;
    update();
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    const bool doubleClick = m_doubleClick;
    m_doubleClick = false;
    switch (m_dragMode) {
    case DragMode::none: update(); return;
    case DragMode::moving:
    case DragMode::resizing:
        // A rectangle squeezed under the smallest size by its handle goes
        // back to what it was, as a drawing that small does.
        if (m_dragMode == DragMode::resizing && m_committed && !bigEnough(*m_committed))
            m_committed = m_previousCommitted;
        m_dragMode = DragMode::none;
        if (doubleClick && m_committed && m_committed->contains(p)) {
            endWith(*m_committed);
            return;
        }
        update();
        return;
    case DragMode::drawing: break;
    }
    if (!m_spaceDown && !m_current) m_current = p;
    QRectF r;
    if (m_start && m_current) r = intersect(spanned(*m_start, *m_current), QRectF(rect()));
    m_start.reset();
    m_current.reset();
    m_dragMode = DragMode::none;
    if (m_adjustable) {
        m_committed = bigEnough(r) ? std::optional<QRectF>(r) : m_previousCommitted;
        update();
        return;
    }
    update();
    if (!m_controller || m_controller->finished()) return;
    if (bigEnough(r)) {
        if (m_controller->showActions()) {
            // The selection stays drawn while the action bar waits for a choice.
            m_committed = r;
            m_controller->showActionBar(r, m_target);
        }
        else
            m_controller->finish(AreaSelectionController::Outcome::selected(r, m_target));
    } else {
        m_controller->finish(AreaSelectionController::Outcome::cancelled());
    }
}

void SelectionView::endWith(const QRectF& r) {
    if (!m_controller || m_controller->finished()) return;
    if (!bigEnough(r))
        m_controller->finish(AreaSelectionController::Outcome::cancelled());
    else if (m_controller->showActions()) {
        m_committed = r;
        update();
        m_controller->showActionBar(r, m_target);
    } else
        m_controller->finish(AreaSelectionController::Outcome::selected(r, m_target));
}

void SelectionView::leaveEvent(QEvent*) {
    const auto before = m_cursor;
    m_cursor.reset();
    updateLoupe(before);
}

void SelectionView::showEvent(QShowEvent*) {
    const QPoint global = QCursor::pos();
    if (geometry().contains(global)) m_cursor = QPointF(mapFromGlobal(global));
}

// Only the loupe's own region is repainted on plain mouse movement.
QRectF SelectionView::loupeArea(const QPointF& p) const {
    const QRectF loupe = loupeRect(p, QRectF(rect()));
    return QRectF(loupe.center().x() - 110, loupe.top() - 16, 220, kLoupe + 16 + 6 + 34);
}

void SelectionView::updateLoupe(std::optional<QPointF> before) {
    QRegion region;
    if (before) region += loupeArea(*before).toAlignedRect();
    if (m_cursor) region += loupeArea(*m_cursor).toAlignedRect();
    update(region);
}

// --- drawing ---------------------------------------------------------------

void SelectionView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRectF bounds(rect());
    if (m_target.frozen)
        painter.drawImage(bounds, *m_target.frozen);
    else if (!m_backdrop.isNull())
        painter.drawImage(bounds, m_backdrop);
    else
        painter.fillRect(bounds, Qt::black);

    const auto active = activeRect();
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(bounds);
    if (active && active->width() > 0) dim.addRect(*active);
    painter.fillPath(dim, QColor(0, 0, 0, int(0.35 * 255)));

    painter.setRenderHint(QPainter::Antialiasing);
    if (active && active->width() > 0) {
        const QRectF r = *active;
        const QRectF frame = frameShown(r, bounds);
        painter.setPen(QPen(QColor(0, 0, 0, int(0.6 * 255)), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(-1, -1, 1, 1));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRect(frame);
        painter.setPen(QPen(QColor(0, 0, 0, int(0.5 * 255)), 1));
        painter.setBrush(Qt::white);
        for (Handle h : kHandles) {
            const QPointF c = handlePoint(frame, h);
            painter.drawEllipse(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7));
        }
        drawBadge(painter, sizeText(r), sizeBadgeAnchor(r));
        if (m_adjustable && m_committed && m_dragMode == DragMode::none) drawStartBadge(painter, r);
    } else {
        drawHintBadge(painter);
    }
    if (showMagnifier() && m_cursor &&
        (m_dragMode == DragMode::drawing || (m_dragMode == DragMode::none && !m_committed)))
        drawLoupe(painter, *m_cursor, active && active->width() > 0 ? sizeBadgeRect(*active) : QRectF());
}

QString SelectionView::sizeText(const QRectF& r) {
    return QStringLiteral("%1 \u00D7 %2").arg(int(r.width())).arg(int(r.height()));
}

QPointF SelectionView::sizeBadgeAnchor(const QRectF& r) const {
    // Below the selection, unless the action bar sits there or there is no room.
    const bool barBelow = m_committed && !m_adjustable && m_controller && m_controller->showActions();
    return !barBelow && r.bottom() + 8 + 24 < QRectF(rect()).bottom() ? QPointF(r.right() - 8, r.bottom() + 8)
                                                               : QPointF(r.right() - 8, r.bottom() - 30);
}

QRectF SelectionView::sizeBadgeRect(const QRectF& r) const { return badgeBox(sizeText(r), sizeBadgeAnchor(r)); }

QRectF SelectionView::badgeBox(const QString& text, const QPointF& anchor) {
    const QFontMetricsF fm(systemFont(12, QFont::Medium, true));
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    return QRectF(anchor.x() - tw - 14, anchor.y(), tw + 14, th + 8);
}

void SelectionView::drawBadge(QPainter& painter, const QString& text, const QPointF& anchor) {
    const QFont font = systemFont(12, QFont::Medium, true);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    const QRectF box = badgeBox(text, anchor);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
    painter.drawRoundedRect(box, 5, 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.x() + 7, box.y() + 4, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, text);
}

void SelectionView::drawStartBadge(QPainter& painter, const QRectF& r) {
    const QString text = QStringLiteral("\u21A9 start  \u2022  drag to adjust  \u2022  arrows nudge");
    const QFont font = systemFont(12, QFont::Medium);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    const QRectF bounds(rect());
    double y = r.bottom() + 40;
    if (bounds.bottom() < y + th + 10) y = r.top() - th - 18;
    if (y < bounds.top()) y = r.top() + 12;
    const double x = std::max(bounds.left() + 8, r.center().x() - tw / 2 - 12);
    const QRectF box(x, y, tw + 24, th + 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
    painter.drawRoundedRect(box, 7, 7);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + 12, y + 5, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, text);
}

void SelectionView::drawHintBadge(QPainter& painter) {
    const QString keys =
        QStringLiteral("S exact size \u00B7 1 1920\u00D71080 \u00B7 2 1280\u00D7800 \u00B7 3 1200\u00D7630 \u00B7 4 square");
    const QFont hintFont = systemFont(13, QFont::Medium);
    const QFont keyFont = systemFont(11, QFont::Normal);
    const QFontMetricsF hm(hintFont), km(keyFont);
    const double tw = std::max(hm.horizontalAdvance(m_hint), km.horizontalAdvance(keys));
    const double th = hm.height() + 2 + km.height();
    const QRectF box(width() / 2.0 - tw / 2 - 16, 60, tw + 32, th + 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
    painter.drawRoundedRect(box, 9, 9);
    painter.setFont(hintFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.x() + 16, 67, tw, hm.height()), Qt::AlignHCenter | Qt::AlignTop, m_hint);
    painter.setFont(keyFont);
    painter.setPen(QColor(255, 255, 255, int(0.72 * 255)));
    painter.drawText(QRectF(box.x() + 16, 67 + hm.height() + 2, tw, km.height()), Qt::AlignHCenter | Qt::AlignTop,
                     keys);
}

void SelectionView::drawLoupe(QPainter& painter, const QPointF& p, const QRectF& avoid) {
    if (!m_target.frozen || width() <= 0) return;
    const QImage& image = *m_target.frozen;
    const double s = double(image.width()) / width();
    const QRect source = QRectF(p.x() * s - 7 * s, p.y() * s - 7 * s, kLoupeSource * s, kLoupeSource * s)
                             .toAlignedRect()
                             .intersected(image.rect());
    if (source.isEmpty()) return;
    const QRectF loupe = loupeRect(p, QRectF(rect()), avoid);
    QPainterPath circle;
    circle.addEllipse(loupe);

    painter.save();
    for (int i = 6; i >= 1; --i) { // a soft shadow below the circle
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.45 * 255 / 6)));
        painter.drawEllipse(loupe.translated(0, 3).adjusted(-i, -i, i, i));
    }
    painter.fillPath(circle, Qt::black);
    painter.restore();

    painter.save();
    painter.setClipPath(circle, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(loupe, image, QRectF(source));
    const QPointF c = loupe.center();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.35 * 255)), 1));
    painter.drawLine(QPointF(c.x(), loupe.top()), QPointF(c.x(), c.y() - 3));
    painter.drawLine(QPointF(c.x(), c.y() + 3), QPointF(c.x(), loupe.bottom()));
    painter.drawLine(QPointF(loupe.left(), c.y()), QPointF(c.x() - 3, c.y()));
    painter.drawLine(QPointF(c.x() + 3, c.y()), QPointF(loupe.right(), c.y()));
    painter.setBrush(Qt::NoBrush);
    const QRectF pixelBox(c.x() - 3, c.y() - 3, 6, 6);
    painter.setPen(QPen(QColor(0, 0, 0, int(0.7 * 255)), 1));
    painter.drawRect(pixelBox.adjusted(-1, -1, 1, 1));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(pixelBox);
    painter.restore();

    painter.setPen(QPen(QColor(255, 255, 255, int(0.9 * 255)), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(loupe.adjusted(0.75, 0.75, -0.75, -0.75));

    // The label: pixel coordinates in the frozen image and the pixel's colour.
    const QPoint px = loupePixel(p);
    QString text = QStringLiteral("%1, %2").arg(px.x()).arg(px.y());
    const auto colour = pixelColor(image, px.x(), px.y());
    double extra = 16;
    if (colour) {
        text += QStringLiteral("  ") + colour->name(QColor::HexRgb).toUpper().left(7);
        extra = 30;
    }
    const QFont font = systemFont(10, QFont::Medium, true);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    const QRectF capsule(loupe.center().x() - (tw + extra) / 2, loupe.bottom() + 6, tw + extra, th + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.72 * 255)));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    double textX = capsule.x() + 8;
    if (colour) {
        const QRectF swatch(capsule.x() + 7, capsule.center().y() - 4, 8, 8);
        painter.setBrush(*colour);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.6 * 255)), 1));
        painter.drawEllipse(swatch);
        textX = swatch.right() + 6;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(textX, capsule.y() + 3, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, text);
}
