#pragma once
// Texts shown in menus, buttons and check boxes. Qt reads a lone "&" in
// them as the mark of a keyboard mnemonic (hiding it and underlining the
// next letter), so a text such as "Beautify & Export…" or a file name must
// have every "&" doubled to be shown as written.

#include <QString>

// The text as the item should show it, "&" and all.
inline QString labelText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }
