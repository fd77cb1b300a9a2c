#include "Recording/RecorderHUD.h"
#include "Platform/Appearance.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/SystemColors.h"
#include "Recording/RecorderHUDModel.h"
#include "Base/Coords.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// Sizes in points, left to right.
constexpr int kPadX = 14;
constexpr int kPadY = 8;
constexpr int kSpacing = 10;
constexpr int kMinSpacing = 4;
constexpr int kDot = 9;
constexpr int kTimeMinWidth = 46;
constexpr int kMicIcon = 12;
constexpr int kDividerHeight = 20;
constexpr int kButton = 26;
constexpr int kStopIcon = 10;
constexpr int kStopGap = 5;
constexpr int kStopPadX = 12;
constexpr int kStopPadY = 6;

QFont timeFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont stopFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

// The colours of the capsule in the light or dark appearance.
struct Palette {
    QColor fill;
    QColor rim;
    QColor primary; // text and icons
    QColor faint;   // divider and meter track
};

Palette hudPalette(bool translucent) {
    const bool dark = Appearance::current().isDark();
    Palette p;
    if (dark) {
        p.fill = QColor(40, 40, 43, translucent ? 214 : 255);
        p.rim = QColor(255, 255, 255, 36);
        p.primary = QColor(255, 255, 255, 235);
        p.faint = QColor(255, 255, 255, 56);
    } else {
        p.fill = QColor(246, 246, 248, translucent ? 220 : 255);
        p.rim = QColor(0, 0, 0, 40);
        p.primary = QColor(0, 0, 0, 217);
        p.faint = QColor(0, 0, 0, 48);
    }
    return p;
}

void addCapsule(QPainterPath& path, const QRectF& r) {
    const double radius = std::min(r.width(), r.height()) / 2.0;
    path.addRoundedRect(r, radius, radius);
}

// --- symbols, drawn in code in a box of `s` points ----------------------------

void drawPause(QPainter& p, const QRectF& box, const QColor& c) {
    const double s = box.width();
    const double w = s * 0.26, h = s * 0.86, gap = s * 0.2;
    const double top = box.center().y() - h / 2;
    const double left = box.center().x() - gap / 2 - w;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(left, top, w, h), w * 0.3, w * 0.3);
    p.drawRoundedRect(QRectF(left + w + gap, top, w, h), w * 0.3, w * 0.3);
}

void drawPlay(QPainter& p, const QRectF& box, const QColor& c) {
    const double s = box.width();
    const QPointF o = box.center();
    QPainterPath path;
    path.moveTo(o.x() - s * 0.32, o.y() - s * 0.44);
    path.lineTo(o.x() + s * 0.46, o.y());
    path.lineTo(o.x() - s * 0.32, o.y() + s * 0.44);
    path.closeSubpath();
    p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(path);
}

