#include "Main/ThemeButtons.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <cmath>

// ThemeButton

ThemeButton::ThemeButton(QWidget* parent) : QAbstractButton(parent) {
    m_ticker = new FrameTicker(this, [this] { return isAnimating(); }, [this] { update(); });
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    auto pressed = [this](bool down) {
        m_press.setTarget(down ? 1 : 0);
        update();
        m_ticker->restart();
    };
    connect(this, &QAbstractButton::pressed, this, [pressed] { pressed(true); });
    connect(this, &QAbstractButton::released, this, [pressed] { pressed(false); });
    Appearance::repaintOnChange(this);
}

void ThemeButton::applyPressScale(QPainter& p) const {
    const double s = pressScale();
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
}

// SoftButton

namespace {
QFont softFont() { return Brand::uiFont(12.5, QFont::Medium); }
constexpr double kSymbolGap = 5;
} // namespace

SoftButton::SoftButton(const QString& text, QWidget* parent) : ThemeButton(parent) {
    setText(text);
    setFont(softFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SoftButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

double SoftButton::labelWidth() const {
    const QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) w += fm.height() * 0.9 + (text().isEmpty() ? 0 : kSymbolGap);
    return w;
}

QSize SoftButton::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(13 + labelWidth() + 13)), int(std::ceil(6 + fm.height() + 6)));
}

void SoftButton::paintLabel(QPainter& p, const QRectF& rect) {
    const QFontMetricsF fm(font());
    const QColor fg = Brand::primary(Brand::isDark());
    double x = rect.center().x() - labelWidth() / 2;
    if (!m_symbol.isEmpty()) {
        const double side = fm.height() * 0.9;
        const QImage mark = SystemSymbols::tinted(m_symbol, int(std::round(side)), fg, devicePixelRatioF());
        p.drawImage(QRectF(x, rect.center().y() - side / 2, side, side), mark);
        x += side + kSymbolGap;
    }
    p.setFont(font());
    p.setPen(fg);
    p.drawText(QPointF(x, rect.center().y() - fm.height() / 2 + fm.ascent()), text());
}

void SoftButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    applyPressScale(p);
    const QRectF r = QRectF(rect());
    const QColor fg = Brand::primary(Brand::isDark());
    p.fillPath(ThemePaint::capsule(r), Brand::withOpacity(fg, 0.07 + 0.07 * pressAmount()));
    paintLabel(p, r);
    p.setPen(QPen(Brand::withOpacity(fg, 0.08), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
}

// GlowButton

namespace {
QFont glowFont() { return Brand::uiFont(13, QFont::DemiBold); }
constexpr double kGlowMargin = GlowButton::glowMargin; // room for a radius-10 glow 4 points down
} // namespace

// The glow of a button inside another widget, drawn over the button's own
// rectangle and stacked just beneath it; the pointer passes through it.
class GlowButton::GlowLayer final : public QWidget {
public:
    GlowLayer(GlowButton* button, QWidget* parent) : QWidget(parent), m_button(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("glowLayer"));
    }
    GlowLook painted;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_button) return;
        painted = m_button->glowLook();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Dimmed along with the button.
        if (const auto* dim = qobject_cast<const QGraphicsOpacityEffect*>(m_button->graphicsEffect());
            dim && dim->isEnabled())
            p.setOpacity(dim->opacity());
        m_button->paintGlow(p, painted);
    }

private:
    QPointer<GlowButton> m_button;
};

GlowButton::GlowButton(const QString& text, QList<QColor> colors, QWidget* parent)
    : ThemeButton(parent), m_colors(std::move(colors)) {
    setText(text);
    setFont(glowFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Even margins keep the capsule on the widget's centre line, level with
    // its neighbours in a row.
    setContentsMargins(int(kGlowMargin), int(kGlowMargin), int(kGlowMargin), int(kGlowMargin));
    followParent();
}

GlowButton::~GlowButton() { delete m_layer.data(); }

void GlowButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

double GlowButton::labelWidth() const {
    const QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) w += fm.height() * 0.9 + (text().isEmpty() ? 0 : kSymbolGap);
    return w;
}

QSize GlowButton::sizeHint() const {
    const QFontMetricsF fm(font());
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(16 + labelWidth() + 16)) + m.left() + m.right(),
                 int(std::ceil(8 + fm.height() + 8)) + m.top() + m.bottom());
}

QRectF GlowButton::capsuleRect() const { return QRectF(contentsRect()); }

QWidget* GlowButton::glowLayer() const { return m_layer; }

