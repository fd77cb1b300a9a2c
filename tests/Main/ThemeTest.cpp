#include "Main/AuroraBackdrop.h"
#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemePalette.h"
#include "Editor/SegmentedControl.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/SystemSymbols.h"
#include "Platform/WindowVisibility.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QWindow>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace inThemeTest {

namespace {

struct ThemeFixture : ::testing::Test {
    FakeAppearance appearance{Appearance::Scheme::dark};
    ManualClock clock;
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Clock::setCurrent(&clock);
        SystemSymbols::setUseTheme(false);
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Clock::setCurrent(nullptr);
        SystemSymbols::setUseTheme(true);
    }
};

QImage canvas(QSize size, qreal dpr, QColor fill = Qt::transparent) {
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(fill);
    return img;
}

// The colour at a logical point of an image drawn at a device pixel ratio.
QColor at(const QImage& img, QPointF p) {
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

void expectNear(QColor got, QColor want, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.red(), want.red(), tolerance) << what;
    EXPECT_NEAR(got.green(), want.green(), tolerance) << what;
    EXPECT_NEAR(got.blue(), want.blue(), tolerance) << what;
    EXPECT_NEAR(got.alpha(), want.alpha(), tolerance) << what;
}

// The opacity of a disc of diameter d blurred by a Gaussian of standard
// deviation 0.28 d at a distance from its centre, by brute-force summing the
// Gaussian over the disc (independent of the backdrop's own profile).
double blurredDisc(double d, double distance) {
    const double sigma = 0.28 * d, r = d / 2;
    const int n = 160;
    const double step = d / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = -r + (i + 0.5) * step, y = -r + (j + 0.5) * step;
            if (x * x + y * y > r * r) continue;
            const double dx = x - distance;
            sum += std::exp(-(dx * dx + y * y) / (2 * sigma * sigma));
        }
    return sum * step * step / (2 * M_PI * sigma * sigma);
}

// The backdrop's colour at a point worked out from the stated geometry.
QColor expectedBackdrop(QSizeF size, QPointF p, double seconds, bool dark, double intensity) {
    struct Spec {
        QColor color;
        double d, x0, x1, y0, y1, extra;
    };
    const Spec specs[4] = {{QColor::fromRgbF(0.145, 0.388, 0.922), 0.75, -0.30, -0.18, -0.18, -0.30, 1},
                           {QColor::fromRgbF(0.55, 0.42, 0.98), 0.55, 0.20, 0.32, -0.28, -0.10, 1},
                           {QColor::fromRgbF(0.376, 0.647, 0.98), 0.60, 0.22, 0.05, 0.30, 0.42, 1},
                           {QColor::fromRgbF(0.25, 0.85, 0.68), 0.35, -0.22, -0.35, 0.42, 0.30, 0.5}};
    double t = std::fmod(seconds, 28.0);
    if (t > 14) t = 28 - t;
    const double k = Easing::easeInOut(t / 14);
    double r = dark ? 0.012 : 0.95, g = dark ? 0.024 : 0.96, b = dark ? 0.059 : 0.99;
    const double w = size.width(), h = size.height();
    for (const Spec& s : specs) {
        const QPointF c(w / 2 + (s.x0 + (s.x1 - s.x0) * k) * w, h / 2 + (s.y0 + (s.y1 - s.y0) * k) * h);
        const double a = std::min(1.0, intensity * (dark ? 0.42 : 0.28)) * s.extra *
                         blurredDisc(s.d * w, std::hypot(p.x() - c.x(), p.y() - c.y()));
        r += (s.color.redF() - r) * a;
        g += (s.color.greenF() - g) * a;
        b += (s.color.blueF() - b) * a;
    }
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

TEST_F(ThemeFixture, BrandColoursAreTheStatedComponents) {
    // The 8-bit values are the components rounded (amber's 0.3 blue is 76.5).
    const struct {
        QColor got;
        QColor want;
    } colours[] = {{Brand::navy(), {3, 6, 15}},    {Brand::ink(), {13, 20, 41}},    {Brand::blue(), {37, 99, 235}},
                   {Brand::sky(), {96, 165, 250}}, {Brand::violet(), {140, 107, 250}}, {Brand::mint(), {64, 217, 173}},
                   {Brand::coral(), {250, 115, 107}}, {Brand::amber(), {250, 184, 76}}};
    for (const auto& c : colours) expectNear(c.got, c.want, 1, c.want.name().toStdString());
    EXPECT_NEAR(Brand::violet().redF(), 0.55, 1e-4);
    const QLinearGradient g = Brand::heroGradient(QRectF(0, 0, 10, 20));
    ASSERT_EQ(g.stops().size(), 3);
    EXPECT_DOUBLE_EQ(g.stops()[1].first, 0.5);
    EXPECT_EQ(g.finalStop(), QPointF(10, 20));
}

TEST_F(ThemeFixture, DesignPointsAreLogicalPixels) {
    // A 13-point label is as tall as 13 logical pixels, as every other
    // drawing in the app counts them, whatever the screen's dots per inch.
    for (const double size : {11.0, 13.0, 20.0}) {
        const QFont font = Brand::uiFont(size, QFont::Bold);
        EXPECT_NEAR(QFontInfo(font).pixelSize(), size, 0.5) << size;
        EXPECT_NEAR(Brand::designSize(font), size, 1e-9) << size;
    }
    // Fitting steps half a point at a time and stops at its floor.
    const QString title = QStringLiteral("Recordings that look edited");
    const QFont big = Brand::uiFont(20, QFont::Black);
    const double natural = QFontMetricsF(big).horizontalAdvance(title);
    const QFont fit = Brand::fitted(big, title, natural * 0.9, 15);
    EXPECT_LE(QFontMetricsF(fit).horizontalAdvance(title), natural * 0.9);
    EXPECT_GE(Brand::designSize(fit), 17.5);
    EXPECT_DOUBLE_EQ(Brand::designSize(Brand::fitted(big, title, 10, 15)), 15);
    EXPECT_DOUBLE_EQ(Brand::designSize(Brand::fitted(big, title, natural, 15)), 20);
}

TEST_F(ThemeFixture, SpringAndEasingCurves) {
    // Ease-in-out is symmetric about its middle and fixed at both ends.
    EXPECT_NEAR(Easing::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_NEAR(Easing::easeInOut(0.25) + Easing::easeInOut(0.75), 1.0, 1e-6);
    EXPECT_LT(Easing::easeInOut(0.1), 0.1);
    EXPECT_GT(Easing::easeOut(0.1), 0.1);
    // Under-damped springs overshoot, critically damped ones do not; all settle.
    const struct {
        Spring spring;
        bool overshoots;
    } cases[] = {{Springs::press, true}, {Springs::copied, true}, {Spring(0.5, 1.0), false}, {Spring(0.5, 1.5), false}};
    for (const auto& c : cases) {
        double peak = 0;
        for (double t = 0; t < 2; t += 0.005) peak = std::max(peak, c.spring.at(0, 1, 0, t).value);
        EXPECT_EQ(peak > 1.0005, c.overshoots) << c.spring.damping();
        EXPECT_NEAR(c.spring.at(0, 1, 0, 3).value, 1, 1e-3);
        EXPECT_TRUE(c.spring.settled(0, 1, 0, 5));
        EXPECT_FALSE(c.spring.settled(0, 1, 0, 0.01));
    }
    // Retargeting mid-way keeps the value continuous.
    SpringValue v(Springs::press, 0);
    v.setTarget(1);
    clock.advance(50);
    const double mid = v.value();
    v.setTarget(0);
    EXPECT_NEAR(v.value(), mid, 1e-9);
    clock.advance(3000);
    EXPECT_NEAR(v.value(), 0, 1e-3);
    EXPECT_FALSE(v.isMoving());
}

TEST_F(ThemeFixture, BackdropProbesAtScaleOneAndTwo) {
    const QSizeF size(800, 500);
    const struct {
        bool dark;
        double intensity;
        double seconds;
        QPointF probe;
        const char* what;
    } probes[] = {
        {true, 0, 0, {400, 250}, "dark base"},
        {false, 0, 0, {20, 480}, "light base"},
        {true, 1, 0, {0.2 * 800, 0.32 * 500}, "disc 1 at its first position"},
        {true, 1, 14, {0.32 * 800, 0.2 * 500}, "disc 1 at its second position"},
        {true, 1, 7, {700, 100}, "half way"},
        {false, 1, 0, {0.72 * 800, 0.8 * 500}, "disc 3, light"},
        {true, 2.5, 0, {400, 250}, "intensity above 1"},
        {true, 1, 28, {0.2 * 800, 0.32 * 500}, "back after 28 s"},
    };
    for (qreal dpr : {1.0, 2.0}) {
        for (const auto& p : probes) {
            QImage img = canvas(size.toSize(), dpr);
            QPainter painter(&img);
            AuroraBackdrop::paint(painter, QRectF(QPointF(0, 0), size), p.dark, p.intensity, p.seconds);
            painter.end();
            expectNear(at(img, p.probe), expectedBackdrop(size, p.probe, p.seconds, p.dark, p.intensity), 3,
                       std::string(p.what) + " at scale " + std::to_string(dpr));
        }
    }
    // The stated bases, exactly.
    QImage img = canvas(QSize(100, 60), 1);
    QPainter painter(&img);
    AuroraBackdrop::paint(painter, QRectF(0, 0, 100, 60), true, 0, 0);
    EXPECT_EQ(img.pixelColor(50, 30), QColor(3, 6, 15));
    AuroraBackdrop::paint(painter, QRectF(0, 0, 100, 60), false, 0, 0);
    EXPECT_EQ(img.pixelColor(50, 30), QColor(242, 245, 252));
}

TEST_F(ThemeFixture, BackdropDiscOneMovesBetweenItsTwoPositions) {
    const QSizeF size(1000, 600);
    const auto start = AuroraBackdrop::discs(size, AuroraBackdrop::progressAt(0), true, 1)[0];
    const auto end = AuroraBackdrop::discs(size, AuroraBackdrop::progressAt(14), true, 1)[0];
    EXPECT_NEAR(start.centre.x() - 500, -0.30 * 1000, 1e-9);
    EXPECT_NEAR(start.centre.y() - 300, -0.18 * 600, 1e-9);
    EXPECT_NEAR(end.centre.x() - 500, -0.18 * 1000, 1e-9);
    EXPECT_NEAR(end.centre.y() - 300, -0.30 * 600, 1e-9);
    EXPECT_DOUBLE_EQ(start.diameter, 750);
    EXPECT_NEAR(start.color.alphaF(), 0.42, 0.01);
    EXPECT_NEAR(AuroraBackdrop::discs(size, 0, false, 1)[3].color.alphaF(), 0.14, 0.01); // mint at half
}

TEST_F(ThemeFixture, WideLowBackdropStaysInsideItsRect) {
    const QRect inside(10, 40, 1200, 90);
    QImage img(1220, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    QPainter painter(&img);
    AuroraBackdrop::paint(painter, QRectF(inside), true, 3, 5);
    painter.end();
    int outsideTouched = 0, insideUntouched = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const bool magenta = img.pixel(x, y) == QColor(Qt::magenta).rgba();
            if (inside.contains(x, y)) insideUntouched += magenta;
            else outsideTouched += !magenta;
        }
    EXPECT_EQ(outsideTouched, 0);
    EXPECT_EQ(insideUntouched, 0);
}

// Large frames are written straight into an image in pieces on several
// threads; other targets get the same rows through the painter.
TEST_F(ThemeFixture, BackdropWrittenIntoAnImageMatchesTheOneDrawnThroughThePainter) {
    const QSize size(1600, 1000);
    QRegion clip(QRect(0, 0, 1600, 1000));
    clip -= QRect(300, 200, 700, 500); // a hole, so rows have two parts
    clip -= QRect(0, 960, 1600, 40);
    AuroraBackdrop::Renderer direct, drawn;
    for (const double seconds : {3.0, 17.5}) {
        QImage straight(size, QImage::Format_ARGB32_Premultiplied);
        QImage painted(size, QImage::Format_RGB888); // a format the rows cannot be written into
        straight.fill(Qt::magenta);
        painted.fill(Qt::magenta);
        for (auto [renderer, image] : {std::pair{&direct, &straight}, std::pair{&drawn, &painted}}) {
            QPainter painter(image);
            painter.setClipRegion(clip);
            renderer->paint(painter, QRectF(QPointF(0, 0), size), true, 1, seconds);
        }
        const QImage a = straight.convertToFormat(QImage::Format_RGB32);
        const QImage b = painted.convertToFormat(QImage::Format_RGB32);
        int differing = 0, outsideTouched = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                differing += a.pixel(x, y) != b.pixel(x, y);
                if (!clip.contains(QPoint(x, y))) outsideTouched += a.pixel(x, y) != QColor(Qt::magenta).rgb();
            }
        EXPECT_EQ(differing, 0) << seconds << " s";
        EXPECT_EQ(outsideTouched, 0) << seconds << " s";
        // The gradient has no steps: neighbouring rows and columns differ by a level or two at most.
        int steepest = 0;
        for (int y = 1; y < 950; ++y)
            for (int x = 1; x < size.width(); ++x) {
                if (!clip.contains(QPoint(x, y))) continue;
                for (const QPoint n : {QPoint(x - 1, y), QPoint(x, y - 1)}) {
                    if (!clip.contains(n)) continue;
                    const QRgb p = a.pixel(x, y), q = a.pixel(n);
                    steepest = std::max({steepest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                         std::abs(qBlue(p) - qBlue(q))});
                }
            }
        EXPECT_LE(steepest, 2) << seconds << " s";
    }
}

TEST_F(ThemeFixture, AppearanceSwitchRepaintsTheBackdropAtOnce) {
    AuroraBackdrop backdrop(0);
    backdrop.resize(200, 120);
    backdrop.setAnimationTime(3.0); // pinned: no frames of its own
    backdrop.show();
    TestSupport::spin(50);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    backdrop.installEventFilter(&counter);
    TestSupport::spin(100);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(backdrop.grab().toImage().pixelColor(100, 60), QColor(3, 6, 15));
    counter.paints = 0;
    appearance.setScheme(Appearance::Scheme::light);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return counter.paints > 0; }, 1000));
    EXPECT_EQ(backdrop.grab().toImage().pixelColor(100, 60), QColor(242, 245, 252));
}

// The glide draws a few frames a second: that is only smooth while one
// frame's step changes no pixel by more than two colour levels (a soft
// gradient moving by a level or two, four times a second).
TEST_F(ThemeFixture, BackdropGlideStepsStayWithinTwoColourLevels) {
    const QSize size(1600, 1000);
    const auto frame = [&](bool dark, double seconds) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        AuroraBackdrop::paint(painter, QRectF(QPointF(0, 0), size), dark, 1, seconds);
        return image;
    };
    for (const bool dark : {true, false})
        for (const double seconds : {3.5, 7.0, 21.0}) { // 7 s and 21 s: the middle of each leg, the fastest
            const QImage a = frame(dark, seconds), b = frame(dark, seconds + 1.0 / AuroraBackdrop::kGlideFramesPerSecond);
            int step = 0;
            for (int y = 0; y < size.height(); y += 3)
                for (int x = 0; x < size.width(); x += 3) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    step = std::max({step, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                     std::abs(qBlue(p) - qBlue(q))});
                }
            EXPECT_LE(step, 2) << (dark ? "dark " : "light ") << seconds << " s";
        }
}

TEST_F(ThemeFixture, BackdropFollowsTheClockWhileShown) {
    AuroraBackdrop backdrop(1);
    backdrop.resize(100, 100);
    backdrop.show();
    EXPECT_NEAR(backdrop.animationTime(), 0, 1e-9);
    clock.advance(14000);
    EXPECT_NEAR(backdrop.animationTime(), 14, 1e-9);
    EXPECT_TRUE(backdrop.isAnimating());
    backdrop.hide();
    EXPECT_FALSE(backdrop.isAnimating());
}

