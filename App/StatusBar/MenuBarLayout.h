#pragma once
// The vocabulary of the status menu: its entries, their titles and ids, and
// how the user's group switches shape the menu. Shared by the live status
// menu and the menu-bar settings preview, which must agree entry for entry.

#include "Settings/SettingEnums.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct MenuBarEntry {
    enum class Kind {
        separator, openApp, agents, captureArea, captureWindow, captureFullscreen, capturePreviousArea,
        allInOne, recordScreen, recordGIF, captureText, scrollingCapture, timedCapture, desktopIcons, pins,
        restoreThumbnail, history, openProject, openClipboard, settings, updates, about, quit
    };
    Kind kind = Kind::separator;
    int separatorIndex = 0; // only for separators: the index of the section it opens

    static MenuBarEntry separator(int index) { return {Kind::separator, index}; }
    static MenuBarEntry of(Kind kind) { return {kind, 0}; }

    QString id() const;
    QString title() const;
    bool operator==(const MenuBarEntry& other) const {
        return kind == other.kind && (kind != Kind::separator || separatorIndex == other.separatorIndex);
    }

    // The ordered entries of the status menu. showing answers whether a group
    // is switched on; it is asked about agents only when an agent is connected.
    static std::vector<MenuBarEntry> layout(const std::function<bool(MenuBarGroup)>& showing, bool agentsConnected);
};

// The themed icon name of a status-item glyph; none for the product mark,
// which is drawn instead.
std::optional<QString> menuBarIconSymbol(MenuBarIcon icon);
