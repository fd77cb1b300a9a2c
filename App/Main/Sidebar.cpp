#include "Main/Sidebar.h"

#include "Agent/AgentServer.h"
#include "AppInfo.h"
#include "Main/AppMark.h"
#include "Main/Brand.h"
#include "Main/MainPages.h"
#include "Main/PermissionsMini.h"
#include "Main/SidebarRow.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "WebService/SupportCenter.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString rowId(MainSection section) { return toRaw(section); }
QString rowId(SettingsTab tab) { return QStringLiteral("settings") + toRaw(tab); }

QString pageSymbol(MainSection section) {
    switch (section) {
    case MainSection::home: return QStringLiteral("house.fill");
    case MainSection::library: return QStringLiteral("photo.stack.fill");
    case MainSection::explore: return QStringLiteral("sparkles.rectangle.stack.fill");
    case MainSection::agents: return QStringLiteral("wand.and.stars");
    case MainSection::support: return QStringLiteral("bubble.left.and.text.bubble.right.fill");
    case MainSection::settings: return QStringLiteral("gearshape.fill");
    }
    return {};
}

// A text line that draws itself in one of the appearance's colours and
// lets presses through to the sidebar (so it can move the window).
class SidebarText : public QWidget {
public:
    enum class Tone { primary, secondary, tertiary };
    SidebarText(QString text, QFont font, Tone tone, QWidget* parent = nullptr)
        : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_tone(tone) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(m_font).height())));
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool dark = Brand::isDark();
        const QColor ink = Brand::primary(dark);
        p.setPen(m_tone == Tone::primary     ? ink
                 : m_tone == Tone::secondary ? Brand::secondary(dark)
                                             : Brand::withOpacity(ink, dark ? 0.3 : 0.28));
        p.setFont(m_font);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QFont m_font;
    Tone m_tone;
};

QVBoxLayout* padded(QVBoxLayout* outer, int left, int top, int right, int bottom, int spacing = 0) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(spacing);
    outer->addLayout(box);
    return box;
}

} // namespace

bool Sidebar::inCustomize(SettingsTab tab) {
    return std::find(kCustomize.begin(), kCustomize.end(), tab) != kCustomize.end();
}