std::pair<double, double> GlowButton::glow() const {
    const double k = pressAmount();
    return {0.45 + (0.20 - 0.45) * k, 10 + (4 - 10) * k};
}

GlowButton::GlowLook GlowButton::glowLook() const {
    GlowLook look;
    look.scale = pressScale();
    std::tie(look.opacity, look.radius) = glow();
    look.color = (m_colors.isEmpty() ? Brand::blue() : m_colors.front()).rgba();
    look.capsule = capsuleRect();
    return look;
}

void GlowButton::paintGlow(QPainter& p, const GlowLook& look) const {
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(look.scale, look.scale);
    p.translate(-c);
    ThemePaint::drawShadow(p, ThemePaint::capsule(look.capsule),
                           Brand::withOpacity(QColor::fromRgba(look.color), look.opacity),
                           std::round(look.radius * 2) / 2, QPointF(0, 4));
}

bool GlowButton::hitButton(const QPoint& pos) const { return ThemePaint::capsule(capsuleRect()).contains(pos); }

// Inside another widget: the mask is the capsule (a pixel wider, for its
// smoothed edge) and the glow goes to a layer of the same rectangle in the
// same parent, just beneath the button.
void GlowButton::followParent() {
    QWidget* parent = isWindow() ? nullptr : parentWidget();
    if (m_layer && m_layer->parentWidget() != parent) delete m_layer.data();
    if (!parent) {
        clearMask();
        return;
    }
    if (!m_layer) {
        m_layer = new GlowLayer(this, parent);
        m_layer->setGeometry(geometry());
        m_layer->stackUnder(this);
        // Shown and hidden with the button; one that shows with its parent
        // brings the layer along the same way.
        if (testAttribute(Qt::WA_WState_ExplicitShowHide)) m_layer->setVisible(!isHidden());
    }
    const QPainterPath shape = ThemePaint::capsule(capsuleRect().adjusted(-1, -1, 1, 1));
    const QRegion region(shape.toFillPolygon().toPolygon());
    // The mask also holds the widget's top-left pixel (nothing is drawn
    // there): a graphics effect (a dimming, an entrance) draws the widget
    // as rendered from the top-left of its mask's bounding rectangle, so a
    // mask that began at the capsule would put the dimmed capsule a glow
    // margin up and left of its place, away from its glow.
    if (region.isEmpty()) clearMask();
    else setMask(region | QRegion(0, 0, 1, 1));
}

// Draws the layer again when what it shows changed.
void GlowButton::followLook() {
    if (QGraphicsEffect* effect = graphicsEffect(); effect != m_watchedEffect) {
        if (m_watchedEffect) disconnect(m_watchedEffect, nullptr, this, nullptr);
        m_watchedEffect = effect;
        if (effect) {
            connect(effect, &QGraphicsEffect::enabledChanged, this, [this] { if (m_layer) m_layer->update(); });
            if (auto* dim = qobject_cast<QGraphicsOpacityEffect*>(effect))
                connect(dim, &QGraphicsOpacityEffect::opacityChanged, this, [this] { if (m_layer) m_layer->update(); });
        }
        if (m_layer) m_layer->update();
    }
    if (m_layer && m_layer->painted != glowLook()) m_layer->update();
}

bool GlowButton::event(QEvent* event) {
    const bool handled = ThemeButton::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Resize:
    case QEvent::ContentsRectChange: followParent(); [[fallthrough]];
    case QEvent::Move:
        if (m_layer) m_layer->setGeometry(geometry());
        break;
    case QEvent::ShowToParent:
        if (m_layer) m_layer->show();
        break;
    case QEvent::HideToParent:
        if (m_layer) m_layer->hide();
        break;
    case QEvent::ZOrderChange:
        if (m_layer) m_layer->stackUnder(this);
        break;
    default: break;
    }
    return handled;
}

void GlowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_layer) {
        followLook();
    } else {
        p.save();
        paintGlow(p, glowLook());
        p.restore();
    }
    applyPressScale(p);
    const QRectF r = capsuleRect();
    const QPainterPath shape = ThemePaint::capsule(r);
    if (!m_colors.isEmpty()) p.fillPath(shape, Brand::linear(m_colors, r));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
    const QFontMetricsF fm(font());
    double x = r.center().x() - labelWidth() / 2;
    if (!m_symbol.isEmpty()) {
        const double side = fm.height() * 0.9;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage mark = SystemSymbols::tinted(m_symbol, int(std::round(side)), Qt::white, devicePixelRatioF());
        p.drawImage(QRectF(x, r.center().y() - side / 2, side, side), mark);
        x += side + kSymbolGap;
    }
    p.setFont(font());
    p.setPen(Qt::white);
    p.drawText(QPointF(x, r.center().y() - fm.height() / 2 + fm.ascent()), text());
}