// The glide asks for frames only while its window can be seen: not hidden,
// not minimised (unexposed), not wholly covered by other windows.
TEST_F(ThemeFixture, BackdropGlidesOnlyWhileItsWindowCanBeSeen) {
    AuroraBackdrop backdrop(1);
    backdrop.resize(200, 120);
    backdrop.show();
    ASSERT_TRUE(backdrop.windowHandle());
    WindowVisibility& visibility = WindowVisibility::of(backdrop.windowHandle());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return visibility.isSeen() && backdrop.isTicking(); }, 3000));
    clock.advance(1000); // the glide moves on: the frames have something to draw
    const int before = backdrop.glideFrames();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return backdrop.glideFrames() > before + 1; }, 3000));

    visibility.setCovered(true); // what the X server says of a window under others
    EXPECT_FALSE(backdrop.isAnimating());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !backdrop.isTicking(); }, 3000));
    const int covered = backdrop.glideFrames();
    clock.advance(3000);
    TestSupport::spin(600); // several frames' worth of time
    EXPECT_EQ(backdrop.glideFrames(), covered) << "no frames while covered";

    visibility.setCovered(false);
    EXPECT_TRUE(backdrop.isTicking());
    EXPECT_GT(backdrop.glideFrames(), covered) << "back in sight, it catches up at once";
    EXPECT_NEAR(backdrop.frameTime(), backdrop.animationTime(), 1e-9);

    backdrop.hide();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !backdrop.isTicking(); }, 3000));
}

// A glide frame whose low-resolution colours equal the ones on screen asks
// for no repaint.
TEST_F(ThemeFixture, AnUnchangedGlideFrameIsNotRepainted) {
    AuroraBackdrop backdrop(1);
    backdrop.resize(200, 120);
    backdrop.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backdrop.glideFrames() > 0; }, 3000));
    const int frames = backdrop.glideFrames(), repainted = backdrop.repaintedFrames();
    // The clock stands still: the next frames are the same picture.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backdrop.glideFrames() >= frames + 2; }, 3000));
    EXPECT_EQ(backdrop.repaintedFrames(), repainted);
    clock.advance(7000); // the middle of the leg, where it moves fastest
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backdrop.repaintedFrames() > repainted; }, 3000));
}

