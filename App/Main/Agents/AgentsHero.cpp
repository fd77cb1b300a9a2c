#include "Main/Agents/AgentsHero.h"

#include "Main/AppMark.h"
#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Main/Settings/PillPicker.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct DiagramAgent {
    const char* symbol;
    QColor color;
};
const std::array<DiagramAgent, 3>& diagramAgents() {
    static const std::array<DiagramAgent, 3> agents = {{
        {"bubble.left.and.text.bubble.right.fill", QColor::fromRgbF(0.85f, 0.47f, 0.34f)},
        {"circle.hexagongrid.fill", QColor::fromRgbF(0.25f, 0.80f, 0.65f)},
        {"chevron.left.forwardslash.chevron.right", QColor::fromRgbF(0.13f, 0.47f, 0.85f)},
    }};
    return agents;
}

constexpr double kFlowPeriod = 1.2;    // seconds for 40 points of dash travel
constexpr double kBreathePeriod = 1.8; // seconds each way
constexpr double kGlowSide = 98;
constexpr double kGlowBlur = 8;

// The hero's shadow reaches below the card.
constexpr double kShadowRoom = 26;
// The card's padding, the gap between the texts and the diagram, and the
// width the texts keep before the diagram gives up any (the description
// wraps within it, the title stays on one line).
constexpr int kHeroPadding = 28, kHeroGap = 24, kHeroTextRoom = 420;

// A flip of the switch moves the texts and the diagram together on it.
constexpr Spring kFlipSpring{0.4, 0.825};

// A layout asks a wrapping label its height for the width offered, not the
// narrower width its maximum gives it. This label answers for the width it
// will really have, and once laid out holds the height its lines need, so
// its last lines are never cut off.
class CappedLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (wordWrap()) setMinimumHeight(QLabel::heightForWidth(width()));
    }
};

template <class Label = CappedLabel>
Label* whiteLabel(const QString& text, const QFont& font, double opacity, QWidget* parent) {
    auto* label = new Label(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Brand::withOpacity(Qt::white, opacity));
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// A one-line text that cross-fades from its old words to its new ones on
// the flip spring.
class FadingLine : public CappedLabel {
public:
    FadingLine(const QString& text, QWidget* parent) : CappedLabel(text, parent), m_fade(kFlipSpring, 1) {
        m_ticker = new FrameTicker(this, [this] { return m_fade.isMoving(); }, [this] { update(); });
    }
    void changeText(const QString& text) {
        if (text == this->text()) return;
        m_previous = this->text();
        setText(text);
        if (isVisible() && !m_previous.isEmpty()) {
            m_fade.jumpTo(0);
            m_fade.setTarget(1);
            m_ticker->restart();
        } else {
            m_fade.jumpTo(1);
        }
    }
    bool isFading() const { return m_fade.isMoving(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_fade.isMoving()) {
            CappedLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const double in = std::clamp(m_fade.value(), 0.0, 1.0);
        p.setOpacity(1 - in);
        p.drawText(contentsRect(), int(alignment()), m_previous);
        p.setOpacity(in);
        p.drawText(contentsRect(), int(alignment()), text());
    }

private:
    QString m_previous;
    SpringValue m_fade;
    FrameTicker* m_ticker;
};

// A soft disc: a circle of side `side` in `color`, blurred.
QImage blurredDisc(double side, const QColor& color, double blur, qreal dpr) {
    const double margin = std::ceil(3 * blur) + 1;
    const int px = int(std::ceil((side + 2 * margin) * dpr));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(QRectF(margin, margin, side, side));
    ThemePaint::drawShadow(p, disc, color, blur, {});
    return img;
}

} // namespace

// ---------------------------------------------------------------------------

ConnectionDiagram::ConnectionDiagram(QWidget* parent) : QWidget(parent), m_activeness(kFlipSpring, 1) {
    // Where the hero is narrow the diagram gives up width (the hero says how
    // much), down to the room its nodes need.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMinimumSize(kMinWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
    // In the hero it stands on the card, whose picture it draws under its
    // own: its frames then repaint nothing beneath it.
    if (qobject_cast<AgentsHero*>(parent)) setAttribute(Qt::WA_OpaquePaintEvent);
    else setAttribute(Qt::WA_TranslucentBackground);
    m_ticker = new FrameTicker(this, [this] { return isAnimating(); }, [this] { update(); }, 30);
}

void ConnectionDiagram::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    // The frames run while the diagram is shown; hidden, it changes at once.
    if (isVisible()) m_activeness.setTarget(active ? 1 : 0);
    else m_activeness.jumpTo(active ? 1 : 0);
    update();
}

