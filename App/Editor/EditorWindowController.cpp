#include "Editor/EditorWindowController.h"

#include <QDebug>

namespace EditorWindowController {
void openProject(const QString& path) { qInfo("Framelux: open project %s", qPrintable(path)); }
void presentImage(const QImage& image) {
    qInfo("Framelux: open image %dx%d in the editor", image.width(), image.height());
}
} // namespace EditorWindowController
