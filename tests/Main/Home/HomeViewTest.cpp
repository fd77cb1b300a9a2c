#include "Capture/CaptureCoordinator.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/CaptureOpener.h"
#include "Main/MainNavigation.h"
#include "Main/Pages/Home/CaptureTiles.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/Home/HomeWidgets.h"
#include "Main/Pages/Home/RecentCard.h"
#include "Main/Pages/Home/RecentStrip.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace inHomeViewTest {

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

QString historyDir() { return HistoryManager::shared().directory(); }

QString putImage(const QString& name, QSize size = {40, 30}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = historyDir() + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

QString putBytes(const QString& name, const QByteArray& bytes) {
    const QString path = historyDir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

void emptyHistory() {
    QDir dir(historyDir());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        dir.remove(name);
    HistoryIndex::shared().removeAll();
}


struct HomeViewTest : ::testing::Test {
    void SetUp() override {
        emptyHistory();
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
        if (Toast::panel()) delete Toast::panel();
    }
    void TearDown() override {
        EditorWindowController::closeAll();
        Clock::setCurrent(nullptr);
        emptyHistory();
    }
    // A shown page after its first listing.
    std::unique_ptr<HomeView> shownPage() {
        auto page = std::make_unique<HomeView>();
        QSignalSpy reloaded(page.get(), &HomeView::reloaded);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(reloaded.wait(5000));
        return page;
    }
};

TEST_F(HomeViewTest, EmptyFolderShowsThePlaceholderOnlyAfterTheFirstListing) {
    HomeView page;
    EXPECT_FALSE(page.hasLoaded());
    EXPECT_FALSE(page.showsEmptyRecent()) << "blank until the first answer";
    QSignalSpy reloaded(&page, &HomeView::reloaded);
    page.show();
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_TRUE(page.showsEmptyRecent());
    EXPECT_FALSE(page.showsRecentSubtitle());
    EXPECT_EQ(page.totals(), Home::Totals{});
    for (StatTile* tile : page.statTiles()) EXPECT_EQ(tile->value(), 0);
}

TEST_F(HomeViewTest, ListingCountsTheFolderAndTheIndexCountsRecords) {
    HistoryIndex::setTextScanner([](const QImage&) { return QStringLiteral(" \n "); }); // whitespace only
    QStringList made;
    for (int i = 0; i < 20; ++i) made << putImage(QStringLiteral("shot %1.png").arg(i, 2, 10, QChar(u'0')));
    const QString movie = putBytes("CLIP.MOV", "not really a movie");
    putBytes(".hidden", "x");
    for (const QString& path : {made[0], made[1]}) HistoryIndex::shared().index(path, {});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto a = HistoryIndex::shared().record(QFileInfo(made[0]).fileName());
        const auto b = HistoryIndex::shared().record(QFileInfo(made[1]).fileName());
        return a && b && !a->text.isEmpty() && !b->text.isEmpty();
    }));
    HistoryIndex::shared().setKeep(true, made[0]);
    QFile::remove(made[0]); // its record still counts

    auto page = shownPage();
    HistoryIndex::setTextScanner({});
    EXPECT_EQ(page->totals(), (Home::Totals{20, 1, 2, 1}));
    ASSERT_EQ(page->recent().size(), 14);
    EXPECT_EQ(page->recent().first(), movie) << "newest first";
    EXPECT_FALSE(page->recent().contains(made[0]));
    EXPECT_TRUE(page->showsRecentSubtitle());
    ASSERT_EQ(page->recentCards().size(), 14);
    EXPECT_EQ(page->recentCards()[0]->title(), "Recording");
    EXPECT_EQ(page->recentCards()[1]->title(), "Screenshot");
    const QList<StatTile*> tiles = page->statTiles();
    EXPECT_EQ(tiles[0]->value(), 20);
    EXPECT_EQ(tiles[1]->value(), 1);

    // A change posted with the record count unchanged still refreshes.
    QSignalSpy reloaded(page.get(), &HomeView::reloaded);
    const QString added = putImage("late.png");
    HistoryEvents::shared().post();
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_EQ(page->recent().first(), added);
    EXPECT_EQ(page->totals().captures, 21);
}

