#include "Editor/EditorHooks.h"

#include "Capture/OutputPipeline.h"
#include "Editor/Beautifier.h"
#include "Editor/ProjectStore.h"

#include <QtConcurrent/QtConcurrentRun>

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
        [](const CaptureCoordinator::WindowProject& project, const QString& captureFile) {
            const ProjectDocument document = windowProjectDocument(project);
            // Encoding and writing a large window off the GUI thread.
            (void)QtConcurrent::run([document, captureFile] {
                if (!ProjectStore::save(document, captureFile))
                    qWarning("Framelux: could not save the project of %s", qPrintable(captureFile));
            });
        });
}

} // namespace EditorHooks
