#include "Editor/Annotation.h"
#include "Editor/FontChoices.h"
#include "Platform/SystemColors.h"

#include <gtest/gtest.h>

namespace inAnnotationTest {

namespace {

void expectRect(const QRectF& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x(), x, 1e-9);
    EXPECT_NEAR(r.y(), y, 1e-9);
    EXPECT_NEAR(r.width(), w, 1e-9);
    EXPECT_NEAR(r.height(), h, 1e-9);
}

PlistValue minimal(const QString& tool = "arrow") {
    PlistValue v;
    v.insert("tool", tool);
    v.insert("p1", PlistValue::Array{1.0, 2.0});
    v.insert("p2", PlistValue::Array{3.0, 4.0});
    return v;
}

} // namespace

TEST(EditorEnums, RawValuesAreExactAndInOrder) {
    EXPECT_EQ(allCases<EditorTool>().size(), 14u);
    EXPECT_EQ(allCases<EditorTool>().front(), EditorTool::select);
    EXPECT_EQ(allCases<EditorTool>().back(), EditorTool::crop);
    for (EditorTool t : allCases<EditorTool>()) EXPECT_EQ(fromRaw<EditorTool>(toRaw(t)), t);
    EXPECT_EQ(fromRaw<EditorTool>("arrow"), EditorTool::arrow);
    EXPECT_EQ(fromRaw<EditorTool>("Arrow"), std::nullopt);
    EXPECT_EQ(fromRaw<EditorTool>("rectangle"), std::nullopt);
    EXPECT_EQ(toRaw(EditorTool::rect), "rect");
    EXPECT_EQ(fromRaw<BlurStyle>("gaussian"), BlurStyle::gaussian);
    EXPECT_EQ(fromRaw<BlurStyle>("Pixelate"), std::nullopt);
    EXPECT_EQ(fromRaw<TextStyle>("outlined"), TextStyle::outlined);
    EXPECT_EQ(allCases<TextStyle>().size(), 3u);
    EXPECT_EQ(EditorTools::label(EditorTool::highlight), "Highlight: snaps to words");
    EXPECT_EQ(EditorTools::symbol(EditorTool::blur), "circle.grid.3x3.fill");
    EXPECT_EQ(EditorTools::shortcutKey(EditorTool::emoji), "M");
    EXPECT_EQ(EditorTools::shortcutKey(EditorTool::spotlight), "O");
}

TEST(Annotation, NewAnnotationDefaults) {
    const Annotation a(EditorTool::rect, {1, 2}, {3, 4});
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, Annotation(EditorTool::rect, {1, 2}, {3, 4}).id);
    EXPECT_TRUE(a.points.isEmpty());
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.color, SystemColors::red());
    EXPECT_EQ(a.color.name(), "#ff3b30");
    EXPECT_EQ(a.blurStyle, BlurStyle::pixelate);
    EXPECT_EQ(a.lineWidth, 4);
    EXPECT_EQ(a.fontSize, 28);
    EXPECT_FALSE(a.fontName);
    EXPECT_EQ(a.textStyle, TextStyle::plain);
    EXPECT_EQ(a.opacity, 1);
    EXPECT_TRUE(a.shadow);
}

TEST(Annotation, BoundsOfShapesAndBadges) {
    expectRect(Annotation(EditorTool::arrow, {10, 10}, {110, 60}).bounds(), 6, 6, 108, 58);
    // Dragged the other way: the same box.
    expectRect(Annotation(EditorTool::rect, {110, 60}, {10, 10}).bounds(), 6, 6, 108, 58);
    for (EditorTool t : {EditorTool::select, EditorTool::line, EditorTool::ellipse, EditorTool::highlight,
                         EditorTool::blur, EditorTool::spotlight, EditorTool::crop})
        expectRect(Annotation(t, {50, 40}, {20, 10}).bounds(), 16, 6, 38, 38);

    Annotation counter(EditorTool::counter, {100, 200}, {100, 200});
    expectRect(counter.bounds(), 100 - 23.8, 200 - 23.8, 47.6, 47.6);

    Annotation free(EditorTool::freehand, {0, 0}, {30, 40});
    expectRect(free.bounds(), 0, 0, 30, 40); // no points: the bare p1-p2 box
    free.points = {{10, 20}, {50, 5}, {30, 60}};
    expectRect(free.bounds(), 6, 1, 48, 63);

    Annotation step(EditorTool::step, {200, 100}, {200, 100});
    step.number = 7;
    const QSizeF pill = Annotation::stepPillSize(7, 28);
    EXPECT_GT(pill.width(), 1.2 * 28);
    EXPECT_GT(pill.height(), 0.55 * 28);
    expectRect(step.bounds(), 200 - pill.width() / 2, 100 - pill.height() / 2, pill.width(), pill.height());
    EXPECT_GT(Annotation::stepPillSize(100, 28).width(), pill.width());
}