void ConnectionDiagram::setLive(bool live) {
    if (m_live == live) return;
    m_live = live;
    update();
}

bool ConnectionDiagram::isAnimating() const { return isVisible(); }

double ConnectionDiagram::flowAt(double seconds) {
    return 40.0 * std::fmod(std::max(0.0, seconds), kFlowPeriod) / kFlowPeriod;
}

double ConnectionDiagram::breatheAt(double seconds) {
    const double phase = std::fmod(std::max(0.0, seconds), 2 * kBreathePeriod) / kBreathePeriod; // 0..2
    const double t = phase <= 1 ? phase : 2 - phase;
    return 0.92 + (1.12 - 0.92) * Easing::easeInOut(t);
}

QPointF ConnectionDiagram::agentCenter(int index, QSizeF size) { return {30, size.height() * (0.18 + 0.32 * index)}; }
QPointF ConnectionDiagram::appCenter(QSizeF size) { return {size.width() - 52, size.height() * 0.5}; }

double ConnectionDiagram::seconds() const { return m_start < 0 ? 0 : animationSeconds() - m_start; }

void ConnectionDiagram::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_start < 0) m_start = animationSeconds();
    m_ticker->restart();
}

const QImage& ConnectionDiagram::glowImage(qreal dpr) {
    if (m_glow.isNull() || m_glow.devicePixelRatio() != dpr) m_glow = blurredDisc(kGlowSide, Brand::sky(), kGlowBlur, dpr);
    return m_glow;
}

