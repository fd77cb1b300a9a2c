#include "Support/Permissions.h"
#include "AppInfo.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Support/Toast.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Permissions {

bool ensureScreenCapture() {
    PermissionProbe& probe = PermissionProbe::current();
    if (probe.screenCapture()) return true;
    probe.requestScreenCapture();
    Toast::show(platformText(QStringLiteral("Grant Screen Recording access to ") + AppInfo::name +
                             QStringLiteral(" in System Settings, then try again")),
                2.2);
    openSettingsPane(kScreenCapturePane);
    return false;
}

void openSettingsPane(const QString& anchor) { PermissionProbe::current().openSettingsPane(anchor); }

} // namespace Permissions

void bringToFront(QWidget* window) {
    if (!window) return;
    auto front = [](QWidget* w) {
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
    };
    front(window);
    QPointer<QWidget> weak = window;
    QTimer::singleShot(0, window, [weak, front] {
        if (weak) front(weak);
    });
}
