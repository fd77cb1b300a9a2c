#pragma once
#include <QString>

// Video editor windows.
namespace VideoEditorWindowController {
void open(const QString& path);
} // namespace VideoEditorWindowController
