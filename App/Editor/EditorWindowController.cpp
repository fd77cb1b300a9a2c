#include "Editor/EditorWindowController.h"

#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Platform/Background.h"
#include "Shell/Permissions.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace EditorWindowController {
namespace {

// The open windows, in the order they opened. The list owns them.
QList<EditorWindow*>& openWindows() {
    static QList<EditorWindow*> list;
    return list;
}

// Editors write their work back before the application ends.
void closeAllAtQuit() {
    static bool connected = false;
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { closeAll(); });
}

} // namespace

QSize contentSize(QSize pixels, double scale, QRect visibleFrame) {
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1;
    double width = std::max(pixels.width() / s + 320, 1000.0);
    double height = std::max(pixels.height() / s + 110, 500.0);
    width = std::min(width, 0.9 * visibleFrame.width());
    height = std::min(height, 0.88 * visibleFrame.height());
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

QString title(const EditorModel& model) {
    const QString prefix = QStringLiteral("Annotate · ");
    if (model.projectFilePath) return prefix + QFileInfo(*model.projectFilePath).fileName();
    if (model.openedFromProject && model.sourcePath) return prefix + QFileInfo(*model.sourcePath).fileName();
    return QStringLiteral("Framelux · Annotate");
}

QScreen* mainScreen() {
    if (QWindow* focused = QGuiApplication::focusWindow())
        if (QScreen* s = focused->screen()) return s;
    if (QScreen* s = QGuiApplication::primaryScreen()) return s;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.front();
}

void present(std::shared_ptr<EditorModel> model) {
    if (!model) return;
    closeAllAtQuit();
    const QSize size = model->baseImage().size();
    const QString source = model->sourcePath.value_or(QString());
    qInfo("Framelux: open image %dx%d in the editor%s%s", size.width(), size.height(),
          source.isEmpty() ? "" : " from ", qPrintable(source));
    auto* window = new EditorWindow(std::move(model));
    Background::pauseWhileOpening(window);
    openWindows().append(window);
    bringToFront(window);
}

QList<EditorWindow*> windows() { return openWindows(); }

void closeAll() {
    // Each close path takes its window off the list.
    const QList<EditorWindow*> all = openWindows();
    for (EditorWindow* w : all) w->runClosePath();
    // Quitting: the projects those windows started writing are finished first.
    EditorModel::waitForRunningPersists();
}

void forget(EditorWindow* window) {
    if (!openWindows().removeAll(window)) return;
    window->hide();
    window->deleteLater();
}

} // namespace EditorWindowController
