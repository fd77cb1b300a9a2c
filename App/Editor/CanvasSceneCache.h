#pragma once
// The canvas's picture of the settled scene (AnnotationRenderer::drawSettled:
// background, image, annotations) at the size and zoom of the view, kept
// between paints. While the user drags out a new annotation, moves the
// pointer or changes the selection, a repaint copies this picture and draws
// only the transient part over it; the picture is made again when the model
// changes something it shows or the view's transform or size changes.
//
// The picture is drawn with the painter state of an uncached paint, in
// device pixels, so copying it gives the same pixels as painting the scene
// straight into the view. GUI thread only.

#include "Editor/EditorModel.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QTransform>

class QPainter;
class QPaintDevice;

class CanvasSceneCache {
public:
    // Called for every change notice of the model: the changes that alter
    // the settled scene (anything but the selection, the draft, the hints
    // and the settings for new annotations) make the picture stale.
    void modelChanged(EditorModel::Property property);
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }

    // Fills the view (`view`, whose logical size is `size`) with `surround`
    // and the settled scene under `contentToView` (content pixels to view
    // points), from the picture when it is still current.
    void paint(QPainter& painter, const QPaintDevice& view, QSize size, const QTransform& contentToView,
               const QColor& surround, const EditorModel& model);

    // Whether a property's change leaves the settled scene as it was.
    static bool keepsSettledScene(EditorModel::Property property);

private:
    QImage m_picture;
    QTransform m_transform;
    QSize m_size;
    double m_ratio = 0;
    QColor m_surround;
    bool m_valid = false;
};
