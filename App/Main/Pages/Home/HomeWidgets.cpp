#include "Main/Pages/Home/HomeWidgets.h"

#include "Main/Brand.h"
#include "Main/MainNavigation.h"
#include "Main/Pages/Home/HomeModel.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/SystemSymbols.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

// A symbol filled with a gradient through colors, top-left to bottom-right.
void paintGradientSymbol(QPainter& p, const QRectF& box, const QString& symbol, const QList<QColor>& colors) {
    const qreal dpr = p.device()->devicePixelRatioF();
    QImage mark = SystemSymbols::tinted(symbol, int(std::ceil(box.width())), Qt::white, dpr);
    if (mark.isNull()) return;
    QPainter fill(&mark);
    fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QRectF local(0, 0, box.width(), box.height());
    fill.fillRect(local, Brand::linear(colors, local));
    fill.end();
    p.drawImage(box, mark);
}

void paintGlassShape(QPainter& p, const QPainterPath& shape, const QPainterPath& rim, double rimOpacity) {
    p.fillPath(shape, GlassCard::materialColor(Brand::isDark()));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(rimOpacity)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rim);
}

constexpr double kStatInset = 14;

} // namespace

// HomeHeader

namespace {
QFont greetingFont() {
    QFont f = Brand::uiFont(13, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    f.setCapitalization(QFont::AllUppercase);
    return f;
}
QFont headlineFont() { return Brand::uiFont(30, QFont::Black); }
constexpr Spring kSessionsSpring{0.4, 0.825};
} // namespace

HomeHeader::HomeHeader(QWidget* parent) : QWidget(parent), m_presence(kSessionsSpring) {
    m_pill = new StatusPill(QString(), Brand::mint(), true, this);
    m_pill->hide();
    m_ticker = new FrameTicker(this, [this] { return m_presence.isMoving(); }, [this] { frame(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString HomeHeader::greetingNow() { return Home::greeting(Clock::current().now().toLocalTime().time().hour()); }

QSize HomeHeader::sizeHint() const {
    return {400, int(std::ceil(QFontMetricsF(greetingFont()).height() + 6 + QFontMetricsF(headlineFont()).height()))};
}

void HomeHeader::setFirstSession(const QString& name) {
    const bool had = !m_pillText.isEmpty();
    const bool has = !name.isEmpty();
    if (has) {
        m_pillText = name + QStringLiteral(" connected");
        m_pill->setText(m_pillText);
        m_pill->resize(m_pill->sizeHint());
        placePill();
    } else {
        m_pillText.clear();
    }
    if (had != has || (has && m_presence.isMoving())) {
        // A picture of the pill (as it was when it goes) grows or shrinks
        // in its place; the live one shows once it stands.
        m_picture = m_pill->grab();
        m_presence.setTarget(has ? 1 : 0);
        m_ticker->restart();
    }
    frame();
}

void HomeHeader::frame() {
    m_pill->setVisible(!m_presence.isMoving() && m_presence.target() > 0.5);
    if (!m_presence.isMoving()) m_picture = QPixmap();
    update();
}

void HomeHeader::placePill() { m_pill->move(width() - m_pill->width(), height() - m_pill->height()); }

void HomeHeader::resizeEvent(QResizeEvent*) { placePill(); }

void HomeHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF gm(greetingFont()), hm(headlineFont());
    const QString greeting = greetingNow();
    const QRectF greetingBox(0, 0, gm.horizontalAdvance(greeting.toUpper()) + 4, gm.height());
    p.setFont(greetingFont());
    p.setPen(QPen(QBrush(Brand::gradient(greetingBox)), 1));
    p.drawText(greetingBox, Qt::AlignLeft | Qt::AlignVCenter, greeting);
    p.setFont(headlineFont());
    p.setPen(Brand::primary(Brand::isDark()));
    p.drawText(QRectF(0, gm.height() + 6, width(), hm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("What are we capturing today?"));
    if (!m_picture.isNull()) {
        const double t = std::clamp(m_presence.value(), 0.0, 1.2);
        const QRectF box(m_pill->geometry());
        p.save();
        p.translate(box.center());
        p.scale(t, t);
        p.translate(-box.center());
        p.setOpacity(std::clamp(t, 0.0, 1.0));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(box.topLeft(), m_picture);
        p.restore();
    }
}

// StatTile

StatTile::StatTile(QString label, QString symbol, QList<QColor> colors, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_symbol(std::move(symbol)), m_colors(std::move(colors)) {
    m_number = new CountingText(0, Brand::uiFont(26, QFont::Bold), this);
    m_number->move(int(kStatInset), int(kStatInset + 14 + 8));
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatTile::setValue(qint64 value) {
    m_number->setValue(value);
    m_number->resize(m_number->sizeHint());
}

qint64 StatTile::value() const { return m_number->value(); }

QSize StatTile::sizeHint() const {
    const int h = int(kStatInset * 2 + 14 + 8 + m_number->sizeHint().height() + 8 +
                      QFontMetricsF(Brand::uiFont(11.5, QFont::Medium)).height());
    return {std::max(110, minimumSizeHint().width()), h};
}

QSize StatTile::minimumSizeHint() const {
    const double label = QFontMetricsF(Brand::uiFont(11.5, QFont::Medium)).horizontalAdvance(m_label);
    return {int(std::ceil(label + 2 * kStatInset + 1)), 0};
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    paintGlassShape(p, ThemePaint::continuousRect(r, 16), ThemePaint::continuousRectInset(r, 16, 0.5), 0.14);
    paintGradientSymbol(p, QRectF(kStatInset, kStatInset, 14, 14), m_symbol, m_colors);
    const QFont font = Brand::uiFont(11.5, QFont::Medium);
    p.setFont(font);
    p.setPen(Brand::secondary(Brand::isDark()));
    const double y = m_number->geometry().bottom() + 8;
    const double w = width() - 2 * kStatInset;
    const QString shown = QFontMetricsF(font).elidedText(m_label, Qt::ElideRight, w);
    p.drawText(QRectF(kStatInset, y, w, QFontMetricsF(font).height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    const QString tip = shown == m_label ? QString() : m_label;
    if (toolTip() != tip) setToolTip(tip);
}

// TipCarousel

namespace {
constexpr double kTipHInset = 16;
constexpr double kTipVInset = 12;
constexpr double kTipSymbol = 16;
constexpr double kTipGap = 12;
QFont tipFont() { return Brand::uiFont(12.5); }
} // namespace

TipCarousel::TipCarousel(QRandomGenerator* random, QWidget* parent)
    : QWidget(parent), m_index(Tips::first(random ? *random : *QRandomGenerator::system())) {
    m_arrow = new SoftButton(QString(), this);
    m_arrow->setSymbol(QStringLiteral("chevron.right"));
    m_arrow->setAccessibleName(QStringLiteral("Next tip"));
    m_arrow->resize(m_arrow->sizeHint());
    connect(m_arrow, &QAbstractButton::clicked, this, [this] { advance(); });
    m_ticker = new FrameTicker(this, [this] { return m_swap.isMoving(); }, [this] { update(); });
    m_timer = Clock::current().schedule(Tips::kIntervalMs, [this] { advance(); }, true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The clock's timer outlives no carousel.
TipCarousel::~TipCarousel() { m_timer.cancel(); }

QString TipCarousel::text() const { return Tips::all().at(m_index); }

void TipCarousel::advance() {
    m_previous = m_index;
    m_index = Tips::next(m_index);
    m_swap.jumpTo(0);
    m_swap.setTarget(1);
    m_ticker->restart();
    updateGeometry();
    update();
}

QRectF TipCarousel::textRect() const {
    const double left = kTipHInset + kTipSymbol + kTipGap;
    const double right = width() - kTipHInset - m_arrow->width() - kTipGap;
    return QRectF(left, kTipVInset, std::max(40.0, right - left), height() - 2 * kTipVInset);
}

int TipCarousel::heightForWidth(int width) const {
    const double textWidth = std::max(40.0, width - 2 * kTipHInset - kTipSymbol - 2 * kTipGap - m_arrow->width());
    const QRectF text = QFontMetricsF(tipFont()).boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap,
                                                              this->text());
    return int(std::ceil(std::max<double>(text.height(), m_arrow->height()) + 2 * kTipVInset));
}

QSize TipCarousel::sizeHint() const { return {600, heightForWidth(600)}; }

void TipCarousel::resizeEvent(QResizeEvent* event) {
    m_arrow->move(int(event->size().width() - kTipHInset - m_arrow->width()),
                  (event->size().height() - m_arrow->height()) / 2);
}

void TipCarousel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath capsule = ThemePaint::capsule(r);
    paintGlassShape(p, capsule, ThemePaint::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)), 0.12);
    p.setClipPath(capsule);
    paintGradientSymbol(p, QRectF(kTipHInset, (height() - kTipSymbol) / 2, kTipSymbol, kTipSymbol),
                        QStringLiteral("lightbulb.max.fill"), {Brand::amber(), Brand::coral()});

    const QRectF box = textRect();
    p.setFont(tipFont());
    const QColor colour = Brand::secondary(Brand::isDark());
    const double t = std::clamp(m_swap.value(), 0.0, 1.0);
    const double travel = height() * 0.6;
    const auto drawTip = [&](int index, double offset, double opacity) {
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        p.setPen(colour);
        p.drawText(box.translated(0, offset), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   Tips::all().at(index));
    };
    if (m_previous >= 0 && t < 1) drawTip(m_previous, -travel * t, 1 - t);
    drawTip(m_index, travel * (1 - m_swap.value()), t);
    p.setOpacity(1);
}

// AgentCard

namespace {
constexpr double kCardPadding = 18;
constexpr double kCardRadius = 20;
QFont cardTitleFont() { return Brand::uiFont(19, QFont::Black); }
QFont cardBodyFont() { return Brand::uiFont(12.5); }
QFont cardTopFont() {
    QFont f = Brand::uiFont(11, QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}
} // namespace

AgentCard::AgentCard(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    PressFeedback::install(this);
    HoverLift::install(this, 1.015);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(380);
    connect(this, &QAbstractButton::clicked, this,
            [] { MainNavigation::shared().setSection(MainSection::agents); });
    setSessions({});
}

void AgentCard::setSessions(QStringList names) {
    m_sessions = std::move(names);
    setAccessibleName(title());
    updateGeometry();
    update();
}

QString AgentCard::title() const {
    return m_sessions.isEmpty() ? QStringLiteral("Let your AI use Framelux") : QStringLiteral("Your AI is using Framelux");
}

QString AgentCard::body() const {
    if (m_sessions.isEmpty())
        return QStringLiteral("Connect Claude, ChatGPT, Cursor or VS Code and ask for screenshots, recordings, "
                              "annotations and GIFs in plain words.");
    return m_sessions.join(QStringLiteral(", ")) +
           QStringLiteral(" can capture, annotate and export, always with your permission.");
}

QString AgentCard::footer() const {
    return m_sessions.isEmpty() ? QStringLiteral("Set up in a minute") : QStringLiteral("See activity");
}

int AgentCard::heightForWidth(int width) const {
    const double inner = width - 2 * kCardPadding;
    const QRectF title =
        QFontMetricsF(cardTitleFont()).boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, this->title());
    const QRectF body =
        QFontMetricsF(cardBodyFont()).boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, this->body());
    const double h = kCardPadding * 2 + 22 + 10 + title.height() + 10 + body.height() + 10 +
                     2 + QFontMetricsF(Brand::uiFont(12.5, QFont::DemiBold)).height();
    return int(std::ceil(h));
}

QSize AgentCard::sizeHint() const { return {340, heightForWidth(340)}; }

void AgentCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = ThemePaint::continuousRect(r, kCardRadius);
    p.setClipPath(shape);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, Brand::navy());
    fill.setColorAt(0.5, Brand::blue());
    fill.setColorAt(1, Brand::violet());
    p.fillPath(shape, fill);
    // The soft glow: a blurred sky circle up and to the right.
    const QPointF glow(200 + 90, -40 + 90);
    QRadialGradient halo(glow, 90 + 50);
    halo.setColorAt(0, Brand::withOpacity(Brand::sky(), 0.45));
    halo.setColorAt(0.55, Brand::withOpacity(Brand::sky(), 0.25));
    halo.setColorAt(1, Brand::withOpacity(Brand::sky(), 0));
    p.fillRect(r, halo);

    const double inner = width() - 2 * kCardPadding;
    double y = kCardPadding;
    // Top row.
    const QColor top = QColor::fromRgbF(1, 1, 1, 0.9f);
    const QImage wand = SystemSymbols::tinted(QStringLiteral("wand.and.stars"), 18, top, devicePixelRatioF());
    if (!wand.isNull()) p.drawImage(QRectF(kCardPadding, y + 2, 18, 18), wand);
    p.setFont(cardTopFont());
    p.setPen(top);
    p.drawText(QRectF(kCardPadding + 26, y, inner - 26, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("AI AGENTS"));
    if (!m_sessions.isEmpty()) {
        // "Live", drawn as in the dark scheme.
        const QFont pill = Brand::uiFont(11, QFont::DemiBold);
        const double w = QFontMetricsF(pill).horizontalAdvance(QStringLiteral("Live")) + 26;
        const QRectF capsule(width() - kCardPadding - w, y, w, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::mint(), 0.14));
        p.drawPath(ThemePaint::capsule(capsule));
        p.setBrush(Brand::mint());
        p.drawEllipse(QPointF(capsule.left() + 11, capsule.center().y()), 3.5, 3.5);
        p.setFont(pill);
        p.setPen(Brand::mint());
        p.drawText(capsule.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Live"));
    }
    y += 22 + 10;
    // Title and text, each on as many lines as it needs.
    p.setFont(cardTitleFont());
    p.setPen(Qt::white);
    const double titleHeight =
        QFontMetricsF(cardTitleFont()).boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, title()).height();
    p.drawText(QRectF(kCardPadding, y, inner, titleHeight), Qt::AlignLeft | Qt::TextWordWrap, title());
    y += titleHeight + 10;
    p.setFont(cardBodyFont());
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.78f));
    const QRectF body =
        QFontMetricsF(cardBodyFont()).boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, this->body());
    p.drawText(QRectF(kCardPadding, y, inner, body.height()), Qt::AlignLeft | Qt::TextWordWrap, this->body());
    y += body.height() + 12;
    // Bottom row.
    const QFont foot = Brand::uiFont(12.5, QFont::DemiBold);
    p.setFont(foot);
    p.setPen(Qt::white);
    const double fw = QFontMetricsF(foot).horizontalAdvance(footer());
    const double fh = QFontMetricsF(foot).height();
    p.drawText(QRectF(kCardPadding, y, fw + 1, fh), Qt::AlignLeft | Qt::AlignVCenter, footer());
    const QImage arrow = SystemSymbols::tinted(QStringLiteral("arrow.right"), 11, Qt::white, devicePixelRatioF());
    if (!arrow.isNull()) p.drawImage(QRectF(kCardPadding + fw + 6, y + (fh - 11) / 2, 11, 11), arrow);

    p.setClipping(false);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, kCardRadius, 0.5));
}
