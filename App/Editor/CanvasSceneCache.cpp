#include "Editor/CanvasSceneCache.h"

#include "Editor/AnnotationRenderer.h"
#include "Formats/PoolPainting.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

bool CanvasSceneCache::keepsSettledScene(EditorModel::Property property) {
    using P = EditorModel::Property;
    switch (property) {
    case P::selectedID:
    case P::tool:
    case P::draft:
    case P::color:
    case P::useBrandGradient:
    case P::blurStyle:
    case P::lineWidth:
    case P::fontSize:
    case P::opacity:
    case P::objectShadow:
    case P::fontName:
    case P::textStyle:
    case P::emoji:
    case P::cropAspect:
    case P::smartHighlight:
    case P::customColors:
    case P::sensitiveHits:
    case P::scanningSensitive:
    case P::sensitiveScanned:
    case P::removingBackground:
    case P::nextCounter:
    case P::nextStep: return true;
    default: return false; // and whatever is added later
    }
}

void CanvasSceneCache::modelChanged(EditorModel::Property property) {
    if (!keepsSettledScene(property)) m_valid = false;
}

void CanvasSceneCache::paint(QPainter& painter, const QPaintDevice& view, QSize size, const QTransform& contentToView,
                             const QColor& surround, const EditorModel& model) {
    const double ratio = view.devicePixelRatioF();
    if (!m_valid || size != m_size || ratio != m_ratio || contentToView != m_transform || surround != m_surround) {
        const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
        // Opaque, like the window's backing store, so everything composes
        // as it would there.
        if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_RGB32);
        if (m_picture.isNull()) {
            // No memory for the picture: paint straight into the view.
            m_valid = false;
            painter.fillRect(QRect(QPoint(0, 0), size), surround);
            painter.save();
            painter.setTransform(contentToView, true);
            AnnotationRenderer::drawSettled(painter, model);
            painter.restore();
            return;
        }
        m_picture.setDevicePixelRatio(ratio);
        // Text is laid out for the view's resolution, as when painting it.
        m_picture.setDotsPerMeterX(qRound(view.logicalDpiX() / 0.0254));
        m_picture.setDotsPerMeterY(qRound(view.logicalDpiY() / 0.0254));
        auto draw = [&] {
            QPainter p(&m_picture);
            p.fillRect(QRect(QPoint(0, 0), size), surround);
            p.setTransform(contentToView);
            AnnotationRenderer::drawSettled(p, model);
            p.end();
        };
        // Many middle-sized fills: drawn where Qt does not hand each one out
        // to other threads.
        PoolPainting::run(draw);
        m_size = size;
        m_ratio = ratio;
        m_transform = contentToView;
        m_surround = surround;
        m_valid = true;
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_picture);
    painter.restore();
}