void drawRestart(QPainter& p, const QRectF& box, const QColor& c) {
    const double s = box.width();
    const double r = s * 0.4;
    const QRectF circle(box.center().x() - r, box.center().y() - r + s * 0.04, 2 * r, 2 * r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, s * 0.13, Qt::SolidLine, Qt::RoundCap));
    // Counter-clockwise from ten o'clock round to the top, where the head
    // points on to the left.
    p.drawArc(circle, 150 * 16, 300 * 16);
    const QPointF end(circle.center().x(), circle.top());
    QPainterPath head;
    head.moveTo(end.x() - s * 0.24, end.y());
    head.lineTo(end.x() + s * 0.04, end.y() - s * 0.2);
    head.lineTo(end.x() + s * 0.04, end.y() + s * 0.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void drawXmark(QPainter& p, const QRectF& box, const QColor& c) {
    const double s = box.width();
    const QRectF r = box.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18);
    p.setPen(QPen(c, s * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void drawStop(QPainter& p, const QRectF& box, const QColor& c) {
    const double s = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06), s * 0.2, s * 0.2);
}

// A microphone with a slash; `under` is the colour behind it, which keeps a
// gap around the slash.
void drawMicSlash(QPainter& p, const QRectF& box, const QColor& c, const QColor& under) {
    const double s = box.width();
    const QPointF o = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(o.x() - s * 0.19, box.top(), s * 0.38, s * 0.62), s * 0.19, s * 0.19);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(o.x() - s * 0.34, box.top() + s * 0.1, s * 0.68, s * 0.66), 180 * 16, 180 * 16);
    p.drawLine(QPointF(o.x(), box.top() + s * 0.78), QPointF(o.x(), box.bottom()));
    const QPointF a = box.topLeft() + QPointF(s * 0.08, s * 0.04);
    const QPointF b = box.bottomRight() - QPointF(s * 0.08, s * 0.04);
    p.setPen(QPen(under, s * 0.26, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(c, s * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

QRectF centred(const QRect& slot, double side) {
    const QPointF c = QRectF(slot).center();
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

} // namespace

// --- LevelMeter ---------------------------------------------------------------

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.setDuration(80);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
}

double LevelMeter::barWidth(double level) {
    if (!std::isfinite(level)) level = 0;
    return std::max(2.0, std::min(level, 1.0) * kWidth);
}

void LevelMeter::setLevel(float level) {
    if (std::isnan(level)) level = 0;
    m_target = level;
    m_animation.stop();
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(double(level));
    m_animation.start();
}

void LevelMeter::setWarning(bool warning) {
    if (m_warning == warning) return;
    m_warning = warning;
    update();
}

void LevelMeter::setOff(bool off, const QString& why) {
    setToolTip(off ? why : QString());
    setAccessibleName(off ? QStringLiteral("Sound off: ") + why : QString());
    if (m_off == off) return;
    m_off = off;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, kWidth, kHeight);
    QPainterPath trackPath;
    addCapsule(trackPath, track);
    QColor primary = Appearance::current().isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    primary.setAlphaF(0.15f);
    p.fillPath(trackPath, primary);
    // Off: the track in red with no level on it, whatever else still sounds.
    if (m_off) {
        p.fillPath(trackPath, SystemColors::red());
        return;
    }
    QPainterPath bar;
    addCapsule(bar, QRectF(0, 0, barWidth(m_shown), kHeight));
    p.fillPath(bar, m_warning ? SystemColors::orange() : SystemColors::green());
}

// --- RecorderHUDView ----------------------------------------------------------

RecorderHUDView::RecorderHUDView(RecorderHUDModel* model, std::function<void()> restart, QWidget* parent)
    : QWidget(parent), m_model(model), m_restart(std::move(restart)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    if (m_model->showsAudio()) {
        m_meter = new LevelMeter(this);
        m_meter->setLevel(m_model->level());
        m_meter->setOff(m_model->soundOff(), m_model->soundFailures().join(QStringLiteral("; ")));
        connect(m_model, &RecorderHUDModel::levelChanged, m_meter, &LevelMeter::setLevel);
    }
    connect(m_model, &RecorderHUDModel::changed, this, [this] {
        // Four ticks a second; most leave the picture as it was.
        const Shown now{timeText(), m_model->paused(), m_model->micWarning(), m_model->soundFailures()};
        if (now == m_shown) return;
        m_shown = now;
        if (m_meter) {
            m_meter->setWarning(now.micWarning);
            m_meter->setOff(!now.soundFailures.isEmpty(), now.soundFailures.join(QStringLiteral("; ")));
        }
        relayout();
        update();
    });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] {
        update();
        if (m_meter) m_meter->update();
    });
    relayout();
}

QString RecorderHUDView::timeText() const {
    if (!m_model) return QString();
    return m_model->paused() ? QStringLiteral("Paused") : m_model->elapsed();
}

QString RecorderHUDView::tooltip(Item item) const {
    const bool paused = m_model && m_model->paused();
    switch (item) {
    case Item::micWarning: return QStringLiteral("No microphone signal for a while. Is your mic muted?");
    case Item::pauseResume: return paused ? QStringLiteral("Resume recording") : QStringLiteral("Pause recording");
    case Item::restart: return QStringLiteral("Restart recording from zero");
    case Item::discard: return QStringLiteral("Discard recording");
    case Item::stop: return QStringLiteral("Stop and save");
    default: return QString();
    }
}

QRect RecorderHUDView::itemRect(Item item) const {
    for (const auto& [i, r] : m_items)
        if (i == item) return r;
    return QRect();
}

RecorderHUDView::Item RecorderHUDView::itemAt(const QPoint& pos) const {
    for (const auto& [item, r] : m_items) {
        if (item == Item::pauseResume || item == Item::restart || item == Item::discard) {
            // Round buttons answer inside their circle only.
            const QPointF d = QPointF(pos) - QRectF(r).center();
            if (std::hypot(d.x(), d.y()) <= kButton / 2.0) return item;
        } else if (item == Item::stop || item == Item::micWarning) {
            if (r.contains(pos)) return item;
        }
    }
    return Item::none;
}

