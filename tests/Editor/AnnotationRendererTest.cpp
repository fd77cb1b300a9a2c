// The scene renderer and the flattened output. Pixels are checked by
// sampling places whose colour the drawing rules decide (inside a stroke,
// beside it, under a shadow, in a spotlight's hole), with a small
// tolerance, so antialiasing and blur details do not matter. The scenes were
// looked at by eye once: FRAMELUX_DUMP_SCENES=<folder> writes them as PNGs.

#include "Editor/AnnotationRenderer.h"
#include "Editor/Beautifier.h"
#include "Editor/EditorModel.h"
#include "Editor/FontChoices.h"
#include "Platform/SystemColors.h"
#include "TestSupport.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <functional>
#include <random>
#include <gtest/gtest.h>

namespace inAnnotationRendererTest {

namespace {

QImage plain(int w, int h, QColor c = Qt::white) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

void dump(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("FRAMELUX_DUMP_SCENES");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QImage render(EditorModel& m, const QString& name, const std::optional<QUuid>& selected = std::nullopt,
              const std::optional<Annotation>& draft = std::nullopt, bool hints = false) {
    QImage out;
    if (!selected && !draft && !hints) {
        const auto final = m.renderFinal();
        EXPECT_TRUE(final.has_value());
        out = final.value_or(QImage());
    } else {
        const QSizeF s = m.contentSize();
        out = QImage(int(s.width()), int(s.height()), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        AnnotationRenderer::drawScene(p, m, selected, draft, hints);
    }
    dump(out, name);
    return out;
}

// Within tol per channel (alpha included), reported with the place.
::testing::AssertionResult near(const QImage& img, int x, int y, QColor want, int tol = 12) {
    const QColor got = QColor::fromRgba(img.pixel(x, y));
    const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                            std::abs(got.blue() - want.blue()), std::abs(got.alpha() - want.alpha())});
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") got " << got.name(QColor::HexArgb).toStdString()
                                         << ", want " << want.name(QColor::HexArgb).toStdString();
}

int luminance(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)); }

bool pinnedFonts() {
    return QFontInfo(FontChoices::boldSystemFont(20)).family().startsWith(QLatin1String("DejaVu"));
}

Annotation make(EditorTool tool, QPointF p1, QPointF p2, bool shadow = false, QColor color = SystemColors::red()) {
    Annotation a(tool, p1, p2, color);
    a.shadow = shadow;
    return a;
}

const QColor red = SystemColors::red();
const QColor white = Qt::white;

} // namespace

TEST(AnnotationRenderer, GeometryOfArrowsAndShadows) {
    const auto wide = AnnotationRenderer::arrowShape(4);
    EXPECT_NEAR(wide.headLength, 13.6, 1e-9);
    EXPECT_NEAR(wide.headWidth, 12.24, 1e-9);
    EXPECT_NEAR(wide.shaftInset, 10.2, 1e-9);
    EXPECT_NEAR(AnnotationRenderer::arrowShape(1).headLength, 12, 1e-9);
    const auto s4 = AnnotationRenderer::objectShadow(4), s1 = AnnotationRenderer::objectShadow(1);
    EXPECT_NEAR(s4.blur, 3.6, 1e-9);
    EXPECT_NEAR(s4.offsetY, 1.2, 1e-9);
    EXPECT_EQ(s1.blur, 3);
    EXPECT_EQ(s1.offsetY, 1);

    struct Case { double padding; bool window; std::optional<std::pair<double, double>> shadow; };
    const Case cases[] = {
        {0, false, std::nullopt}, {0, true, {{18, 6}}},     {100, false, {{40, 12}}},
        {100, true, {{50, 16}}},  {200, false, {{48, 24}}}, {200, true, {{60, 26}}},
    };
    for (const Case& c : cases) {
        const auto s = AnnotationRenderer::imageShadow(c.padding, c.window, true);
        ASSERT_EQ(s.has_value(), c.shadow.has_value()) << c.padding << " " << c.window;
        if (!s) continue;
        EXPECT_NEAR(s->blur, c.shadow->first, 1e-9) << c.padding << " " << c.window;
        EXPECT_NEAR(s->offsetY, c.shadow->second, 1e-9) << c.padding << " " << c.window;
    }
    EXPECT_FALSE(AnnotationRenderer::imageShadow(100, true, false));

    // Strength by width, and never under half (block) or a third (radius)
    // of the height: tall text stays unreadable in a short box.
    EXPECT_EQ(EditorModel::pixelateBlock({100, 10}), 8);
    EXPECT_EQ(EditorModel::pixelateBlock({560, 20}), 20);
    EXPECT_EQ(EditorModel::pixelateBlock({200, 72}), 36);
    EXPECT_EQ(EditorModel::blurRadius({100, 10}), 8);
    EXPECT_EQ(EditorModel::blurRadius({400, 20}), 20);
    EXPECT_EQ(EditorModel::blurRadius({2000, 30}), 40);
    EXPECT_EQ(EditorModel::blurRadius({300, 90}), 30);
}

