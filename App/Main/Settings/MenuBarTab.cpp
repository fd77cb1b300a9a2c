#include "Main/Settings/MenuBarTab.h"

#include "Main/Brand.h"
#include "Main/Settings/MenuBarPickers.h"
#include "Main/Settings/MenuBarPreview.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingInfo.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace {

constexpr int kWide = 780, kPreviewWidth = 330;

QString symbolOf(MenuBarGroup group) {
    switch (group) {
    case MenuBarGroup::recording: return QStringLiteral("record.circle");
    case MenuBarGroup::tools: return QStringLiteral("text.viewfinder");
    case MenuBarGroup::desktop: return QStringLiteral("menubar.dock.rectangle");
    case MenuBarGroup::files: return QStringLiteral("clock.arrow.circlepath");
    case MenuBarGroup::agents: return QStringLiteral("wand.and.stars");
    }
    return {};
}

bool showIcon() { return DefaultsBinding::boolean(QStringLiteral("menuBarShowIcon"), true).get(); }

QString showIconDetail() {
    return showIcon() ? QStringLiteral("One click away from every capture tool.")
                      : QStringLiteral("Hidden. While you record it comes back so you can stop.");
}

} // namespace

MenuBarSettingsTab::MenuBarSettingsTab(QWidget* parent) : QWidget(parent) {
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_preview = new MenuBarPreview;
    m_layout->addWidget(m_preview, 0, Qt::AlignTop);
    auto* cards = new QWidget;
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(iconCard());
    column->addWidget(clickCard());
    column->addWidget(contentsCard());
    column->addStretch(1);
    m_layout->addWidget(cards, 1);
    followShowIcon();
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (key.isEmpty() || key == QLatin1String("menuBarShowIcon")) followShowIcon();
    });
}

bool MenuBarSettingsTab::isWide() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

void MenuBarSettingsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWide;
    if (wide == isWide()) return;
    m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) m_preview->setFixedWidth(kPreviewWidth);
    else {
        m_preview->setMinimumWidth(0);
        m_preview->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

QWidget* MenuBarSettingsTab::iconCard() {
    auto* card = new SettingsCard(platformText(QStringLiteral("Menu bar icon")), QStringLiteral("Your one click way in"),
                                  QStringLiteral("menubar.rectangle"), {Brand::violet(), Brand::sky()});
    SettingRowOptions detail;
    detail.detail = showIconDetail();
    m_showIconRow = new SettingRow(SettingInfo::named("showIcon"),
                                   new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("menuBarShowIcon"), true)),
                                   detail);
    card->add(m_showIconRow);
    // The hidden note's place, between the first two rows.
    auto* noteBox = new QWidget;
    m_iconCardRows = new QVBoxLayout(noteBox);
    m_iconCardRows->setContentsMargins(0, 0, 0, 0);
    card->add(noteBox);
    m_icons = new ChoiceTiles(ChoiceTiles::Look::glyphs,
                              DefaultsBinding::string(QStringLiteral("menuBarIcon"), QStringLiteral("mark")));
    SettingRowOptions stacked;
    stacked.stacked = true;
    m_iconRow = new SettingRow(SettingInfo::named("iconStyle"), m_icons, stacked);
    card->add(m_iconRow);
    card->add(new SettingRow(SettingInfo::named("recordingTimer"),
                             new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("menuBarTimer"), true))));
    return card;
}

QWidget* MenuBarSettingsTab::clickCard() {
    auto* card = new SettingsCard(QStringLiteral("Clicking the icon"),
                                  QStringLiteral("Make a left click do what you do most"),
                                  QStringLiteral("cursorarrow.click.2"), {Brand::blue(), Brand::violet()});
    m_clicks = new ChoiceTiles(ChoiceTiles::Look::clicks,
                               DefaultsBinding::string(QStringLiteral("menuBarClick"), QStringLiteral("menu")));
    SettingRowOptions options;
    options.stacked = true;
    // A tray icon has no Alt-click: only the right click opens the menu.
    options.detail = QStringLiteral("Right click always opens the menu.");
    card->add(new SettingRow(SettingInfo::named("clickAction"), m_clicks, options));
    return card;
}

QWidget* MenuBarSettingsTab::contentsCard() {
    auto* card = new SettingsCard(platformText(QStringLiteral("Menu contents")), QStringLiteral("Keep only what you use"), QStringLiteral("list.bullet.rectangle.fill"),
                                  {Brand::ink(), Brand::blue()});
    for (MenuBarGroup g : allCases<MenuBarGroup>()) {
        SettingRowOptions options;
        options.icon = symbolOf(g);
        card->add(new SettingRow(settingInfo(g),
                                 new SettingSwitch(DefaultsBinding::boolean(Prefs::menuBarGroupKey(g), true)), options));
    }
    SettingRowOptions hints;
    hints.icon = QStringLiteral("command");
    const QColor grey(142, 142, 147);
    hints.iconColors = {grey, Brand::withOpacity(grey, 0.7)};
    card->add(new SettingRow(SettingInfo::named("shortcutHints"),
                             new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("menuBarShortcutHints"), true)),
                             hints));
    return card;
}

void MenuBarSettingsTab::followShowIcon() {
    const bool on = showIcon();
    m_showIconRow->setDetail(showIconDetail());
    // Off: the glyph tiles are dimmed and take no clicks.
    if (on) {
        m_iconRow->setGraphicsEffect(nullptr);
    } else {
        auto* dim = new QGraphicsOpacityEffect(m_iconRow);
        dim->setOpacity(0.45);
        m_iconRow->setGraphicsEffect(dim);
    }
    m_iconRow->setEnabled(on);
    if (on == !m_note) return;
    if (on) {
        delete m_note;
        m_note = nullptr;
        return;
    }
    m_note = new SettingsNote(QStringLiteral("Framelux keeps running and your shortcuts still work. To come back here, "
                                             "open Framelux from your applications menu."),
                              QStringLiteral("eye.slash.fill"), Brand::amber());
    m_iconCardRows->addWidget(m_note);
}

SettingRow* MenuBarSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }
