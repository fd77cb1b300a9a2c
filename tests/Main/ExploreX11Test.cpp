// The explore page on a real X server: searching and chips narrow the
// grid, the featured row shows only unfiltered, and a card that takes the
// screen hides the window before its command runs.

#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/Pages/Explore/ExploreView.h"
#include "Main/Pages/Explore/FeatureCards.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inExploreX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

void clickAt(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

FeatureCard* card(ExploreView& page, const QString& id) {
    for (FeatureCard* c : page.grid()->cards())
        if (c->feature().id == id) return c;
    return nullptr;
}

struct ExploreX11 : ::testing::Test {
    ManualClock clock;
    void SetUp() override {
        REQUIRE_X_SERVER();
        Clock::setCurrent(&clock);
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setDryRunForTesting(true);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) w->close();
        TestSupport::spin(50);
        Clock::setCurrent(nullptr);
    }
    static std::unique_ptr<ExploreView> shownPage() {
        auto page = std::make_unique<ExploreView>();
        page->resize(1000, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
};

} // namespace

TEST_F(ExploreX11, SearchAndChipsNarrowTheGrid) {
    auto page = shownPage();
    EXPECT_EQ(page->shownIds().size(), 27);
    EXPECT_TRUE(page->showsFeaturedRow());
    EXPECT_EQ(page->featuredCards().size(), 2);

    // Typed for real, in capitals.
    page->activateWindow();
    page->searchField()->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->searchField()->hasFocus(); }, 3000));
    run("xdotool", {"type", "--delay", "20", "VIDEO"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->searchField()->text() == "VIDEO"; }, 5000));
    EXPECT_FALSE(page->showsFeaturedRow());
    EXPECT_TRUE(page->clearButton()->isVisible());
    clickAt(page->clearButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->searchField()->text().isEmpty(); }, 3000));
    EXPECT_TRUE(page->showsFeaturedRow());
    EXPECT_FALSE(page->clearButton()->isVisible());

    const struct {
        const char* chip;
        const char* query;
        int count;
        QStringList contains;
        bool empty;
    } cases[] = {
        {"All", "video", -1, {"video", "ocr"}, false},
        {"All", "VIDEO", -1, {"video", "ocr"}, false},
        {"All", "zzz", 0, {}, true},
        {"All", " ", 27, {}, false}, // not trimmed: every text has a space
        {"AI", "", 1, {"agents"}, false},
        {"AI", "Trim", 0, {}, true}, // only the video editor says it
        {"Capture", "", 7, {"area", "icons", "ocr"}, false},
    };
    for (const auto& c : cases) {
        for (QAbstractButton* chip : page->chips()->chips())
            if (chip->text() == c.chip && toRaw(page->chips()->selected()) != c.chip) clickAt(chip);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return toRaw(page->chips()->selected()) == c.chip; }, 5000)) << c.chip;
        page->searchField()->setText(QString::fromUtf8(c.query));
        const QStringList ids = page->shownIds();
        if (c.count >= 0) EXPECT_EQ(ids.size(), c.count) << c.chip << " " << c.query;
        for (const QString& id : c.contains) EXPECT_TRUE(ids.contains(id)) << c.query << " " << id.toStdString();
        EXPECT_EQ(page->emptyText(), c.empty ? QStringLiteral("Nothing matches “%1”.").arg(c.query) : QString());
        EXPECT_EQ(page->showsFeaturedRow(), QLatin1String(c.chip) == "All" && *c.query == 0) << c.query;
        for (FeatureCard* shown : page->grid()->shownCards()) EXPECT_TRUE(shown->isVisible());
    }
    EXPECT_EQ(page->shownIds().last(), "ocr") << "catalogue order: text capture comes last";
}

TEST_F(ExploreX11, TheChipHighlightSlidesToTheNewChip) {
    auto page = shownPage();
    const QList<QAbstractButton*>& chips = page->chips()->chips();
    EXPECT_EQ(page->chips()->highlight(), QRectF(chips[0]->geometry()));
    chips[3]->click();
    EXPECT_EQ(page->chips()->highlight(), QRectF(chips[0]->geometry())) << "it starts where it was";
    clock.advance(150);
    const QRectF midway = page->chips()->highlight();
    EXPECT_GT(midway.left(), chips[0]->geometry().left());
    EXPECT_LT(midway.left(), chips[3]->geometry().left());
    clock.advance(2000);
    EXPECT_EQ(page->chips()->highlight().toRect(), chips[3]->geometry());
}

