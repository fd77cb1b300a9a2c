#include "Editor/EditorWindowController.h"

#include "Editor/EditorModel.h"

#include <QDebug>

namespace EditorWindowController {
void present(std::shared_ptr<EditorModel> model) {
    qInfo("Framelux: open an editor window%s", model ? "" : " (no model)");
}
void presentImage(const QImage& image, const QString& sourceFile) {
    qInfo("Framelux: open image %dx%d in the editor%s%s", image.width(), image.height(),
          sourceFile.isEmpty() ? "" : " from ", qPrintable(sourceFile));
}
} // namespace EditorWindowController
