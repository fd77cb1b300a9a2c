#include "Main/Onboarding/TourParts.h"

#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
class WrappingText : public ThemeText {
public:
    using ThemeText::ThemeText;

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemeText::resizeEvent(event);
        const int needed = heightForWidth(width());
        if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
    }
};

// A one-line title that may be squeezed: it steps its type down by up to
// two points to fit, rather than be cut at its end.
class FittingTitle : public ThemeText {
public:
    FittingTitle(const QString& text, const QFont& font) : ThemeText(text, font, ThemeText::Tone::primary), m_base(font) {
        setWordWrap(false);
    }
    QSize minimumSizeHint() const override { return {0, ThemeText::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemeText::resizeEvent(event);
        const QFont fitted = Brand::fitted(m_base, text(), width(), Brand::designSize(m_base) - 2);
        if (fitted != font()) setFont(fitted);
    }

private:
    QFont m_base;
};
} // namespace

ThemeText* wrappingText(const QString& text, const QFont& font, bool secondary) {
    return new WrappingText(text, font, secondary ? ThemeText::Tone::secondary : ThemeText::Tone::primary);
}

// StepTitle

StepTitle::StepTitle(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new ThemeText(title, Brand::uiFont(30, QFont::Black));
    heading->setWordWrap(false);
    heading->setAlignment(Qt::AlignHCenter);
    auto* line = wrappingText(subtitle, Brand::uiFont(14), true);
    line->setAlignment(Qt::AlignHCenter);
    // As wide as the text up to 520 points, where it wraps.
    line->setFixedWidth(std::min(520, int(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(subtitle))) + 2));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(line, 0, Qt::AlignHCenter);
    m_title = heading;
    m_subtitle = line;
}

QString StepTitle::title() const { return m_title->text(); }
QString StepTitle::subtitle() const { return m_subtitle->text(); }

QColor tourGreen() { return QColor::fromRgbF(0.1f, 0.55f, 0.4f); }

GlassCard* tourCard(const TourCardLook& look, QWidget* badge, QWidget* trailing) {
    auto* card = new GlassCard(look.padding, look.radius);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(std::round(look.spacing)));
    auto* icon = new GradientIcon(look.symbol, look.colors, look.iconSize);
    row->addWidget(iconTile(look.symbol, look.colors, look.iconSize, icon->glyphSize()), 0, Qt::AlignVCenter);
    delete icon;
    auto* lines = new QVBoxLayout;
    lines->setSpacing(int(std::round(look.lineSpacing)));
    auto* title = new FittingTitle(look.title, look.titleFont);
    title->setObjectName(QStringLiteral("title"));
    if (badge) {
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(title);
        head->addWidget(badge, 0, Qt::AlignVCenter);
        head->addStretch(1);
        lines->addLayout(head);
    } else {
        lines->addWidget(title);
    }
    auto* detail = wrappingText(look.detail, look.detailFont, true);
    detail->setObjectName(QStringLiteral("detail"));
    lines->addWidget(detail);
    // Title and detail stay together, centred, when the trailing control
    // makes the row taller than they are.
    lines->insertStretch(0, 1);
    lines->addStretch(1);
    row->addLayout(lines, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    card->setContent(content);
    return card;
}

QVBoxLayout* tourPageColumn(QWidget* page, int spacing) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addStretch(1);
    return column;
}

void startEntrances(QWidget* page) {
    for (QWidget* w : page->findChildren<QWidget*>())
        if (auto* e = dynamic_cast<EntranceEffect*>(w->graphicsEffect())) e->start();
}

// PlainTextButton

namespace {
QFont plainFont() { return Brand::uiFont(12.5); }
} // namespace

PlainTextButton::PlainTextButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(plainFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
}

QSize PlainTextButton::sizeHint() const {
    const QFontMetricsF m(plainFont());
    return QSize(int(std::ceil(m.horizontalAdvance(text()))) + 8, int(std::ceil(m.height())) + 8);
}

void PlainTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = Brand::isDark();
    p.setFont(plainFont());
    p.setPen(isDown() ? Brand::primary(dark) : Brand::secondary(dark));
    p.drawText(rect(), Qt::AlignCenter, text());
}
