// Opening a project document from disk into a new editor window.
#include "Editor/EditorWindowController.h"

#include <QDebug>

namespace EditorWindowController {
bool openProject(const QString& path) {
    qInfo("Framelux: open project %s", qPrintable(path));
    return true;
}
} // namespace EditorWindowController
