#pragma once
// The pages of the single main window and the settings page's tabs, and the
// navigation model that remembers which of them is showing. The model lives
// for the whole run and is never stored: a new run starts on home and
// general. Main thread only.

#include "Base/RawEnum.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

enum class MainSection { home, library, explore, agents, support, settings };
FL_RAW_ENUM(MainSection, {MainSection::home, "home"}, {MainSection::library, "library"},
            {MainSection::explore, "explore"}, {MainSection::agents, "agents"}, {MainSection::support, "support"},
            {MainSection::settings, "settings"})

enum class SettingsTab { general, menuBar, shortcuts, capture, recording, automation, about };
FL_RAW_ENUM(SettingsTab, {SettingsTab::general, "general"}, {SettingsTab::menuBar, "menuBar"},
            {SettingsTab::shortcuts, "shortcuts"}, {SettingsTab::capture, "capture"},
            {SettingsTab::recording, "recording"}, {SettingsTab::automation, "automation"},
            {SettingsTab::about, "about"})

namespace SettingsTabs {
// The label under the tab's icon, through the platform words ("Menu Bar" is "Tray").
QString title(SettingsTab tab);
// The symbol of the tab's icon (a SystemSymbols name).
QString symbol(SettingsTab tab);
// The two colours of the icon's gradient, first to last.
QList<QColor> colors(SettingsTab tab);
} // namespace SettingsTabs

class MainNavigation : public QObject {
    Q_OBJECT
public:
    static MainNavigation& shared();

    MainSection section() const { return m_section; }
    SettingsTab settingsTab() const { return m_settingsTab; }
    // The id of the settings row to flash after a search, or none.
    const std::optional<QString>& settingsHighlight() const { return m_highlight; }

    void setSection(MainSection section);
    void setSettingsTab(SettingsTab tab);
    void setSettingsHighlight(std::optional<QString> id);

signals:
    void sectionChanged(MainSection section);
    void settingsTabChanged(SettingsTab tab);
    void settingsHighlightChanged();

private:
    MainNavigation() = default;
    MainSection m_section = MainSection::home;
    SettingsTab m_settingsTab = SettingsTab::general;
    std::optional<QString> m_highlight;
};
