#include "Editor/EditorHooks.h"

#include "Capture/OutputPipeline.h"
#include "Editor/Beautifier.h"
#include "Editor/ProjectStore.h"
#include "Platform/Task.h"

namespace EditorHooks {

ProjectDocument windowProjectDocument(const CaptureCoordinator::WindowProject& project) {
    ProjectDocument d;
    d.imagePNG = project.imagePNG;
    d.scale = project.scale;
    d.padding = project.padding;
    d.cornerRadius = project.cornerRadius;
    d.background = project.background.isEmpty() ? QStringLiteral("none") : project.background;
    if (ProjectDocument::isPlainFileName(project.sourceFileName)) d.sourceFileName = project.sourceFileName;
    d.isWindowCapture = true;
    d.windowShadow = project.windowShadow;
    d.backdropPNG = project.backdropPNG;
    return d;
}

void install() {
    OutputPipeline::setBeautifier(
        [](const QImage& image, double, const BeautifyPreset& preset, bool transparentSubject) {
            return Beautifier::apply(image, preset, transparentSubject);
        });
    CaptureCoordinator::shared().setProjectSaver(
        [](CaptureCoordinator::WindowProject project, QString captureFile) -> QCoro::Task<> {
            const ProjectDocument document = windowProjectDocument(project);
            // Encoding and writing a large window off the GUI thread; the
            // capture's answer says whether its project exists, so it waits.
            auto saving = runBlocking([document, captureFile] { return ProjectStore::save(document, captureFile).has_value(); });
            if (!co_await std::move(saving))
                qWarning("Framelux: could not save the project of %s", qPrintable(captureFile));
        });
}

} // namespace EditorHooks
