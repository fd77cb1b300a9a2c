// annotate_image in process: the driver's checks, the coordinate spaces,
// the marks, labels and canvas operations read back from the saved project,
// text targets on a rendered capture, and the pure placement helpers.

#include "Editor/FontChoices.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "ImageToolsFixture.h"
#include "OCR/TextLocator.h"
#include "UICaptureFixture.h"

#include <QFile>
#include <cmath>

namespace inAnnotateToolTest {

namespace {

class AnnotateToolTest : public ImageToolsFixture {
protected:
    struct Result {
        ToolOutput output;
        std::shared_ptr<EditorModel> saved; // the project as it reopens
    };
    QString picture(const QImage& image, const QString& name = "in.png") {
        const QString path = scratch + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    Result run(const QString& path, Json operations, Json extra = Json::object(), ToolContext ctx = {}) {
        Json args = extra;
        args["path"] = path.toStdString();
        args["operations"] = std::move(operations);
        args["return_image"] = false;
        if (!ctx.session) ctx = context();
        Result r{awaitTask(AnnotateActions::annotate(ToolArgs(args), ctx)), nullptr};
        const QString stored = QString::fromStdString(r.output.json.at("path").get<std::string>());
        QFile project(ProjectStore::projectPath(stored));
        EXPECT_TRUE(project.open(QIODevice::ReadOnly));
        r.saved = EditorModel::make(ProjectDocument::decode(project.readAll()));
        EXPECT_TRUE(r.saved);
        return r;
    }
    QString failure(Json args) {
        return errorOf([&] { awaitTask(AnnotateActions::annotate(ToolArgs(std::move(args)), context())); });
    }
};

void expectNear(QPointF got, QPointF want, double tolerance = 0.01) {
    EXPECT_NEAR(got.x(), want.x(), tolerance) << got.x() << "," << got.y();
    EXPECT_NEAR(got.y(), want.y(), tolerance) << got.x() << "," << got.y();
}

} // namespace

TEST_F(AnnotateToolTest, OperationListIsCheckedAfterTheInput) {
    const QString path = picture(solid(300, 200, Qt::white));
    const QString pass = "Pass `operations`, e.g. [{\"type\": \"arrow\", \"target_text\": \"Sign in\"}].";
    Json many = Json::array();
    for (int i = 0; i < 201; ++i) many.push_back(Json{{"type", "clear_annotations"}});
    const QStringList before = captures();
    struct Case {
        const char* label;
        Json args;
        QString error; // empty: the input's own error
    };
    const std::vector<Case> cases{
        {"no input", Json{{"operations", Json::array()}}, {}},
        {"missing", Json{{"path", path.toStdString()}}, pass},
        {"empty", Json{{"path", path.toStdString()}, {"operations", Json::array()}}, pass},
        {"string element", Json{{"path", path.toStdString()}, {"operations", Json::array({Json{{"type", "rect"}}, "arrow"})}},
         pass},
        {"too many", Json{{"path", path.toStdString()}, {"operations", many}}, "Pass at most 200 `operations`."},
        // A number that is not finite refuses the call, naming the operation
        // and the argument; nothing is turned by a default instead.
        {"rotate NaN", Json{{"path", path.toStdString()}, {"operations", Json::array({Json{{"type", "rotate"}, {"degrees", "NaN"}}})}},
         "Operation 1: `degrees` must be a finite number, not \u201CNaN\u201D."},
        {"rotate infinity second",
         Json{{"path", path.toStdString()},
              {"operations", Json::array({Json{{"type", "flip"}}, Json{{"type", "rotate"}, {"degrees", "-inf"}}})}},
         "Operation 2: `degrees` must be a finite number, not \u201C-inf\u201D."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString error = failure(c.args);
        if (c.error.isEmpty()) EXPECT_TRUE(!error.isEmpty() && error != pass) << error.toStdString();
        else EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(captures(), before);
}

TEST_F(AnnotateToolTest, DriverTypesStylesAndNotes) {
    const QString path = picture(solid(1920, 1080, Qt::white));
    const Result r = run(path, Json::array({
        Json{{"type", " ARROW "}, {"from", {10, 10}}, {"to", {100, 100}}},
        Json{{"type", "rect"}, {"rect", {10, 10, 50, 50}}, {"opacity", 0}, {"stroke_width", "8"}},
        Json{{"type", "circle"}, {"rect", {10, 10, 50, 50}}, {"color", "Brand"}},
        Json{{"type", "badge"}, {"at", {40, 40}}},
        Json{{"type", "draw"}, {"points", Json::array({Json{{"x", 1}, {"y", 2}}, {3, 4}, "no"})}},
        Json{{"type", "star"}},
        Json{{"type", "highlight"}, {"rect", {0, 0, 1.5, 40}}},
        Json{{"type", "arrow"}, {"from", {1, 1}}},
        Json{{"type", "rectangle"}, {"rect", {0, 0, 2e12, 10}}},
        Json{{"type", "text"}, {"text", "big"}, {"at", {10, 10}}, {"font_size", 1e9}},
        Json::object(),
    }));
    const QList<Annotation>& a = r.saved->annotations();
    ASSERT_EQ(a.size(), 6);
    EXPECT_EQ(r.output.json.at("annotations_added"), 6);
    EXPECT_TRUE(r.output.summary->startsWith("Annotated (6 objects) \u2192 ")) << r.output.summary->toStdString();
    EXPECT_EQ(a[0].tool, EditorTool::arrow);
    expectNear(a[0].p2, {100, 100});
    EXPECT_EQ(a[0].lineWidth, 6);
    EXPECT_EQ(a[1].tool, EditorTool::rect);
    EXPECT_EQ(a[1].opacity, 0.05);
    EXPECT_EQ(a[1].lineWidth, 8);
    EXPECT_EQ(a[2].tool, EditorTool::ellipse);
    EXPECT_TRUE(a[2].brandGradient);
    EXPECT_EQ(a[2].color.name(), QColor("#FF3B30").name());
    EXPECT_EQ(a[3].tool, EditorTool::step);
    EXPECT_EQ(a[3].fontSize, 34);
    EXPECT_EQ(a[4].tool, EditorTool::freehand);
    EXPECT_EQ(a[4].points, (QList<QPointF>{{1, 2}, {3, 4}}));
    EXPECT_EQ(a[5].fontSize, 1000);
    const QStringList& notes = r.output.notes;
    const QString types = "arrow, line, rectangle, ellipse, highlight, text, step, counter, emoji, blur, pixelate, "
                          "spotlight, freehand, crop, rotate, flip, resize, expand_canvas, background, "
                          "remove_background, clear_annotations";
    for (const QString& note : {QString("Operation 6: unknown type \u201Cstar\u201D. Types: ") + types + ".",
                                QString("Operation 8: arrow needs `from` and `to`, or `target_text`."),
                                QString("Operation 9: `rect` lies past \u00B11000000 pixels and was left out."),
                                QString("Operation 11: missing `type`.")})
        EXPECT_TRUE(notes.contains(note)) << notes.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const QString& n) {
        return n.startsWith("Operation 10: `font_size` 1000000000 is outside 4");
    })) << notes.join('\n').toStdString();
}

TEST_F(AnnotateToolTest, AllSkippedStillSaves) {
    const QString path = picture(solid(300, 200, Qt::white));
    const QStringList before = captures();
    const Result r = run(path, Json::array({Json{{"type", "star"}}, Json{{"type", "clear_annotations"}}}));
    EXPECT_EQ(r.output.json.at("annotations_added"), 0);
    EXPECT_TRUE(r.output.summary->startsWith("Annotated (0 objects)"));
    EXPECT_EQ(captures().size(), before.size() + 1);
}

TEST_F(AnnotateToolTest, CoordinateSpaces) {
    struct Case {
        const char* label;
        QSize size;
        Json extra;
        Json first; // an operation before the arrow, or null
        QPointF from;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {"normalized", {2000, 1000}, Json{{"coordinates", "normalized"}}, nullptr, {0.5, 0.5}, {1000, 500}},
        {"NORMALIZED is pixels", {2000, 1000}, Json{{"coordinates", "NORMALIZED"}}, nullptr, {0.5, 0.5}, {0.5, 0.5}},
        {"preview", {3136, 1000}, Json{{"coordinates", "preview"}}, nullptr, {100, 100}, {200, 200}},
        {"after padding 64", {400, 300}, Json::object(), Json{{"type", "background"}, {"style", "ocean"}, {"padding", 64}},
         {10, 10}, {-54, -54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = picture(solid(c.size.width(), c.size.height(), Qt::white));
        Json ops = Json::array();
        if (!c.first.is_null()) ops.push_back(c.first);
        ops.push_back(Json{{"type", "arrow"}, {"from", {c.from.x(), c.from.y()}}, {"to", {1, 1}}});
        const Result r = run(path, ops, c.extra);
        ASSERT_EQ(r.saved->annotations().size(), 1);
        expectNear(r.saved->annotations()[0].p1, c.expected);
    }

    // A history capture saved with 64 px of padding: (64, 64) is the image's corner.
    const QString shot = history + "/Padded.png";
    {
        auto model = std::make_shared<EditorModel>(solid(200, 100, Qt::white), 1);
        model->setBackground(BackgroundStyle::none);
        model->setPadding(64);
        QList<Annotation> kept{Annotation(EditorTool::rect, {5, 5}, {50, 50}),
                               Annotation(EditorTool::arrow, {1, 1}, {9, 9})};
        model->setAnnotations(kept);
        ASSERT_TRUE(model->renderFinal()->save(shot, "PNG"));
        ASSERT_TRUE(ProjectStore::saveEncoded(model->projectContent()->encoded()->encode(), shot).has_value());
    }
    Json args{{"capture_id", "Padded.png"},
              {"operations", Json::array({Json{{"type", "step"}, {"at", {64, 64}}}})},
              {"return_image", false}};
    const ToolOutput out = awaitTask(AnnotateActions::annotate(ToolArgs(args), context()));
    QFile project(ProjectStore::projectPath(QString::fromStdString(out.json.at("path").get<std::string>())));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const ProjectDocument document = ProjectDocument::decode(project.readAll());
    ASSERT_EQ(document.annotations.size(), 3);
    expectNear(document.annotations[2].p1, {0, 0});
}

TEST_F(AnnotateToolTest, LabelsAndSequences) {
    const QString path = picture(solid(1920, 1080, Qt::white));
    Json ops = Json::array();
    for (const Json& number : {Json(), Json(), Json(10), Json(), Json(3), Json()}) {
        Json op{{"type", "step"}, {"at", {500, 500}}};
        if (!number.is_null()) op["number"] = number;
        ops.push_back(op);
    }
    ops.push_back(Json{{"type", "counter"}, {"at", {10, 10}}});
    ops.push_back(Json{{"type", "counter"}, {"at", {10, 10}}, {"number", 9.3e18}});
    ops.push_back(Json{{"type", "text"}, {"text", "  hi  "}, {"at", {-50, -50}}});
    ops.push_back(Json{{"type", "text"}, {"text", "a"}, {"at", {100, 100}}, {"color", "blue"}, {"align", "right"}});
    ops.push_back(Json{{"type", "text"}, {"text", "a"}, {"at", {100, 100}}, {"text_style", "Filled"}, {"align", "Center"}});
    ops.push_back(Json{{"type", "text"}, {"text", "a"}, {"at", {100, 100}}, {"font", "menlo"}});
    ops.push_back(Json{{"type", "text"}, {"text", "a"}, {"at", {100, 100}}, {"font", "No Such Font"}});
    ops.push_back(Json{{"type", "emoji"}, {"at", {100, 100}}, {"size", 64}});
    ops.push_back(Json{{"type", "text"}, {"text", "   "}, {"at", {1, 1}}});
    const Result r = run(path, ops);
    const QList<Annotation>& a = r.saved->annotations();
    ASSERT_EQ(a.size(), 14);
    std::vector<qint64> numbers;
    for (int i = 0; i < 6; ++i) numbers.push_back(a[i].number);
    EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 10, 11, 3, 12}));
    EXPECT_EQ(a[6].number, 1);
    EXPECT_EQ(a[7].number, 1000000000);
    EXPECT_EQ(a[8].text, "hi");
    expectNear(a[8].p1, {4, 4});
    EXPECT_EQ(a[8].textStyle, TextStyle::filled);
    EXPECT_EQ(a[9].textStyle, TextStyle::plain);
    const QSizeF size = Annotation::textSize("a", a[9].fontSize, std::nullopt);
    expectNear(a[9].p1, {100 - size.width(), 100});
    EXPECT_EQ(a[10].textStyle, TextStyle::plain);
    expectNear(a[10].p1, {100, 100});
    if (FontChoices::isInstalled("Menlo-Bold")) EXPECT_EQ(a[11].fontName, "Menlo-Bold");
    EXPECT_EQ(a[12].fontName, std::nullopt);
    EXPECT_EQ(a[13].tool, EditorTool::emoji);
    EXPECT_EQ(a[13].text, QString::fromUtf8("\U0001F449"));
    EXPECT_EQ(a[13].fontSize, 32);
    EXPECT_TRUE(r.output.notes.contains("Operation 15: text needs `text`.")) << r.output.notes.join('\n').toStdString();
    EXPECT_EQ(AnnotateActions::fontName(QString("SYSTEM")), std::nullopt);
    EXPECT_EQ(AnnotateActions::fontName(QString("nonesuch")), std::nullopt);
}

