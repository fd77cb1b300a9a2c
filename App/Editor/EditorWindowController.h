#pragma once
#include <QImage>
#include <QString>

// Annotation editor windows.
namespace EditorWindowController {
// Opens a project document in a new editor window; false when it cannot
// be read (the editor reports why).
bool openProject(const QString& path);
// Presents an image as a new, unsaved editor document.
void presentImage(const QImage& image);
} // namespace EditorWindowController