// TileEffect

namespace {

// The effect's property a tile's owner sets for a scale other than 0.9
// while absent.
constexpr const char* kAbsentScaleProperty = "absentScale";

// Each tile's rendering of its widget, kept while the widget shows the same
// thing: a tile moving, fading or lifted is redrawn every frame, and
// rendering the widget and its children anew each time is most of the cost.
// Qt itself keeps an effect's source only for graphics items. For widgets it
// still puts the rendering into QPixmapCache under the source's key and
// takes it out again whenever the widget or any child is marked dirty (the
// effect's own updates excepted). So while the cache holds a second
// reference to the kept pixmap, the widget has not changed since; once ours
// is the only reference left (changed, or pushed out of the cache), it is
// rendered again.

struct TileSource {
    QPixmap pixmap;
    QPoint offset;
};

QHash<const QGraphicsEffect*, TileSource>& tileSources() {
    static QHash<const QGraphicsEffect*, TileSource> sources; // GUI thread only
    return sources;
}

} // namespace

TileEffect::TileEffect(QWidget* target) : QGraphicsEffect(target), m_target(target) {
    connect(this, &QObject::destroyed, [key = static_cast<const QGraphicsEffect*>(this)] { tileSources().remove(key); });
    m_ticker = new FrameTicker(this, [this] { return animating(); }, [this] { update(); });
    target->installEventFilter(this);
    target->setGraphicsEffect(this);
}

TileEffect* TileEffect::of(QWidget* widget) {
    if (auto* existing = dynamic_cast<TileEffect*>(widget->graphicsEffect())) return existing;
    return new TileEffect(widget);
}

void TileEffect::setPressed(bool pressed) {
    m_press.setTarget(pressed && m_pressable ? 1 : 0);
    updateBoundingRect();
    update();
    m_ticker->restart();
}

void TileEffect::setHovering(bool hovering) {
    m_hover.setTarget(hovering && m_lift ? 1 : 0);
    updateBoundingRect();
    update();
    m_ticker->restart();
}

void TileEffect::setPresent(bool present, Spring spring, bool animate) {
    m_presence.setSpring(spring);
    if (animate) m_presence.setTarget(present ? 1 : 0);
    else m_presence.jumpTo(present ? 1 : 0);
    update();
    m_ticker->restart();
}

double TileEffect::scale() const {
    // A tile comes from and goes to 0.9 of its size, unless its effect's
    // "absentScale" property says otherwise.
    const QVariant asked = property(kAbsentScaleProperty);
    const double absent = asked.isValid() ? asked.toDouble() : 0.9;
    const double lift = m_lift ? 1 + (*m_lift - 1) * m_hover.value() : 1;
    return lift * (1 - 0.03 * m_press.value()) * (absent + (1 - absent) * m_presence.value());
}

double TileEffect::opacity() const {
    return (1 - 0.15 * m_press.value()) * std::clamp(m_presence.value(), 0.0, 1.0);
}

std::tuple<double, double, double> TileEffect::shadow() const {
    const double h = m_lift ? std::clamp(m_hover.value(), 0.0, 1.5) : 0;
    return {0.22 * h, 18 * h, 8 * h};
}

QRectF TileEffect::boundingRectFor(const QRectF& rect) const {
    if (!m_lift) return rect;
    const double grow = std::max(0.0, (*m_lift - 1)) * std::max(rect.width(), rect.height()) / 2 + 1;
    const double m = grow + 3 * 18 + 8;
    return rect.adjusted(-m, -m, m, m);
}