TEST(Annotation, TextAndEmojiMeasure) {
    Annotation text(EditorTool::text, {10, 20}, {10, 20});
    const QSizeF empty = Annotation::textSize("", 28, std::nullopt);
    EXPECT_EQ(empty, Annotation::textSize(" ", 28, std::nullopt));
    EXPECT_GT(empty.width(), 4);
    EXPECT_GT(empty.height(), 2 + 28); // one line of a 28 px font
    expectRect(text.bounds(), 10, 20, empty.width(), empty.height());

    // Two lines: twice the line spacing; the widest line sets the width.
    const QSizeF one = Annotation::textSize("Hello there", 28, std::nullopt);
    const QSizeF two = Annotation::textSize("Hi\nHello there", 28, std::nullopt);
    EXPECT_DOUBLE_EQ(two.width(), one.width());
    EXPECT_NEAR(two.height() - 2, 2 * (one.height() - 2), 1e-9);

    // Style padding: filled 0.42/0.22, outlined 0.12/0.08 of the font size.
    text.text = "Hello";
    const QSizeF s = Annotation::textSize("Hello", 28, std::nullopt);
    text.textStyle = TextStyle::filled;
    expectRect(text.bounds(), 10 - 0.42 * 28, 20 - 0.22 * 28, s.width() + 0.84 * 28, s.height() + 0.44 * 28);
    text.textStyle = TextStyle::outlined;
    expectRect(text.bounds(), 10 - 0.12 * 28, 20 - 0.08 * 28, s.width() + 0.24 * 28, s.height() + 0.16 * 28);

    // A font that is not installed measures as the bold system font; a
    // mapped one is really used (the monospace stand-in for Menlo).
    EXPECT_EQ(Annotation::textSize("Hello", 28, QString("NoSuchFont-Bold")), s);
    if (FontChoices::isInstalled("Menlo-Bold")) {
        EXPECT_DOUBLE_EQ(Annotation::textSize("iiii", 28, QString("Menlo-Bold")).width(),
                         Annotation::textSize("MMMM", 28, QString("Menlo-Bold")).width());
    }

    const QSizeF smile = Annotation::emojiSize("", 28);
    EXPECT_EQ(smile, Annotation::emojiSize("\U0001F642", 28));
    EXPECT_GT(smile.width(), 20);
    Annotation emoji(EditorTool::emoji, {5, 6}, {5, 6});
    expectRect(emoji.bounds(), 5, 6, smile.width(), smile.height());
}

TEST(Annotation, TranslateMovesEveryPoint) {
    Annotation a(EditorTool::freehand, {1, 2}, {3, 4});
    a.points = {{10, 10}, {20, 30}};
    a.lineWidth = 9;
    a.translate(5, -2);
    EXPECT_EQ(a.p1, QPointF(6, 0));
    EXPECT_EQ(a.p2, QPointF(8, 2));
    EXPECT_EQ(a.points, (QList<QPointF>{{15, 8}, {25, 28}}));
    EXPECT_EQ(a.lineWidth, 9);
}