// A change of the query moves the staying cards to their new places on the
// grid's spring; the others fade and shrink to 0.95 (taking no clicks on
// the way out) and come back the same way, at their place.
TEST_F(ExploreX11, GridCardsMoveAndFadeOnTheGridSpring) {
    auto page = shownPage();
    FeatureGrid* grid = page->grid();
    FeatureCard* staying = card(*page, "ocr"); // mentions videos, last in the catalogue
    FeatureCard* leaving = card(*page, "area");
    const QPointF from = grid->cardPosition(staying);
    const QPoint leavingAt = leaving->pos();

    page->searchField()->setText("video");
    const QPointF to = grid->cardTarget(staying);
    ASSERT_LT(to.y(), from.y()) << "the text capture moves up to the top rows";
    EXPECT_EQ(grid->cardPosition(staying), from) << "it starts where it was";
    EXPECT_FALSE(grid->shownCards().contains(leaving));
    EXPECT_TRUE(leaving->isVisible()) << "still fading out";

    clock.advance(120);
    const QPointF midway = grid->cardPosition(staying);
    EXPECT_GT(midway.y(), to.y());
    EXPECT_LT(midway.y(), from.y());
    TileEffect* fading = TileEffect::of(leaving);
    EXPECT_GT(fading->opacity(), 0.0);
    EXPECT_LT(fading->opacity(), 1.0);
    EXPECT_GT(fading->scale(), 0.95);
    EXPECT_LT(fading->scale(), 1.0);

    // A click on the card on its way out starts nothing.
    clickAt(leaving->tryButton());
    TestSupport::spin(150);
    run("xdotool", {"mousemove", "0", "0"}); // no hover lift when it comes back
    clock.advance(200);
    EXPECT_TRUE(CaptureCoordinator::shared().requests().isEmpty());

    clock.advance(2000);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return leaving->isHidden() && !grid->isSettling(); }, 3000));
    EXPECT_EQ(staying->pos(), to.toPoint());
    EXPECT_NEAR(fading->opacity(), 0.0, 0.01);

    // Cleared: it comes back at its place, from nothing and 0.95.
    page->searchField()->clear();
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_EQ(leaving->pos(), leavingAt);
    EXPECT_NEAR(fading->opacity(), 0.0, 1e-9);
    EXPECT_NEAR(fading->scale(), 0.95, 1e-9);
    clock.advance(100);
    EXPECT_GT(fading->opacity(), 0.0);
    EXPECT_LT(fading->opacity(), 1.0);
    clock.advance(2000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !grid->isSettling(); }, 3000));
    EXPECT_NEAR(fading->opacity(), 1.0, 0.01);
    EXPECT_NEAR(fading->scale(), 1.0, 0.001);
    EXPECT_EQ(staying->pos(), from.toPoint());
}

TEST_F(ExploreX11, KeyCapsFollowTheShortcuts) {
    auto page = shownPage();
    const QString key = HotkeyManager::storageKey(HotkeyAction::captureArea);
    Defaults::shared().set(key, QStringLiteral("none"));
    EXPECT_EQ(card(*page, "area")->keyCapText(), std::nullopt) << "a cleared shortcut shows no cap";
    Defaults::shared().set(key, QStringLiteral("28:768"));
    EXPECT_EQ(card(*page, "area")->keyCapText(), QStringLiteral("Ctrl+Shift+8"));
    Defaults::shared().remove(key);
    EXPECT_EQ(card(*page, "timed")->keyCapText(), std::nullopt) << "no shortcut of its own";
}

TEST_F(ExploreX11, TryItHidesTheWindowFirstAndRunsLater) {
    MainWindowController::show(MainSection::explore);
    QWidget* window = MainWindowController::current();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* page = window->findChild<ExploreView*>();
    ASSERT_TRUE(page);
    const QString id = QString::number(window->winId());

    card(*page, "area")->tryButton()->click();
    EXPECT_FALSE(window->isVisible()) << "hidden at once";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return run("xwininfo", {"-id", id}).contains("IsUnMapped"); }, 5000));
    clock.advance(179);
    EXPECT_TRUE(CaptureCoordinator::shared().requests().isEmpty()) << "not before 0.18 s";
    clock.advance(1);
    EXPECT_EQ(CaptureCoordinator::shared().requests(), QStringList{"captureArea"});

    // A card that does not take the screen leaves the window alone.
    MainWindowController::show(MainSection::explore);
    page = MainWindowController::current()->findChild<ExploreView*>();
    card(*page, "library")->tryButton()->click();
    EXPECT_EQ(MainNavigation::shared().section(), MainSection::library);
    EXPECT_TRUE(MainWindowController::current()->isVisible());
}

TEST_F(ExploreX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        auto page = shownPage();
        TestSupport::spin(200);
        const QString file = QStringLiteral("%1/explore-%2.png")
                                 .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light");
        EXPECT_TRUE(page->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        Appearance::setCurrent(nullptr);
    }
}

// The real main window at its smallest size, where the category chips wrap
// onto another line (every page's parts at that size are checked in
// TextFitX11Test): the AI chip, the last one, takes a real click.
TEST_F(ExploreX11, AtTheSmallestWindowTheWrappedLastChipTakesAClick) {
    Defaults::shared().remove(MainWindowController::kFrameKey);
    MainWindowController::show(MainSection::explore);
    QWidget* window = MainWindowController::current();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(MainWindowController::kMinWidth, MainWindowController::kMinHeight);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->size() == QSize(MainWindowController::kMinWidth, MainWindowController::kMinHeight); }, 5000));
    auto* page = window->findChild<ExploreView*>();
    ASSERT_TRUE(page);
    const QList<QAbstractButton*>& chips = page->chips()->chips();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chips.last()->y() > chips.first()->y(); }, 5000))
        << "the last chip is on a line of its own";
    QAbstractButton* ai = chips.last();
    page->findChild<QScrollArea*>()->ensureWidgetVisible(ai);
    TestSupport::spin(50);
    clickAt(ai);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->chips()->selected() == Feature::Category::ai; }, 3000));
}

} // namespace inExploreX11Test
