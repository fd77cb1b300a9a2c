#pragma once
// What the desktop's system tray says about the colours of its icons.

#include <QColor>
#include <optional>

namespace TrayColors {

// The foreground colour the tray asks symbolic icons to use, when it says
// (the freedesktop tray's _NET_SYSTEM_TRAY_COLORS); none when there is no
// tray or it does not say.
std::optional<QColor> foreground();

} // namespace TrayColors