TEST(AnnotationRenderer, StrokesShadowsOpacityAndBrand) {
    EditorModel m(plain(400, 300), 1);
    // A rectangle with its shadow, one without, a half-transparent one, an
    // arrow and a brand-gradient line.
    m.setAnnotations({
        make(EditorTool::rect, {40, 40}, {140, 100}, true),
        make(EditorTool::rect, {200, 40}, {300, 100}, false),
        [] { auto a = make(EditorTool::rect, {40, 160}, {140, 220}); a.opacity = 0.5; return a; }(),
        make(EditorTool::arrow, {200, 200}, {340, 200}, true),
        [] { auto a = make(EditorTool::line, {20, 270}, {380, 270}); a.brandGradient = true; a.lineWidth = 8; return a; }(),
        make(EditorTool::ellipse, {320, 20}, {390, 90}),
        [] { auto a = make(EditorTool::freehand, {}, {}); a.points = {{320, 120}, {350, 150}, {390, 120}}; return a; }(),
    });
    const QImage img = render(m, "strokes");
    EXPECT_TRUE(near(img, 40, 70, red));            // on the left edge
    EXPECT_TRUE(near(img, 90, 70, white));          // inside
    EXPECT_LT(luminance(img, 90, 103), 235);        // shadow below the shadowed one
    EXPECT_TRUE(near(img, 250, 104, white, 2));     // none below the other
    // Opacity 0.5: halfway between red and white.
    EXPECT_TRUE(near(img, 40, 190, QColor(255, 157, 151), 14));
    // The arrow: shaft, head wider than the shaft, and the tip.
    EXPECT_TRUE(near(img, 260, 200, red));
    EXPECT_TRUE(near(img, 332, 202, red));
    EXPECT_TRUE(near(img, 345, 200, white, 40));
    // The brand line runs from the light to the deep blue.
    const auto& brand = AnnotationRenderer::brandShapeColors();
    EXPECT_TRUE(near(img, 22, 270, brand[0], 20));
    EXPECT_TRUE(near(img, 378, 270, brand[1], 20));
    EXPECT_TRUE(near(img, 355, 20 + 35, red) || near(img, 320, 55, red)); // ellipse's left edge
    EXPECT_TRUE(near(img, 335, 135, red));           // freehand
}

