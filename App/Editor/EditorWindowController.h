#pragma once
#include <QImage>
#include <QString>

#include <memory>

class EditorModel;

// Annotation editor windows.
namespace EditorWindowController {
// Opens a new editor window for a model the caller built; each call opens a
// window of its own, also for a model another window already edits.
void present(std::shared_ptr<EditorModel> model);
// Opens a project document in a new editor window; false when it cannot
// be read (the editor reports why).
bool openProject(const QString& path);
// Presents an image as a new, unsaved editor document. sourceFile names
// the capture file it came from, which saving may write over; empty for an
// image without one.
void presentImage(const QImage& image, const QString& sourceFile = QString());
} // namespace EditorWindowController
