#include "Editor/EditorWindowController.h"

#include <QDebug>

namespace EditorWindowController {
bool openProject(const QString& path) {
    qInfo("Framelux: open project %s", qPrintable(path));
    return true;
}
void presentImage(const QImage& image, const QString& sourceFile) {
    qInfo("Framelux: open image %dx%d in the editor%s%s", image.width(), image.height(),
          sourceFile.isEmpty() ? "" : " from ", qPrintable(sourceFile));
}
} // namespace EditorWindowController
