#pragma once
// Starting Framelux when the user logs in, through the desktop's autostart
// folder: "$XDG_CONFIG_HOME/autostart/framelux.desktop" runs this framelux
// with --login-item (a quiet start into the tray).
//
// The entry counts as on when it is a regular file whose Exec names this
// binary and which is not Hidden=true. Only an entry Framelux wrote (marked
// X-Framelux-Autostart=true) is ever replaced or removed: a file of the
// user's own, a symbolic link, a FIFO or an oversized file is left alone
// and never read past the regular-file check.
//
// Small files in the user's config folder: called on the GUI thread.

#include <QString>
#include <optional>

namespace LoginItem {

// The autostart entry's path.
QString entryPath();
// This framelux: the one beside the running program.
QString currentBinary();

// The entry's Exec value for `binary`: the path, quoted only when it must
// be (as scripts/install-desktop-entry quotes it), then " --login-item".
// Written as the entry's string, so backslashes are doubled.
QString execLine(const QString& binary);
// The whole entry Framelux writes for `binary`.
QByteArray entryText(const QString& binary);

// The program an Exec value starts (its first argument, unquoted); empty
// when the value is malformed.
QString execProgram(const QString& execValue);

// Whether logging in starts `binary` now.
bool isEnabled(const QString& binary = currentBinary());

// Turns starting at login on or off. Nothing when the state already is the
// asked one. The reason, one plain sentence, when it could not be done
// (an unwritable folder, an entry someone else wrote).
std::optional<QString> setEnabled(bool on, const QString& binary = currentBinary());

} // namespace LoginItem
