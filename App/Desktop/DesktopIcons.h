#pragma once
// Hiding the desktop's icons, as the tray menu reaches it.

namespace DesktopIcons {
// Covers the icons, or uncovers them when they are covered.
void toggle();
// Whether the icons are covered now.
bool active();
} // namespace DesktopIcons
