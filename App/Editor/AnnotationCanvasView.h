#pragma once
// The canvas in the middle of an editor window: shows the model's scene
// fitted into the view, zooms and pans, turns pointer input into edits
// (drawing, selecting, moving, cropping), types text in place, and takes
// the editor's keyboard commands.
//
// Three coordinate spaces: view points (logical pixels, y down), content
// pixels (the padded canvas the model exports, model.contentSize()) and
// image pixels (content minus the padding), in which every annotation point
// is stored. The transform (viewScale, contentOrigin) is derived from the
// bounds, the content size, the user's zoom and pan on every paint, so a
// resize, crop or padding change refits without further handling.
//
// Keys: Ctrl stands for the command key, Alt for option, Super for
// control. GUI thread only.

#include "Editor/Annotation.h"
#include "Editor/CanvasSceneCache.h"

#include <QLineEdit>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class EditorModel;
class QLineEdit;

class AnnotationCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationCanvasView(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    ~AnnotationCanvasView() override;

    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 8;
    // How far beyond an annotation's bounds a click still hits it.
    static constexpr double kHitSlop = 8;

    // View points per content pixel with no user zoom: the content fitted
    // into the bounds less 24 points on every side, between 0.02 and 1.
    double fitScale() const;
    void recomputeTransform();
    // Zooms to z (1 to 8) keeping the content under view point p in place;
    // back at 1 the content is centred again.
    void setZoom(double z, QPointF p);
    // Zoom 1, no pan.
    void resetZoom();
    double zoom() const { return m_zoom; }
    QPointF panOffset() const { return m_panOffset; }
    double viewScale() const { return m_viewScale; }
    QPointF contentOrigin() const { return m_contentOrigin; }

    // With the transform last computed.
    QPointF imagePoint(QPointF viewPoint) const;
    QPointF viewPoint(QPointF imagePoint) const;

    // The end a drag to image point q gives the draft: crop aspect and edge
    // snapping, Shift squares and 45-degree steps.
    QPointF constrainedEnd(const Annotation& draft, QPointF q, bool shift) const;

    // Inline text. commit and cancel do nothing when no field is open; both
    // are safe to call again from the field's own focus handling.
    void beginTextEditing(const std::optional<Annotation>& existing);
    void commitTextEditing();
    void cancelTextEditing();
    QLineEdit* editingField() const { return m_editingField; }

    // Runs a Ctrl command key (undo, redo, copy, save, print, zoom) as the
    // canvas does when it has the focus; false for a key that is none.
    bool runCommandKey(const QKeyEvent* event);

    bool spaceDown() const { return m_spaceDown; }
    bool isPanning() const { return m_isPanning; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QPointF viewPoint, int clickCount, Qt::KeyboardModifiers modifiers);
    void pressSelect(QPointF ip, int clickCount, bool duplicate);
    // The topmost annotation whose bounds, grown by kHitSlop, hold ip.
    std::optional<Annotation> hit(QPointF ip) const;
    void release(QPointF viewPoint, bool shift);
    void startPan(QPointF viewPoint);
    void endPan();
    // Whether the key is one of the canvas's own commands (claimed before
    // any application shortcut sees it).
    bool handlesShortcut(const QKeyEvent* event) const;
    void focusCanvas();

    std::shared_ptr<EditorModel> m_model;
    CanvasSceneCache m_sceneCache;
    double m_viewScale = 1;
    QPointF m_contentOrigin;
    double m_zoom = 1;
    QPointF m_panOffset;
    bool m_spaceDown = false;
    bool m_isPanning = false;
    QPointF m_lastPanViewPoint;
    std::optional<QPointF> m_dragStart;
    bool m_movingSelection = false;
    bool m_didPushMoveUndo = false;
    std::optional<QPointF> m_lastDragPoint;
    std::optional<Annotation> m_moveOriginal;
    QPointer<QLineEdit> m_editingField;
    std::optional<QUuid> m_editingAnnotationID;
    QPointF m_pendingTextPoint;
};