void RecorderHUDView::relayout() {
    if (!m_model) return;
    const QFontMetrics timeMetrics(timeFont(font()));
    const QFontMetrics stopMetrics(stopFont(font()));
    const int timeWidth = std::max(kTimeMinWidth, timeMetrics.horizontalAdvance(timeText()) + 1);
    const int stopWidth = kStopPadX + kStopIcon + kStopGap + stopMetrics.horizontalAdvance(QStringLiteral("Stop")) + kStopPadX;
    const int stopHeight = std::max(kStopIcon, stopMetrics.height()) + 2 * kStopPadY;

    std::vector<std::pair<Item, QSize>> sizes;
    sizes.push_back({Item::dot, {kDot, kDot}});
    sizes.push_back({Item::time, {timeWidth, timeMetrics.height()}});
    if (m_model->showsAudio()) {
        sizes.push_back({Item::meter, {LevelMeter::kWidth, LevelMeter::kHeight}});
        if (m_model->micWarning()) sizes.push_back({Item::micWarning, {kMicIcon, kMicIcon}});
    }
    sizes.push_back({Item::divider, {1, kDividerHeight}});
    sizes.push_back({Item::pauseResume, {kButton, kButton}});
    sizes.push_back({Item::restart, {kButton, kButton}});
    sizes.push_back({Item::discard, {kButton, kButton}});
    sizes.push_back({Item::stop, {stopWidth, stopHeight}});

    int content = 0, tallest = 0;
    for (const auto& [item, s] : sizes) {
        content += s.width();
        tallest = std::max(tallest, s.height());
    }
    // The capsule hugs its content; when the content outgrows the panel the
    // gaps narrow first.
    const int gaps = int(sizes.size()) - 1;
    int spacing = kSpacing;
    const int room = width() - 2 * kPadX - content;
    if (room < gaps * kSpacing && gaps > 0) spacing = std::max(kMinSpacing, room / gaps);
    const int capsuleWidth = std::min(width(), content + gaps * spacing + 2 * kPadX);
    const int capsuleHeight = std::min(height(), tallest + 2 * kPadY);
    const QRect capsule((width() - capsuleWidth) / 2, (height() - capsuleHeight) / 2, capsuleWidth, capsuleHeight);

    m_items.clear();
    int x = capsule.left() + kPadX;
    const int mid = capsule.top() + capsule.height() / 2;
    for (const auto& [item, s] : sizes) {
        m_items.push_back({item, QRect(x, mid - s.height() / 2, s.width(), s.height())});
        x += s.width() + spacing;
    }
    if (m_meter) m_meter->move(itemRect(Item::meter).topLeft());
    if (capsule != m_capsule) {
        m_capsule = capsule;
        emit capsuleChanged(m_capsule);
    }
}

void RecorderHUDView::resizeEvent(QResizeEvent*) { relayout(); }

void RecorderHUDView::paintEvent(QPaintEvent*) {
    if (!m_model) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground);
    const Palette colors = hudPalette(translucent);

    // The capsule, with a soft shadow where the corners can be see-through.
    const QRectF capsule = QRectF(m_capsule).adjusted(0.5, 0.5, -0.5, -0.5);
    if (translucent) {
        for (int i = 3; i >= 1; --i) {
            QPainterPath shadow;
            addCapsule(shadow, capsule.adjusted(-i, -i + 1.5, i, i + 1.5));
            p.fillPath(shadow, QColor(0, 0, 0, 14));
        }
    }
    QPainterPath body;
    addCapsule(body, capsule);
    p.fillPath(body, colors.fill);
    p.setPen(QPen(colors.rim, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    const bool paused = m_model->paused();
    for (const auto& [item, r] : m_items) {
        const bool pressed = item == m_pressed && item != Item::none;
        QColor ink = colors.primary;
        if (pressed) ink.setAlphaF(ink.alphaF() * 0.5f);
        switch (item) {
        case Item::dot:
            p.setPen(Qt::NoPen);
            p.setBrush(paused ? SystemColors::orange() : SystemColors::red());
            p.drawEllipse(QRectF(r));
            break;
        case Item::time:
            p.setPen(colors.primary);
            p.setFont(timeFont(font()));
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, timeText());
            break;
        case Item::micWarning:
            drawMicSlash(p, centred(r, kMicIcon), SystemColors::orange(), QColor(colors.fill.rgb()));
            break;
        case Item::divider:
            p.setPen(Qt::NoPen);
            p.setBrush(colors.faint);
            p.drawRect(QRectF(r));
            break;
        case Item::pauseResume:
            if (paused) drawPlay(p, centred(r, 13), ink);
            else drawPause(p, centred(r, 13), ink);
            break;
        case Item::restart: drawRestart(p, centred(r, 13), ink); break;
        case Item::discard: drawXmark(p, centred(r, 13), ink); break;
        case Item::stop: {
            QPainterPath button;
            addCapsule(button, QRectF(r));
            QColor red = SystemColors::red();
            if (pressed) red = red.darker(120);
            p.fillPath(button, red);
            const QRectF icon(r.left() + kStopPadX, r.center().y() - kStopIcon / 2.0 + 0.5, kStopIcon, kStopIcon);
            drawStop(p, icon, Qt::white);
            p.setPen(Qt::white);
            p.setFont(stopFont(font()));
            p.drawText(QRectF(icon.right() + kStopGap, r.top(), r.right() - icon.right() - kStopGap, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Stop"));
            break;
        }
        default: break;
        }
    }
}

void RecorderHUDView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = itemAt(event->position().toPoint());
    if (m_pressed == Item::micWarning) m_pressed = Item::none;
    if (m_pressed != Item::none) {
        update();
        return;
    }
    // The background drags the bar; the window manager moves it when it can.
    if (QWindow* w = window()->windowHandle(); w && w->startSystemMove()) return;
    m_dragOffset = event->globalPosition().toPoint() - window()->pos();
}

void RecorderHUDView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset) window()->move(event->globalPosition().toPoint() - *m_dragOffset);
}