TEST_F(HomeViewTest, AgentCardAndPillFollowTheSessions) {
    AgentCard card;
    const struct {
        QStringList names;
        const char* title;
        const char* body;
        const char* footer;
    } cases[] = {
        {{}, "Let your AI use Framelux",
         "Connect Claude, ChatGPT, Cursor or VS Code and ask for screenshots, recordings, annotations and GIFs in plain "
         "words.",
         "Set up in a minute"},
        {{"A", "B"}, "Your AI is using Framelux",
         "A, B can capture, annotate and export, always with your permission.", "See activity"},
    };
    for (const auto& c : cases) {
        card.setSessions(c.names);
        EXPECT_EQ(card.title(), c.title);
        EXPECT_EQ(card.body(), c.body);
        EXPECT_EQ(card.footer(), c.footer);
    }
    MainNavigation::shared().setSection(MainSection::home);
    card.click();
    EXPECT_EQ(MainNavigation::shared().section(), MainSection::agents);

    auto page = shownPage();
    EXPECT_EQ(page->connectedPill(), nullptr) << "no session, no pill";
    MainNavigation::shared().setSection(MainSection::home);
    static_cast<QAbstractButton*>(page->allCapturesButton())->click();
    EXPECT_EQ(MainNavigation::shared().section(), MainSection::library);
}

TEST_F(HomeViewTest, TilesShowTheCurrentShortcutAndRunAfterHiding) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    CaptureGrid grid;
    CaptureTile* area = grid.tiles()[0];
    CaptureTile* gif = grid.tiles()[5];
    ASSERT_EQ(area->action().id, "area");
    ASSERT_EQ(gif->action().id, "gif");

    const struct {
        const char* stored;
        std::optional<QString> cap;
    } keys[] = {{"none", std::nullopt}, {"28:768", QStringLiteral("Ctrl+Shift+8")}};
    for (const auto& k : keys) {
        Defaults::shared().set(HotkeyManager::storageKey(HotkeyAction::captureArea), QString::fromLatin1(k.stored));
        EXPECT_EQ(area->keyCapText(), k.cap) << k.stored;
    }
    Defaults::shared().remove(HotkeyManager::storageKey(HotkeyAction::captureArea));

    using State = CaptureCoordinator::RecorderState;
    const struct {
        CaptureTile* tile;
        State state;
        QStringList requests;
    } presses[] = {
        {area, State::idle, {"captureArea"}},
        {gif, State::idle, {"recordArea gif=1"}},
        {gif, State::recording, {"stopRecording"}},
        {gif, State::paused, {"stopRecording"}},
        {grid.tiles()[4], State::stopping, {"stopRecording"}}, // starts nothing
    };
    for (const auto& p : presses) {
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setRecorderStateForTesting(p.state);
        p.tile->click();
        clock.advance(179);
        EXPECT_TRUE(CaptureCoordinator::shared().requests().isEmpty()) << "not before 0.18 s";
        clock.advance(1);
        EXPECT_EQ(CaptureCoordinator::shared().requests(), p.requests);
    }
    CaptureCoordinator::shared().setRecorderStateForTesting(State::idle);
}

TEST_F(HomeViewTest, EverySymbolOfThePageDrawsFromTheBundle) {
    SystemSymbols::setUseTheme(false);
    QStringList used{"arrow.right",       "chevron.right",       "lightbulb.max.fill", "camera.aperture",
                     "play.fill",         "sparkles.tv",         "square.and.pencil",  "doc.on.doc",
                     "folder",            "wand.and.stars",      "photo.on.rectangle.angled",
                     "play.rectangle.fill", "text.magnifyingglass", "pin.fill"};
    for (const CaptureAction& action : CaptureAction::all()) used << action.symbol;
    for (const QString& symbol : used) {
        const QImage image = SystemSymbols::tinted(symbol, 24, Qt::black);
        ASSERT_FALSE(image.isNull()) << symbol.toStdString() << " is not in the table";
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 24) << symbol.toStdString() << " draws almost nothing";
    }
    SystemSymbols::setUseTheme(true);
}

// The header's pill grows in and fades out on the clock; the live pill
// stands only once the motion ends.
TEST_F(HomeViewTest, HeaderPillComesAndGoesOnItsSpring) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    HomeHeader header;
    header.resize(800, header.sizeHint().height());
    header.setFirstSession("A");
    EXPECT_EQ(header.pillText(), "A connected");
    EXPECT_NEAR(header.pillPresence(), 0, 1e-9);
    EXPECT_FALSE(header.pill()->isVisibleTo(&header)) << "a picture moves, not the live pill";
    clock.advance(120);
    EXPECT_GT(header.pillPresence(), 0.1);
    EXPECT_LT(header.pillPresence(), 0.99);
    clock.advance(3000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return header.pill()->isVisibleTo(&header); }));
    EXPECT_NEAR(header.pillPresence(), 1, 1e-3);

    header.setFirstSession("");
    EXPECT_TRUE(header.pillText().isEmpty());
    EXPECT_FALSE(header.pill()->isVisibleTo(&header));
    clock.advance(120);
    EXPECT_LT(header.pillPresence(), 0.9) << "on its way out";
    EXPECT_GT(header.pillPresence(), 0.01);
    clock.advance(3000);
    EXPECT_NEAR(header.pillPresence(), 0, 1e-3);
    TestSupport::spin(50);
    EXPECT_FALSE(header.pill()->isVisibleTo(&header));
}

