#include "Editor/EditorWindowController.h"

#include <QDebug>

namespace EditorWindowController {
bool openProject(const QString& path) {
    qInfo("Framelux: open project %s", qPrintable(path));
    return true;
}
void presentImage(const QImage& image) {
    qInfo("Framelux: open image %dx%d in the editor", image.width(), image.height());
}
} // namespace EditorWindowController
