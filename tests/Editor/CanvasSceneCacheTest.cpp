// The canvas paints the settled scene from a cached picture and the draft,
// hints and selection over it: what it shows must equal an uncached paint
// of the whole scene, pixel for pixel, before and after the model, the
// draft or the zoom change.

#include "Editor/AnnotationCanvasView.h"
#include "Editor/AnnotationRenderer.h"
#include "Editor/EditorModel.h"
#include "TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace inCanvasSceneCacheTest {

namespace {

QImage picture() {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 400, 300);
    g.setColorAt(0, QColor(20, 90, 160));
    g.setColorAt(1, QColor(230, 200, 60));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::black);
    for (int y = 20; y < 300; y += 24) p.drawText(10, y, QStringLiteral("secret 1234 5678 row %1").arg(y));
    return image;
}

QList<Annotation> scene() {
    QList<Annotation> list;
    list << Annotation(EditorTool::arrow, {30, 40}, {200, 160});
    list << Annotation(EditorTool::rect, {220, 30}, {360, 120});
    Annotation text(EditorTool::text, {40, 200}, {});
    text.text = QStringLiteral("Hello");
    list << text;
    list << Annotation(EditorTool::blur, {250, 180}, {380, 260});
    list << Annotation(EditorTool::highlight, {20, 250}, {200, 280});
    Annotation badge(EditorTool::counter, {330, 60}, {});
    badge.number = 3;
    list << badge;
    return list;
}

// The whole scene painted straight into an image the way the canvas used
// to paint it, under the canvas's current transform.
QImage uncached(const AnnotationCanvasView& canvas, const EditorModel& model, QImage::Format format) {
    QImage out(canvas.size(), format);
    QPainter p(&out);
    p.fillRect(out.rect(), QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.translate(canvas.contentOrigin());
    p.scale(canvas.viewScale(), canvas.viewScale());
    AnnotationRenderer::drawScene(p, model, model.selectedID(), model.draft(), true);
    return out;
}

// Grabs the canvas (a paint from the cache, or one that remakes it) and
// compares it with the uncached paint.
void expectSameAsUncached(AnnotationCanvasView& canvas, const EditorModel& model, const char* step) {
    QCoreApplication::sendPostedEvents();
    const QImage shown = canvas.grab().toImage();
    const QImage expected = uncached(canvas, model, shown.format());
    ASSERT_EQ(shown.size(), expected.size()) << step;
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << step;
}

} // namespace

TEST(CanvasSceneCache, CachedPaintsEqualUncachedOnesThroughEdits) {
    auto model = std::make_shared<EditorModel>(picture(), 1);
    model->setAnnotations(scene());
    model->setPadding(24);
    model->setCornerRadius(14);
    model->setBackground(BackgroundStyle::glassTarnwick);
    AnnotationCanvasView canvas(model);
    canvas.resize(520, 420);

    expectSameAsUncached(canvas, *model, "first paint");
    expectSameAsUncached(canvas, *model, "from the cache");

    // A draft, a selection and hints are drawn over the cached picture.
    Annotation draft(EditorTool::arrow, {60, 260}, {300, 90});
    model->setDraft(draft);
    model->setSelectedID(model->annotations()[1].id);
    SensitiveHit hit;
    hit.rect = QRectF(10, 60, 150, 20);
    model->setSensitiveHits({hit});
    expectSameAsUncached(canvas, *model, "draft, selection and hints");
    draft.p2 = QPointF(120, 40);
    model->setDraft(draft);
    expectSameAsUncached(canvas, *model, "draft moved");
    Annotation crop(EditorTool::crop, {50, 50}, {250, 200});
    model->setDraft(crop);
    expectSameAsUncached(canvas, *model, "crop preview");
    model->setDraft(std::nullopt);

    // Changes of the settled scene remake the picture.
    QList<Annotation> moved = model->annotations();
    moved[0].translate(40, 25);
    model->setAnnotations(moved);
    expectSameAsUncached(canvas, *model, "annotation moved");
    model->setCornerRadius(0);
    model->setPadding(0);
    expectSameAsUncached(canvas, *model, "padding and corners");
    Annotation replaced = model->annotations()[1];
    replaced.color = Qt::green;
    model->replaceAnnotation(replaced);
    expectSameAsUncached(canvas, *model, "annotation replaced");

    // So do zoom, pan and size.
    canvas.setZoom(3, QPointF(200, 150));
    expectSameAsUncached(canvas, *model, "zoom 3");
    canvas.resize(300, 260);
    expectSameAsUncached(canvas, *model, "smaller view");
}

} // namespace inCanvasSceneCacheTest