// A change of the list slides the cards that stay, grows new ones in from
// 90% and lets the old ones shrink away where they stood.
TEST_F(HomeViewTest, StripSlidesStayingCardsAndFadesOthersInAndOut) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    const QString a = putImage("a.png"), b = putImage("b.png"), c = putImage("c.png");
    RecentStrip strip;
    strip.setPaths({a, b});
    ASSERT_EQ(strip.cards().size(), 2);
    QPointer<RecentCard> cardA = strip.cards()[0], cardB = strip.cards()[1];
    const double first = RecentStrip::kMargin, second = first + RecentCard::kWidth + RecentStrip::kSpacing;
    EXPECT_EQ(strip.cardX(cardA), first);
    EXPECT_EQ(strip.cardX(cardB), second);
    EXPECT_NEAR(TileEffect::of(cardA)->presence(), 0, 1e-9) << "new cards come in";
    EXPECT_NEAR(TileEffect::of(cardA)->scale(), 0.9, 1e-9);
    clock.advance(3000);
    EXPECT_NEAR(TileEffect::of(cardA)->presence(), 1, 1e-3);
    EXPECT_FALSE(strip.isSettling());

    strip.setPaths({c, a});
    ASSERT_EQ(strip.cards().size(), 2);
    RecentCard* cardC = strip.cards()[0];
    EXPECT_EQ(strip.cards()[1], cardA.data()) << "a card that stays is the same card";
    EXPECT_EQ(strip.cardX(cardA), first);
    EXPECT_EQ(strip.targetX(cardA), second);
    EXPECT_EQ(strip.cardX(cardC), first);
    EXPECT_NEAR(TileEffect::of(cardC)->opacity(), 0, 1e-9);
    ASSERT_TRUE(cardB) << "a leaving card stays while it fades";
    EXPECT_TRUE(cardB->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock.advance(150);
    EXPECT_GT(strip.cardX(cardA), first + 10);
    EXPECT_LT(strip.cardX(cardA), second);
    EXPECT_LT(TileEffect::of(cardB)->opacity(), 0.9);
    EXPECT_GT(TileEffect::of(cardC)->opacity(), 0.1);
    clock.advance(3000);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !cardB && cardA->x() == int(second);
    }));
    EXPECT_GE(strip.width(), int(second) + RecentCard::kWidth);
}

// The quick actions grow in from 90% about the corner as they fade in,
// and leaving, they take no clicks while they fade out.
TEST_F(HomeViewTest, QuickActionsFadeInAndOutWithTheHover) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    RecentCard card(putImage("hover.png"));
    card.move(600, 600); // away from where the pointer rests, so only our events hover it
    card.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&card, &enter);
    ASSERT_TRUE(card.isHovering());
    EXPECT_TRUE(card.quickActions()[0]->isVisible());
    EXPECT_NEAR(card.quickActionsPresence(), 0, 1e-9);
    clock.advance(90);
    EXPECT_GT(card.quickActionsPresence(), 0.3);
    EXPECT_LT(card.quickActionsPresence(), 1);
    clock.advance(90);
    EXPECT_NEAR(card.quickActionsPresence(), 1, 1e-9) << "an ease-out of 0.18 s";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(card.isHovering());
    EXPECT_TRUE(card.quickActions()[0]->isVisible()) << "still fading";
    EXPECT_TRUE(card.quickActions()[0]->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock.advance(200);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !card.quickActions()[0]->isVisible(); }));
    EXPECT_FALSE(card.isHovering());
    EXPECT_EQ(card.quickActionsPresence(), 0);
}

