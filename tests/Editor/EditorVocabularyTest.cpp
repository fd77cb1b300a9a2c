#include "Editor/BackgroundStyle.h"
#include "Editor/ColorPalette.h"
#include "Editor/CropAspect.h"
#include "Editor/FontChoices.h"
#include "Platform/Defaults.h"
#include "Platform/SystemColors.h"

#include <QPainter>
#include <QVariantList>
#include <gtest/gtest.h>

namespace inEditorVocabularyTest {

TEST(ColorPalette, ParsesHex) {
    struct Case {
        QString text;
        std::optional<QRgb> rgba; // none: no colour
    };
    const std::vector<Case> cases = {
        {"#FF0000", qRgba(255, 0, 0, 255)},
        {"ff000080", qRgba(255, 0, 0, 128)},
        {"  #00FF00\t", qRgba(0, 255, 0, 255)},
        {QString::fromUtf8("\u2003#0000ff\u00A0"), qRgba(0, 0, 255, 255)}, // any Unicode space
        {"#12345678", qRgba(0x12, 0x34, 0x56, 0x78)},
        {"+FFFFF", qRgba(0x0F, 0xFF, 0xFF, 255)}, // a plus counts toward the length
        {"#FFF", std::nullopt},
        {"#FF00000", std::nullopt},
        {"FF00000FF", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"#FF00GG", std::nullopt},
        {"#00FF00\n", std::nullopt}, // line breaks are not trimmed
        {"\n#00FF00", std::nullopt},
        {"0x00FF00", std::nullopt},
        {"#-FFFFF", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"+", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto color = ColorPalette::colorFromHex(c.text);
        EXPECT_EQ(color.has_value(), c.rgba.has_value()) << c.text.toStdString();
        if (color && c.rgba) {
            EXPECT_EQ(color->rgba(), *c.rgba) << c.text.toStdString();
        }
    }
}

TEST(ColorPalette, FormatsHex) {
    EXPECT_EQ(ColorPalette::hex(QColor(0, 0, 255)), "#0000FFFF");
    EXPECT_EQ(ColorPalette::hex(QColor::fromRgbF(1, 1, 1, 0.5f)), "#FFFFFF80");
    EXPECT_EQ(ColorPalette::hex(QColor::fromHsv(120, 255, 255)), "#00FF00FF");
    EXPECT_EQ(ColorPalette::hex(QColor()), "#FF3B30FF"); // no colour: system red
    EXPECT_EQ(ColorPalette::hex(QColor::fromRgbF(1.5f, -0.5f, 0.2f, 1)), "#FF0033FF");
    EXPECT_EQ(ColorPalette::hex(SystemColors::orange()), "#FF9500FF");
    EXPECT_EQ(ColorPalette::hex(SystemColors::controlAccent()), "#007AFFFF");
}

TEST(ColorPalette, LoadsAndSaves) {
    Defaults& d = Defaults::shared();
    d.set("customColors", QVariantList{"#FF0000FF", "not a colour", "#00FF00"});
    QList<QColor> colors = ColorPalette::load();
    ASSERT_EQ(colors.size(), 2);
    EXPECT_EQ(colors[0], QColor(255, 0, 0));
    EXPECT_EQ(colors[1], QColor(0, 255, 0));

    for (const QVariant& wrong : {QVariant(QVariantList{"#FF0000FF", 3}), QVariant("#FF0000"), QVariant(5),
                                  QVariant(QVariantMap{{"a", "#FF0000"}})}) {
        d.set("customColors", wrong);
        EXPECT_TRUE(ColorPalette::load().isEmpty());
    }
    d.remove("customColors");
    EXPECT_TRUE(ColorPalette::load().isEmpty());

    const QList<QColor> saved = {QColor::fromRgbF(0.1234f, 0.5f, 0.9f, 0.25f), QColor(Qt::black)};
    ColorPalette::save(saved);
    EXPECT_EQ(d.object("customColors").toStringList(), (QStringList{"#1F80E640", "#000000FF"}));
    colors = ColorPalette::load();
    ASSERT_EQ(colors.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(colors[i].red(), qRound(saved[i].redF() * 255));
        EXPECT_EQ(colors[i].alpha(), qRound(saved[i].alphaF() * 255));
    }
    ColorPalette::save({});
    EXPECT_TRUE(d.object("customColors").toList().isEmpty());
    EXPECT_TRUE(d.hasUserValue("customColors"));
    d.remove("customColors");
}

TEST(CropAspect, CasesLabelsAndRatios) {
    EXPECT_EQ(allCases<CropAspect>().size(), 6u);
    EXPECT_EQ(fromRaw<CropAspect>("square"), CropAspect::square);
    EXPECT_EQ(fromRaw<CropAspect>("Square"), std::nullopt);
    EXPECT_EQ(CropAspects::label(CropAspect::portrait), "9:16");
    EXPECT_EQ(CropAspects::ratio(CropAspect::free), std::nullopt);
    EXPECT_DOUBLE_EQ(*CropAspects::ratio(CropAspect::wide), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(*CropAspects::ratio(CropAspect::photo), 1.5);
}

TEST(FontChoices, OffersInstalledFontsInOrder) {
    const auto& curated = FontChoices::curated();
    ASSERT_EQ(curated.size(), 10u);
    EXPECT_EQ(curated[0].label, "System");
    EXPECT_FALSE(curated[0].postScriptName);
    EXPECT_EQ(curated[9].postScriptName, QString("Impact"));

    // Without Impact (and Marker Felt): the others in curated order.
    const auto without = FontChoices::availableWith(
        [](const QString& name) { return name != "Impact" && name != "MarkerFelt-Wide"; });
    QStringList labels;
    for (const auto& c : without) labels << c.label;
    EXPECT_EQ(labels, (QStringList{"System", "Helvetica Neue", "Avenir Next", "SF Rounded", "New York", "Menlo",
                                   "Chalkboard", "Georgia"}));
    EXPECT_EQ(FontChoices::availableWith([](const QString&) { return false; }).size(), 1u);

    // The Debian stand-ins of this machine.
    EXPECT_EQ(FontChoices::available().front().label, "System");
    for (const char* name : {"HelveticaNeue-Bold", "AvenirNext-DemiBold", "NewYork-Semibold", "Georgia-Bold",
                             "Menlo-Bold"})
        EXPECT_TRUE(FontChoices::isInstalled(name)) << name;
    EXPECT_FALSE(FontChoices::isInstalled("SFProRounded-Bold"));
    EXPECT_EQ(FontChoices::equivalent("Georgia-Bold")->family, "C059");
    EXPECT_EQ(FontChoices::font(QString("HelveticaNeue-Bold"), 20).family(), "Nimbus Sans");
    EXPECT_EQ(FontChoices::font(QString("Impact-Nope"), 20).family(), FontChoices::boldSystemFont(20).family());
    EXPECT_TRUE(FontChoices::boldSystemFont(20).bold());
    EXPECT_EQ(FontChoices::boldSystemFont(20).pointSizeF(), 20);

    // Drawn on a 96-dpi image the font keeps its pixel size.
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    const QFont onImage = FontChoices::forDevice(FontChoices::boldSystemFont(30), image);
    EXPECT_NEAR(QFontMetricsF(onImage, &image).lineSpacing(),
                FontChoices::measure("x", FontChoices::boldSystemFont(30)).height(), 0.5);
}

TEST(BackgroundStyle, IdsLabelsAndSwatches) {
    const auto all = allCases<BackgroundStyle>();
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(toRaw(all[14]), "glassTarnwick");
    EXPECT_EQ(BackgroundStyles::label(BackgroundStyle::glassTarnwick), "Tarnwick Glass");
    EXPECT_EQ(BackgroundStyles::label(BackgroundStyle::customImage), "Image");
    EXPECT_EQ(fromRaw<BackgroundStyle>("Ocean"), std::nullopt);
    EXPECT_EQ(fromRaw<BackgroundStyle>("glassOcean"), BackgroundStyle::glassOcean);
    const auto& picker = BackgroundStyles::pickerCases();
    ASSERT_EQ(picker.size(), 15u);
    EXPECT_EQ(picker.front(), BackgroundStyle::none);
    EXPECT_EQ(picker.back(), BackgroundStyle::glassTarnwick);
    int glass = 0;
    for (BackgroundStyle s : all) {
        glass += BackgroundStyles::isGlass(s);
        const auto n = BackgroundStyles::swatchColors(s).size();
        if (s == BackgroundStyle::none || BackgroundStyles::isImageBacked(s)) EXPECT_EQ(n, 0);
        else if (s == BackgroundStyle::white || s == BackgroundStyle::black) EXPECT_EQ(n, 1);
        else EXPECT_TRUE(n == 2 || n == 3);
    }
    EXPECT_EQ(glass, 5);
    EXPECT_EQ(BackgroundStyles::swatchColors(BackgroundStyle::glassCandy),
              BackgroundStyles::swatchColors(BackgroundStyle::candy));
    EXPECT_EQ(BackgroundStyles::swatchColors(BackgroundStyle::tarnwick).size(), 3);
    EXPECT_EQ(BackgroundStyles::swatchColors(BackgroundStyle::black)[0].name(), "#1a1a1c");
}

TEST(BackgroundStyle, DrawingFollowsTheStyle) {
    const QRectF rect(0, 0, 200, 100);
    auto render = [&](BackgroundStyle s) {
        QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(1, 2, 3, 4));
        QPainter p(&img);
        BackgroundStyles::draw(s, p, rect);
        return img;
    };
    // Nothing for none and the image-backed styles.
    for (BackgroundStyle s : {BackgroundStyle::none, BackgroundStyle::desktop, BackgroundStyle::customImage})
        EXPECT_EQ(render(s).pixel(50, 50), qPremultiply(qRgba(1, 2, 3, 4)));
    EXPECT_EQ(render(BackgroundStyle::white).pixel(0, 0), qRgb(255, 255, 255));

    // -55 degrees runs from the bottom left (first colour) to the top right.
    const QImage ocean = render(BackgroundStyle::ocean);
    const QColor bl = ocean.pixelColor(0, 99), tr = ocean.pixelColor(199, 0);
    EXPECT_NEAR(bl.redF(), 0.18, 0.02);
    EXPECT_NEAR(bl.blueF(), 0.92, 0.02);
    EXPECT_NEAR(tr.greenF(), 0.86, 0.02);
    EXPECT_NEAR(tr.redF(), 0.42, 0.02);
    // Along the perpendicular the colour stays the same.
    const QColor a = ocean.pixelColor(100, 50);
    const QColor b = ocean.pixelColor(100 + 41, 50 + 29); // direction (sin 55, cos 55) * 50
    EXPECT_NEAR(a.redF(), b.redF(), 0.01);

    // Glass is the gradient with lighter layers over it.
    const QImage glass = render(BackgroundStyle::glassOcean);
    EXPECT_GT(qGray(glass.pixel(100, 50)), qGray(ocean.pixel(100, 50)));
    EXPECT_NE(render(BackgroundStyle::glassTarnwick), render(BackgroundStyle::tarnwick));

    // Flat fills use the painter's composition mode.
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    BackgroundStyles::draw(BackgroundStyle::black, p, QRectF(0, 0, 10, 10));
    p.end();
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0));
}

} // namespace inEditorVocabularyTest
