// The inspector's pure rules (which sections show, the size option, slider
// labels, colour matching) and the model operations it drives: style
// changes reaching the selection once per gesture, and the shared palette.

#include "Editor/ColorPalette.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorSidebar.h"
#include "Editor/SidebarPrivacySection.h"
#include "Editor/SidebarWidgets.h"
#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace inEditorSidebarTest {

namespace {

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 240, 230));
    return image;
}

struct PaletteReset {
    PaletteReset() { Defaults::shared().remove(QStringLiteral("customColors")); }
    ~PaletteReset() { Defaults::shared().remove(QStringLiteral("customColors")); }
};

} // namespace

TEST(EditorSidebarRules, SectionsFollowTheToolAndTheSelectedKind) {
    using V = EditorSidebar::Visibility;
    const V none{};
    // With nothing selected: one row per tool.
    struct Row {
        EditorTool tool;
        V shown;
    };
    const Row rows[] = {
        {EditorTool::select, none},    {EditorTool::arrow, none},     {EditorTool::line, none},
        {EditorTool::rect, none},      {EditorTool::ellipse, none},   {EditorTool::freehand, none},
        {EditorTool::highlight, V{false, false, true, false, false}},
        {EditorTool::text, V{true, false, false, false, false}},
        {EditorTool::emoji, V{false, true, false, false, false}},
        {EditorTool::counter, none},   {EditorTool::step, none},
        {EditorTool::blur, V{false, false, false, false, true}},
        {EditorTool::spotlight, none}, {EditorTool::crop, V{false, false, false, true, false}},
    };
    for (const Row& r : rows) EXPECT_EQ(EditorSidebar::visibility(r.tool, std::nullopt), r.shown) << qPrintable(toRaw(r.tool));

    // A selected annotation adds its own kind's section, whatever the tool.
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::arrow, EditorTool::text), (V{true, false, false, false, false}));
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::arrow, EditorTool::blur), (V{false, false, false, false, true}));
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::text, EditorTool::emoji), (V{true, true, false, false, false}));
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::select, EditorTool::highlight),
              (V{false, false, true, false, false}));
    // Crop ratio follows the tool only.
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::crop, EditorTool::rect), (V{false, false, false, true, false}));
    EXPECT_EQ(EditorSidebar::visibility(EditorTool::arrow, EditorTool::crop), none);
}

TEST(EditorSidebarRules, SizeOptionIsTheNearestWidthEarlierOnATie) {
    const QStringList labels{"S", "M", "L", "XL"};
    struct Case {
        double width;
        const char* shown;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{2, "S"},   {3, "S"},    {4, "M"},     {5, "M"},  {8, "L"},   {8.9, "L"},
                          {0.5, "S"}, {100, "XL"}, {9.99, "XL"}, {10, "XL"}, {-7, "S"}, {inf, "XL"},
                          {-inf, "S"}, {std::nan(""), "S"}, {1e300, "XL"}};
    for (const Case& c : cases) EXPECT_EQ(labels[EditorSidebar::sizeOption(c.width)], c.shown) << c.width;
}

TEST(EditorSidebarRules, SliderLabelsTruncateTowardZero) {
    struct Case {
        double value;
        SliderFormat format;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.555, SliderFormat::percent, "55%"}, {1, SliderFormat::percent, "100%"},
        {0.1, SliderFormat::percent, "10%"},   {0.55, SliderFormat::percent, "55%"},
        {0.29, SliderFormat::percent, "29%"},  {0.999, SliderFormat::percent, "99%"},
        {64.7, SliderFormat::number, "64"},    {63.9, SliderFormat::number, "63"},
        {0, SliderFormat::number, "0"},        {-0.5, SliderFormat::number, "0"},
        {240, SliderFormat::number, "240"},    {std::nan(""), SliderFormat::number, "–"},
        {inf, SliderFormat::number, "–"},      {1e30, SliderFormat::number, "–"},
    };
    for (const Case& c : cases) EXPECT_EQ(LabeledSlider::valueText(c.value, c.format), c.text) << c.value;
}

