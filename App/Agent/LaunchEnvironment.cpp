#include "Agent/LaunchEnvironment.h"

#include "Platform/Paths.h"

#include <QSaveFile>

namespace LaunchEnvironment {
namespace {

// Variables that name a folder or a file; the bridge takes only absolute ones.
bool isPathName(const QString& name) {
    static const QStringList paths = {"XAUTHORITY",      "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                      "XDG_CACHE_HOME",  "XDG_STATE_HOME",  "TMPDIR"};
    return paths.contains(name);
}

// The bridge reads the file as untrusted and skips what it would not accept;
// writing only such values keeps the two sides in agreement.
bool acceptable(const QString& name, const QByteArray& value) {
    if (value.isEmpty() || value.size() > 4096) return false;
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return !isPathName(name) || value.startsWith('/');
}

} // namespace

const QStringList& names() {
    // Keep in step with MCPBridge/SessionEnvironment.cpp, which reads the file.
    static const QStringList list = {
        "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
        "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
        "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
        "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "TMPDIR", "PULSE_SERVER",
        "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
        "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
        "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
        "QT_IM_MODULE", "XMODIFIERS"};
    return list;
}

QString filePath() { return Paths::configFolder() + "/launch-environment"; }

bool record() {
    QByteArray text = "# The session of the running Framelux, for framelux-mcp. Rewritten at every launch.\n";
    for (const QString& name : names()) {
        const QByteArray value = qgetenv(name.toLatin1().constData());
        if (acceptable(name, value)) text += name.toLatin1() + '=' + value + '\n';
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Owner-only before any content lands, so nobody else can read or change it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

} // namespace LaunchEnvironment
