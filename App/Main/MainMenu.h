#pragma once
// The application's menu: Framelux (About Framelux, Settings…, Quit
// Framelux), Edit (Undo, Redo, Cut, Copy, Paste, Select All), Window (Close
// Window) and Help (Welcome Tour, Contact Support). Linux desktops show
// menus in windows: the main window and the editors' windows each carry a
// menu bar of these shared menus, and the other Framelux windows answer the
// menus' keys.
//
// The keys act in the window that is active: Ctrl+, opens Settings, Ctrl+Q
// quits, Ctrl+W closes the window. An Edit entry reaches the focused
// widget as its key would (Ctrl+Z, Ctrl+Shift+Z, Ctrl+X, Ctrl+C, Ctrl+V,
// Ctrl+A), so it does there whatever that widget does with the key: a text
// field edits, the annotation canvas undoes, the library selects all.

#include <QString>

class QMenuBar;
class QWidget;

namespace MainMenu {

// Builds the shared menus (the launch does it; later calls do nothing).
void build();
// Gives the window a menu bar of the shared menus above its content (at
// the top of its layout); the menus' keys then work in it.
QMenuBar* attach(QWidget* window);
// The menus' keys for a window without a menu bar.
void attachKeys(QWidget* window);

} // namespace MainMenu
