// Every page of the main window and every settings tab, at the window's
// smallest and its default size: each text fits, or is shortened at its end
// with an ellipsis and its whole text in the tooltip. The permissions
// card's rows are as tall as one another, whatever they show.

#include "Main/MainWindowController.h"
#include "Main/Settings/PermissionsCard.h"
#include "Main/Settings/SettingControls.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "TestSupport.h"
#include "TextFit.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

namespace inTextFitX11Test {

namespace {

struct TextFitX11 : ::testing::Test {
    FakePermissionProbe probe;
    void SetUp() override {
        REQUIRE_X_SERVER();
        // The first run on a fresh desktop: no microphone or camera, so
        // the permissions rows show their buttons.
        probe.mic = false;
        probe.cam = false;
        PermissionProbe::setCurrent(&probe);
        Defaults::shared().remove(MainWindowController::kFrameKey);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        PermissionProbe::setCurrent(nullptr);
        MainNavigation::shared().setSection(MainSection::home);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
    }
};

struct Page {
    MainSection section;
    std::optional<SettingsTab> tab;
    QString name() const {
        return toRaw(section) + (tab ? "/" + toRaw(*tab) : QString());
    }
};

std::vector<Page> pages() {
    std::vector<Page> out;
    for (MainSection s : {MainSection::home, MainSection::library, MainSection::explore, MainSection::agents,
                          MainSection::support})
        out.push_back({s, std::nullopt});
    for (SettingsTab t : allCases<SettingsTab>()) out.push_back({MainSection::settings, t});
    return out;
}

} // namespace

TEST_F(TextFitX11, EveryTextFitsOrEndsInAnEllipsisWithItsWholeTextAsTooltip) {
    QStringList problems;
    for (const QSize size : {QSize(MainWindowController::kMinWidth, MainWindowController::kMinHeight),
                             QSize(MainWindowController::kWidth, MainWindowController::kHeight)}) {
        for (const Page& page : pages()) {
            if (page.tab) MainNavigation::shared().setSettingsTab(*page.tab);
            MainWindowController::show(page.section);
            QPointer<QWidget> window = MainWindowController::current();
            ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
            window->resize(size);
            TestSupport::spin(1200); // entrances and springs settle, reads arrive
            const QString at = QStringLiteral("%1x%2 %3: ").arg(size.width()).arg(size.height()).arg(page.name());
            const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
            if (!shots.isEmpty())
                window->grab().save(QStringLiteral("%1/fit-%2x%3-%4.png")
                                        .arg(shots).arg(size.width()).arg(size.height())
                                        .arg(QString(page.name()).replace('/', '-')));
            for (const QString& p : TextFit::problemsIn(window)) problems << at + p;
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " texts do not fit:\n"
                                    << problems.join('\n').toStdString();
}

TEST_F(TextFitX11, PermissionRowsAreAsTallAsOneAnother) {
    MainNavigation::shared().setSettingsTab(SettingsTab::general);
    MainWindowController::show(MainSection::settings);
    QPointer<QWidget> window = MainWindowController::current();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    // (The tab may be built again while the page settles: the card is looked up each time.)
    const auto card = [&]() -> PermissionsCard* {
        for (QWidget* w : window->findChildren<QWidget*>())
            if (auto* c = dynamic_cast<PermissionsCard*>(w)) return c;
        return nullptr;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card() && !card()->showsAllowed(PermissionProbe::Kind::camera); }));
    TestSupport::spin(300);
    ASSERT_NE(card(), nullptr);
    QList<int> heights;
    for (QWidget* w : card()->findChildren<QWidget*>())
        if (dynamic_cast<SettingRow*>(w)) heights << w->height();
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots.isEmpty()) card()->grab().save(shots + "/permissions-card.png");
    ASSERT_EQ(heights.size(), 4);
    for (int h : heights) EXPECT_EQ(h, heights.front()) << "row heights differ";
}

// The About tab's badges read clearly on its header, light and dark.
TEST_F(TextFitX11, AboutBadgesReadInLightAndDark) {
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        SCOPED_TRACE(scheme == Appearance::Scheme::dark ? "dark" : "light");
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        MainNavigation::shared().setSettingsTab(SettingsTab::about);
        MainWindowController::show(MainSection::settings);
        QPointer<QWidget> window = MainWindowController::current();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        TestSupport::spin(800);
        int badges = 0;
        for (QWidget* badge : window->findChildren<QWidget*>("badge")) {
            ++badges;
            const QImage picture =
                window->grab(QRect(badge->mapTo(window, QPoint(0, 0)), badge->size())).toImage();
            // The plate at the capsule's left end, against its strongest ink.
            const QRgb plate = picture.pixel(4, picture.height() / 2);
            double best = 1;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) best = std::max(best, contrast(picture.pixel(x, y), plate));
            EXPECT_GE(best, 4.5) << badge->accessibleName().toStdString();
        }
        EXPECT_EQ(badges, 3);
        delete window.data();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inTextFitX11Test
