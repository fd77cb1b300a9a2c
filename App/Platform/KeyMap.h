#pragma once
// Stored shortcuts name keys by the portable virtual key codes (the ANSI
// keyboard positions: 0 is the key where "A" sits, 18 the "1" key, ...).
// This is the one table that ties those codes to the X keysym on that key
// of a US layout and to Qt's key value.

#include <QtGlobal>
#include <optional>

namespace KeyMap {

// The X keysym at the key's position; 0 when the code has no key here.
quint32 keysymForKeyCode(quint16 keyCode);
// The key code of a keysym (letters in either case); none for keys without one.
std::optional<quint16> keyCodeForKeysym(quint32 keysym);
// The key code of a Qt key value (Qt::Key); none for keys without one.
std::optional<quint16> keyCodeForQtKey(int qtKey);
// The key code of a hardware key of the X server's current layout (the
// X keycode, as QKeyEvent::nativeScanCode gives it); none off X11.
std::optional<quint16> keyCodeForNativeScanCode(quint32 scanCode);

// The key code of the key at this position, whatever the layout puts on
// it (the X key code, as QKeyEvent::nativeScanCode gives it, of an X server
// with the usual evdev key codes); none for a position the table lacks.
std::optional<quint16> keyCodeForPosition(quint32 scanCode);
// The X key code of a key code's position; 0 when the table lacks it.
quint32 positionForKeyCode(quint16 keyCode);

} // namespace KeyMap
