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

// Windows of ours drawn to be recorded with the screen (click ripples,
// keystroke captions, the covers over the desktop icons). A recording of
// the screen leaves every other window of ours out.
void showInRecordings(QWidget* widget);
// Native ids of the windows of ours that a recording of the screen leaves
// out: every window marked as never captured, shown or not, and every other
// shown top-level window of ours but those shown in recordings.
QList<WId> leftOutOfRecordings();

// Windows agents never see: not listed, moved, captured or read (the
// approval prompt). Marking also excludes the window from captures.
void hideFromAgents(QWidget* widget);
// Whether the native window id is such a window.
bool isHiddenFromAgents(WId id);

} // namespace OwnWindows
