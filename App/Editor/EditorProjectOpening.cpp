// Opening a project document from disk into a new editor window.
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/SafeFiles.h"
#include "Shell/Toast.h"

#include <QFileInfo>

namespace EditorWindowController {

bool openProject(const QString& path) {
    ProjectDocument document;
    try {
        SafeFiles::Refusal refusal;
        const std::optional<QByteArray> bytes =
            SafeFiles::readRegularFile(path, ProjectDocument::kMaxFileBytes, &refusal);
        if (!bytes) throw ProjectError(QStringLiteral("Not a Framelux project file"), refusal.reason);
        document = ProjectDocument::decode(*bytes);
    } catch (const ProjectError& e) {
        qWarning("Framelux: not opening the project %s: %s", qPrintable(path), qPrintable(e.reason()));
        Toast::show(e.message(), Toast::kSeconds);
        return false;
    }

    // The store's own document edits its History capture in place; a
    // project kept elsewhere is written back to itself and never touches a
    // History capture that merely shares its recorded name.
    const bool stored = ProjectStore::isStoredProject(path);
    std::optional<QString> source;
    if (stored && document.sourceFileName) {
        const QString capture = HistoryManager::shared().directory() + u'/' + *document.sourceFileName;
        if (QFileInfo(capture).isFile()) source = capture;
    }

    std::shared_ptr<EditorModel> model = EditorModel::make(document);
    if (!model) {
        qWarning("Framelux: not opening the project %s: its image does not decode", qPrintable(path));
        Toast::show(QStringLiteral("That project could not be opened"), Toast::kSeconds);
        return false;
    }
    model->sourcePath = source;
    if (!stored) model->projectFilePath = QFileInfo(path).absoluteFilePath();
    present(std::move(model));
    return true;
}

} // namespace EditorWindowController
