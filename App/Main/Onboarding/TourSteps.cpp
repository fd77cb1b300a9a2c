#include "Main/Onboarding/TourSteps.h"

#include "AppInfo.h"
#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/TourParts.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kShareStats = QStringLiteral("shareStats");

ThemeText* footnote(const QString& text) {
    auto* note = new ThemeText(text, Brand::uiFont(11.5), ThemeText::Tone::secondary);
    note->setWordWrap(false);
    note->setAlignment(Qt::AlignHCenter);
    return note;
}

// A key cap that reads its action's shortcut whenever it is drawn, and
// hides while the action has none.
class ShortcutCap : public KeyCap {
public:
    explicit ShortcutCap(HotkeyAction action) : KeyCap(QString()), m_action(action) {
        read();
        connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
            if (key.isEmpty() || key == HotkeyManager::storageKey(m_action)) read();
        });
    }
    void read() {
        const std::optional<Hotkey> hotkey = HotkeyManager::shared().hotkey(m_action);
        const QString now = hotkey ? hotkey->display() : QString();
        if (now != text()) setText(now);
        setVisible(!now.isEmpty());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        read();
        KeyCap::paintEvent(event);
    }

private:
    HotkeyAction m_action;
};

// One selectable card of the privacy page: a check mark or an empty circle,
// the title over the detail, a sky-blue border while selected. Its checked
// state is the selection, for accessibility too.
class ChoiceCard : public QAbstractButton {
public:
    ChoiceCard(bool value, QString title, QString detail) : m_value(value), m_detail(std::move(detail)) {
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(m_detail);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
        PressFeedback::install(this);
    }
    bool value() const { return m_value; }
    QSize sizeHint() const override {
        const double h = 14 + QFontMetricsF(titleFont()).height() + 2 + QFontMetricsF(detailFont()).height() + 14;
        return QSize(520, int(std::ceil(h)));
    }

protected:
    // Only a click chooses; the check state follows the stored value.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Brand::isDark();
        const bool on = isChecked();
        const QRectF r = QRectF(rect());
        p.fillPath(ThemePaint::continuousRect(r, 14), GlassCard::materialColor(dark));
        const double line = on ? 1.5 : 1.0;
        p.setPen(QPen(on ? Brand::withOpacity(Brand::sky(), 0.8) : Brand::withOpacity(Qt::white, 0.12), line));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, 14, line / 2));

        const int px = 20;
        const QRectF mark(14, (height() - px) / 2.0, px, px);
        const QString symbol = on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        if (on) {
            // The symbol's shape filled with the brand gradient.
            QImage shape = SystemSymbols::tinted(symbol, px, Qt::black, devicePixelRatioF());
            QPainter fill(&shape);
            fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
            fill.fillRect(QRectF(0, 0, px, px), Brand::gradient(QRectF(0, 0, px, px)));
            fill.end();
            p.drawImage(mark, shape);
        } else {
            p.drawImage(mark, SystemSymbols::tinted(symbol, px, Brand::secondary(dark), devicePixelRatioF()));
        }
        const double left = 14 + px + 12;
        const QFontMetricsF tm(titleFont()), dm(detailFont());
        const double top = (height() - tm.height() - 2 - dm.height()) / 2;
        p.setFont(titleFont());
        p.setPen(Brand::primary(dark));
        p.drawText(QPointF(left, top + tm.ascent()), text());
        p.setFont(detailFont());
        p.setPen(Brand::secondary(dark));
        p.drawText(QPointF(left, top + tm.height() + 2 + dm.ascent()),
                   dm.elidedText(m_detail, Qt::ElideRight, width() - left - 14));
    }

private:
    static QFont titleFont() { return Brand::uiFont(14, QFont::DemiBold); }
    static QFont detailFont() { return Brand::uiFont(12); }
    bool m_value;
    QString m_detail;
};

