#include "Main/MainNavigation.h"

#include "Main/Brand.h"
#include "Platform/PlatformWords.h"

namespace {

using Brand::rgb;

struct TabLook {
    SettingsTab tab;
    const char* title;
    const char* symbol;
};

constexpr TabLook kTabs[] = {
    {SettingsTab::general, "General", "gearshape.fill"},
    {SettingsTab::menuBar, "Menu Bar", "menubar.rectangle"},
    {SettingsTab::shortcuts, "Shortcuts", "command"},
    {SettingsTab::capture, "Capture", "camera.viewfinder"},
    {SettingsTab::recording, "Recording", "record.circle.fill"},
    {SettingsTab::automation, "Automation", "bolt.horizontal.fill"},
    {SettingsTab::about, "About", "info.circle.fill"},
};

const TabLook& look(SettingsTab tab) {
    for (const TabLook& l : kTabs)
        if (l.tab == tab) return l;
    return kTabs[0];
}

} // namespace

namespace SettingsTabs {

QString title(SettingsTab tab) { return platformText(QString::fromLatin1(look(tab).title)); }

QString symbol(SettingsTab tab) { return QString::fromLatin1(look(tab).symbol); }

QList<QColor> colors(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return {rgb(0.35, 0.42, 0.55), rgb(0.55, 0.62, 0.75)};
    case SettingsTab::menuBar: return {Brand::violet(), Brand::sky()};
    case SettingsTab::shortcuts: return {Brand::ink(), Brand::blue()};
    case SettingsTab::capture: return {Brand::blue(), Brand::sky()};
    case SettingsTab::recording: return {Brand::coral(), rgb(0.95, 0.3, 0.5)};
    case SettingsTab::automation: return {Brand::amber(), Brand::coral()};
    case SettingsTab::about: return {rgb(0.06, 0.12, 0.32), Brand::blue()};
    }
    return {};
}

} // namespace SettingsTabs

MainNavigation& MainNavigation::shared() {
    // Never released: pages and the settings tabs hold on to it all run long.
    static MainNavigation* navigation = new MainNavigation;
    return *navigation;
}

void MainNavigation::setSection(MainSection section) {
    if (section == m_section) return;
    m_section = section;
    emit sectionChanged(section);
}

void MainNavigation::setSettingsTab(SettingsTab tab) {
    if (tab == m_settingsTab) return;
    m_settingsTab = tab;
    emit settingsTabChanged(tab);
}

void MainNavigation::setSettingsHighlight(std::optional<QString> id) {
    if (id == m_highlight) return;
    m_highlight = std::move(id);
    emit settingsHighlightChanged();
}
