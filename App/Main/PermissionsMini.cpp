#include "Main/PermissionsMini.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "Shell/Permissions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

QFont captionFont() { return Brand::uiFont(11, QFont::Bold); }
QFont rowTitleFont() { return Brand::uiFont(11.5, QFont::Medium); }
QFont grantFont() { return Brand::uiFont(11, QFont::DemiBold); }

// One line: the symbol in amber, the title, flexible space, "Grant" in blue.
// The whole line is the button.
class PermissionLine : public QAbstractButton {
public:
    PermissionLine(QString symbol, QString title, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol)) {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(rowTitleFont()).height())) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool dark = Brand::isDark();
        const double h = height();
        const int px = int(std::round(h * 0.8));
        const QImage mark = SystemSymbols::tinted(m_symbol, px, Brand::amber(), devicePixelRatioF());
        if (!mark.isNull()) p.drawImage(QRectF(0, (h - px) / 2, px, px), mark);
        const QString grant = QStringLiteral("Grant");
        const double grantWidth = QFontMetricsF(grantFont()).horizontalAdvance(grant);
        const double left = px + 7;
        p.setFont(rowTitleFont());
        p.setPen(Brand::withOpacity(Brand::primary(dark), isDown() ? 0.6 : 1.0));
        const double room = std::max(0.0, width() - left - grantWidth - 7);
        p.drawText(QRectF(left, 0, room, h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(rowTitleFont()).elidedText(text(), Qt::ElideRight, room));
        p.setFont(grantFont());
        p.setPen(Brand::blue());
        p.drawText(QRectF(width() - grantWidth, 0, grantWidth, h), Qt::AlignRight | Qt::AlignVCenter, grant);
        if (hasFocus()) {
            p.setPen(QPen(Brand::withOpacity(Brand::blue(), 0.5), 1));
            p.drawLine(QPointF(width() - grantWidth, h - 0.5), QPointF(width(), h - 0.5));
        }
    }

private:
    QString m_symbol;
};

} // namespace

PermissionsMini::PermissionsMini(QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(7);
    auto* caption = new QWidget;
    caption->setFixedHeight(int(std::ceil(QFontMetricsF(captionFont()).height())));
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_column->addWidget(caption);
    m_screenLine = new PermissionLine(QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Screen Recording"), this);
    m_accessibilityLine = new PermissionLine(QStringLiteral("accessibility"), QStringLiteral("Accessibility"), this);
    m_column->addWidget(m_screenLine);
    m_column->addWidget(m_accessibilityLine);
    connect(m_screenLine, &QAbstractButton::clicked, this, [] { Permissions::request(PermissionProbe::Kind::screenCapture); });
    connect(m_accessibilityLine, &QAbstractButton::clicked, this,
            [] { Permissions::request(PermissionProbe::Kind::accessibility); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
    read();
    if (!m_screen || !m_accessibility) {
        QPointer<PermissionsMini> self = this;
        m_timer = Clock::current().schedule(
            kIntervalMs, [self] { if (self) self->read(); }, true);
    }
}

PermissionsMini::~PermissionsMini() { m_timer.cancel(); }

void PermissionsMini::read() {
    // Both checks answer from what the X connection already knows: no
    // device is opened, so they are read here.
    PermissionProbe& probe = PermissionProbe::current();
    m_screen = probe.screenCapture();
    m_accessibility = m_screen && probe.accessibility();
    if (m_screen && m_accessibility) m_timer.cancel();
    rebuild();
}

void PermissionsMini::rebuild() {
    m_screenLine->setVisible(!m_screen);
    m_accessibilityLine->setVisible(!m_accessibility);
    // A card of its own (no sidebar) is never put on screen as a window.
    const bool shown = !m_screen || !m_accessibility;
    if (parentWidget() || !shown) setVisible(shown);
    update();
}

QStringList PermissionsMini::lines() const {
    QStringList out;
    if (!m_screen) out << m_screenLine->text();
    if (!m_accessibility) out << m_accessibilityLine->text();
    return out;
}

QAbstractButton* PermissionsMini::grantButton(PermissionProbe::Kind kind) const {
    return kind == PermissionProbe::Kind::screenCapture ? m_screenLine : m_accessibilityLine;
}

void PermissionsMini::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 12), Brand::withOpacity(Brand::amber(), 0.12));
    p.setFont(captionFont());
    p.setPen(Brand::secondary(dark));
    const QFontMetricsF m(captionFont());
    p.drawText(QPointF(10, 10 + m.ascent()), QStringLiteral("Finish setup"));
}
