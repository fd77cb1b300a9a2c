#pragma once
// Display ids and our own windows. A display id is a stable, non-zero
// 32-bit number derived from the monitor's RandR name, so every layer that
// names a display (Qt screens, the X11 capture layer, stored areas) agrees.

#include <QList>
#include <QString>
#include <QtGui/qwindowdefs.h>

class QScreen;
class QWindow;
class QWidget;

namespace Displays {

quint32 idForMonitorName(const QString& name);
// The id of a Qt screen; 0 for none.
quint32 idOf(const QScreen* screen);
// The screen with that id, or none.
QScreen* screenWithId(quint32 id);

} // namespace Displays

// Windows of ours that never appear in our own captures (toasts, overlays,
// control bars, prompts). The capture layer leaves them out.
namespace OwnWindows {

void excludeFromCapture(QWidget* widget);
void excludeFromCapture(QWindow* window);
// Native ids of every such window that exists now.
QList<WId> excludedFromCapture();
// Whether a native window id belongs to this process (any of our windows).
bool isOurs(WId id);

// Windows agents never see: not listed, moved, captured or read (the
// approval prompt). Marking also excludes the window from captures.
void hideFromAgents(QWidget* widget);
// Whether the native window id is such a window.
bool isHiddenFromAgents(WId id);

} // namespace OwnWindows
