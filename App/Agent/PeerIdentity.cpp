#include "Agent/PeerIdentity.h"

#include "Platform/DesktopApps.h"
#include "Platform/ProcessInfo.h"

#include <QFileInfo>

namespace {
constexpr int maxExamined = 12;
// Programs that start nearly everything: never the client's host.
bool isSessionManager(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name == u"systemd" || name == u"init";
}
} // namespace

PeerIdentity PeerIdentity::resolve(pid_t helperPID) {
    PeerIdentity identity;
    identity.helperPID = helperPID;
    auto pid = ProcessInfo::parentPid(helperPID);
    if (!pid || *pid < 2) return identity;

    std::shared_ptr<const DesktopAppIndex> apps;
    for (int examined = 1; examined <= maxExamined; ++examined) {
        const auto path = ProcessInfo::executablePath(*pid);
        if (path && examined == 1) {
            identity.launcherName = QFileInfo(*path).fileName();
            const QString canonical = QFileInfo(*path).canonicalFilePath();
            identity.launcherPath = canonical.isEmpty() ? *path : canonical;
        }
        if (path && !isSessionManager(*path)) {
            if (!apps) apps = DesktopAppIndex::current();
            if (auto app = apps->forExecutable(*path)) {
                identity.hostAppName = app->name;
                identity.hostBundleID = app->id;
                identity.hostAppPath = app->entryPath;
                break;
            }
        }
        pid = ProcessInfo::parentPid(*pid);
        if (!pid || *pid <= 1) break;
    }
    return identity;
}

void PeerIdentity::warmUp() { (void)DesktopAppIndex::current(); }