TEST(Annotation, CodedFormRoundTrips) {
    Annotation a(EditorTool::text, {1.5, -2.25}, {300, 400}, QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    a.points = {{1, 2}, {3.5, 4.5}};
    a.text = "Zoë ✓";
    a.number = -42;
    a.brandGradient = true;
    a.blurStyle = BlurStyle::gaussian;
    a.lineWidth = 7.5;
    a.fontSize = 13.25;
    a.fontName = "Georgia-Bold";
    a.textStyle = TextStyle::outlined;
    a.opacity = 0.3;
    a.shadow = false;

    const PlistValue coded = a.encoded();
    QStringList keys;
    for (const auto& [k, v] : *coded.dict()) keys << k;
    EXPECT_EQ(keys, (QStringList{"id", "tool", "p1", "p2", "points", "text", "number", "color", "brandGradient",
                                 "blurStyle", "lineWidth", "fontSize", "fontName", "textStyle", "opacity",
                                 "shadow"}));
    EXPECT_EQ(coded.find("id")->string(), a.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(coded.find("tool")->string(), "text");
    EXPECT_NEAR(*coded.find("color")->find("g")->real(), 0.5, 1e-4);

    const Annotation b = Annotation::decoded(coded);
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.tool, a.tool);
    EXPECT_EQ(b.p1, a.p1);
    EXPECT_EQ(b.p2, a.p2);
    EXPECT_EQ(b.points, a.points);
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(b.color.rgba64(), a.color.rgba64());
    EXPECT_EQ(b.brandGradient, a.brandGradient);
    EXPECT_EQ(b.blurStyle, a.blurStyle);
    EXPECT_EQ(b.lineWidth, a.lineWidth);
    EXPECT_EQ(b.fontSize, a.fontSize);
    EXPECT_EQ(b.fontName, a.fontName);
    EXPECT_EQ(b.textStyle, a.textStyle);
    EXPECT_EQ(b.opacity, a.opacity);
    EXPECT_EQ(b.shadow, a.shadow);
    EXPECT_EQ(b.encoded(), coded);

    // Without a font name there is no "fontName" key; an invalid colour is
    // written as system red.
    Annotation plain(EditorTool::arrow, {0, 0}, {1, 1}, QColor());
    const PlistValue p = plain.encoded();
    EXPECT_EQ(p.find("fontName"), nullptr);
    EXPECT_EQ(Annotation::decoded(p).color.rgba(), SystemColors::red().rgba());
}

TEST(Annotation, DecodingMinimalFormGivesDefaults) {
    const Annotation a = Annotation::decoded(minimal("spotlight"));
    const Annotation b = Annotation::decoded(minimal("spotlight"));
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.tool, EditorTool::spotlight);
    EXPECT_EQ(a.p1, QPointF(1, 2));
    EXPECT_EQ(a.p2, QPointF(3, 4));
    EXPECT_TRUE(a.points.isEmpty());
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.color.rgba(), SystemColors::red().rgba());
    EXPECT_FALSE(a.brandGradient);
    EXPECT_EQ(a.blurStyle, BlurStyle::pixelate);
    EXPECT_EQ(a.lineWidth, 4);
    EXPECT_EQ(a.fontSize, 28);
    EXPECT_FALSE(a.fontName);
    EXPECT_EQ(a.textStyle, TextStyle::plain);
    EXPECT_EQ(a.opacity, 1);
    EXPECT_TRUE(a.shadow);

    // Ids are read in either case; integers are accepted where reals go.
    PlistValue v = minimal();
    v.insert("id", "0f8fad5b-d9cb-469f-a165-70867728950e");
    v.insert("lineWidth", 6);
    const Annotation c = Annotation::decoded(v);
    EXPECT_EQ(c.id, QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")));
    EXPECT_EQ(c.lineWidth, 6);
}

TEST(Annotation, DecodingRejectsMalformedForms) {
    struct Case {
        const char* what;
        std::function<void(PlistValue&)> change;
    };
    const std::vector<Case> cases = {
        {"no tool", [](PlistValue& v) { v = PlistValue(); v.insert("p1", PlistValue::Array{0.0, 0.0}); v.insert("p2", PlistValue::Array{0.0, 0.0}); }},
        {"no p2", [](PlistValue& v) { PlistValue w; w.insert("tool", "arrow"); w.insert("p1", PlistValue::Array{0.0, 0.0}); v = w; }},
        {"tool of wrong case", [](PlistValue& v) { v.insert("tool", "Arrow"); }},
        {"tool not a string", [](PlistValue& v) { v.insert("tool", 3); }},
        {"p1 of one number", [](PlistValue& v) { v.insert("p1", PlistValue::Array{1.0}); }},
        {"p1 of strings", [](PlistValue& v) { v.insert("p1", PlistValue::Array{"1", "2"}); }},
        {"points not an array", [](PlistValue& v) { v.insert("points", "none"); }},
        {"point of three", [](PlistValue& v) { v.insert("points", PlistValue::Array{PlistValue::Array{1.0, 2.0, 3.0}}); }},
        {"number as real", [](PlistValue& v) { v.insert("number", 2.5); }},
        {"text as data", [](PlistValue& v) { v.insert("text", QByteArray("x")); }},
        {"unknown blur style", [](PlistValue& v) { v.insert("blurStyle", "smudge"); }},
        {"unknown text style", [](PlistValue& v) { v.insert("textStyle", "Plain"); }},
        {"shadow as integer", [](PlistValue& v) { v.insert("shadow", 1); }},
        {"colour without alpha", [](PlistValue& v) { PlistValue c; c.insert("r", 1.0); c.insert("g", 0.0); c.insert("b", 0.0); v.insert("color", c); }},
        {"colour as string", [](PlistValue& v) { v.insert("color", "#FF0000"); }},
        {"bad id", [](PlistValue& v) { v.insert("id", "not-a-uuid"); }},
        {"id in braces", [](PlistValue& v) { v.insert("id", "{0f8fad5b-d9cb-469f-a165-70867728950e}"); }},
        {"id as data", [](PlistValue& v) { v.insert("id", QByteArray(16, 'a')); }},
        {"not a dictionary", [](PlistValue& v) { v = PlistValue::Array{}; }},
    };
    for (const Case& c : cases) {
        PlistValue v = minimal();
        c.change(v);
        EXPECT_THROW(Annotation::decoded(v), PlistDecodeError) << c.what;
    }
}

} // namespace inAnnotationTest