TEST_F(ThemeFixture, GlassCardHairlineRunsFrom22To4PercentWhite) {
    for (bool dark : {true, false}) {
        appearance.setScheme(dark ? Appearance::Scheme::dark : Appearance::Scheme::light);
        GlassCard card(18, 18);
        card.resize(300, 100);
        QImage img = canvas(QSize(300, 100), 1);
        card.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor fill = GlassCard::materialColor(dark);
        // White at opacity a over the fill (premultiplied source-over).
        auto expected = [&](double a) {
            const double fa = fill.alphaF();
            const double outA = a + fa * (1 - a);
            const double c = (a + fill.redF() * fa * (1 - a)) / outA; // fill is white too
            return QColor::fromRgbF(float(c), float(c), float(c), float(outA));
        };
        expectNear(img.pixelColor(150, 50), fill, 1, "fill");
        expectNear(img.pixelColor(150, 0), expected(0.22 - 0.18 * 0.5 / 100), 3, "top hairline");
        expectNear(img.pixelColor(150, 99), expected(0.04 + 0.18 * 0.5 / 100), 3, "bottom hairline");
    }
}

TEST_F(ThemeFixture, EmptyColourIconAndGlowHaveNoFillButABlueShadow) {
    GradientIcon icon(QStringLiteral("checkmark"), {}, 60);
    EXPECT_EQ(icon.tileRect().size(), QSizeF(60, 60));
    EXPECT_NEAR(icon.glyphSize(), 0.46 * 60, 1e-9);
    GradientIcon given(QStringLiteral("checkmark"), {Brand::coral()}, 60, 14);
    EXPECT_EQ(given.tileRect().size(), QSizeF(60, 60));
    EXPECT_DOUBLE_EQ(given.glyphSize(), 14);

    auto render = [](QWidget& w) {
        QImage img = canvas(w.size(), 1);
        w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    auto isShadowBlue = [](QColor c, const std::string& what) {
        ASSERT_GT(c.alpha(), 5) << what;
        EXPECT_LE(c.alpha(), int(0.45 * 255) + 2) << what;
        const QColor u = c.toRgb(); // unpremultiplied by pixelColor
        EXPECT_NEAR(u.red(), 37, 12) << what;
        EXPECT_NEAR(u.green(), 99, 12) << what;
        EXPECT_NEAR(u.blue(), 235, 12) << what;
    };
    const QImage empty = render(icon);
    const QRectF tile = icon.tileRect();
    isShadowBlue(at(empty, QPointF(tile.left() + 8, tile.center().y())), "inside the empty tile");
    isShadowBlue(at(empty, QPointF(tile.center().x(), tile.bottom() + 6)), "below the tile");
    const QImage filled = render(given);
    EXPECT_EQ(at(filled, QPointF(tile.left() + 8, tile.center().y())).alpha(), 255);

    GlowButton glow(QStringLiteral("Start"), {});
    glow.resize(glow.sizeHint());
    const QRectF capsule = glow.capsuleRect();
    const QImage glowImg = render(glow);
    isShadowBlue(at(glowImg, QPointF(capsule.left() + capsule.height() / 2 + 2, capsule.top() + 3)), "glow");
    isShadowBlue(at(glowImg, QPointF(capsule.center().x(), capsule.bottom() + 5)), "glow below");
    EXPECT_EQ(glow.glow(), std::make_pair(0.45, 10.0));
}

TEST_F(ThemeFixture, GlowButtonShrinksAndSoftensWhilePressed) {
    GlowButton glow(QStringLiteral("Go"), Brand::gradientColors());
    glow.resize(glow.sizeHint());
    emit glow.pressed();
    clock.advance(2000);
    EXPECT_NEAR(glow.pressScale(), 0.97, 1e-3);
    EXPECT_NEAR(glow.glow().first, 0.20, 1e-3);
    EXPECT_NEAR(glow.glow().second, 4, 1e-2);
    emit glow.released();
    clock.advance(2000);
    EXPECT_NEAR(glow.pressScale(), 1, 1e-3);
}

TEST_F(ThemeFixture, KeyCapIsItsTextPlusTwelvePoints) {
    for (const QString text : {QStringLiteral("A"), QStringLiteral("Ctrl+Shift+4"),
                               QStringLiteral("A rather long key name for a cap")}) {
        KeyCap cap(text);
        const QFontMetricsF fm(KeyCap::font());
        EXPECT_EQ(cap.sizeHint().width(), int(std::ceil(fm.horizontalAdvance(text) + 12))) << text.toStdString();
    }
}

TEST_F(ThemeFixture, CountingTextDigitsSitInEqualCells) {
    CountingText n(9, Brand::uiFont(20, QFont::Bold));
    EXPECT_DOUBLE_EQ(n.textWidth(10), 2 * n.textWidth(9));
    EXPECT_DOUBLE_EQ(n.textWidth(11), n.textWidth(88));
    EXPECT_GT(n.textWidth(-5), n.textWidth(5));
    const int before = n.sizeHint().width();
    n.setValue(10);
    EXPECT_NEAR(n.sizeHint().width(), 2 * before, 1);
    // Rolling: not still at once, done once the spring settles.
    n.resize(n.sizeHint());
    QImage mid = canvas(n.size(), 1);
    clock.advance(60);
    n.render(&mid);
    clock.advance(3000);
    QImage done = canvas(n.size(), 1);
    n.render(&done);
    EXPECT_NE(mid, done);
}

TEST_F(ThemeFixture, StatusPillPulsesOnlyWhenShownPulsing) {
    StatusPill still(QStringLiteral("Ready"), Brand::mint(), false);
    still.show();
    still.setPulsing(true);
    clock.advance(700);
    EXPECT_EQ(still.ring(), std::make_pair(0.6, 1.0));

    StatusPill pulsing(QStringLiteral("Recording"), Brand::coral(), true);
    pulsing.show();
    EXPECT_NEAR(pulsing.ring().first, 0.6, 1e-9);
    clock.advance(1399);
    EXPECT_NEAR(pulsing.ring().first, 1.3, 0.01);
    EXPECT_LT(pulsing.ring().second, 0.01);
    clock.advance(1);
    EXPECT_NEAR(pulsing.ring().first, 0.6, 1e-6); // restarts small
}

TEST_F(ThemeFixture, HoverLiftAndPressFeedback) {
    QWidget tile;
    tile.resize(120, 80);
    HoverLift::install(&tile, 1.0);
    TileEffect* effect = TileEffect::of(&tile);
    effect->setHovering(true);
    clock.advance(3000);
    EXPECT_NEAR(effect->scale(), 1.0, 1e-9); // scale 1: only the shadow
    EXPECT_NEAR(std::get<0>(effect->shadow()), 0.22, 1e-3);
    EXPECT_NEAR(std::get<1>(effect->shadow()), 18, 0.05);
    EXPECT_NEAR(std::get<2>(effect->shadow()), 8, 0.05);
    effect->setHovering(false);
    clock.advance(3000);
    EXPECT_NEAR(std::get<0>(effect->shadow()), 0, 1e-3);

    QPushButton button(QStringLiteral("Tile"));
    PressFeedback::install(&button);
    emit button.pressed();
    clock.advance(3000);
    EXPECT_NEAR(TileEffect::of(&button)->scale(), 0.97, 1e-3);
    EXPECT_NEAR(TileEffect::of(&button)->opacity(), 0.85, 1e-3);
}

// A tile drawn through its effect (fading in here) renders its widget once
// and draws that rendering frame after frame, until the widget or a child of
// it changes: the next frame then shows the change.
TEST_F(ThemeFixture, AMovingTileRendersItsWidgetAgainOnlyWhenItChanges) {
    struct Swatch : QWidget {
        using QWidget::QWidget;
        QColor color = Qt::red;
        int paints = 0;
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), color);
        }
    };
    QWidget window;
    window.resize(200, 140);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::black));
    auto* tile = new Swatch(&window);
    tile->setGeometry(40, 20, 120, 100);
    auto* child = new Swatch(tile);
    child->color = Qt::green;
    child->setGeometry(0, 0, 20, 20);
    TileEffect* effect = TileEffect::of(tile);
    window.show();
    effect->setPresent(false, Springs::standard, false);
    effect->setPresent(true, Springs::standard);
    const auto frame = [&] {
        clock.advance(16);
        window.repaint();
    };
    const auto middle = [&] { return window.grab().toImage().pixelColor(100, 70); };
    frame();
    const int tilePaints = tile->paints, childPaints = child->paints;
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_GT(effect->opacity(), 0.0);
    ASSERT_LT(effect->opacity(), 1.0) << "still fading in";
    EXPECT_EQ(tile->paints, tilePaints) << "the same rendering is drawn while only the effect moves";
    EXPECT_EQ(child->paints, childPaints);
    EXPECT_GT(middle().red(), 0);
    EXPECT_EQ(middle().blue(), 0);

    tile->color = Qt::blue;
    tile->update();
    frame();
    EXPECT_GT(tile->paints, tilePaints);
    EXPECT_EQ(middle().red(), 0) << "the change shows in the next frame";
    EXPECT_GT(middle().blue(), 0);

    const int before = tile->paints;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(tile->paints, before);
    child->color = Qt::yellow; // a child changing is a change of the tile
    child->update();
    frame();
    EXPECT_GT(child->paints, childPaints);
    const QColor corner = window.grab().toImage().pixelColor(44, 24);
    EXPECT_GT(corner.red(), 0) << "yellow, not green, at the child";
}

