#pragma once
// The single main window: a sidebar and one page. Every way into it goes
// through show(). Closing the window deletes it and its pages; the page and
// settings tab live on in MainNavigation, so the next show() builds the
// window anew where the user left it.
//
// Activation policy: taskbars list windows, not applications, so there is
// no icon to add or remove. The rules that decide it are kept and their
// outcome is set as the application property "framelux.activationPolicy"
// ("regular" or "accessory") and logged.

#include "Main/MainNavigation.h"

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace MainWindowController {

// Opens or raises the main window; without a page it keeps the page that
// MainNavigation holds.
void show(std::optional<MainSection> section = std::nullopt);
// Re-applies the activation policy from the Dock-icon setting.
void applyDockPreference();
// The live main window, or none while it is closed.
QWidget* current();
// Orders the window out (hidden, not closed) and runs fn 0.18 s later on the
// clock, for buttons that capture the screen.
void hideThenRun(std::function<void()> fn);

// The saved frame under "FrameluxHome", when it is sound and lies on a
// present screen; none otherwise (the window is then centred).
std::optional<QRect> restoredFrame();
inline const QString kFrameKey = QStringLiteral("FrameluxHome");
inline constexpr int kWidth = 1160, kHeight = 760, kMinWidth = 980, kMinHeight = 640;

} // namespace MainWindowController