// The gradient disc with a white check mark.
class CheckDisc : public QWidget {
public:
    CheckDisc() {
        setFixedSize(92 + 2 * kRoom, 92 + 2 * kRoom);
        setContentsMargins(0, 0, 0, 0);
    }
    static constexpr int kRoom = 30; // for the shadow

private:
    // The glow reaches further than the room around the disc: it fades out
    // round before the box's edges instead of being cut square by them.
    QImage glow(const QPainterPath& shape, const QRectF& disc) const {
        const qreal dpr = devicePixelRatioF();
        QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        ThemePaint::drawShadow(p, shape, Brand::withOpacity(Brand::blue(), 0.55), 26, QPointF(0, 8));
        // Whole up to the disc's edge, then eased to nothing a point inside
        // the box's inscribed circle.
        const double edge = disc.width() / 2, end = width() / 2.0 - 1;
        QRadialGradient fade(QRectF(rect()).center(), end);
        constexpr int kStops = 8;
        for (int i = 0; i <= kStops; ++i) {
            const double t = double(i) / kStops;
            const double at = (edge + (end - edge) * t) / end;
            fade.setColorAt(at, QColor(0, 0, 0, int(std::lround(255 * (1 - t) * (1 - t)))));
        }
        fade.setColorAt(0, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(rect()), fade);
        return layer;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(kRoom, kRoom, 92, 92);
        QPainterPath shape;
        shape.addEllipse(disc);
        p.drawImage(QPointF(0, 0), glow(shape, disc));
        p.fillPath(shape, Brand::gradient(disc));
        const int px = 44;
        p.drawImage(QRectF(disc.center() - QPointF(px / 2.0, px / 2.0), QSizeF(px, px)),
                    SystemSymbols::tinted(QStringLiteral("checkmark"), px, Qt::white, devicePixelRatioF()));
    }
};

} // namespace

// ShortcutsStep

const std::vector<HotkeyAction>& ShortcutsStep::actions() {
    static const std::vector<HotkeyAction> list{HotkeyAction::captureArea, HotkeyAction::allInOne,
                                                HotkeyAction::captureWindow, HotkeyAction::captureText,
                                                HotkeyAction::recordScreen, HotkeyAction::scrollingCapture};
    return list;
}

