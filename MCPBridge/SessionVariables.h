#pragma once
// The session variables the running Framelux records for framelux-mcp, and
// the rule for a value either side accepts. The application writes the
// record and the bridge reads it; both take their list and rule from here
// so the two can never drift apart. Plain C++: the bridge links no Qt.

#include <array>
#include <cstddef>
#include <string_view>

namespace SessionVariables {

inline constexpr std::array<std::string_view, 31> names = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
    "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "TMPDIR", "PULSE_SERVER",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
    "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    "QT_IM_MODULE", "XMODIFIERS"};

// Variables that name a folder or a file: only absolute values are taken.
inline constexpr std::array<std::string_view, 7> pathNames = {
    "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"};

inline constexpr std::size_t maxValue = 4096;

constexpr bool known(std::string_view name) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// A known name with a short, printable value, absolute for the path names:
// a line break or control character could forge another entry.
constexpr bool acceptable(std::string_view name, std::string_view value) {
    if (!known(name) || value.empty() || value.size() > maxValue) return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    for (auto p : pathNames)
        if (p == name && value.front() != '/') return false;
    return true;
}

} // namespace SessionVariables
