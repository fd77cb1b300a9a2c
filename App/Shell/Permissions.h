#pragma once
// The screen-capture check every capture command runs first, the opener of
// the privacy settings panes, and bringing one of our windows to the front.

#include "Platform/PermissionProbe.h"

#include <QString>

class QWidget;

namespace Permissions {

inline const QString kScreenCapturePane = QStringLiteral("Privacy_ScreenCapture");
inline const QString kAccessibilityPane = QStringLiteral("Privacy_Accessibility");
inline const QString kMicrophonePane = QStringLiteral("Privacy_Microphone");
inline const QString kCameraPane = QStringLiteral("Privacy_Camera");

// True when screens can be captured; otherwise asks, shows the toast, opens
// the pane and returns false.
bool ensureScreenCapture();
void openSettingsPane(const QString& anchor);

// The settings pane that grants a permission ("Privacy_Camera", ...).
QString paneOf(PermissionProbe::Kind kind);
// The one request of a permission, wherever it is offered (the sidebar's
// setup card, the tour, the settings tabs): asks the system, opens the
// pane, and, as this desktop has no pane, reads the permissions again and
// shows for 2.2 s why the permission is still missing. Returns at once.
void request(PermissionProbe::Kind kind);

} // namespace Permissions

// Activates the app and puts the window in front as the key window.
void bringToFront(QWidget* window);
