#pragma once
// Video editor windows: every way into the editor opens a movie through
// VideoEditorWindowController::open(), which makes a new model and a new
// window on every call, also for a movie already open in another.

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class VideoEditorModel;
class VideoEditorView;

class VideoEditorWindow : public QWidget {
public:
    static constexpr QSize kContentSize{1140, 740};
    static constexpr QSize kMinimumSize{920, 620};

    explicit VideoEditorWindow(std::shared_ptr<VideoEditorModel> model);
    ~VideoEditorWindow() override;

    VideoEditorModel& model() const { return *m_model; }
    VideoEditorView* view() const { return m_view; }

    // Pauses the player, ends its threads and sound, and leaves the list of
    // open windows. The model lives on only while a task holds it.
    void runClosePath();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<VideoEditorModel> m_model;
    VideoEditorView* m_view;
    bool m_closed = false;
};

namespace VideoEditorWindowController {
// Counts the use and returns at once; the window shows, centred on the main
// screen, once the movie's sidecar has been read off the GUI thread. A file
// that is not a movie still gets a window.
void open(const QString& path);
// The open editor windows, oldest first.
QList<VideoEditorWindow*> windows();
// Closes every editor window (the application is quitting).
void closeAll();
} // namespace VideoEditorWindowController