TEST(EditorSidebarRules, ColoursMatchWithinTwoHundredthsInSRGBIgnoringAlpha) {
    const QColor base = QColor::fromRgbF(0.5f, 0.4f, 0.3f, 1);
    EXPECT_TRUE(ColorPalette::colorsMatch(base, QColor::fromRgbF(0.51f, 0.39f, 0.31f, 1)));
    EXPECT_TRUE(ColorPalette::colorsMatch(base, QColor::fromRgbF(0.5f, 0.4f, 0.3f, 0.1f)));
    EXPECT_FALSE(ColorPalette::colorsMatch(base, QColor::fromRgbF(0.525f, 0.4f, 0.3f, 1)));
    EXPECT_FALSE(ColorPalette::colorsMatch(base, QColor::fromRgbF(0.5f, 0.4f, 0.275f, 1)));
    // Other models are compared in sRGB.
    EXPECT_TRUE(ColorPalette::colorsMatch(QColor(Qt::red).toHsv(), QColor(255, 0, 0)));
    EXPECT_TRUE(ColorPalette::colorsMatch(QColor(0, 0, 255).toCmyk(), QColor(1, 2, 254)));
    // An invalid colour matches nothing, not even itself.
    EXPECT_FALSE(ColorPalette::colorsMatch(QColor(), base));
    EXPECT_FALSE(ColorPalette::colorsMatch(base, QColor()));
    EXPECT_FALSE(ColorPalette::colorsMatch(QColor(), QColor()));
}

TEST(EditorSidebarRules, RedactButtonTitles) {
    EXPECT_EQ(SidebarPrivacySection::redactTitle(1), "Redact 1 Item");
    EXPECT_EQ(SidebarPrivacySection::redactTitle(3), "Redact 3 Items");
    EXPECT_EQ(SidebarPrivacySection::redactTitle(12), "Redact 12 Items");
}