void TileEffect::draw(QPainter* painter) {
    const double s = scale(), o = opacity();
    const auto [shadowOpacity, shadowRadius, shadowOffset] = shadow();
    if (s == 1 && o == 1 && shadowOpacity <= 0) {
        tileSources().remove(this); // still: drawn directly
        drawSource(painter);
        return;
    }
    if (o <= 0) return; // a tile not there yet, or gone
    TileSource& kept = tileSources()[this];
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (kept.pixmap.isNull() || kept.pixmap.isDetached() || kept.pixmap.devicePixelRatio() != dpr) {
        kept.pixmap = QPixmap(); // let go first, so that only the cache's reference decides next time
        kept.pixmap = sourcePixmap(Qt::LogicalCoordinates, &kept.offset, QGraphicsEffect::NoPad);
    }
    if (kept.pixmap.isNull()) {
        tileSources().remove(this);
        return;
    }
    const QPixmap& pixmap = kept.pixmap;
    const QPoint offset = kept.offset;
    const QRectF bounds(offset, pixmap.deviceIndependentSize());
    painter->save();
    const QPointF c = bounds.center();
    painter->translate(c);
    painter->scale(s, s);
    painter->translate(-c);
    if (shadowOpacity > 0) {
        QPainterPath shape;
        shape.addRect(bounds);
        ThemePaint::drawShadow(*painter, shape, QColor::fromRgbF(0, 0, 0, float(shadowOpacity)),
                               std::round(shadowRadius * 2) / 2, QPointF(0, shadowOffset));
    }
    painter->setOpacity(painter->opacity() * o);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(bounds.topLeft(), pixmap);
    painter->restore();
}

bool TileEffect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Enter: setHovering(true); break;
        case QEvent::Leave: setHovering(false); break;
        case QEvent::Hide: setHovering(false); break;
        default: break;
        }
    }
    return false;
}

namespace PressFeedback {
void install(QAbstractButton* button) {
    TileEffect* effect = TileEffect::of(button);
    effect->setPressable(true);
    QObject::connect(button, &QAbstractButton::pressed, effect, [effect] { effect->setPressed(true); });
    QObject::connect(button, &QAbstractButton::released, effect, [effect] { effect->setPressed(false); });
}
} // namespace PressFeedback

namespace HoverLift {
void install(QWidget* widget, double scale) {
    widget->setAttribute(Qt::WA_Hover);
    TileEffect::of(widget)->setLift(scale);
}
} // namespace HoverLift

// CopyButton

CopyButton::CopyButton(QString label, QString textToCopy, QWidget* parent)
    : SoftButton(label, parent), m_label(std::move(label)), m_textToCopy(std::move(textToCopy)) {
    setSymbol(QStringLiteral("doc.on.doc"));
    connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
}

QSize CopyButton::sizeHint() const {
    // Wide enough for both titles, so the button keeps its size.
    const QFontMetricsF fm(font());
    const double text = std::max(fm.horizontalAdvance(m_label), fm.horizontalAdvance(QStringLiteral("Copied")));
    const double w = 13 + fm.height() * 0.9 + kSymbolGap + text + 13;
    return QSize(int(std::ceil(w)), SoftButton::sizeHint().height());
}

bool CopyButton::isAnimating() const { return SoftButton::isAnimating() || m_swap.isMoving(); }

void CopyButton::copy() {
    // Replace whatever the clipboard holds with the one string.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_textToCopy);
    // Confirm, then go back 1.6 s later. Every press waits on its own.
    setCopied(true);
    QPointer<CopyButton> self(this);
    detach([](QPointer<CopyButton> self) -> QCoro::Task<> {
        co_await Clock::current().sleep(1600);
        if (self) self->setCopied(false);
    }(self));
}

void CopyButton::setCopied(bool copied) {
    m_copied = copied;
    if (copied) {
        m_swap.setSpring(Springs::copied);
    } else {
        m_swap.setSpring(Springs::standard);
    }
    m_swap.setTarget(copied ? 1 : 0);
    setText(copied ? QStringLiteral("Copied") : m_label);
    setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    update();
    ticker()->restart();
}

void CopyButton::paintLabel(QPainter& p, const QRectF& rect) {
    // The new symbol grows into place while the old one gives way.
    const double k = std::clamp(m_copied ? m_swap.value() : 1 - m_swap.value(), 0.0, 1.0);
    p.save();
    p.setOpacity(p.opacity() * (0.4 + 0.6 * k));
    SoftButton::paintLabel(p, rect);
    p.restore();
}

// KeyCap

KeyCap::KeyCap(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Appearance::repaintOnChange(this);
}

QFont KeyCap::font() { return Brand::uiFont(10.5, QFont::DemiBold); }

void KeyCap::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(6 + fm.horizontalAdvance(m_text) + 6)), int(std::ceil(2.5 + fm.height() + 2.5)));
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QColor fg = Brand::primary(dark);
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::continuousRect(r, 5), Brand::withOpacity(fg, 0.07));
    p.setPen(QPen(Brand::withOpacity(fg, 0.10), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, 5, 0.5));
    const QFontMetricsF fm(font());
    p.setFont(font());
    p.setPen(Brand::secondary(dark));
    p.drawText(QPointF(6, r.center().y() - fm.height() / 2 + fm.ascent()), m_text);
}

