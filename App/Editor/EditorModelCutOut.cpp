// Subject cut-out on the editing model: the command and installing its
// result as a transparent, window-like picture.

#include "Editor/EditorModel.h"

#include "Editor/BackgroundRemover.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QPointer>

namespace {

QCoro::Task<> runCutOut(QPointer<EditorModel> model, QImage image) {
    try {
        auto cutting = BackgroundRemover::cutOut(image, false);
        const BackgroundRemover::CutOut result = co_await std::move(cutting);
        // A closed editor drops the result.
        if (!model) co_return;
        model->applyCutOut(result.image);
        model->setRemovingBackground(false);
        Toast::show(result.subjects == 1 ? QStringLiteral("Background removed")
                                         : QStringLiteral("Background removed: %1 subjects").arg(result.subjects),
                    2.2);
    } catch (const std::exception& e) {
        if (model) model->setRemovingBackground(false);
        Toast::show(describeError(e), 3.5);
    }
}

} // namespace

void EditorModel::removeBackground() {
    Usage::count(QStringLiteral("editor.remove_background"));
    if (m_removingBackground) return;
    setRemovingBackground(true);
    detach(runCutOut(QPointer<EditorModel>(this), m_baseImage));
}

void EditorModel::applyCutOut(const QImage& image) {
    pushUndo();
    setBaseImage(image);
    setWindowCapture(true);
    setWindowShadow(true);
    if (m_background == BackgroundStyle::desktop) setBackground(BackgroundStyle::none);
    if (m_padding == 0 && m_background != BackgroundStyle::none) setPadding(64);
}