TEST_F(AnnotateToolTest, CanvasOperations) {
    struct Case {
        const char* label;
        QSize size;
        Json ops;
        QSize expected;
        QString note; // a note the call must carry
    };
    const QString rotateNote = "Operation 1: rotate takes 90, -90 or 180 degrees.";
    const std::vector<Case> cases{
        {"-90", {400, 300}, Json::array({Json{{"type", "rotate"}, {"degrees", -90}}}), {300, 400}, {}},
        {"270.9", {400, 300}, Json::array({Json{{"type", "rotate"}, {"degrees", 270.9}}}), {300, 400}, {}},
        {"180", {400, 300}, Json::array({Json{{"type", "rotate"}, {"degrees", -180}}}), {400, 300}, {}},
        {"0", {400, 300}, Json::array({Json{{"type", "rotate"}, {"degrees", 0}}}), {400, 300}, rotateNote},
        {"1e300", {400, 300}, Json::array({Json{{"type", "rotate"}, {"degrees", 1e300}}}), {400, 300}, rotateNote},
        {"scale 0.5", {1001, 601}, Json::array({Json{{"type", "resize"}, {"scale", 0.5}}}), {501, 301}, {}},
        {"scale 20", {100, 100}, Json::array({Json{{"type", "resize"}, {"scale", 20}}}), {100, 100},
         "Operation 1: resize takes 0.02\u201316 times the size, up to 20000 pixels a side; the picture is unchanged."},
        {"no size", {100, 100}, Json::array({Json{{"type", "resize"}}}), {100, 100},
         "Operation 1: resize needs `width` or `scale`."},
        {"expand", {100, 100}, Json::array({Json{{"type", "expand_canvas"}, {"all", 10.5}, {"left", 0}}}), {111, 122}, {}},
        {"expand too far", {100, 100}, Json::array({Json{{"type", "expand_canvas"}, {"top", 30000}}}), {100, 100},
         "Operation 1: the canvas would pass 20000 pixels a side; the picture is unchanged."},
        {"aspect", {1000, 700}, Json::array({Json{{"type", "crop"}, {"aspect", "16:9"}}}), {1000, 564}, {}},
        {"crop too small", {100, 100}, Json::array({Json{{"type", "crop"}, {"rect", {0, 0, 5, 50}}}}), {100, 100},
         "Operation 1: the crop is under 10 pixels inside the image; the picture is unchanged."},
        {"unreadable aspect", {100, 100},
         Json::array({Json{{"type", "crop"}, {"rect", {0, 0, 50, 50}}, {"aspect", "16 : 9"}}}), {100, 100},
         "Operation 1: crop needs `rect`, `aspect` or `target_text`."},
        {"flip", {100, 50}, Json::array({Json{{"type", "flip"}, {"direction", "Vertical"}}}), {100, 50}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = picture(solid(c.size.width(), c.size.height(), Qt::white));
        Json ops = c.ops;
        ops.push_back(Json{{"type", "arrow"}, {"from", {0, 0}}, {"to", {5, 5}}});
        const Result r = run(path, ops);
        EXPECT_EQ(r.saved->baseImage().size(), c.expected);
        if (!c.note.isEmpty()) EXPECT_TRUE(r.output.notes.contains(c.note)) << r.output.notes.join('\n').toStdString();
        else EXPECT_TRUE(r.output.notes.isEmpty()) << r.output.notes.join('\n').toStdString();
    }

    // The annotations follow the picture; transparent margins; clear first.
    const QString path = picture(solid(400, 300, Qt::white));
    const Result r = run(path, Json::array({
                                   Json{{"type", "clear_annotations"}},
                                   Json{{"type", "arrow"}, {"from", {0, 0}}, {"to", {5, 5}}},
                                   Json{{"type", "rotate"}, {"degrees", -90}},
                                   Json{{"type", "expand_canvas"}, {"all", 4}, {"fill", "TRANSPARENT"}},
                               }));
    ASSERT_EQ(r.saved->annotations().size(), 1);
    expectNear(r.saved->annotations()[0].p1, {4, 404});
    EXPECT_EQ(qAlpha(r.saved->baseImage().pixel(0, 0)), 0);
    EXPECT_EQ(r.output.json.at("annotations_added"), 1);
}

TEST_F(AnnotateToolTest, PureHelpers) {
    struct Crop {
        QSizeF size;
        const char* aspect;
        std::optional<QRectF> expected;
    };
    for (const Crop& c : std::vector<Crop>{
             {{1001, 1000}, "1:1", QRectF(0.5, 0, 1000, 1000)},
             {{1000, 700}, "16:9", QRectF(0, 68.75, 1000, 562.5)},
             {{800, 600}, "4/3", QRectF(0, 0, 800, 600)},
             {{1000, 700}, "16:9:abc", QRectF(0, 68.75, 1000, 562.5)},
             {{1000, 700}, "16::9", QRectF(0, 68.75, 1000, 562.5)},
             {{1000, 700}, "16X9", std::nullopt},
             {{1000, 700}, "16 : 9", std::nullopt},
             {{1000, 700}, "0:9", std::nullopt},
             {{1000, 700}, "-4:3", std::nullopt},
             {{1000, 700}, "16x9x2", std::nullopt},
         }) {
        SCOPED_TRACE(c.aspect);
        EXPECT_EQ(AnnotateActions::centredCrop(c.size, c.aspect), c.expected);
    }
    const QRectF b(100, 100, 50, 20);
    const AnnotateActions::TextTarget t{b, QRectF(100, 100, 300, 20)};
    expectNear(AnnotateActions::edgePoint(b, {400, 110}), {152, 110});
    expectNear(AnnotateActions::edgePoint(b, b.center()), b.center());
    expectNear(AnnotateActions::place({40, 10}, t, "right", 5, {1000, 1000}), {405, 105});
    expectNear(AnnotateActions::place({40, 10}, t, "BELOW", 5, {1000, 1000}), {100, 125});
    expectNear(AnnotateActions::place({40, 10}, t, "below", 5, {1000, 128}), {100, 85});
    // Lower left corner: below-left is out, below-right is in.
    expectNear(AnnotateActions::arrowStart({20, 900, 50, 20}, {1000, 1000}, 40), {110, 952});
    expectNear(AnnotateActions::arrowStart({0, 0, 1000, 1000}, {1000, 1000}, 40), {520, 996});
}

TEST_F(AnnotateToolTest, TextTargets) {
    std::atomic<int> reads{0};
    AnnotateActions::setTextReader([&](const QImage& image, const TextRecognitionOptions& options) {
        ++reads;
        return TextEngine::recognize(image, options);
    });
    const QString path = picture(uiCapture());
    const Result r = run(path, Json::array({
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"padding", 0}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", 2}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", 3}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", "ALL"}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", "all"}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", 1.5}},
                                   Json{{"type", "rect"}, {"target_text", "sign in"}, {"occurrence", 1e30}},
                                   Json{{"type", "rect"}, {"target_text", "cafe"}, {"padding", -5}},
                                   Json{{"type", "step"}, {"target_text", "Cancel"}},
                                   Json{{"type", "arrow"}, {"target_text", "nowhere"}},
                               }));
    AnnotateActions::setTextReader({});
    EXPECT_EQ(reads.load(), 1);
    const QList<Annotation>& a = r.saved->annotations();
    ASSERT_EQ(a.size(), 10) << r.output.notes.join('\n').toStdString();
    const QRectF first(a[0].p1, a[0].p2), second(a[1].p1, a[1].p2);
    EXPECT_LT(first.left(), 400);
    EXPECT_GT(second.left(), 500);
    EXPECT_NEAR(QRectF(a[2].p1, a[2].p2).left(), first.left() - 4, 0.01); // 3 → the first, padded
    EXPECT_NEAR(QRectF(a[3].p1, a[3].p2).left(), first.left() - 4, 0.01); // "ALL" → the first
    EXPECT_NEAR(QRectF(a[5].p1, a[5].p2).left(), second.left(), 0.01);    // the two of "all"
    EXPECT_NEAR(QRectF(a[6].p1, a[6].p2).left(), second.left(), 0.01);    // 1.5 → 2
    EXPECT_NEAR(QRectF(a[7].p1, a[7].p2).left(), first.left() - 4, 0.01); // 1e30 → the first
    const QRectF cafe(a[8].p1, a[8].p2);
    EXPECT_GT(cafe.left(), 890);
    EXPECT_EQ(a[9].tool, EditorTool::step);
    EXPECT_LT(a[9].p1.x(), 200); // left of "Cancel"
    EXPECT_GE(a[9].fontSize, 14);
    EXPECT_TRUE(r.output.notes.contains("Operation 10: couldn't find \u201Cnowhere\u201D in the image."))
        << r.output.notes.join('\n').toStdString();

    // The box encloses what a reading of the saved picture finds there.
    const std::vector<TextBox> read = awaitTask(TextLocator::find("Sign in", r.saved->baseImage()));
    ASSERT_FALSE(read.empty());
    EXPECT_NEAR(read.front().rect.left(), first.left(), 2);
    EXPECT_NEAR(read.front().rect.right(), first.right(), 2);

    // A rotate between two searches reads the turned picture anew.
    reads = 0;
    AnnotateActions::setTextReader([&](const QImage& image, const TextRecognitionOptions& options) {
        ++reads;
        return TextEngine::recognize(image, options);
    });
    run(path, Json::array({Json{{"type", "rect"}, {"target_text", "Cancel"}},
                           Json{{"type", "rotate"}, {"degrees", 180}},
                           Json{{"type", "rect"}, {"target_text", "Cancel"}}}));
    AnnotateActions::setTextReader({});
    EXPECT_EQ(reads.load(), 2);
}

