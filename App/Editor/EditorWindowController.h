#pragma once
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class EditorModel;
class EditorWindow;
class QScreen;

// Annotation editor windows. Each open editor window is kept in one list
// (its only owner) from present() until it closes.
namespace EditorWindowController {
// Opens a new editor window for a model the caller built; each call opens a
// window of its own, also for a model another window already edits.
void present(std::shared_ptr<EditorModel> model);
// Opens a project document in a new editor window; false when it cannot
// be read (the editor reports why).
bool openProject(const QString& path);

// The open editor windows, oldest first.
QList<EditorWindow*> windows();
// Runs the close path of every open editor (the application is quitting).
void closeAll();

// The window's content size in logical pixels for an image of `pixels` at
// `scale` pixels per point, on a screen whose free area is `visibleFrame`:
// the image plus room for the toolbar and inspector, at least 1000 x 500,
// then at most 90 % x 88 % of the free area.
QSize contentSize(QSize pixels, double scale, QRect visibleFrame);
// "Framelux · Annotate", or "Annotate · " and the name of the project file
// or, for a model opened from a project, of its capture.
QString title(const EditorModel& model);
// The screen a new window opens on: that of our focused window, else the
// primary screen.
QScreen* mainScreen();

// Called by a window at the end of its close path.
void forget(EditorWindow* window);
} // namespace EditorWindowController
