#include "Main/Settings/MenuBarPreviewRows.h"

#include "Hotkeys/HotkeyManager.h"
#include "Main/Settings/Binding.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"
#include "StatusBar/MenuBarLayout.h"

namespace MenuBarPreviewRows {

namespace {

using K = MenuBarEntry::Kind;
using A = HotkeyAction;

bool hintsOn() { return DefaultsBinding::boolean(QStringLiteral("menuBarShortcutHints"), true).get(); }

std::optional<QString> hint(A action) {
    if (!hintsOn()) return std::nullopt;
    const std::optional<Hotkey> key = HotkeyManager::shared().hotkey(action);
    if (!key) return std::nullopt;
    return key->display();
}

std::optional<A> actionOf(K kind) {
    switch (kind) {
    case K::captureArea: return A::captureArea;
    case K::captureWindow: return A::captureWindow;
    case K::captureFullscreen: return A::captureFullscreen;
    case K::capturePreviousArea: return A::capturePreviousArea;
    case K::allInOne: return A::allInOne;
    case K::captureText: return A::captureText;
    case K::scrollingCapture: return A::scrollingCapture;
    default: return std::nullopt;
    }
}

std::optional<QString> symbolOf(K kind) {
    switch (kind) {
    case K::openApp: return QStringLiteral("house");
    case K::agents: return QStringLiteral("wand.and.stars");
    case K::updates: return QStringLiteral("arrow.triangle.2.circlepath");
    case K::about: return QStringLiteral("info.circle");
    case K::quit: return QStringLiteral("xmark.square");
    default: return std::nullopt;
    }
}

bool hasSubmenu(K kind) {
    return kind == K::recordScreen || kind == K::recordGIF || kind == K::timedCapture || kind == K::pins;
}

} // namespace

std::vector<MockMenuRow> rows(Mode mode) {
    std::vector<MockMenuRow> out;
    if (mode == Mode::recording) {
        MockMenuRow stop;
        stop.id = QStringLiteral("stop");
        stop.title = QStringLiteral("Stop Recording");
        stop.shortcut = hint(A::recordScreen);
        out.push_back(std::move(stop));
        const std::pair<const char*, const char*> others[] = {
            {"pause", "Pause Recording"}, {"restart", "Restart Recording"}, {"cancel", "Cancel Recording (Discard)"}};
        for (const auto& [id, title] : others) {
            MockMenuRow row;
            row.id = QString::fromUtf8(id);
            row.title = QString::fromUtf8(title);
            out.push_back(std::move(row));
        }
        return out;
    }
    const auto showing = [](MenuBarGroup g) { return DefaultsBinding::boolean(Prefs::menuBarGroupKey(g), true).get(); };
    for (const MenuBarEntry& entry : MenuBarEntry::layout(showing, true)) {
        MockMenuRow row;
        row.id = entry.id();
        if (entry.kind == K::separator) {
            row.separator = true;
        } else {
            row.title = entry.title();
            row.symbol = symbolOf(entry.kind);
            if (entry.kind == K::quit) row.shortcut = platformText(QStringLiteral("⌘Q"));
            else if (const auto action = actionOf(entry.kind)) row.shortcut = hint(*action);
            row.submenu = hasSubmenu(entry.kind);
        }
        out.push_back(std::move(row));
    }
    return out;
}

QString clickSummary() {
    const auto click = fromRaw<MenuBarClick>(Defaults::shared().stringOr(QStringLiteral("menuBarClick"), QString()));
    // A tray icon opens its menu on a right click; there is no Alt-click.
    if (!click || *click == MenuBarClick::menu) return QStringLiteral("Click the icon to open this menu.");
    QString phrase;
    switch (*click) {
    case MenuBarClick::captureArea: phrase = QStringLiteral("Capture an area"); break;
    case MenuBarClick::allInOne: phrase = QStringLiteral("All in One"); break;
    default: phrase = QStringLiteral("Open Framelux"); break;
    }
    return QStringLiteral("Click: ") + phrase + QStringLiteral(". Right click: this menu.");
}

} // namespace MenuBarPreviewRows
