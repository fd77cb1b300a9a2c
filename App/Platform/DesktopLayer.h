#pragma once
// Stacking of windows among the desktop's own layers: the desktop window
// (wallpaper and icons) and the windows kept below ordinary ones (desktop
// widgets). X11 has no numeric levels; the backend maps a WindowLayer value
// to the EWMH window type or state that puts a window there.

#include <QtGui/qwindowdefs.h>

class QWidget;

namespace DesktopLayer {

// The layer of the desktop icons (WindowLayer::desktop).
int desktopIconLevel();
// Prepares a window that is not yet shown to sit at `level` (a negative
// WindowLayer value): at the top of the desktop layer when the level is
// below WindowLayer::below, else at the top of the kept-below layer; on
// every workspace, out of task bars and pagers, never focused.
void prepare(QWidget* window, int level);

} // namespace DesktopLayer