void RecorderHUDView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset.reset();
    const Item pressed = m_pressed;
    m_pressed = Item::none;
    update();
    if (pressed != Item::none && itemAt(event->position().toPoint()) == pressed) activate(pressed);
}

void RecorderHUDView::activate(Item item) {
    if (!m_model) return;
    switch (item) {
    case Item::pauseResume: m_model->togglePause(); break;
    case Item::restart:
        if (m_restart) m_restart();
        break;
    case Item::discard: m_model->discard(); break;
    case Item::stop: m_model->stop(); break;
    default: break;
    }
}

bool RecorderHUDView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Item item = itemAt(help->pos());
        const QString tip = tooltip(item);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, itemRect(item));
        }
        return true;
    }
    return QWidget::event(event);
}

// --- RecorderHUDPanel ---------------------------------------------------------

RecorderHUDPanel::RecorderHUDPanel(ScreenRecorder* recorder, bool isGIF, QScreen* screen,
                                   std::optional<QRectF> areaRect, std::function<void()> restart)
    : QWidget(nullptr) {
    // The model.
    m_model = new RecorderHUDModel(recorder, isGIF, this);
    // Size.
    const QSize size(m_model->showsAudio() ? kWidthWithAudio : kWidthWithoutAudio, kHeight);
    // A floating panel that takes no focus; see-through under a
    // compositor, otherwise cut to the capsule.
    FloatingWindows::prepare(this);
    m_translucent = FloatingWindows::compositing();
    if (m_translucent) setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Recording controls"));
    setFixedSize(size);
    // Content.
    m_view = new RecorderHUDView(m_model, std::move(restart), this);
    m_view->setGeometry(rect());
    connect(m_view, &RecorderHUDView::capsuleChanged, this, &RecorderHUDPanel::applyShape);
    m_view->relayout(); // a hidden widget hears of its size only when shown
    applyShape(m_view->capsuleRect());
    // Placement.
    position(screen, areaRect, size);
}

RecorderHUDPanel::~RecorderHUDPanel() { m_model->teardown(); }

void RecorderHUDPanel::applyShape(const QRect& capsule) {
    if (m_translucent) return;
    QPainterPath path;
    addCapsule(path, QRectF(capsule));
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QPointF RecorderHUDPanel::placement(const QRectF& visible, std::optional<QRectF> area, QSizeF size) {
    const double w = size.width(), h = size.height();
    // No area: centred, 48 points above the visible bottom.
    if (!area) return QPointF(visible.center().x() - w / 2, visible.bottom() - 48 - h);
    // Below the area…
    double y = area->bottom() + 16;
    // …unless that comes within 8 points of the visible bottom: then above it.
    if (y + h > visible.bottom() - 8) y = std::max(area->top() - 16 - h, visible.top() + 8);
    // Centred on the area, 8 points inside the sides; the left side wins.
    double x = area->center().x() - w / 2;
    x = std::min(x, visible.right() - w - 8);
    x = std::max(x, visible.left() + 8);
    return QPointF(x, y);
}

void RecorderHUDPanel::position(QScreen* screen, std::optional<QRectF> areaRect, QSize size) {
    if (!screen) screen = Coords::screenUnderMouse();
    m_screen = screen;
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1280, 800);
    std::optional<QRectF> area;
    // The area is given from the screen's top-left corner.
    if (areaRect && screen) area = areaRect->translated(screen->geometry().topLeft());
    const QPointF at = placement(visible, area, QSizeF(size));
    move(int(std::lround(at.x())), int(std::lround(at.y())));
}

quint32 RecorderHUDPanel::present() {
    winId();
    if (QWindow* w = windowHandle(); w && m_screen) w->setScreen(m_screen);
    OwnWindows::excludeFromCapture(this);
    show();
    raise();
    FloatingWindows::joinAllDesktops(this);
    return quint32(winId());
}
