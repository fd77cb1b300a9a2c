#pragma once
// One annotation editor window: the toolbar across the top, and below it the
// canvas beside the inspector, all bound to one model. The window belongs
// to EditorWindowController's list; closing it in any way (close button,
// Done, quitting) runs the close path once and takes it off the list.

#include <QWidget>
#include <memory>

class AnnotationCanvasView;
class EditorSidebar;
class EditorModel;
class EditorToolbar;

class EditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 252;
    static constexpr QSize kMinimumRootSize{960, 480};

    explicit EditorWindow(std::shared_ptr<EditorModel> model);
    ~EditorWindow() override;

    EditorModel& model() const { return *m_model; }
    AnnotationCanvasView* canvas() const { return m_canvas; }
    EditorToolbar* toolbar() const { return m_toolbar; }
    // Where the toolbar and the inspector go.
    QWidget* toolbarSlot() const { return m_toolbarSlot; }
    QWidget* sidebarSlot() const { return m_sidebarSlot; }
    EditorSidebar* sidebar() const { return m_sidebar; }

    // Finishes typed text, writes the project back and leaves the list;
    // runs once, whatever calls it.
    void runClosePath();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The canvas's Ctrl keys work wherever the focus is in the window (and
    // so the Edit menu's Undo, Redo and Copy do).
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<EditorModel> m_model;
    AnnotationCanvasView* m_canvas = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    QWidget* m_toolbarSlot = nullptr;
    QWidget* m_sidebarSlot = nullptr;
    EditorSidebar* m_sidebar = nullptr;
    bool m_closed = false;
};
