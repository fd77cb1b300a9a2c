#include "Recording/VideoEditorWindow.h"

#include <QDebug>

namespace VideoEditorWindowController {
void open(const QString& path) { qInfo("Framelux: open movie %s", qPrintable(path)); }
} // namespace VideoEditorWindowController