TEST(AnnotationRenderer, HighlightBadgesSpotlightsAndBlurs) {
    QImage base = plain(400, 300);
    { QPainter p(&base); p.fillRect(QRect(0, 150, 400, 150), Qt::black); }
    EditorModel m(base, 1);
    auto yellow = make(EditorTool::highlight, {20, 100}, {120, 200}, false, QColor(255, 204, 0));
    auto counter = make(EditorTool::counter, {200, 60}, {200, 60}, true, QColor(0, 120, 255));
    counter.number = 12;
    auto step = make(EditorTool::step, {320, 60}, {320, 60}, true, QColor(0, 160, 80));
    step.number = 3;
    m.setAnnotations({yellow, counter, step});
    QImage img = render(m, "highlight-badges");
    EXPECT_TRUE(near(img, 70, 120, QColor(255, 255 - int(0.85 * 51), int(255 * 0.15)), 6)); // over white
    EXPECT_TRUE(near(img, 70, 180, Qt::black, 2));                                         // over black
    // Counter 12 at size 28: a 47.6 circle centred on its point.
    EXPECT_TRUE(near(img, 200 - 21, 60, QColor(0, 120, 255)));
    EXPECT_TRUE(near(img, 200 - 26, 60, white, 20));
    const QRectF pill = step.bounds();
    EXPECT_TRUE(near(img, int(pill.left() + pill.height() / 2), int(pill.top() + 4), QColor(0, 160, 80)));
    if (pinnedFonts()) {
        int whiteInPill = 0;
        for (int x = int(pill.left()); x < int(pill.right()); ++x) whiteInPill += luminance(img, x, int(pill.center().y())) > 240;
        EXPECT_GT(whiteInPill, 5); // the label
    }

    // Two overlapping spotlights: outside both dimmed twice, inside one dimmed once, in both clear.
    EditorModel s(plain(300, 200), 1);
    s.setAnnotations({make(EditorTool::spotlight, {20, 20}, {160, 180}), make(EditorTool::spotlight, {100, 20}, {280, 180})});
    img = render(s, "spotlights");
    EXPECT_TRUE(near(img, 5, 5, QColor(52, 52, 52), 4));
    EXPECT_TRUE(near(img, 50, 100, QColor(115, 115, 115), 4));
    EXPECT_TRUE(near(img, 130, 100, white, 2));

    // A hole reaching past the image's edge: the padding stays as it is,
    // under the hole and beside it; the image is dimmed outside the hole.
    for (double radius : {0.0, 10.0}) {
        EditorModel padded(plain(200, 100), 1);
        padded.setPadding(40);
        padded.setCornerRadius(radius);
        padded.setBackground(BackgroundStyle::white);
        const QImage bare = render(padded, "spotlight-edge-bare");
        padded.setAnnotations({make(EditorTool::spotlight, {-30, -20}, {80, 60})});
        img = render(padded, QStringLiteral("spotlight-edge-r%1").arg(radius));
        int changed = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const bool inImage = x >= 40 && x < 240 && y >= 40 && y < 140;
                if (!inImage && img.pixel(x, y) != bare.pixel(x, y)) ++changed;
            }
        EXPECT_EQ(changed, 0) << "radius " << radius;
        EXPECT_TRUE(near(img, 40 + 20, 40 + 20, white, 2));                 // in the hole
        EXPECT_TRUE(near(img, 40 + 150, 40 + 80, QColor(115, 115, 115), 4)); // outside it
        EXPECT_TRUE(near(img, 40 + 79, 40 + 30, white, 2));                 // just inside its right edge
        EXPECT_TRUE(near(img, 40 + 81, 40 + 30, QColor(115, 115, 115), 4)); // just outside
    }

    // Both blur styles hide a pattern of stripes; pixelate in 8 px blocks.
    QImage stripes = plain(200, 100);
    { QPainter p(&stripes); for (int x = 0; x < 200; x += 4) p.fillRect(x, 0, 2, 100, Qt::black); }
    EditorModel b(stripes, 1);
    auto pix = make(EditorTool::blur, {0, 0}, {100, 100});
    auto gauss = make(EditorTool::blur, {100, 0}, {200, 100});
    gauss.blurStyle = BlurStyle::gaussian;
    pix.opacity = gauss.opacity = 0.5; // redactions ignore opacity
    b.setAnnotations({pix, gauss});
    img = render(b, "blurs");
    for (int x = 0; x < 200; x += 7) {
        const int l = luminance(img, x, 50);
        EXPECT_GT(l, 80) << x;   // no black stripe left
        EXPECT_LT(l, 190) << x;  // no white one
    }
    EXPECT_EQ(img.pixel(8, 8), img.pixel(15, 15)); // one block
    EXPECT_EQ(img.pixel(8, 8), b.blurPatch(pix)->pixel(8, 8)); // drawn opaque, not blended
}