TEST(EditorModelStyle, UpdateSelectedRecordsOneStepAndDropsThePatch) {
    EditorModel m(picture(200, 100), 1);
    // Nothing selected: nothing happens, not even a step.
    bool called = false;
    m.updateSelected([&](Annotation&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(m.undoCount(), 0);

    Annotation blur(EditorTool::blur, {10, 10}, {80, 60});
    m.addAnnotation(blur);
    ASSERT_TRUE(m.blurPatch(blur).has_value());
    ASSERT_TRUE(m.blurCache().contains(blur.id));
    const int steps = m.undoCount();
    // A change that changes nothing still records its step.
    m.updateSelected([](Annotation& a) {
        if (a.tool == EditorTool::text) a.text = "x";
    });
    EXPECT_EQ(m.undoCount(), steps + 1);
    m.updateSelected([](Annotation& a) { a.opacity = 0.5; });
    EXPECT_EQ(m.undoCount(), steps + 2);
    EXPECT_DOUBLE_EQ(m.annotations().front().opacity, 0.5);
    EXPECT_FALSE(m.blurCache().contains(blur.id));
    m.undo();
    EXPECT_DOUBLE_EQ(m.annotations().front().opacity, 1);

    // An id that names nothing any more: nothing.
    m.setSelectedID(QUuid::createUuid());
    const int before = m.undoCount();
    m.updateSelected([&](Annotation&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(m.undoCount(), before);
}

TEST(EditorModelStyle, AGestureIsOneUndoStepPerAnnotation) {
    EditorModel m(picture(200, 100), 1);
    for (int i = 0; i < 3; ++i) m.addAnnotation(Annotation(EditorTool::rect, {10.0 * i, 10}, {50, 50}));
    const QUuid first = m.annotations()[0].id, last = m.annotations()[2].id;
    const int steps = m.undoCount();

    // Two hundred writes of one drag: one step, so the earlier steps stay.
    m.beginStyleGesture();
    for (int i = 0; i < 200; ++i) m.updateSelected([i](Annotation& a) { a.opacity = 1 - i / 400.0; });
    m.endStyleGesture();
    EXPECT_EQ(m.undoCount(), steps + 1);
    EXPECT_NEAR(m.annotations()[2].opacity, 1 - 199 / 400.0, 1e-12);
    m.undo();
    EXPECT_DOUBLE_EQ(m.annotations()[2].opacity, 1);
    EXPECT_EQ(m.undoCount(), steps);

    // The selection moving within a gesture records a step for the next one.
    m.setSelectedID(last);
    m.beginStyleGesture();
    m.updateSelected([](Annotation& a) { a.opacity = 0.3; });
    m.setSelectedID(first);
    m.updateSelected([](Annotation& a) { a.opacity = 0.4; });
    m.updateSelected([](Annotation& a) { a.opacity = 0.6; });
    m.endStyleGesture();
    EXPECT_EQ(m.undoCount(), steps + 2);
    // Outside a gesture every write is a step again.
    m.updateSelected([](Annotation& a) { a.opacity = 0.7; });
    m.updateSelected([](Annotation& a) { a.opacity = 0.8; });
    EXPECT_EQ(m.undoCount(), steps + 4);
}

TEST(EditorModelStyle, PaletteSavesAndRemovesStartFromWhatIsStored) {
    PaletteReset reset;
    EditorModel a(picture(10, 10), 1), b(picture(10, 10), 1);
    a.setColor(QColor(200, 10, 10));
    a.saveCurrentColor();
    // The other window hears of it at once.
    EXPECT_EQ(b.customColors(), (QList<QColor>{QColor(200, 10, 10)}));
    b.setColor(QColor(10, 200, 10));
    b.saveCurrentColor();
    EXPECT_EQ(ColorPalette::load(), (QList<QColor>{QColor(10, 200, 10), QColor(200, 10, 10)}));
    EXPECT_EQ(a.customColors(), ColorPalette::load());

    // Saved by another process while the models' lists are stale: kept.
    {
        const QSignalBlocker quiet(&Defaults::shared());
        ColorPalette::save({QColor(1, 2, 3), QColor(10, 200, 10), QColor(200, 10, 10)});
    }
    a.setColor(QColor(50, 50, 250));
    a.saveCurrentColor();
    EXPECT_EQ(ColorPalette::load().size(), 4);
    EXPECT_EQ(ColorPalette::load().first(), QColor(50, 50, 250));

    // A colour 0.01 off an entry changes nothing; removing drops every match.
    b.setColor(QColor::fromRgbF(200 / 255.f + 0.01f, 10 / 255.f - 0.01f, 10 / 255.f + 0.01f));
    b.saveCurrentColor();
    EXPECT_EQ(ColorPalette::load().size(), 4);
    b.setColor(QColor(203, 12, 8));
    {
        const QSignalBlocker quiet(&Defaults::shared());
        ColorPalette::save({QColor(200, 10, 10), QColor(1, 2, 3), QColor(202, 11, 9), QColor(205, 8, 10)});
    }
    b.removeCustomColor(QColor(201, 10, 10));
    EXPECT_EQ(ColorPalette::load(), (QList<QColor>{QColor(1, 2, 3)}));
    EXPECT_EQ(a.customColors(), (QList<QColor>{QColor(1, 2, 3)}));
    // An invalid colour removes nothing.
    b.removeCustomColor(QColor());
    EXPECT_EQ(ColorPalette::load().size(), 1);

    // Written to the settings file as #RRGGBBAA text.
    QFile file(Defaults::shared().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(settings.value("customColors").toVariant().toStringList(), QStringList{"#010203FF"});
}

} // namespace inEditorSidebarTest