TEST_F(ThemeFixture, ContinuousCornersEaseOutOfTheEdges) {
    const QRectF r(0, 0, 200, 100);
    const QPainterPath path = ThemePaint::continuousRect(r, 20);
    EXPECT_NEAR(path.boundingRect().left(), 0, 1e-6);
    EXPECT_NEAR(path.boundingRect().bottom(), 100, 1e-6);
    EXPECT_TRUE(path.contains(QPointF(100, 50)));
    EXPECT_FALSE(path.contains(QPointF(2, 2)));
    // The curve leaves the straight edge earlier than a circular arc of the
    // same radius, and more gently.
    QPainterPath circular;
    circular.addRoundedRect(r, 20, 20);
    for (const QPointF p : {QPointF(16, 0.5), QPointF(0.5, 16), QPointF(184, 0.5), QPointF(199.5, 84)}) {
        EXPECT_TRUE(circular.contains(p)) << p.x() << "," << p.y();
        EXPECT_FALSE(path.contains(p)) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(path.contains(QPointF(20, 20)));
    // Too small for the eased corners: circular ones, still inside the rect.
    const QPainterPath small = ThemePaint::continuousRect(QRectF(0, 0, 30, 20), 10);
    EXPECT_EQ(small.boundingRect(), QRectF(0, 0, 30, 20));
}

TEST_F(ThemeFixture, EverySymbolDrawsWithoutAnIconTheme) {
    for (const QString& name : SystemSymbols::names()) {
        const QImage img = SystemSymbols::tinted(name, 24, Qt::white);
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ink += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(ink, 10) << name.toStdString();
        EXPECT_FALSE(SystemSymbols::themeName(name).isEmpty());
    }
    EXPECT_TRUE(SystemSymbols::tinted(QStringLiteral("no.such.symbol"), 24, Qt::white).isNull());
}

// Every symbol name the code asks for is one the set draws: the sources are
// read for dotted lower-case names ("lightbulb.fill"), leaving out the
// dotted words that are no symbols by their shape (versions, reverse
// domain names, file names) or by where they go (usage counters, the
// field paths of checks).
TEST_F(ThemeFixture, EverySymbolNameTheCodeUsesIsInTheSet) {
    const QStringList known = SystemSymbols::names();
    static const QRegularExpression literal(QStringLiteral("\"([a-z0-9]+(?:\\.[a-z0-9]+)+)\""));
    static const QRegularExpression counted(QStringLiteral("\\b\\w*(count|Count|preamble)\\w*\\("));
    static const QRegularExpression checked(QStringLiteral("\\b(check|require)\\w*\\("));
    static const QStringList fileTypes{"json", "desktop", "toml", "ext", "params", "png", "svg", "txt", "sock",
                                       "lock", "plist", "framelux", "log", "mov", "head", "mp4", "gif", "so"};
    struct Use {
        QString name, where;
    };
    std::vector<Use> uses;
    QSet<QString> counters; // a name counted or checked anywhere is no symbol anywhere
    QDirIterator files(TestSupport::sourceFolder() + "/App", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            for (auto it = literal.globalMatch(lines[i]); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString name = m.captured(1);
                const QString before = lines[i].left(m.capturedStart());
                const QString first = name.section(u'.', 0, 0), last = name.section(u'.', -1);
                if (name.front().isDigit() || first == "com" || first == "org" || fileTypes.contains(last)) continue;
                if (before.contains(counted) || before.contains(checked)) counters.insert(name);
                else uses.push_back({name, QDir(TestSupport::sourceFolder()).relativeFilePath(path) + ":" + QString::number(i + 1)});
            }
        }
    }
    QStringList missing;
    int looked = 0;
    for (const Use& use : uses) {
        if (counters.contains(use.name)) continue;
        ++looked;
        if (!known.contains(use.name)) missing << use.name + " (" + use.where + ")";
    }
    EXPECT_GT(looked, 100) << "the sources were not found";
    EXPECT_TRUE(missing.isEmpty()) << "symbols the set lacks:\n" << missing.join(u'\n').toStdString();
}

