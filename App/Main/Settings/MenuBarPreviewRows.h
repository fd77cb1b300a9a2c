#pragma once
// What the tray tab's live preview shows, worked out from the same entry
// list and titles as the real tray menu, the stored tray settings and the
// effective shortcuts: the mock menu's rows and the line about clicking.

#include <QString>
#include <optional>
#include <vector>

struct MockMenuRow {
    QString id;
    QString title; // empty for a separator
    std::optional<QString> symbol;
    std::optional<QString> shortcut;
    bool submenu = false;
    bool separator = false;
    bool operator==(const MockMenuRow&) const = default;
};

namespace MenuBarPreviewRows {

enum class Mode { idle, recording };

// The idle menu (every entry its groups allow, the agents entry whenever
// its group is on) or the four commands of the recording menu. Hints
// follow the shortcut-hints switch; quit always shows its Ctrl+Q.
std::vector<MockMenuRow> rows(Mode mode);

// "Click the icon to open this menu." or what a left click does.
QString clickSummary();

} // namespace MenuBarPreviewRows