// CountingText

CountingText::CountingText(qint64 value, QFont font, QWidget* parent)
    : QWidget(parent), m_value(value), m_previous(value), m_font(std::move(font)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker = new FrameTicker(this, [this] { return m_roll.isMoving(); }, [this] { update(); });
    Appearance::repaintOnChange(this);
}

void CountingText::setTextFont(const QFont& font) {
    m_font = font;
    updateGeometry();
    update();
}

double CountingText::cellWidth() const {
    const QFontMetricsF fm(m_font);
    double w = 0;
    for (char c = '0'; c <= '9'; ++c) w = std::max(w, fm.horizontalAdvance(QChar(c)));
    return w;
}

double CountingText::textWidth(qint64 value) const {
    const qsizetype digits = QString::number(value).size() - (value < 0 ? 1 : 0);
    double w = double(digits) * cellWidth();
    if (value < 0) w += QFontMetricsF(m_font).horizontalAdvance(QChar(u'-'));
    return w;
}

QSize CountingText::sizeHint() const {
    return QSize(int(std::ceil(textWidth(m_value))), int(std::ceil(QFontMetricsF(m_font).height())));
}

void CountingText::setValue(qint64 value) {
    if (value == m_value) return;
    m_previous = m_value;
    m_value = value;
    m_roll.jumpTo(0);
    m_roll.setTarget(1);
    updateGeometry();
    update();
    m_ticker->restart();
}

void CountingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    const QFontMetricsF fm(m_font);
    const QColor fg = Brand::primary(Brand::isDark());
    const double cell = cellWidth();
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    const double k = std::clamp(m_roll.value(), 0.0, 1.2);
    const double dir = m_value >= m_previous ? 1 : -1; // rising values roll up
    auto text = [](qint64 v) { return QString::number(v); };
    const QString now = text(m_value), before = text(m_previous);
    // Right-aligned cells: position i counts from the last digit.
    const int cells = int(std::max(now.size(), before.size()));
    const double right = width();
    auto drawChar = [&](QChar c, double x, double dy, double opacity) {
        if (opacity <= 0) return;
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        p.setPen(fg);
        const double w = c.isDigit() ? cell : fm.horizontalAdvance(c);
        p.drawText(QPointF(x + (w - fm.horizontalAdvance(c)) / 2, baseline + dy), QString(c));
    };
    double x = right;
    for (int i = 0; i < cells; ++i) {
        const QChar a = i < now.size() ? now[now.size() - 1 - i] : QChar();
        const QChar b = i < before.size() ? before[before.size() - 1 - i] : QChar();
        const double w = (a.isNull() || a.isDigit()) ? cell : fm.horizontalAdvance(a);
        x -= w;
        const double travel = fm.height() * 0.6;
        if (a == b || k >= 1) {
            drawChar(a, x, 0, 1);
        } else {
            // The new character comes from below (rising) or above, the old leaves.
            if (!a.isNull()) drawChar(a, x, dir * travel * (1 - k), k);
            if (!b.isNull()) drawChar(b, x, -dir * travel * k, 1 - k);
        }
    }
}

// GlowOverhang

GlowOverhang::GlowOverhang(QWidget* inner, QWidget* glowing, int cut, QWidget* parent)
    : QWidget(parent), m_inner(inner), m_glowing(glowing), m_cut(cut) {
    inner->setParent(this);
    inner->installEventFilter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The inner control's size: the one fixed on it (a stack of pages sized to
// the page shown), else the size it asks for.
static QSize innerSize(const QWidget* inner) {
    const QSize fixed = inner->minimumSize();
    if (fixed == inner->maximumSize() && !fixed.isEmpty()) return fixed;
    return inner->sizeHint().expandedTo(fixed);
}

QSize GlowOverhang::sizeHint() const {
    const QSize hint = innerSize(m_inner);
    const int cut = m_glowing && m_glowing->isVisibleTo(m_inner) ? m_cut : 0;
    return {hint.width(), std::max(0, hint.height() - 2 * cut)};
}

bool GlowOverhang::event(QEvent* event) {
    // The inner control asked for another size (a fixed size set on it).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

bool GlowOverhang::eventFilter(QObject* watched, QEvent* event) {
    // Its own layout changed (what it shows was swapped).
    if (watched == m_inner && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return false;
}

void GlowOverhang::resizeEvent(QResizeEvent*) { place(); }

void GlowOverhang::place() {
    const QSize hint = innerSize(m_inner);
    m_inner->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
}
