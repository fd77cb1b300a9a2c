#include "Editor/EditorModel.h"

#include <QColorSpace>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <array>
#include <limits>

namespace inImageOperationsTest {

namespace {

// Each quadrant its own colour, so turns and mirrors show where pixels went.
QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

struct Fixture {
    EditorModel model;
    QUuid arrow;
    Fixture(int w, int h) : model(quadrants(w, h), 1) {
        Annotation a(EditorTool::freehand, {10, 20}, {100, 100});
        a.points = {{10, 20}, {30, 40}};
        a.lineWidth = 4;
        a.fontSize = 28;
        arrow = a.id;
        model.addAnnotation(a);
    }
    const Annotation& first() const { return model.annotations().first(); }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(ImageOperations, QuarterTurnsAndMirrorsMapPoints) {
    struct Case {
        const char* what;
        std::function<void(EditorModel&)> op;
        QPointF expected; // where (10, 20) goes
        QSize size;
        QRgb topLeft;     // the colour now in the top-left corner
    };
    const std::vector<Case> cases = {
        {"clockwise", [](EditorModel& m) { m.rotate(true); }, {280, 10}, {300, 400}, qRgb(0, 0, 255)},
        {"counter-clockwise", [](EditorModel& m) { m.rotate(false); }, {20, 390}, {300, 400}, qRgb(0, 255, 0)},
        {"horizontal", [](EditorModel& m) { m.flip(true); }, {390, 20}, {400, 300}, qRgb(0, 255, 0)},
        {"vertical", [](EditorModel& m) { m.flip(false); }, {10, 280}, {400, 300}, qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        Fixture f(400, 300);
        f.model.setSelectedID(f.arrow);
        c.op(f.model);
        EXPECT_EQ(f.model.baseImage().size(), c.size) << c.what;
        EXPECT_EQ(f.model.baseImage().pixel(1, 1), c.topLeft) << c.what;
        EXPECT_EQ(f.first().p1, c.expected) << c.what;
        EXPECT_EQ(f.first().points[0], c.expected) << c.what;
        EXPECT_EQ(f.first().lineWidth, 4) << c.what;
        EXPECT_FALSE(f.model.selectedID()) << c.what;
        EXPECT_EQ(f.model.undoCount(), 2) << c.what;
        f.model.undo();
        EXPECT_EQ(f.model.baseImage().size(), QSize(400, 300)) << c.what;
        EXPECT_EQ(f.first().p1, QPointF(10, 20)) << c.what;
    }
    // Four clockwise turns give the picture back.
    Fixture f(400, 300);
    QImage before = f.model.baseImage();
    for (int i = 0; i < 4; ++i) f.model.rotate(true);
    before.setColorSpace(f.model.baseImage().colorSpace()); // turned images are tagged sRGB
    EXPECT_EQ(f.model.baseImage(), before);
    EXPECT_EQ(f.first().p1, QPointF(10, 20));
}

TEST(ImageOperations, Crop) {
    Fixture f(1000, 800);
    Annotation arrow(EditorTool::arrow, {100, 100}, {120, 130});
    f.model.addAnnotation(arrow);
    f.model.applyCrop(QRectF(-20, 50.4, 300, 200.2));
    EXPECT_EQ(f.model.baseImage().size(), QSize(280, 201));
    EXPECT_EQ(f.model.annotations()[1].p1, QPointF(100, 50));
    EXPECT_EQ(f.model.annotations()[1].p2, QPointF(120, 80));
    EXPECT_FALSE(f.model.selectedID());
    // Annotations left outside stay in the document.
    f.model.applyCrop(QRectF(200, 150, 50, 40));
    EXPECT_EQ(f.model.baseImage().size(), QSize(50, 40));
    EXPECT_EQ(f.model.annotations().size(), 2);
    EXPECT_EQ(f.model.baseImage().pixel(0, 0), qRgb(255, 0, 0));
    f.model.undo();
    f.model.undo();
    EXPECT_EQ(f.model.baseImage().size(), QSize(1000, 800));
    EXPECT_EQ(f.model.annotations()[1].p1, QPointF(100, 100));
    EXPECT_FALSE(f.model.selectedID());

    // Guards: no step, no change.
    for (const QRectF& r : {QRectF(0, 0, 9, 500), QRectF(995, 0, 100, 100), QRectF(2000, 0, 50, 50),
                            QRectF(kNaN, 0, 100, 100), QRectF(0, 0, kInf, 100), QRectF(-kInf, -kInf, kInf, kInf)}) {
        const int steps = f.model.undoCount();
        f.model.applyCrop(r);
        EXPECT_EQ(f.model.undoCount(), steps);
        EXPECT_EQ(f.model.baseImage().size(), QSize(1000, 800));
    }
    // Dragged from bottom-right to top-left: the same region.
    f.model.applyCrop(QRectF(QPointF(300, 200), QPointF(100, 100)));
    EXPECT_EQ(f.model.baseImage().size(), QSize(200, 100));
}

TEST(ImageOperations, Resize) {
    Fixture f(1000, 500);
    for (double w : {1000.5, 16000.0, 20.0, 0.0, -500.0, kNaN, kInf, 1000.0}) {
        f.model.resizeImage(w);
        EXPECT_EQ(f.model.undoCount(), 1) << w;
        EXPECT_EQ(f.model.baseImage().width(), 1000) << w;
    }
    f.model.resizeImage(2000);
    EXPECT_EQ(f.model.baseImage().size(), QSize(2000, 1000));
    EXPECT_EQ(f.first().p1, QPointF(20, 40));
    EXPECT_EQ(f.first().points[1], QPointF(60, 80));
    EXPECT_EQ(f.first().lineWidth, 8);
    EXPECT_EQ(f.first().fontSize, 56);
    f.model.undo();
    EXPECT_EQ(f.first().lineWidth, 4);

    // The size is rounded, not truncated: 1000 x 333 at 0.6 is 600 x 200.
    EditorModel odd(quadrants(1000, 333), 1);
    odd.resizeImage(600);
    EXPECT_EQ(odd.baseImage().size(), QSize(600, 200));

    // A factor under 16 that would make a side over 20000 pixels: nothing.
    EditorModel wide(solid(3840, 100, Qt::gray), 1);
    wide.resizeImage(3840 * 15.9);
    EXPECT_EQ(wide.baseImage().width(), 3840);
    EXPECT_EQ(wide.undoCount(), 0);
    wide.resizeImage(19999);
    EXPECT_EQ(wide.baseImage().width(), 19999);
}

TEST(ImageOperations, ExpandCanvas) {
    Fixture f(400, 300);
    f.model.expandCanvas(10.5, -5, 0, 0, std::nullopt);
    EXPECT_EQ(f.model.baseImage().size(), QSize(400, 311));
    EXPECT_EQ(f.first().p1, QPointF(10, 31));
    EXPECT_EQ(qAlpha(f.model.baseImage().pixel(5, 5)), 0);      // transparent margin
    EXPECT_EQ(f.model.baseImage().pixel(5, 11), qRgb(255, 0, 0)); // the old top-left

    f.model.expandCanvas(0, 20, 0, 2.5, QColor(Qt::white));
    EXPECT_EQ(f.model.baseImage().size(), QSize(423, 311));
    EXPECT_EQ(f.model.baseImage().pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(f.model.baseImage().pixel(422, 300), qRgb(255, 255, 255));
    EXPECT_EQ(f.first().p1, QPointF(30, 31));

    // A see-through image lies over the colour as the painter would lay it.
    QImage glass(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < glass.height(); ++y)
        for (int x = 0; x < glass.width(); ++x)
            glass.setPixel(x, y, qPremultiply(qRgba(x * 4, y * 5, 200, (x * 7 + y * 3) % 256)));
    for (const QColor& colour : {QColor(Qt::white), QColor(30, 140, 90), QColor(200, 0, 0, 120)}) {
        EditorModel model(glass, 1);
        model.expandCanvas(3, 5, 7, 2, colour);
        QImage painted(71, 58, QImage::Format_ARGB32_Premultiplied);
        painted.fill(colour);
        {
            QPainter p(&painted);
            p.drawImage(QPoint(5, 3), glass);
        }
        const QImage& ours = model.baseImage();
        ASSERT_EQ(ours.size(), painted.size());
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                // Premultiplied, as stored.
                const QRgb a = reinterpret_cast<const QRgb*>(ours.constScanLine(y))[x];
                const QRgb b = reinterpret_cast<const QRgb*>(painted.constScanLine(y))[x];
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 1) << colour.name(QColor::HexArgb).toStdString();
    }

    // Guards.
    const int steps = f.model.undoCount();
    const std::vector<std::array<double, 4>> guarded = {{{0, 0, 0, 0}},  {{0.4, -3, 0, -0.2}}, {{kNaN, 0, 0, 0}},
                                                        {{0, kInf, 0, 0}}, {{0, 0, 1e300, 0}},   {{0, 0, 19690, 0}}};
    for (const auto& margins : guarded) {
        f.model.expandCanvas(margins[0], margins[1], margins[2], margins[3], QColor(Qt::black));
        EXPECT_EQ(f.model.undoCount(), steps);
    }
    EditorModel big(solid(19990, 2, Qt::gray), 1);
    big.expandCanvas(0, 20, 0, 0, std::nullopt);
    EXPECT_EQ(big.baseImage().width(), 19990);
    big.expandCanvas(0, 10, 0, 0, std::nullopt);
    EXPECT_EQ(big.baseImage().width(), 20000);
}

TEST(ImageOperations, Combine) {
    struct Case {
        bool vertical;
        QSize size;
        QPoint first, second; // top-left corners of the two images
        QPointF moved;        // where (10, 20) goes
    };
    for (const Case& c : {Case{true, {200, 140}, {50, 0}, {0, 60}, {60, 20}},
                          Case{false, {310, 80}, {0, 15}, {110, 0}, {10, 35}}}) {
        Fixture f(100, 50);
        f.model.setBaseImage(solid(100, 50, Qt::red));
        f.model.combine({solid(200, 80, Qt::blue)}, c.vertical, 10, Qt::white);
        const QImage& out = f.model.baseImage();
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(out.pixel(c.first), qRgb(255, 0, 0));
        EXPECT_EQ(out.pixel(c.first + QPoint(99, 49)), qRgb(255, 0, 0));
        EXPECT_EQ(out.pixel(c.second), qRgb(0, 0, 255));
        EXPECT_EQ(out.pixel(c.first - (c.vertical ? QPoint(1, 0) : QPoint(0, 1))), qRgb(255, 255, 255));
        EXPECT_EQ(f.first().p1, c.moved);
        f.model.undo();
        EXPECT_EQ(f.model.baseImage().size(), QSize(100, 50));
        EXPECT_EQ(f.first().p1, QPointF(10, 20));
    }
    Fixture f(100, 50);
    const int steps = f.model.undoCount();
    // Each refusal is reported, so the caller can say so.
    EXPECT_FALSE(f.model.combine({}, true, 10, Qt::white));
    EXPECT_FALSE(f.model.combine({solid(10, 10, Qt::blue)}, true, kNaN, Qt::white));
    EXPECT_FALSE(f.model.combine({solid(10, 10, Qt::blue)}, false, 19950, Qt::white));
    EXPECT_FALSE(f.model.combine({QImage()}, false, 0, Qt::white));
    EXPECT_EQ(f.model.undoCount(), steps);
    EXPECT_EQ(f.model.baseImage().size(), QSize(100, 50));
    // A second image at ratio 2 is still drawn pixel for pixel.
    QImage hiDpi = solid(40, 40, Qt::blue);
    hiDpi.setDevicePixelRatio(2);
    EXPECT_TRUE(f.model.combine({hiDpi}, false, 0, Qt::white));
    EXPECT_EQ(f.model.baseImage().size(), QSize(140, 50));
    EXPECT_EQ(f.model.baseImage().pixel(139, 44), qRgb(0, 0, 255));
}

} // namespace inImageOperationsTest