Sidebar::Sidebar(MainNavigation& navigation, QWidget* parent) : QWidget(parent), m_navigation(navigation) {
    setFixedWidth(kWidth);
    m_ticker = new FrameTicker(this, [this] { return pillMoving(); }, [this] { update(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The window manager draws the title bar above, so the column starts
    // with the header.
    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 22);
    header->setSpacing(10);
    auto* mark = new AppMark(34);
    const QMargins shadow = mark->contentsMargins();
    auto* markBox = new QWidget;
    markBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    markBox->setFixedSize(34, 34);
    mark->setParent(markBox);
    mark->move(-shadow.left(), -shadow.top());
    header->addWidget(markBox);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addStretch(1);
    names->addWidget(new SidebarText(AppInfo::name, Brand::uiFont(16, QFont::Black), SidebarText::Tone::primary));
    names->addWidget(new SidebarText(QStringLiteral("by Tarnwick"), Brand::uiFont(10.5, QFont::Medium),
                                     SidebarText::Tone::secondary));
    names->addStretch(1);
    header->addLayout(names, 1);
    column->addLayout(header);

    auto addRow = [this](QVBoxLayout* box, SidebarRow::Look look, auto action) {
        auto* r = new SidebarRow(std::move(look), this);
        connect(r, &QAbstractButton::clicked, this, action);
        box->addWidget(r);
        m_rows.push_back(r);
        return r;
    };
    auto pageRow = [&](QVBoxLayout* box, MainSection s) {
        return addRow(box, {rowId(s), platformText(MainPages::title(s)), pageSymbol(s), Brand::gradientColors(), false},
                      [this, s] { choosePage(s); });
    };

    // Page rows.
    QVBoxLayout* pages = padded(column, 10, 0, 10, 0, 3);
    for (MainSection s : {MainSection::home, MainSection::library, MainSection::explore, MainSection::agents,
                          MainSection::support}) {
        SidebarRow* r = pageRow(pages, s);
        if (s == MainSection::support) m_supportRow = r;
        if (s == MainSection::agents) m_agentsRow = r;
    }
    m_supportRow->setBadgeKind(SidebarRow::BadgeKind::support);
    m_agentsRow->setBadgeKind(SidebarRow::BadgeKind::agents);

    // Caption.
    QVBoxLayout* caption = padded(column, 22, 20, 22, 6);
    caption->addWidget(new SidebarText(QStringLiteral("Customize"), Brand::uiFont(11, QFont::Bold),
                                       SidebarText::Tone::secondary));

    // Settings-tab rows; the shortcuts row's icon is sky to blue here.
    QVBoxLayout* tabs = padded(column, 10, 0, 10, 0, 2);
    for (SettingsTab t : kCustomize) {
        const QList<QColor> colors =
            t == SettingsTab::shortcuts ? QList<QColor>{Brand::sky(), Brand::blue()} : SettingsTabs::colors(t);
        addRow(tabs, {rowId(t), SettingsTabs::title(t), SettingsTabs::symbol(t), colors, true},
               [this, t] { chooseTab(t); });
    }

    // Flexible space.
    column->addStretch(1);

    // The setup card.
    m_card = new PermissionsMini(this);
    padded(column, 14, 0, 14, 10)->addWidget(m_card);

    // Settings.
    pageRow(padded(column, 10, 0, 10, 0), MainSection::settings);

    // Version line.
    padded(column, 22, 8, 22, 16)
        ->addWidget(new SidebarText(AppInfo::name + u' ' + AppInfo::version, Brand::uiFont(10.5, QFont::Medium),
                                    SidebarText::Tone::tertiary));

    connect(&m_navigation, &MainNavigation::sectionChanged, this, [this] { refreshSelection(true); });
    connect(&m_navigation, &MainNavigation::settingsTabChanged, this, [this] { refreshSelection(true); });
    connect(&SupportCenter::shared(), &SupportCenter::unreadChanged, this, [this] { refreshBadges(); });
    connect(&AgentServer::shared(), &AgentServer::sessionsChanged, this, [this] { refreshBadges(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
    refreshSelection(false);
    refreshBadges();
}

SidebarRow* Sidebar::row(const QString& id) const {
    for (SidebarRow* r : m_rows)
        if (r->look().id == id) return r;
    return nullptr;
}

QString Sidebar::selectedId() const {
    const MainSection section = m_navigation.section();
    if (section == MainSection::settings && inCustomize(m_navigation.settingsTab()))
        return rowId(m_navigation.settingsTab());
    return rowId(section);
}

void Sidebar::choosePage(MainSection section) {
    // Settings lands on General unless General or About is already showing.
    if (section == MainSection::settings && inCustomize(m_navigation.settingsTab()))
        m_navigation.setSettingsTab(SettingsTab::general);
    m_navigation.setSection(section);
}

void Sidebar::chooseTab(SettingsTab tab) {
    m_navigation.setSettingsTab(tab);
    m_navigation.setSection(MainSection::settings);
}

void Sidebar::rowEntered(const QString& id) { setHovered(id); }

void Sidebar::rowLeft(const QString& id) {
    if (m_hovered == id) setHovered(std::nullopt);
}

void Sidebar::rowMoved(SidebarRow* moved) {
    if (moved->isSelected() && !pillMoving()) refreshSelection(false);
}

void Sidebar::setHovered(std::optional<QString> id) {
    if (id == m_hovered) return;
    const std::optional<QString> was = m_hovered;
    m_hovered = std::move(id);
    for (const std::optional<QString>& changed : {was, m_hovered})
        if (changed)
            if (SidebarRow* r = row(*changed)) r->update();
}

QRectF Sidebar::targetRect() const {
    const SidebarRow* r = row(selectedId());
    return r ? QRectF(r->geometry()) : QRectF();
}

QRectF Sidebar::pillRect() const {
    return QRectF(m_pill[0].value(), m_pill[1].value(), m_pill[2].value(), m_pill[3].value());
}

bool Sidebar::pillMoving() const {
    return std::any_of(m_pill.begin(), m_pill.end(), [](const SpringValue& v) { return v.isMoving(); });
}

void Sidebar::refreshSelection(bool animate) {
    const QString selected = selectedId();
    for (SidebarRow* r : m_rows) r->setSelected(r->look().id == selected);
    const QRectF target = targetRect();
    const double values[4] = {target.x(), target.y(), target.width(), target.height()};
    for (int i = 0; i < 4; ++i) {
        if (animate && m_pillPlaced && isVisible()) m_pill[size_t(i)].setTarget(values[i]);
        else m_pill[size_t(i)].jumpTo(values[i]);
    }
    m_pillPlaced = m_pillPlaced || (!target.isEmpty() && isVisible());
    m_ticker->restart();
    update();
}

void Sidebar::refreshBadges() {
    m_supportRow->setBadgeCount(SupportCenter::shared().unread());
    m_agentsRow->setBadgeCount(qint64(AgentServer::shared().sessions().size()));
}

void Sidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_pillPlaced = false;
    refreshSelection(false);
}

void Sidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pillPlaced = false;
    refreshSelection(false);
}

void Sidebar::mousePressEvent(QMouseEvent* event) {
    // Empty space moves the window, as a title bar would.
    if (!m_drag.press(event)) QWidget::mousePressEvent(event);
}

void Sidebar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.move(this, event)) QWidget::mouseMoveEvent(event);
}

void Sidebar::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_drag.release(event)) QWidget::mouseReleaseEvent(event);
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = Brand::isDark();
    // The material, and the 1-point line on the trailing edge.
    p.fillRect(rect(), dark ? QColor(34, 35, 40) : QColor(244, 245, 248));
    p.fillRect(QRectF(width() - 1, 0, 1, height()), Brand::withOpacity(Brand::primary(dark), 0.07));

    // The selection pill with its blue shadow.
    const QRectF pill = pillRect();
    if (pill.width() <= 0 || pill.height() <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ThemePaint::continuousRect(pill, 10);
    ThemePaint::drawShadow(p, shape, Brand::withOpacity(Brand::blue(), 0.4), 8, QPointF(0, 3));
    p.fillPath(shape, Brand::gradient(pill));
}