void ConnectionDiagram::paintEvent(QPaintEvent*) {
    ++m_frames;
    QPainter p(this);
    if (auto* hero = qobject_cast<AgentsHero*>(parentWidget())) {
        const QImage& card = hero->cardPicture();
        const qreal dpr = card.devicePixelRatio();
        p.drawImage(QPointF(0, 0), card, QRectF(QPointF(pos()) * dpr, QSizeF(size()) * dpr));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(diagramOpacity());
    const QSizeF size = QSizeF(this->size());
    const QPointF app = appCenter(size);
    const double t = seconds();

    // The connection lines, dashes travelling towards the app.
    for (int i = 0; i < int(diagramAgents().size()); ++i) {
        const QPointF from = agentCenter(i, size);
        QPainterPath curve(from);
        curve.cubicTo(QPointF(0.45 * size.width(), from.y()), QPointF(0.55 * size.width(), app.y()), app);
        QLinearGradient g(QPointF(0, 0), QPointF(size.width(), 0));
        g.setColorAt(0, Brand::withOpacity(diagramAgents()[size_t(i)].color, lineOpacity()));
        g.setColorAt(1, Brand::withOpacity(Brand::sky(), lineOpacity()));
        QPen pen(QBrush(g), 2, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        pen.setDashPattern({3.0 / 2, 7.0 / 2}); // in pen widths
        pen.setDashOffset(-flowAt(t) / 2);
        p.strokePath(curve, pen);
    }
    // The agents.
    for (int i = 0; i < int(diagramAgents().size()); ++i) {
        const QPointF c = agentCenter(i, size);
        const QRectF disc(c.x() - 21, c.y() - 21, 42, 42);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Qt::white, 0.12));
        p.drawEllipse(disc);
        p.setPen(QPen(Brand::withOpacity(Qt::white, 0.25), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        const int glyph = 18; // a 15-point symbol
        const QImage mark = SystemSymbols::tinted(QString::fromLatin1(diagramAgents()[size_t(i)].symbol), glyph,
                                                  diagramAgents()[size_t(i)].color, devicePixelRatioF());
        p.drawImage(QRectF(c.x() - glyph / 2.0, c.y() - glyph / 2.0, glyph, glyph), mark);
    }
    // The app: its breathing glow, then its mark.
    const QImage& glow = glowImage(devicePixelRatioF());
    const QSizeF glowSize = QSizeF(glow.size()) / glow.devicePixelRatio();
    const double scale = breatheAt(t);
    p.save();
    p.setOpacity(p.opacity() * glowOpacity());
    p.translate(app);
    p.scale(scale, scale);
    p.drawImage(QRectF(QPointF(-glowSize.width() / 2, -glowSize.height() / 2), glowSize), glow);
    p.restore();
    AppMark::paint(p, QRectF(app.x() - 32, app.y() - 32, 64, 64));
}

// ---------------------------------------------------------------------------

AgentsHero::AgentsHero(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(m_cardHeight + kShadowRoom));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHeroPadding, kHeroPadding, kHeroPadding, kHeroPadding + int(kShadowRoom));
    row->setSpacing(kHeroGap);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(8);
    QFont eyebrowFont = Brand::uiFont(11, QFont::Black);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    eyebrow->addWidget(whiteLabel(QStringLiteral("AI AGENTS \u00B7 MCP"), eyebrowFont, 0.7, this));
    m_pill = new StatusPill(QStringLiteral("Live"), Brand::mint(), true, this);
    m_pill->setProperty("darkSurface", true);
    m_pill->setFixedSize(m_pill->sizeHint());
    m_pill->hide();
    eyebrow->addWidget(m_pill);
    eyebrow->addStretch(1);
    column->addLayout(eyebrow);
    column->addWidget(whiteLabel(QStringLiteral("Your AI, with a camera"), Brand::uiFont(30, QFont::Black), 1, this));
    auto* subtitle = whiteLabel(
        platformText(QStringLiteral("Connect Claude, ChatGPT (Codex), Cursor or VS Code and ask in plain words: "
                                    "screenshots, recordings, arrows, redactions, GIFs. It all runs here on your Mac, "
                                    "and you decide what an agent may see and do.")),
        Brand::uiFont(13), 0.78, this);
    subtitle->setWordWrap(true);
    subtitle->setMinimumWidth(300);
    subtitle->setMaximumWidth(470);
    column->addWidget(subtitle);

    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 4, 0, 0);
    switchRow->setSpacing(12);
    m_switch = new BrandSwitch(this);
    m_switch->setAccessibleName(QStringLiteral("AI agents"));
    switchRow->addWidget(m_switch);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_first = whiteLabel<FadingLine>({}, Brand::uiFont(13, QFont::DemiBold), 1, this);
    m_second = whiteLabel<FadingLine>({}, Brand::uiFont(11), 0.7, this);
    lines->addWidget(m_first);
    lines->addWidget(m_second);
    switchRow->addLayout(lines);
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    column->addStretch(1);

    row->addLayout(column, 1);
    m_diagram = new ConnectionDiagram(this);
    row->addWidget(m_diagram, 0, Qt::AlignVCenter);

    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (on == m_on) return;
        m_on = on;
        applyTexts();
        emit switchToggled(on);
    });
    m_switch->showValue(m_on);
    applyTexts();
}

QSize AgentsHero::sizeHint() const { return {900, int(m_cardHeight + kShadowRoom)}; }

QRectF AgentsHero::cardRect() const { return QRectF(0, 0, width(), m_cardHeight); }