TEST_F(AnnotateToolTest, CancelBetweenOperationsSavesNothing) {
    const QString path = picture(solid(300, 200, Qt::white));
    ToolContext ctx = context();
    AnnotateActions::setTextReader([&](const QImage&, const TextRecognitionOptions&) {
        ctx.cancellation.cancel();
        return std::vector<RecognizedTextLine>{};
    });
    const QStringList before = captures();
    const QString error = errorOf([&] {
        Json args{{"path", path.toStdString()},
                  {"operations", Json::array({Json{{"type", "rect"}, {"target_text", "x"}},
                                              Json{{"type", "rect"}, {"rect", {0, 0, 20, 20}}}})}};
        awaitTask(AnnotateActions::annotate(ToolArgs(args), ctx));
    });
    AnnotateActions::setTextReader({});
    EXPECT_EQ(error, "Cancelled.");
    EXPECT_EQ(captures(), before);
}

TEST_F(AnnotateToolTest, HugeInputsAreCutDownWithANote) {
    const QString path = picture(solid(800, 600, Qt::white));
    Json points = Json::array();
    for (int i = 0; i < 1000000; ++i) points.push_back(Json::array({i % 800, i % 600}));
    points.push_back(Json::array({1e12, 5}));
    const Result r = run(path, Json::array({
                                   Json{{"type", "freehand"}, {"points", points}},
                                   Json{{"type", "text"}, {"text", std::string(1 << 20, 'x')}, {"at", {10, 10}}},
                                   Json{{"type", "emoji"}, {"at", {10, 10}}, {"size", 1e9}},
                                   Json{{"type", "line"}, {"from", {0, 0}}, {"to", {9, 9}}, {"stroke_width", -5}},
                               }));
    const QList<Annotation>& a = r.saved->annotations();
    ASSERT_EQ(a.size(), 4) << r.output.notes.join('\n').toStdString();
    EXPECT_EQ(a[0].points.size(), 10000);
    EXPECT_EQ(a[1].text.size(), 5000);
    EXPECT_EQ(a[2].fontSize, 1000); // 2000 px
    EXPECT_EQ(a[3].lineWidth, 0.5);
    for (const QString& note : {QString("Operation 1: only the first 10000 `points` are drawn."),
                                QString("Operation 2: only the first 5000 characters of `text` are written."),
                                QString("Operation 3: `size` is outside 8\u20132000; 2000 is used.")})
        EXPECT_TRUE(r.output.notes.contains(note)) << r.output.notes.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(r.output.notes.begin(), r.output.notes.end(),
                            [](const QString& n) { return n.startsWith("Operation 4: `stroke_width` -5 is outside 0.5"); }))
        << r.output.notes.join('\n').toStdString();
}

} // namespace inAnnotateToolTest
