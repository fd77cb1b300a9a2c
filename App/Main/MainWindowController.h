#pragma once
#include <QString>
#include <optional>

// The pages of the single main window.
enum class MainSection { home, library, explore, agents, settings, support };

namespace MainWindowController {
// Shows the main window; without a page it keeps the page it showed last.
void show(std::optional<MainSection> section = std::nullopt);
// The tab the settings page shows next ("general", "recording", ...).
void setSettingsTab(const QString& tab);
QString settingsTab();
} // namespace MainWindowController
