#include "Main/Pages/Explore/FeatureCards.h"

#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/MainWindowController.h"
#include "Main/HoverTile.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/SystemSymbols.h"

#include <QEnterEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kPadding = 16;
constexpr double kIcon = 40;
constexpr double kRadius = 18;
constexpr Spring kCardHover{0.35, 0.7};
constexpr Spring kFeaturedHover{0.5, 0.7};

QFont titleFont() { return Brand::uiFont(15, QFont::Bold); }
QFont detailFont() { return Brand::uiFont(12); }
QFont tagFont() {
    QFont f = Brand::uiFont(10, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    f.setCapitalization(QFont::AllUppercase);
    return f;
}

} // namespace

// TryButton

TryButton::TryButton(const QString& text, QWidget* parent) : SoftButton(text, parent) {
    setSymbol(QStringLiteral("arrow.right"));
    setAccessibleName(text);
}

void TryButton::setNudge(double amount) {
    if (m_nudge == amount) return;
    m_nudge = amount;
    update();
}

void TryButton::paintLabel(QPainter& p, const QRectF& rect) {
    const QFontMetricsF fm(font());
    const QColor fg = Brand::primary(Brand::isDark());
    const double x = rect.center().x() - labelWidth() / 2;
    p.setFont(font());
    p.setPen(fg);
    p.drawText(QPointF(x, rect.center().y() - fm.height() / 2 + fm.ascent()), text());
    const double side = fm.height() * 0.7;
    const QImage mark = SystemSymbols::tinted(symbol(), int(std::round(side)), fg, devicePixelRatioF());
    const double left = x + fm.horizontalAdvance(text()) + 5 + 3 * m_nudge;
    const QRectF box(left, rect.center().y() - side / 2, side, side);
    if (!mark.isNull()) p.drawImage(box, mark);
    else p.drawText(box, Qt::AlignCenter, QStringLiteral("\u2192")); // an icon theme without the arrow
}

// FeatureCard

FeatureCard::FeatureCard(const Feature& feature, QWidget* parent)
    : QWidget(parent), m_feature(feature), m_hover(kCardHover) {
    setAccessibleName(feature.title);
    m_try = new TryButton(feature.tryLabel, this);
    m_try->resize(m_try->sizeHint());
    m_ticker = new FrameTicker(this, [this] { return m_hover.isMoving(); }, [this] {
        m_try->setNudge(std::clamp(m_hover.value(), 0.0, 1.0));
        update();
    });
    HoverLift::install(this, 1.02);
    connect(m_try, &QAbstractButton::clicked, this, [this] { press(); });
}

void FeatureCard::press() {
    if (m_feature.takesScreen) MainWindowController::hideThenRun(m_feature.action);
    else m_feature.action();
}

std::optional<QString> FeatureCard::keyCapText() const {
    if (!m_feature.hotkey) return std::nullopt;
    const std::optional<Hotkey> key = HotkeyManager::shared().hotkey(*m_feature.hotkey);
    if (!key) return std::nullopt;
    return key->display();
}

int FeatureCard::cardHeight() {
    const QFontMetricsF title(titleFont()), detail(detailFont());
    const double button = SoftButton(QStringLiteral("Try it")).sizeHint().height();
    return int(std::ceil(kPadding + kIcon + 12 + title.height() + 5 + 3 * detail.lineSpacing() + 12 + button + kPadding));
}

QSize FeatureCard::sizeHint() const { return {250, cardHeight()}; }

void FeatureCard::enterEvent(QEnterEvent* event) {
    m_hover.setTarget(1);
    m_ticker->restart();
    QWidget::enterEvent(event);
}

void FeatureCard::leaveEvent(QEvent* event) {
    m_hover.setTarget(0);
    m_ticker->restart();
    QWidget::leaveEvent(event);
}

void FeatureCard::resizeEvent(QResizeEvent*) {
    m_try->move(int(width() - kPadding - m_try->width()), int(height() - kPadding - m_try->height()));
}

void FeatureCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintHoverTile(p, rect(), {kRadius, kPadding, kIcon, 0.03, 0.09, 0.18, 5}, m_feature.symbol, m_feature.colors,
                   m_hover.value());
    const bool dark = Brand::isDark();

    // The category tag, top right.
    const QFont tag = tagFont();
    const QFontMetricsF tm(tag);
    const QString category = toRaw(m_feature.category);
    const double tagWidth = tm.horizontalAdvance(category.toUpper()) + 14;
    const QRectF tagRect(width() - kPadding - tagWidth, kPadding, tagWidth, tm.height() + 6);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(Brand::primary(dark), 0.06));
    p.drawPath(ThemePaint::capsule(tagRect));
    p.setFont(tag);
    p.setPen(Brand::secondary(dark));
    p.drawText(tagRect, Qt::AlignCenter, category);

    // The title, and the detail always three lines high. What does not fit
    // ends in an ellipsis, and the card's tooltip has it whole.
    QStringList shortened;
    const double textWidth = width() - 2 * kPadding;
    const QFontMetricsF title(titleFont()), detail(detailFont());
    double y = kPadding + kIcon + 12;
    p.setFont(titleFont());
    p.setPen(Brand::primary(dark));
    const QString shownTitle = title.elidedText(m_feature.title, Qt::ElideRight, textWidth);
    if (shownTitle != m_feature.title) shortened << m_feature.title;
    p.drawText(QRectF(kPadding, y, textWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    y += title.height() + 5;
    p.setPen(Brand::secondary(dark));
    const ThemePaint::WrappedText lines = ThemePaint::wrapped(m_feature.detail, detailFont(), textWidth, 3);
    if (lines.shortened) shortened << m_feature.detail;
    ThemePaint::drawWrapped(p, QRectF(kPadding, y, textWidth, 3 * detail.lineSpacing()), detailFont(), lines);

    if (const std::optional<QString> key = keyCapText()) {
        // The shortcut whole, in a smaller type if it must be.
        const double room = std::max(0.0, m_try->x() - kPadding - 8 - 12);
        const QFont font = Brand::fitted(KeyCap::font(), *key, room, 8);
        const QFontMetricsF fm(font);
        const QString shown = fm.elidedText(*key, Qt::ElideRight, room);
        if (shown != *key) shortened << *key;
        const QRectF cap(kPadding, m_try->geometry().center().y() - (fm.height() + 5) / 2,
                         fm.horizontalAdvance(shown) + 12, fm.height() + 5);
        p.setPen(QPen(Brand::withOpacity(Brand::primary(dark), 0.10), 1));
        p.setBrush(Brand::withOpacity(Brand::primary(dark), 0.07));
        p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setFont(font);
        p.setPen(Brand::secondary(dark));
        p.drawText(cap, Qt::AlignCenter, shown);
    }
    const QString tip = shortened.join(u'\n');
    if (toolTip() != tip) setToolTip(tip);
}

// FeaturedCard

FeaturedCard::FeaturedCard(QString title, QString subtitle, QString symbol, QList<QColor> colors, const QString& button,
                           std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_symbol(std::move(symbol)),
      m_colors(std::move(colors)), m_hover(kFeaturedHover) {
    setAccessibleName(m_title);
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button = new GlowButton(button, {QColor::fromRgbF(1, 1, 1, 0.28f), QColor::fromRgbF(1, 1, 1, 0.16f)}, this);
    m_button->resize(m_button->sizeHint());
    connect(m_button, &QAbstractButton::clicked, this, std::move(action));
    m_ticker = new FrameTicker(this, [this] { return m_hover.isMoving(); }, [this] { update(); });
    HoverLift::install(this, 1.012);
}

QSize FeaturedCard::sizeHint() const { return {360, kHeight}; }

void FeaturedCard::enterEvent(QEnterEvent* event) {
    m_hover.setTarget(1);
    m_ticker->restart();
    QWidget::enterEvent(event);
}

void FeaturedCard::leaveEvent(QEvent* event) {
    m_hover.setTarget(0);
    m_ticker->restart();
    QWidget::leaveEvent(event);
}

void FeaturedCard::resizeEvent(QResizeEvent*) {
    // The glow button's margins hold its glow: its capsule lines up with the text.
    const QRectF capsule = static_cast<GlowButton*>(m_button)->capsuleRect();
    m_button->move(int(20 - capsule.left()), int(height() - 20 - capsule.bottom()));
}

void FeaturedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double h = m_hover.value();
    const QRectF r(rect());
    const QPainterPath shape = ThemePaint::continuousRect(r, 22);
    p.setClipPath(shape);
    p.fillPath(shape, Brand::linear(m_colors, r));

    // The big symbol reaches past the bottom-right corner and is cut off there.
    const double side = 130;
    const QRectF mark(width() + 10 - side + 8 * h, height() + 24 - side, side, side);
    p.save();
    p.translate(mark.center());
    p.rotate(-14 + 6 * h);
    p.translate(-mark.center());
    p.drawImage(mark, SystemSymbols::tinted(m_symbol, int(side), QColor::fromRgbF(1, 1, 1, 0.10f), devicePixelRatioF()));
    p.restore();

    const QFont title = Brand::fitted(Brand::uiFont(20, QFont::Black), m_title, width() - 40, 15);
    const QFont subtitle = Brand::uiFont(12.5);
    const QFontMetricsF tm(title);
    p.setFont(title);
    p.setPen(Qt::white);
    QStringList shortened;
    const QString shownTitle = tm.elidedText(m_title, Qt::ElideRight, width() - 40);
    if (shownTitle != m_title) shortened << m_title;
    p.drawText(QRectF(20, 20, width() - 40, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.82f));
    const double top = 20 + tm.height() + 8;
    const double bottom = m_button->y() + static_cast<GlowButton*>(m_button)->capsuleRect().top() - 8;
    // Whole lines only, the last ending in an ellipsis when the text goes on.
    const double spacing = QFontMetricsF(subtitle).lineSpacing();
    const int lines = int(std::floor(std::max(0.0, bottom - top) / spacing));
    const double textWidth = std::min(330.0, width() - 40.0);
    const ThemePaint::WrappedText wrapped = ThemePaint::wrapped(m_subtitle, subtitle, textWidth, lines);
    if (wrapped.shortened) shortened << m_subtitle;
    ThemePaint::drawWrapped(p, QRectF(20, top, textWidth, lines * spacing), subtitle, wrapped);
    const QString tip = shortened.join(u'\n');
    if (toolTip() != tip) setToolTip(tip);

    p.setClipping(false);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, 22, 0.5));
}
