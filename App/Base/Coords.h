#pragma once
// Screen geometry in one place. Qt's global coordinates put the origin at
// the top-left of the primary screen with y downwards (the window-server
// space); "Cocoa" rectangles put it at the bottom-left with y upwards. The
// conversion between them lives here and nowhere else.

#include <QRectF>

class QScreen;

namespace Coords {

// The screen holding the pointer; the primary screen when the pointer lies
// outside every screen; none only when there is no screen at all.
QScreen* screenUnderMouse();
QRectF cgFromCocoa(const QRectF& rect);
QRectF cocoaFromCG(const QRectF& rect);
// The stable 32-bit id of a screen (0 for none).
quint32 displayID(const QScreen* screen);

} // namespace Coords
