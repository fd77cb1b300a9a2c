#include "Shell/Permissions.h"
#include "AppInfo.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"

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

QString paneOf(PermissionProbe::Kind kind) {
    using K = PermissionProbe::Kind;
    switch (kind) {
    case K::screenCapture: return kScreenCapturePane;
    case K::accessibility: return kAccessibilityPane;
    case K::microphone: return kMicrophonePane;
    case K::camera: return kCameraPane;
    }
    return {};
}

namespace {
QCoro::Task<> explainIfMissing(PermissionProbe::Kind kind) {
    auto reading = PermissionProbe::current().snapshot();
    const PermissionProbe::Snapshot now = co_await std::move(reading);
    const QString why = PermissionProbe::reason(kind, now);
    if (!why.isEmpty()) Toast::show(why, 2.2);
}
} // namespace

void request(PermissionProbe::Kind kind) {
    PermissionProbe& probe = PermissionProbe::current();
    // Only screen capture has a system request to make; accessibility's
    // trust prompt, the microphone's and the camera's have no X11 form.
    if (kind == PermissionProbe::Kind::screenCapture) probe.requestScreenCapture();
    openSettingsPane(paneOf(kind));
    detach(explainIfMissing(kind));
}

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