void AgentsHero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The texts keep their room first; the diagram takes what is left.
    const int left = width() - 2 * kHeroPadding - kHeroGap - kHeroTextRoom;
    m_diagram->setMaximumWidth(std::clamp(left, int(ConnectionDiagram::kMinWidth), int(ConnectionDiagram::kWidth)));
    fitHeight();
}

// Grows the card when the texts need more than its usual height at this
// width; only the height changes, so this settles after one pass.
void AgentsHero::fitHeight() {
    const int needed = layout()->totalHeightForWidth(width()) - int(kShadowRoom);
    const int height = std::max(int(minCardHeight), needed);
    if (height == m_cardHeight) return;
    m_cardHeight = height;
    setFixedHeight(int(m_cardHeight + kShadowRoom));
}

void AgentsHero::setAgentsOn(bool on) {
    if (on != m_on) {
        m_on = on;
        applyTexts();
    }
    m_switch->showValue(on);
}

void AgentsHero::setLive(bool live) {
    m_live = live;
    m_pill->setVisible(live);
    m_diagram->setLive(live);
}

QString AgentsHero::firstLine() const { return m_first->text(); }
QString AgentsHero::secondLine() const { return m_second->text(); }

bool AgentsHero::isFlipping() const {
    return static_cast<FadingLine*>(m_first)->isFading() || static_cast<FadingLine*>(m_second)->isFading() ||
           m_diagram->isFlipping();
}

void AgentsHero::applyTexts() {
    static_cast<FadingLine*>(m_first)->changeText(m_on ? QStringLiteral("AI agents allowed")
                                                       : QStringLiteral("AI agents turned off"));
    static_cast<FadingLine*>(m_second)->changeText(m_on ? QStringLiteral("Each app asks once before its first use")
                                                        : QStringLiteral("Every request is refused"));
    m_diagram->setActive(m_on);
}

const QImage& AgentsHero::glows(QSize size, qreal dpr) {
    if (!m_glows.isNull() && m_glows.size() == size * dpr && m_glows.devicePixelRatio() == dpr) return m_glows;
    m_glows = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    m_glows.setDevicePixelRatio(dpr);
    m_glows.fill(Qt::transparent);
    QPainter p(&m_glows);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const auto disc = [&](double side, QColor color, QPointF offset) {
        QPainterPath path;
        path.addEllipse(QRectF(centre + offset - QPointF(side / 2, side / 2), QSizeF(side, side)));
        ThemePaint::drawShadow(p, path, color, 70, {});
    };
    disc(260, Brand::withOpacity(Brand::violet(), 0.5), {260, -60});
    disc(220, Brand::withOpacity(Brand::sky(), 0.4), {-300, 80});
    return m_glows;
}

const QImage& AgentsHero::cardPicture() {
    const qreal dpr = devicePixelRatioF();
    if (!m_card.isNull() && m_card.size() == size() * dpr && m_card.devicePixelRatio() == dpr) return m_card;
    m_card = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    m_card.setDevicePixelRatio(dpr);
    m_card.fill(Qt::transparent);
    QPainter p(&m_card);
    paintCard(p);
    return m_card;
}

void AgentsHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPointF(0, 0), cardPicture());
}

// The shadow, the card with its glows and its hairline edge.
void AgentsHero::paintCard(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QPainterPath shape = ThemePaint::continuousRect(card, 26);
    ThemePaint::drawShadow(p, shape, Brand::withOpacity(Brand::blue(), 0.35), 22, {0, 10});
    p.save();
    p.setClipPath(shape);
    p.fillPath(shape, Brand::linear({Brand::navy(), QColor::fromRgbF(0.07f, 0.16f, 0.45f), Brand::blue()}, card));
    p.drawImage(QPointF(0, 0), glows(card.size().toSize(), devicePixelRatioF()));
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Qt::white, 0.16), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(card, 26, 0.5));
}