// Spotlights one after another give what filling each one's dimmed shape
// with QPainter gives, in turn: on a see-through noisy image, with padding,
// at half opacity, with holes past the image's edges, and into an opaque
// picture at a fractional zoom as the canvas paints.
TEST(AnnotationRenderer, SpotlightsMatchPlainFills) {
    QImage noise(301, 203, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            const int a = int(rng() % 256);
            row[x] = qRgba(int(rng() % (a + 1)), int(rng() % (a + 1)), int(rng() % (a + 1)), a);
        }
    }
    const QList<QRectF> holes = {{20, 20, 140, 160}, {100, -10, 180, 160}, {200, 120, 120, 100}};
    struct Case {
        const char* name;
        double padding, opacity, scale;
        QImage::Format format;
    };
    const Case cases[] = {
        {"plain", 0, 1, 1, QImage::Format_ARGB32_Premultiplied},
        {"padded", 30, 1, 1, QImage::Format_ARGB32_Premultiplied},
        {"half", 0, 0.5, 1, QImage::Format_ARGB32_Premultiplied},
        {"view", 20, 1, 0.73, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        EditorModel m(noise, 1);
        m.setPadding(c.padding);
        const QSize size = (m.contentSize() * c.scale).toSize();
        auto scene = [&](const std::function<void(QPainter&)>& over) {
            QImage out(size, c.format);
            out.fill(c.format == QImage::Format_RGB32 ? QColor(40, 40, 40) : QColor(Qt::transparent));
            QPainter p(&out);
            p.scale(c.scale, c.scale);
            AnnotationRenderer::drawSettled(p, m);
            p.translate(c.padding, c.padding);
            over(p);
            return out;
        };
        const QImage want = scene([&](QPainter& p) {
            const QRectF bounds(QPointF(0, 0), m.imageSize());
            QPainterPath image;
            image.addRect(bounds);
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(c.opacity);
            for (const QRectF& h : holes) {
                QPainterPath hole;
                hole.addRoundedRect(h, 6, 6);
                p.fillPath(image.subtracted(hole.intersected(image)), QColor(0, 0, 0, 140));
            }
        });
        QList<Annotation> spots;
        for (const QRectF& h : holes) {
            spots << make(EditorTool::spotlight, h.topLeft(), h.bottomRight());
            spots.last().opacity = c.opacity;
        }
        m.setAnnotations(spots);
        const QImage got = c.scale == 1 && c.padding == 0 ? *m.renderFinal() : scene([](QPainter&) {});
        dump(got, QStringLiteral("spotlights-%1").arg(QLatin1String(c.name)));
        ASSERT_EQ(got.size(), want.size()) << c.name;
        int worst = 0, differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                worst = std::max(worst, d);
                differing += d > 0;
            }
        // Rounding apart, and only along edges drawn antialiased.
        EXPECT_LE(worst, 2) << c.name;
        EXPECT_LT(differing, got.width() * got.height() / 50) << c.name;
    }
}

TEST(AnnotationRenderer, TextStylesAndEmoji) {
    if (!pinnedFonts()) GTEST_SKIP() << "the bold system font is not DejaVu Sans Bold here";
    EditorModel m(plain(420, 260), 1);
    auto t = [](TextStyle style, double y) {
        auto a = make(EditorTool::text, {20, y}, {20, y}, true, QColor(0, 90, 200));
        a.text = QStringLiteral("Label Hi");
        a.textStyle = style;
        return a;
    };
    auto emoji = make(EditorTool::emoji, {300, 20}, {300, 20}, true);
    emoji.text = QStringLiteral("\U0001F600");
    emoji.fontSize = 24;
    const Annotation plainText = t(TextStyle::plain, 20), filled = t(TextStyle::filled, 100), outlined = t(TextStyle::outlined, 180);
    m.setAnnotations({plainText, filled, outlined, emoji});
    const QImage img = render(m, "text");
    auto count = [&](QRectF r, auto pred) {
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x) n += pred(QColor::fromRgba(img.pixel(x, y)));
        return n;
    };
    auto blueish = [](QColor c) { return c.blue() > 150 && c.red() < 60; };
    auto whiteish = [](QColor c) { return c.red() > 245 && c.green() > 245 && c.blue() > 245; };
    // Plain: blue glyphs with a soft dark shadow just under them.
    EXPECT_GT(count(plainText.bounds(), blueish), 80);
    EXPECT_GT(count(plainText.bounds(), [](QColor c) { return c.red() < 200 && c.blue() < 200; }), 5);
    // Filled: a blue box with white glyphs inside.
    const QRectF box = filled.bounds();
    EXPECT_TRUE(near(img, int(box.left() + 6), int(box.center().y()), QColor(0, 90, 200)));
    EXPECT_GT(count(box.adjusted(6, 6, -6, -6), whiteish), 80);
    // Outlined: blue glyphs edged in white, nothing around them.
    EXPECT_GT(count(outlined.bounds(), blueish), 40);
    EXPECT_TRUE(near(img, int(outlined.bounds().right()) + 3, int(outlined.bounds().center().y()), white, 2));
    // The emoji is in colour (when the colour emoji font is there).
    if (QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji"))) {
        EXPECT_GT(count(emoji.bounds(), [](QColor c) { return c.red() > 180 && c.green() > 120 && c.blue() < 90; }), 40);
    }
}

TEST(AnnotationRenderer, CropDraftHintsAndSelection) {
    EditorModel m(plain(300, 200), 1);
    auto r = make(EditorTool::rect, {200, 140}, {260, 180});
    m.setAnnotations({r});
    SensitiveHit hit;
    hit.rect = QRectF(20, 150, 80, 30);
    m.setSensitiveHits({hit});
    auto crop = make(EditorTool::crop, {50, 40}, {150, 120});
    const QImage img = render(m, "crop-hints-selection", r.id, crop, true);
    EXPECT_TRUE(near(img, 10, 10, QColor(153, 153, 153), 3));  // outside the crop: 40 % black
    EXPECT_TRUE(near(img, 100, 80, white, 2));                  // inside: clear
    EXPECT_TRUE(near(img, 52, 40, white, 2));                   // the border's first dash
    EXPECT_TRUE(near(img, 60, 165, QColor(171, 152, 125), 6));  // the hint: orange at 18 % over the dimmed image
    int edge = 0;                                               // its dashed orange edge
    for (int x = 24; x < 96; ++x) edge += near(img, x, 150, SystemColors::orange(), 30);
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 60);
    const QRectF outline = r.bounds().adjusted(-5, -5, 5, 5);
    EXPECT_TRUE(near(img, int(outline.left() + 2), int(outline.top()), SystemColors::controlAccent(), 70));

    // The final image has none of them.
    m.setSelectedID(r.id);
    const QImage final = *m.renderFinal();
    EXPECT_TRUE(near(final, 60, 165, white, 2));
    EXPECT_TRUE(near(final, 10, 10, white, 2));
}

TEST(AnnotationRenderer, PaddingShadowsCornersAndWindows) {
    for (double pad : {0.0, 100.0, 200.0})
        for (bool window : {false, true})
            for (double radius : {0.0, 24.0}) {
                SCOPED_TRACE(testing::Message() << "padding " << pad << " window " << window << " radius " << radius);
                QImage base = plain(200, 120, QColor(40, 160, 90));
                if (window) { // a window's own transparent corner
                    QPainter p(&base);
                    p.setCompositionMode(QPainter::CompositionMode_Source);
                    p.fillRect(0, 0, 6, 6, Qt::transparent);
                }
                EditorModel m(base, 1);
                m.setPadding(pad);
                m.setCornerRadius(radius);
                m.setWindowCapture(window);
                m.setAnnotations({make(EditorTool::rect, {-20, 50}, {40, 80})}); // reaches into the padding
                const QImage img = render(m, QStringLiteral("pad%1-%2-r%3").arg(pad).arg(window ? "window" : "plain").arg(radius));
                ASSERT_EQ(img.size(), QSize(int(200 + 2 * pad), int(120 + 2 * pad)));
                const int p = int(pad);
                EXPECT_TRUE(near(img, p + 100, p + 60, QColor(40, 160, 90), 2));
                // Rounded corners cut a plain image only.
                const bool cut = radius > 0 && !window;
                EXPECT_EQ(qAlpha(img.pixel(p + 7, p + 1)) < 128, cut || false);
                if (window) {
                    EXPECT_LT(qAlpha(img.pixel(p + 1, p + 1)), 128);
                }
                // The shadow below: a plain image casts one only with padding.
                const auto shadow = AnnotationRenderer::imageShadow(pad, window, true);
                if (pad > 0) {
                    EXPECT_GT(qAlpha(img.pixel(p + 100, p + 121)), 60);
                    EXPECT_LT(qAlpha(img.pixel(p + 100, p - 2 * int(shadow->offsetY))), qAlpha(img.pixel(p + 100, p + 121)));
                    // An annotation reaches into the padding unless the corners clip it.
                    EXPECT_EQ(qAlpha(img.pixel(p - 20, p + 65)) > 128, !cut);
                }
            }
}

TEST(AnnotationRenderer, DesktopBackgroundFillsByAspect) {
    QImage backdrop(400, 100, QImage::Format_ARGB32_Premultiplied);
    backdrop.fill(Qt::blue);
    { QPainter p(&backdrop); p.fillRect(0, 0, 200, 100, Qt::red); }
    EditorModel m(plain(100, 100), 1);
    m.setPadding(50);
    m.setWindowCapture(true);
    m.setBackdropImage(backdrop);
    m.setBackground(BackgroundStyle::desktop);
    const QImage img = render(m, "desktop");
    EXPECT_TRUE(near(img, 1, 1, Qt::red, 2));
    EXPECT_TRUE(near(img, 198, 198, Qt::blue, 2));
    EXPECT_TRUE(near(img, 60, 198, Qt::red, 2)); // the picture's middle is the content's middle
}

