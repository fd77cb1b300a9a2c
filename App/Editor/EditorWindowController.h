#pragma once
#include <QImage>
#include <QString>

// Annotation editor windows.
namespace EditorWindowController {
// Opens a project document in a new editor window.
void openProject(const QString& path);
// Presents an image as a new, unsaved editor document.
void presentImage(const QImage& image);
} // namespace EditorWindowController
