#include "Main/Onboarding/PermissionsStep.h"

#include "Main/Brand.h"
#include "Main/Onboarding/TourParts.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Shell/Permissions.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Kind = PermissionProbe::Kind;

// "Allowed" after a check mark, in mint.
class AllowedLabel : public QWidget {
public:
    AllowedLabel() {
        setAccessibleName(QStringLiteral("Allowed"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        return QSize(int(std::ceil(m.height() + 5 + m.horizontalAdvance(text()))), int(std::ceil(m.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        const int px = int(std::round(h * 0.9));
        p.drawImage(QRectF(0, (h - px) / 2, px, px),
                    SystemSymbols::tinted(QStringLiteral("checkmark.circle.fill"), px, Brand::mint(), devicePixelRatioF()));
        p.setFont(font());
        p.setPen(Brand::mint());
        p.drawText(QRectF(h + 5, 0, width() - h - 5, h), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static QFont font() { return Brand::uiFont(12.5, QFont::DemiBold); }
    static QString text() { return QStringLiteral("Allowed"); }
};

// Why a permission asked for is still missing, in the system's words
// ("No camera device opens"), after an amber warning sign.
class ReasonLabel : public QWidget {
public:
    ReasonLabel() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void setText(const QString& text) {
        if (text == m_text) return;
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        return QSize(int(std::ceil(m.height() + 5 + m.horizontalAdvance(m_text))), int(std::ceil(m.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        const int px = int(std::round(h * 0.85));
        p.drawImage(QRectF(0, (h - px) / 2, px, px),
                    SystemSymbols::tinted(QStringLiteral("exclamationmark.triangle.fill"), px, Brand::amber(),
                                          devicePixelRatioF()));
        p.setFont(font());
        p.setPen(Brand::withOpacity(Brand::primary(Brand::isDark()), 0.75));
        p.drawText(QRectF(h + 5, 0, width() - h - 5, h), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    static QFont font() { return Brand::uiFont(11.5, QFont::Medium); }
    QString m_text;
};

// The amber "Required" capsule.
class RequiredBadge : public QLabel {
public:
    RequiredBadge() : QLabel(QStringLiteral("Required")) {
        setFont(Brand::uiFont(10, QFont::Bold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        return QSize(int(std::ceil(m.horizontalAdvance(text()) + 12)), int(std::ceil(m.height() + 3)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ThemePaint::capsule(QRectF(rect())), Brand::withOpacity(Brand::amber(), 0.2));
        p.setFont(font());
        p.setPen(Brand::amber());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

PermissionsStep::PermissionsStep(QWidget* parent) : QWidget(parent) {
    auto* column = tourPageColumn(this, 24);
    // The system asks no consent here; the subtitle says what is checked.
    column->addWidget(new StepTitle(QStringLiteral("A few permissions"),
                                    platformText(QStringLiteral("macOS asks you once. Only Screen Recording is needed "
                                                                "to start; the rest unlock extras."))),
                      0, Qt::AlignHCenter);

    auto* rows = new QWidget;
    rows->setFixedWidth(600); // the page leaves room for the rows at their widest
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    column->addWidget(rows, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_rows = {Row{Kind::screenCapture}, Row{Kind::accessibility}, Row{Kind::microphone}, Row{Kind::camera}};
    list->addWidget(buildRow(m_rows[0], "rectangle.dashed.badge.record", QStringLiteral("Screen Recording"),
             QStringLiteral("Needed for every screenshot and recording."), {Brand::blue(), Brand::sky()}));
    list->addWidget(buildRow(m_rows[1], "hand.point.up.left.fill", QStringLiteral("Accessibility"),
             QStringLiteral("Scrolling capture, click effects and zoom that follows your pointer."),
             {Brand::violet(), Brand::sky()}));
    list->addWidget(buildRow(m_rows[2], "mic.fill", QStringLiteral("Microphone"),
             QStringLiteral("Your voice in recordings. Asked when you first turn it on."), {Brand::coral(), Brand::amber()}));
    list->addWidget(buildRow(m_rows[3], "video.fill", QStringLiteral("Camera"), QStringLiteral("Your face in a bubble while you record."),
             {tourGreen(), Brand::mint()}));

    QPointer<PermissionsStep> self = this;
    m_timer = Clock::current().schedule(kIntervalMs, [self] { if (self) self->refresh(); }, true);
    refresh();
}

PermissionsStep::~PermissionsStep() { m_timer.cancel(); }

QWidget* PermissionsStep::buildRow(Row& row, const char* symbol, const QString& title, const QString& detail,
                               QList<QColor> colors) {
    const bool required = row.kind == Kind::screenCapture;
    auto* controls = new QWidget;
    auto* stack = new QHBoxLayout(controls);
    stack->setContentsMargins(0, 0, 0, 0);
    row.allowed = new AllowedLabel;
    row.reason = new ReasonLabel;
    row.reason->hide();
    if (required)
        row.allow = new GlowButton(QStringLiteral("Allow"), colors);
    else
        row.allow = new SoftButton(QStringLiteral("Allow"));
    row.trailing = new GlowOverhang(controls, required ? row.allow : nullptr, required ? GlowButton::glowMargin / 2 : 0);
    row.allow->setAccessibleName(QStringLiteral("Allow ") + title);
    row.allow->setFocusPolicy(Qt::NoFocus);
    stack->setSpacing(10);
    stack->addWidget(row.reason);
    stack->addWidget(row.allowed);
    stack->addWidget(row.allow);
    row.allowed->hide();
    row.allow->hide();
    const Kind kind = row.kind;
    connect(row.allow, &QAbstractButton::clicked, this, [this, kind] {
        Permissions::request(kind);
        // The row says why the permission is still missing once the read
        // that follows the request has answered.
        for (Row& r : m_rows)
            if (r.kind == kind) r.asked = true;
        refresh();
    });
    if (required) {
        m_badge = new RequiredBadge;
        m_badge->hide();
    }
    return tourCard({QString::fromLatin1(symbol), std::move(colors), 34, title, Brand::uiFont(13.5, QFont::DemiBold), detail,
              Brand::uiFont(11.5), 12, 14, 12, 1},
             required ? m_badge : nullptr, row.trailing);
}

void PermissionsStep::refresh() {
    // One read at a time; one asked for meanwhile follows it, as the read
    // under way may have started before what it was asked for.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    detach(read(this));
}

QCoro::Task<> PermissionsStep::read(QPointer<PermissionsStep> step) {
    auto reading = PermissionProbe::current().snapshot();
    const PermissionProbe::Snapshot now = co_await std::move(reading);
    if (!step) co_return;
    step->m_reading = false;
    step->apply(now);
    step->followReasons();
    if (std::exchange(step->m_readAgain, false)) step->refresh();
}

void PermissionsStep::apply(const PermissionProbe::Snapshot& snapshot) {
    if (m_snapshot == snapshot) return;
    m_snapshot = snapshot;
    for (Row& row : m_rows) {
        const bool granted = snapshot.granted(row.kind);
        row.allowed->setVisible(granted);
        row.allow->setVisible(!granted);
    }
    m_badge->setVisible(!snapshot.screenCapture);
}

void PermissionsStep::followReasons() {
    if (!m_snapshot) return;
    for (Row& row : m_rows) {
        const QString why = row.asked ? PermissionProbe::reason(row.kind, *m_snapshot) : QString();
        static_cast<ReasonLabel*>(row.reason)->setText(why);
        row.reason->setVisible(!why.isEmpty());
    }
}

QString PermissionsStep::rowState(PermissionProbe::Kind kind) const {
    if (!m_snapshot) return {};
    return m_snapshot->granted(kind) ? QStringLiteral("Allowed") : QStringLiteral("Allow");
}

bool PermissionsStep::showsRequiredBadge() const { return m_snapshot && !m_snapshot->screenCapture; }

QWidget* PermissionsStep::stateWidget(PermissionProbe::Kind kind) const {
    for (const Row& row : m_rows)
        if (row.kind == kind) return m_snapshot && m_snapshot->granted(kind) ? row.allowed : row.allow;
    return nullptr;
}

QAbstractButton* PermissionsStep::allowButton(PermissionProbe::Kind kind) const {
    for (const Row& row : m_rows)
        if (row.kind == kind) return m_snapshot && !m_snapshot->granted(kind) ? row.allow : nullptr;
    return nullptr;
}
