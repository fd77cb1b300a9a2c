#pragma once
// Shows a file selected in the user's file manager.

#include <QString>

namespace Reveal {
// Selects the file in the file manager, or opens its folder when no file
// manager answers the standard request. Returns at once.
void inFileManager(const QString& path);
} // namespace Reveal