// Button symbols take the palette's text colour when drawn, so a dark palette
// never shows a dark glyph on a dark button; a fixed colour stays fixed.
TEST_F(ThemeFixture, SymbolIconsFollowThePaletteUnlessGivenAColour) {
    const QPalette before = QGuiApplication::palette();
    const auto inkOf = [](const QIcon& icon) {
        const QImage img = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) == 255) return QColor(img.pixel(x, y));
        return QColor();
    };
    const QIcon themed = SystemSymbols::icon(QStringLiteral("plus.circle"));
    const QIcon white = SystemSymbols::icon(QStringLiteral("plus.circle"), Qt::white);
    for (const QColor text : {QColor(235, 235, 235), QColor(20, 20, 20)}) {
        QPalette p = before;
        p.setColor(QPalette::ButtonText, text);
        QGuiApplication::setPalette(p);
        EXPECT_EQ(inkOf(themed), text);
        EXPECT_EQ(inkOf(white), QColor(Qt::white));
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(SystemSymbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(Appearance, PortalValues) {
    EXPECT_EQ(Appearance::fromPortalValue(1), Appearance::Scheme::dark);
    EXPECT_EQ(Appearance::fromPortalValue(2), Appearance::Scheme::light);
    EXPECT_EQ(Appearance::fromPortalValue(0), std::nullopt);
    EXPECT_EQ(Appearance::fromPortalValue(7), std::nullopt);
}

TEST(Appearance, SystemFallsBackToThePaletteLightness) {
    // No portal on the test bus: the palette decides, and follows changes.
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    TestSupport::spin(20);
    EXPECT_EQ(Appearance::current().scheme(), Appearance::Scheme::dark);
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    TestSupport::spin(20);
    EXPECT_EQ(Appearance::current().scheme(), Appearance::Scheme::light);
    QApplication::setPalette(before);
}

namespace {

// The mean lightness of a widget's own pixels, 0 to 1.
double lightness(QWidget& w) {
    const QImage img = w.grab().toImage();
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2, ++n) sum += img.pixelColor(x, y).lightnessF();
    return n ? sum / n : 0;
}

} // namespace

// Plain controls follow the appearance: a pop-up menu and a segmented
// control turn dark with it and light again after it; a desktop palette
// that is dark already is not replaced.
TEST_F(ThemeFixture, PlainControlsFollowTheAppearance) {
    const QPalette before = QApplication::palette();
    appearance.setScheme(Appearance::Scheme::light);
    ThemePalette::follow();
    // Inside a shown window, as they are in the app: the window hears of
    // the new palette and hands it down.
    QWidget window;
    auto* comboBox = new QComboBox(&window);
    comboBox->addItems({QStringLiteral("1080p"), QStringLiteral("720p")});
    comboBox->resize(comboBox->sizeHint());
    auto* segmented = new SegmentedControl({QStringLiteral("Bottom"), QStringLiteral("Top")}, Brand::uiFont(12), &window);
    segmented->resize(segmented->sizeHint());
    segmented->move(0, 40);
    window.resize(300, 100);
    window.show();
    QComboBox& combo = *comboBox;
    SegmentedControl& segments = *segmented;
    const double lightCombo = lightness(combo), lightSegments = lightness(segments);
    EXPECT_GT(lightCombo, 0.6);

    appearance.setScheme(Appearance::Scheme::dark);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
    QCoreApplication::processEvents(); // the widgets hear of a new palette through posted events
    EXPECT_LT(lightness(combo), 0.45) << "was " << lightCombo;
    EXPECT_LT(lightness(segments), lightSegments - 0.2);

    appearance.setScheme(Appearance::Scheme::light);
    EXPECT_EQ(QApplication::palette(), before);
    QCoreApplication::processEvents();
    EXPECT_NEAR(lightness(combo), lightCombo, 0.02);

    // A dark desktop palette stays as the desktop made it.
    ThemePalette::stopFollowing();
    QPalette desktop(QColor(40, 10, 10));
    QApplication::setPalette(desktop);
    ThemePalette::follow();
    appearance.setScheme(Appearance::Scheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(40, 10, 10));
    ThemePalette::stopFollowing();
    QApplication::setPalette(before);
}

} // namespace inThemeTest
