#pragma once
// Hides the desktop icons (and, unless the user keeps them, the desktop
// widgets) by covering every screen with its wallpaper, stacked just above
// the icons and below every ordinary window. A switch: toggle() turns it on
// and off; nothing turns it on by itself.

#include "Platform/WindowList.h"

#include <QList>
#include <QPointer>
#include <vector>

class QWidget;

class DesktopIconHider {
public:
    static DesktopIconHider& shared();

    bool isActive() const { return !m_windows.isEmpty(); }
    void toggle();
    // The cover windows shown now, one per screen; empty while off.
    QList<QWidget*> windows() const;

    // The layer the covers take: just above the desktop icons, or with
    // widgets hidden just above the highest below-normal window of another
    // process, never at the normal layer.
    static int coverLevel(bool hideWidgets, int desktopIconLevel, const std::vector<WindowInfo>& onScreenWindows);

private:
    DesktopIconHider() = default;
    void activate();
    void deactivate();

    QList<QPointer<QWidget>> m_windows;
};
