#pragma once
// The screen-capture check every capture command runs first, the opener of
// the privacy settings panes, and bringing one of our windows to the front.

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

} // namespace Permissions

// Activates the app and puts the window in front as the key window.
void bringToFront(QWidget* window);