TEST(Beautifier, MatchesThePresetRenderedInAModel) {
    QImage base = plain(160, 100, QColor(200, 60, 60));
    BeautifyPreset preset;
    preset.style = QStringLiteral("ocean");
    preset.padding = 40;
    preset.radius = 12;
    const QImage out = Beautifier::apply(base, preset, false);
    EditorModel m(base, 1);
    m.applyPreset(preset);
    EXPECT_EQ(out, *m.renderFinal());
    EXPECT_EQ(out.size(), QSize(240, 180));
    dump(out, "beautified");

    // One undo step restores all three; an unknown style is glassTarnwick.
    m.undo();
    EXPECT_EQ(m.padding(), 0);
    EXPECT_EQ(m.cornerRadius(), 0);
    EXPECT_EQ(m.background(), BackgroundStyle::none);
    preset.style = QStringLiteral("nonsense");
    m.applyPreset(preset);
    EXPECT_EQ(m.background(), BackgroundStyle::glassTarnwick);
    EXPECT_EQ(Beautifier::apply(base, preset, false), *m.renderFinal());

    // A transparent subject: no clip, no shadow; padding 0 and none: only the corners go.
    QImage cut = plain(100, 100, Qt::transparent);
    { QPainter p(&cut); p.setBrush(Qt::green); p.drawEllipse(10, 10, 80, 80); }
    preset = {};
    preset.style = QStringLiteral("none");
    preset.padding = 30;
    const QImage subject = Beautifier::apply(cut, preset, true);
    EXPECT_EQ(qAlpha(subject.pixel(80, 145)), 0); // no shadow under it
    preset.padding = 0;
    preset.radius = 20;
    const QImage rounded = Beautifier::apply(base, preset, false);
    EXPECT_EQ(qAlpha(rounded.pixel(1, 1)), 0);
    EXPECT_EQ(rounded.pixel(80, 50), base.pixel(80, 50));

    // The hooks of the output pipeline and Quick Access can call it.
    std::function<QImage(const QImage&, double, const BeautifyPreset&, bool)> pipeline =
        [](const QImage& i, double, const BeautifyPreset& p, bool t) { return Beautifier::apply(i, p, t); };
    EXPECT_FALSE(pipeline(base, 1, preset, false).isNull());
    std::function<std::optional<QImage>(QImage)> quickAccess = [](QImage i) -> std::optional<QImage> {
        return Beautifier::apply(i, std::nullopt, false);
    };
    EXPECT_TRUE(quickAccess(base));
}

// Finished shadows are kept and reused: a scene drawn again is the same
// picture, and an annotation that moved or changed casts its new shadow,
// never the one it cast before.
TEST(AnnotationRenderer, ReusedShadowsFollowEveryChange) {
    EditorModel m(plain(400, 200), 1);
    Annotation arrow = make(EditorTool::arrow, {40, 60}, {160, 60}, true);
    Annotation box = make(EditorTool::rect, {220, 40}, {330, 120}, true);
    Annotation label = make(EditorTool::text, {40, 130}, {}, true);
    label.text = QStringLiteral("Shadowed words");
    m.setAnnotations({arrow, box, label});
    const QImage first = render(m, "shadows-first");
    EXPECT_EQ(render(m, "shadows-again"), first);

    // Moved right by 30 pixels: the same picture 30 pixels further right.
    Annotation moved = arrow;
    moved.translate(30, 0);
    m.setAnnotations({moved, box, label});
    const QImage shifted = render(m, "shadows-moved");
    for (int y = 50; y < 75; ++y)
        for (int x = 30; x < 170; ++x)
            ASSERT_EQ(shifted.pixel(x + 30, y), first.pixel(x, y)) << x << ", " << y;

    // A wider stroke casts a wider shadow; back at the old width, the old one.
    Annotation wide = box;
    wide.lineWidth = 14;
    m.setAnnotations({arrow, wide, label});
    const QImage widened = render(m, "shadows-wide");
    EXPECT_LT(luminance(widened, 275, 133), luminance(first, 275, 133) - 20); // under the bottom edge
    m.setAnnotations({arrow, box, label});
    EXPECT_EQ(render(m, "shadows-back"), first);

    // Other words cast another shadow.
    Annotation other = label;
    other.text = QStringLiteral("Other text here");
    m.setAnnotations({arrow, box, other});
    EXPECT_NE(render(m, "shadows-text").copy(30, 125, 300, 60), first.copy(30, 125, 300, 60));
    // Without a shadow, nothing is reused for it.
    Annotation flat = box;
    flat.shadow = false;
    m.setAnnotations({arrow, flat, label});
    const QImage unshadowed = render(m, "shadows-off");
    EXPECT_GT(luminance(unshadowed, 275, 124), luminance(first, 275, 124) + 10);
}

} // namespace inAnnotationRendererTest