TEST_F(HomeViewTest, TipsMoveOnEverySevenSecondsWhateverTheArrowDoes) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    QRandomGenerator seeded(7);
    QRandomGenerator same(7);
    TipCarousel tips(&seeded);
    const int first = Tips::first(same);
    EXPECT_EQ(tips.index(), first);
    clock.advance(6000);
    EXPECT_EQ(tips.index(), first);
    tips.arrow()->click();
    EXPECT_EQ(tips.index(), Tips::next(first));
    clock.advance(1000);
    EXPECT_EQ(tips.index(), Tips::next(Tips::next(first))) << "the arrow does not restart the period";
    for (int i = 0; i < 8; ++i) clock.advance(7000);
    EXPECT_EQ(tips.index(), Tips::next(Tips::next(first))) << "eight steps go round once";
    EXPECT_EQ(tips.text(), Tips::all()[tips.index()]);

    // A carousel that is gone (a page switched away from, or built ahead
    // and dropped) leaves no timer behind.
    auto gone = std::make_unique<TipCarousel>();
    gone.reset();
    clock.advance(7000);
    EXPECT_EQ(tips.index(), Tips::next(Tips::next(Tips::next(first))));
}

TEST_F(HomeViewTest, OpenerTable) {
    Defaults::shared().set("shareStats", true);
    const auto opens = [] {
        return Defaults::shared().object("usageCounts").toMap().value("editor.open").toLongLong();
    };
    // Stands in for the desktop's default app.
    TestSupport::FakeDesktopOpener opener;

    // A project whose image decodes, one that is damaged, one whose image does not.
    const QString withProject = putImage("project.png");
    const QString badImage = putImage("badimage.png");
    {
        auto model = std::make_shared<EditorModel>(QImage(20, 10, QImage::Format_ARGB32_Premultiplied), 1.0);
        std::optional<ProjectDocument> doc = model->makeProject();
        ASSERT_TRUE(doc);
        QDir().mkpath(ProjectStore::directory());
        for (const QString& capture : {withProject, badImage}) {
            QFile f(ProjectStore::projectPath(capture));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(doc->encode());
            doc->imagePNG = "not a picture"; // the second one's image does not decode
        }
    }
    const QString damaged = putImage("damaged.png", {33, 22});
    {
        QFile f(ProjectStore::projectPath(damaged));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bplist00 broken");
    }
    const QString pdf = historyDir() + "/doc.pdf";
    {
        QPdfWriter writer(pdf);
        QPainter p(&writer);
        p.drawText(100, 100, "page one");
    }
    const QString fifo = historyDir() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        QString path;
        int windows;        // editor windows opened
        int counted;        // "editor.open" counted
        bool fromProject;
        QString handed;     // given to the desktop's default app
        QString toast = {};
    } cases[] = {
        {withProject, 1, 0, true, {}},
        {badImage, 0, 0, false, {}, "That project could not be opened"},
        {damaged, 1, 1, false, {}},
        {pdf, 1, 1, false, {}},
        {historyDir() + "/deleted.png", 0, 0, false, {}},
        {fifo, 0, 0, false, {}},
        {putBytes("clip.mov", "x"), 0, 0, false, {}},
        {putBytes("loop.gif", "x"), 0, 0, false, historyDir() + "/loop.gif"},
    };
    for (const auto& c : cases) {
        EditorWindowController::closeAll();
        opener.clear();
        if (Toast::panel()) delete Toast::panel();
        const qint64 before = opens();
        QCoro::waitFor(CaptureOpener::open(c.path));
        const QList<EditorWindow*> windows = EditorWindowController::windows();
        ASSERT_EQ(windows.size(), c.windows) << c.path.toStdString();
        EXPECT_EQ(opens() - before, c.counted) << c.path.toStdString();
        if (c.windows) {
            EXPECT_EQ(windows[0]->model().sourcePath, c.path);
            EXPECT_FALSE(windows[0]->model().projectFilePath);
            EXPECT_EQ(windows[0]->model().openedFromProject, c.fromProject);
        }
        if (!c.handed.isEmpty()) TestSupport::waitUntil([&] { return !opener.asked().isEmpty(); });
        EXPECT_EQ(opener.asked().value(0), c.handed) << c.path.toStdString();
        EXPECT_EQ(toastText(), c.toast) << c.path.toStdString();
    }
    Defaults::shared().remove("shareStats");
}

TEST_F(HomeViewTest, CopyPutsImagesAsImagesAndRefusesMissingFiles) {
    const QString png = putImage("copy.png");
    const QString mov = putBytes("copy.mov", "x");
    QApplication::clipboard()->setText("before");
    QCoro::waitFor(CaptureOpener::copy(historyDir() + "/gone.png"));
    EXPECT_EQ(toastText(), "Could not read gone.png");
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "clipboard unchanged";

    QCoro::waitFor(CaptureOpener::copy(png));
    EXPECT_EQ(toastText(), "Copied");
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat("image/png"));
    QCoro::waitFor(CaptureOpener::copy(mov));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile(), mov);
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(mov).toEncoded());
}

} // namespace

} // namespace inHomeViewTest

