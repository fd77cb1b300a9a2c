#pragma once
// The record of one settings row (its id, the title and detail it shows, its
// tab and extra search words) and the index of every row search can find.
// The table lives in SettingInfo.cpp and nowhere else: each tab builds its
// rows from the records found here by id, so a row and its search entry
// never drift apart. Titles and details are the shown texts (through the
// platform words).

#include "Hotkeys/Hotkey.h"
#include "Main/MainNavigation.h"
#include "Settings/SettingEnums.h"

#include <QString>
#include <optional>
#include <vector>

struct SettingInfo {
    QString id;
    QString title;
    QString detail;
    SettingsTab tab = SettingsTab::general;
    QString keywords; // lower case, single spaces, never shown

    // Compares id, title, detail, tab and keywords, in that order.
    bool operator==(const SettingInfo&) const = default;

    // The searchable records, grouped by tab in the tab bar's order. Built
    // once; rows this desktop can never show are left out (offeredHere).
    static const std::vector<SettingInfo>& index();
    // The record of the automation tab's link row.
    static const SettingInfo& urlCommands();
    // The record with this id, also of a row not offered here; none for an
    // id the table lacks.
    static std::optional<SettingInfo> find(const QString& id);
    // The record of a row the table is known to hold; a missing id is a
    // programming error and stops the app.
    static SettingInfo named(const char* id);
    // False for the rows that cannot exist on this desktop: the taskbar
    // card, the notch row, the presenter overlay, automatic updates and the
    // rows that run shortcuts of the other desktop's shortcut runner. They
    // stay out of the index, so search never leads to a row that is not there.
    static bool offeredHere(const QString& id);
};

size_t qHash(const SettingInfo& info, size_t seed = 0);

// The record of a tray-menu group's row ("menuGroup." and the raw value).
SettingInfo settingInfo(MenuBarGroup group);
// The record of a shortcut's row ("hotkey." and the raw value).
SettingInfo settingInfo(HotkeyAction action);
