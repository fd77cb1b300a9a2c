#pragma once
// The row of controls across the top of an editor window: the tool strip,
// the transform menu (with the resize, expand-canvas and combine popovers
// hanging from it), undo and redo, and copy, save, pin, extract text and
// Done. It keeps no editing state: every control calls the window's model
// or a shared service, and a model change only updates which tool is
// checked and whether undo and redo are enabled (no widget is rebuilt).
//
// Keys shown in the Save menu and the tooltips are labels: the canvas takes
// those keys itself, so one press runs its command once. Return that
// nothing else takes (not in a text or number field) performs Done.

#include "Editor/EditorTool.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class AnnotationCanvasView;
class CombinePopover;
class EditorModel;
class ExpandCanvasPopover;
class QAction;
class QAbstractButton;
class QButtonGroup;
class QMenu;
class QPushButton;
class QToolButton;
class ResizePopover;

class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;
    static constexpr QSize kToolButtonSize{30, 27};

    // The canvas is asked to finish inline text before every command.
    EditorToolbar(std::shared_ptr<EditorModel> model, AnnotationCanvasView* canvas, QWidget* parent);
    ~EditorToolbar() override;

    // The tools of the strip, left to right.
    const std::vector<EditorTool>& tools() const { return m_tools; }
    // "Arrow (A)".
    static QString toolHelp(EditorTool tool);

    // The three popover flags. Setting one shows its popover under the
    // transform button; a popover closing (itself, Escape, a click outside)
    // clears its flag.
    bool showResize() const { return m_showResize; }
    bool showExpand() const { return m_showExpand; }
    bool showCombine() const { return m_showCombine; }
    void setShowResize(bool on);
    void setShowExpand(bool on);
    void setShowCombine(bool on);

    // Commands, each finishing inline text first.
    void copy();
    void print();
    void pin();
    void done();

    QAbstractButton* toolButton(EditorTool tool) const { return m_toolButtons.value(qsizetype(tool)); }
    QToolButton* transformButton() const { return m_transform; }
    QMenu* transformMenu() const { return m_transformMenu; }
    QToolButton* saveButton() const { return m_save; }
    QMenu* saveMenu() const { return m_saveMenu; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* redoButton() const { return m_redo; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* pinButton() const { return m_pin; }
    QPushButton* extractTextButton() const { return m_extractText; }
    QPushButton* doneButton() const { return m_done; }
    ResizePopover* resizePopover() const { return m_resize; }
    ExpandCanvasPopover* expandPopover() const { return m_expand; }
    CombinePopover* combinePopover() const { return m_combine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolStrip();
    void buildTransformMenu();
    void buildOutputControls();
    // Checked tool, enabled undo and redo: read from the model.
    void refresh();
    void refreshIcons();
    // Runs a command after finishing inline text.
    void command(const std::function<void()>& fn);
    QPushButton* symbolButton(const QString& symbol, const QString& help);

    std::shared_ptr<EditorModel> m_model;
    QPointer<AnnotationCanvasView> m_canvas;
    std::vector<EditorTool> m_tools;
    bool m_showResize = false;
    bool m_showExpand = false;
    bool m_showCombine = false;

    QList<QAbstractButton*> m_toolButtons; // by the tool's index
    QButtonGroup* m_toolGroup = nullptr;
    QToolButton* m_transform = nullptr;
    QMenu* m_transformMenu = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    QPushButton* m_copy = nullptr;
    QToolButton* m_save = nullptr;
    QMenu* m_saveMenu = nullptr;
    QPushButton* m_pin = nullptr;
    QPushButton* m_extractText = nullptr;
    QPushButton* m_done = nullptr;
    ResizePopover* m_resize = nullptr;
    ExpandCanvasPopover* m_expand = nullptr;
    CombinePopover* m_combine = nullptr;
    // Buttons showing a symbol, repainted in the text colour of the palette.
    std::vector<std::pair<QAbstractButton*, QString>> m_symbolButtons;
};