ShortcutsStep::ShortcutsStep(QWidget* parent) : QWidget(parent) {
    auto* column = tourPageColumn(this, 24);
    // The tray stands where the subtitle names another desktop's bar.
    column->addWidget(new StepTitle(QStringLiteral("Always one shortcut away"),
                                    platformText(AppInfo::name + QStringLiteral(" lives in your menu bar. Use these from "
                                                                                "any app, or click the icon at the top "
                                                                                "of the screen."))),
                      0, Qt::AlignHCenter);
    struct Look {
        const char* symbol;
        QList<QColor> colors;
    };
    const std::vector<Look> looks{
        {"camera.viewfinder", {Brand::blue(), Brand::sky()}},
        {"square.grid.2x2.fill", {Brand::violet(), Brand::sky()}},
        {"macwindow", {Brand::blue(), Brand::violet()}},
        {"text.viewfinder", {tourGreen(), Brand::mint()}},
        {"record.circle", {Brand::coral(), Brand::amber()}},
        {"arrow.up.and.down.text.horizontal", {Brand::amber(), Brand::coral()}},
    };
    auto* grid = new QWidget;
    grid->setFixedWidth(640); // the page leaves room for the grid at its widest
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(12);
    for (size_t i = 0; i < actions().size(); ++i) {
        const HotkeyAction action = actions()[i];
        auto* cap = new ShortcutCap(action);
        GlassCard* card = tourCard({QString::fromLatin1(looks[i].symbol), looks[i].colors, 32, title(action),
                                    Brand::uiFont(13, QFont::DemiBold), detail(action), Brand::uiFont(11), 12, 14, 11, 1},
                                   nullptr, cap);
        card->setAccessibleName(title(action));
        m_caps.emplace_back(action, cap);
        cells->addWidget(card, int(i / 2), int(i % 2));
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    column->addWidget(grid, 0, Qt::AlignHCenter);

    auto* settings = new SoftButton(QStringLiteral("Change shortcuts in Settings"));
    settings->setSymbol(QStringLiteral("keyboard"));
    settings->setFocusPolicy(Qt::NoFocus);
    connect(settings, &QAbstractButton::clicked, this, [] {
        MainNavigation::shared().setSettingsTab(SettingsTab::shortcuts);
        MainWindowController::show(MainSection::settings);
    });
    m_settings = settings;
    column->addWidget(settings, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString ShortcutsStep::capText(HotkeyAction action) const {
    for (const auto& [a, cap] : m_caps)
        if (a == action) {
            static_cast<ShortcutCap*>(cap)->read();
            return cap->isVisibleTo(cap->parentWidget()) ? cap->text() : QString();
        }
    return {};
}

// PrivacyStep

PrivacyStep::PrivacyStep(QWidget* parent) : QWidget(parent) {
    auto* column = tourPageColumn(this, 24);
    auto* icon = new GradientIcon(QStringLiteral("chart.bar.xaxis"), {Brand::violet(), Brand::sky()}, 64);
    column->addWidget(iconTile(QStringLiteral("chart.bar.xaxis"), {Brand::violet(), Brand::sky()}, 64, icon->glyphSize()),
                      0, Qt::AlignHCenter);
    delete icon;
    column->addWidget(new StepTitle(QStringLiteral("Help shape what comes next?"),
                                    QStringLiteral("Share anonymous counts of which features you use, like \"area "
                                                   "capture: 12 times\". It tells us what to improve first.")),
                      0, Qt::AlignHCenter);
    auto* choices = new QWidget;
    choices->setFixedWidth(520);
    auto* list = new QVBoxLayout(choices);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    auto* share = new ChoiceCard(true, QStringLiteral("Share anonymous counts"),
                                 QStringLiteral("Counts only. Never your screenshots, recordings, text or file names."));
    auto* dont = new ChoiceCard(false, QStringLiteral("Don't share"),
                                platformText(QStringLiteral("Nothing about how you use ") + AppInfo::name +
                                             QStringLiteral(" leaves your Mac.")));
    for (ChoiceCard* card : {share, dont}) {
        list->addWidget(card);
        const bool value = card->value();
        connect(card, &QAbstractButton::clicked, this, [value] { Defaults::shared().set(kShareStats, value); });
    }
    m_share = share;
    m_dontShare = dont;
    column->addWidget(choices, 0, Qt::AlignHCenter);
    column->addWidget(footnote(QStringLiteral("You can change this any time in Settings, General.")), 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (key.isEmpty() || key == kShareStats) sync();
    });
    sync();
}

void PrivacyStep::sync() {
    const bool share = Defaults::shared().boolean(kShareStats);
    for (QAbstractButton* card : {m_share, m_dontShare}) {
        const bool selected = static_cast<ChoiceCard*>(card)->value() == share;
        if (card->isChecked() == selected) continue;
        card->setChecked(selected);
        QAccessible::State state;
        state.checked = true;
        QAccessibleStateChangeEvent event(card, state);
        QAccessible::updateAccessibility(&event);
        card->update();
    }
}

void PrivacyStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Defaults::shared().set(QStringLiteral("statsAsked"), true);
}

// ReadyStep

ReadyStep::ReadyStep(Close close, QWidget* parent) : QWidget(parent) {
    auto* column = tourPageColumn(this, 24);
    auto* disc = new CheckDisc;
    m_check = new EntranceEffect(disc, Spring(0.5, 0.6), 0, 0, 0.5);
    column->addWidget(disc, 0, Qt::AlignHCenter);
    column->addWidget(new StepTitle(QStringLiteral("You're all set"),
                                    QStringLiteral("Try your first capture now. After it, a thumbnail appears: drag it "
                                                   "anywhere, or hover it to copy, annotate or pin.")),
                      0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* capture = new GlowButton(QStringLiteral("Capture an Area"), {Brand::blue(), Brand::sky()});
    auto* open = new SoftButton(QStringLiteral("Open ") + AppInfo::name);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(capture), static_cast<QAbstractButton*>(open)}) {
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The main menu is not shown on this desktop: the Help route is left out.
    column->addWidget(footnote(platformText(QStringLiteral("See this tour again from Help, Welcome Tour, or Settings, "
                                                           "General."))),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(capture, &QAbstractButton::clicked, this, [close] { close([] { CaptureCoordinator::shared().captureArea(); }); });
    connect(open, &QAbstractButton::clicked, this, [close] { close([] { MainWindowController::show(); }); });
    m_capture = capture;
    m_open = open;
}
