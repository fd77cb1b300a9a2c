// The home page on a real X server: the tiles hide the real main window
// before their command runs, a record tile stops a running recording, the
// quick actions copy for other X clients without opening anything, a card
// drags its file onto a drop target, the agent card names two real MCP
// clients, and light and dark pictures (empty, full, with the pointer over
// a card) are saved for a look by eye.

#include "Agent/AgentServer.h"
#include "Capture/CaptureCoordinator.h"
#include "Editor/EditorWindowController.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/MainWindowController.h"
#include "Main/Pages/Home/CaptureTiles.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/Home/HomeWidgets.h"
#include "Main/Pages/Home/RecentCard.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Capture/RecordCommands.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "Shell/URLCommands.h"
#include "TestSupport.h"

#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inHomeX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

void pointAt(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

void clickAt(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// Whether the X server has the window mapped, by xwininfo.
bool mappedOnServer(QWidget* window) {
    return !run("xwininfo", {"-id", QString::number(window->winId())}).contains("IsUnMapped");
}

// What another X client reads from the clipboard (we serve it meanwhile).
QString clipboardSeenByXclip(const QString& target) {
    QProcess p;
    p.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

// A window that takes dropped files.
class DropTarget : public QWidget {
public:
    QList<QUrl> dropped;
    DropTarget() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

QString putImage(const QString& name) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString path = HistoryManager::shared().directory() + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

void emptyHistory() {
    QDir dir(HistoryManager::shared().directory());
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) dir.remove(name);
    HistoryIndex::shared().removeAll();
}

struct HomeX11 : ::testing::Test {
    FakePermissionProbe probe;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&probe);
        emptyHistory();
        run("xdotool", {"mousemove", "0", "0"});
    }
    void TearDown() override {
        if (window) delete window.data();
        EditorWindowController::closeAll();
        PermissionProbe::setCurrent(nullptr);
        emptyHistory();
    }
    // The real main window on the home page, once its first listing is in.
    // The page is held weakly: the window may replace it.
    QPointer<HomeView> homeInWindow() {
        MainWindowController::show(MainSection::home);
        window = MainWindowController::current();
        if (!window || !QTest::qWaitForWindowExposed(window)) return nullptr;
        QPointer<HomeView> page;
        TestSupport::waitUntil([&] {
            page = window ? window->findChild<HomeView*>() : nullptr;
            return page && page->isVisible() && page->hasLoaded();
        });
        return page;
    }
    QPointer<QWidget> window;
    static std::unique_ptr<HomeView> shownPage() {
        auto page = std::make_unique<HomeView>();
        QSignalSpy reloaded(page.get(), &HomeView::reloaded);
        page->resize(1100, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(reloaded.count() > 0 || reloaded.wait(5000));
        return page;
    }
};

} // namespace

TEST_F(HomeX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const char* schemeName = scheme == Appearance::Scheme::dark ? "dark" : "light";
        for (const char* fill : {"empty", "full"}) {
            emptyHistory();
            if (QLatin1String(fill) == "full")
                for (int i = 0; i < 6; ++i) putImage(QStringLiteral("shot %1.png").arg(i));
            // The real window, tall enough for the whole page.
            QPointer<HomeView> page = homeInWindow();
            ASSERT_TRUE(page);
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            window->setGeometry(screen.x() + 10, screen.y() + 10, 1160, std::min(screen.height() - 40, 1080));
            const auto settled = [&] {
                return page && page->height() > 900 && (!page->recentStrip() || !page->recentStrip()->isSettling());
            };
            ASSERT_TRUE(TestSupport::waitUntil(settled, 5000));
            TestSupport::spin(300); // the card thumbnails and the backdrop's frame
            const auto save = [&](const char* what) {
                const QString file = QStringLiteral("%1/home-%2-%3.png").arg(folder, schemeName, what);
                // What the X server shows, not a fresh render of the widgets.
                const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
                EXPECT_TRUE(shot.save(file)) << file.toStdString();
                std::cout << "saved " << file.toStdString() << "\n";
            };
            save(fill);
            if (!page->recentCards().isEmpty()) {
                RecentCard* card = page->recentCards()[0];
                pointAt(card);
                EXPECT_TRUE(TestSupport::waitUntil([&] { return card->isHovering(); }, 3000));
                EXPECT_TRUE(card->quickActions()[1]->isVisible()) << "quick actions while hovered";
                EXPECT_TRUE(TestSupport::waitUntil([&] { return card->quickActionsPresence() == 1; }, 3000));
                TestSupport::spin(300); // the lift
                save("hovered");
                // On the screen, the copy button's dark disc over the blue picture.
                QAbstractButton* copy = card->quickActions()[1];
                const QPoint disc = copy->mapToGlobal(copy->rect().center() + QPoint(0, 8));
                const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                const QColor atDisc = screen.pixelColor(disc), atPicture = screen.pixelColor(disc + QPoint(0, 30));
                EXPECT_LT(atDisc.lightness(), atPicture.lightness() - 25)
                    << atDisc.name().toStdString() << " over " << atPicture.name().toStdString();
                run("xdotool", {"mousemove", "0", "0"});
            }
            delete window.data();
        }
        Appearance::setCurrent(nullptr);
    }
}

// A tile hides the real window at once and runs its command 0.18 s later;
// the window stays hidden. A record tile while the recorder is stopping
// only hides.
TEST_F(HomeX11, TilesHideTheWindowAndRunTheirCommandLater) {
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    coordinator.setDryRunForTesting(true);
    using State = CaptureCoordinator::RecorderState;
    const struct {
        const char* id;
        State state;
        QStringList requests;
    } presses[] = {
        {"area", State::idle, {"captureArea"}},
        {"record", State::stopping, {"stopRecording"}},
    };
    for (const auto& press : presses) {
        coordinator.setRecorderStateForTesting(press.state);
        coordinator.clearRequests();
        QPointer<HomeView> page = homeInWindow();
        ASSERT_TRUE(page) << press.id;
        CaptureTile* tile = nullptr;
        for (CaptureTile* t : page->captureGrid()->tiles())
            if (t->action().id == QLatin1String(press.id)) tile = t;
        ASSERT_TRUE(tile);

        QElapsedTimer clock;
        qint64 hiddenAt = -1, requestedAt = -1;
        bool mappedAtRequest = true;
        struct HideWatch : QObject {
            std::function<void()> onHide;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Hide) onHide();
                return false;
            }
        } watch;
        watch.onHide = [&] { if (hiddenAt < 0) hiddenAt = clock.nsecsElapsed(); };
        window->installEventFilter(&watch);
        const auto connection = QObject::connect(&coordinator, &CaptureCoordinator::requested, [&] {
            requestedAt = clock.nsecsElapsed();
            mappedAtRequest = mappedOnServer(window);
        });
        clock.start();
        clickAt(tile);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return requestedAt >= 0; }, 5000)) << press.id;
        QObject::disconnect(connection);
        window->removeEventFilter(&watch);
        ASSERT_GE(hiddenAt, 0) << press.id;
        EXPECT_GE(requestedAt - hiddenAt, 180'000'000 - 1'000'000) << press.id;
        EXPECT_FALSE(mappedAtRequest) << "the window is off the screen before the command";
        EXPECT_EQ(coordinator.requests(), press.requests) << press.id;
        TestSupport::spin(200);
        EXPECT_FALSE(window->isVisible()) << "still hidden afterwards";
        EXPECT_EQ(coordinator.requests(), press.requests) << "nothing else starts";
    }
    coordinator.setRecorderStateForTesting(State::idle);
    coordinator.setDryRunForTesting(false);
}

// "Record GIF" while a recording started by a link runs: the recording
// stops and lands in the History, and no GIF recording starts.
TEST_F(HomeX11, RecordGifTileStopsARunningRecording) {
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    const char* keys[] = {"recCountdown", "recShowHUD", "recMic", "recSystemAudio", "recShowCursor",
                          "recShowClicks", "recShowKeystrokes", "recMaxResolution", "showQuickAccess",
                          "copyToClipboard", "captureSound"};
    d.set("recCountdown", 0);
    d.set("recShowHUD", false);
    d.set("recMic", false);
    d.set("recSystemAudio", false);
    d.set("recShowCursor", false);
    d.set("recShowClicks", false);
    d.set("recShowKeystrokes", false);
    d.set("recMaxResolution", "hd");
    d.set("showQuickAccess", false);
    d.set("copyToClipboard", false);
    d.set("captureSound", false);
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    coordinator.setDryRunForTesting(false);
    ScreenRecorder& recorder = coordinator.recorder();
    const auto movies = [] { return QDir(Paths::historyFolder()).entryList({"*.mov", "*.mp4", "*.gif"}, QDir::Files); };
    const QStringList before = movies();

    ASSERT_TRUE(URLCommands::handle(QStringLiteral("framelux://record?mode=screen")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.state() == ScreenRecorder::State::recording; }, 20000));
    QPointer<HomeView> page = homeInWindow();
    ASSERT_TRUE(page);
    coordinator.clearRequests();
    clickAt(page->captureGrid()->tiles()[5]);
    ASSERT_EQ(page->captureGrid()->tiles()[5]->action().id, "gif");
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return recorder.state() == ScreenRecorder::State::idle && !RecordCommands::starting(); }, 30000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return movies().size() == before.size() + 1; }, 20000));
    EXPECT_EQ(coordinator.requests(), QStringList{"stopRecording"});
    TestSupport::spin(300);
    EXPECT_EQ(recorder.state(), ScreenRecorder::State::idle) << "no GIF recording starts";
    for (const QString& m : movies()) EXPECT_FALSE(m.endsWith(".gif")) << m.toStdString();
    for (const char* key : keys) d.remove(key);
}

// A hover shows the quick actions; "Copy" puts a picture as a picture and a
// movie as its file for other X clients, opens nothing, and a file that is
// gone leaves the clipboard as it was. A card dragged onto a drop target
// delivers its file.
TEST_F(HomeX11, QuickCopyServesOtherClientsAndACardDragsItsFile) {
    const QString png = putImage("copy me.png");
    const QString movie = HistoryManager::shared().directory() + "/clip.mov";
    {
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really a movie");
    }
    auto page = shownPage();
    ASSERT_EQ(page->recentCards().size(), 2);
    const auto cardOf = [&](const QString& path) -> RecentCard* {
        for (RecentCard* card : page->recentCards())
            if (card->path() == path) return card;
        return nullptr;
    };
    const auto quickCopy = [&](const QString& path) {
        RecentCard* card = cardOf(path);
        if (Toast::panel()) delete Toast::panel();
        pointAt(card);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return card->isHovering() && card->quickActions()[1]->isVisible(); }));
        clickAt(card->quickActions()[1]);
        EXPECT_TRUE(TestSupport::waitUntil([] { return !toastText().isEmpty(); })) << path.toStdString();
    };

    quickCopy(png);
    EXPECT_EQ(toastText(), "Copied");
    EXPECT_TRUE(clipboardSeenByXclip("TARGETS").split('\n').contains("image/png"));
    QImage copied;
    QProcess p;
    p.start("xclip", {"-o", "-selection", "clipboard", "-t", "image/png"});
    TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
    EXPECT_TRUE(copied.loadFromData(p.readAllStandardOutput(), "PNG"));
    EXPECT_EQ(copied.size(), QSize(320, 200));

    quickCopy(movie);
    EXPECT_EQ(toastText(), "Copied");
    EXPECT_TRUE(clipboardSeenByXclip("TARGETS").split('\n').contains("text/uri-list"));
    EXPECT_EQ(clipboardSeenByXclip("text/uri-list").trimmed(), QUrl::fromLocalFile(movie).toString());

    QFile::remove(png);
    quickCopy(png);
    EXPECT_EQ(toastText(), "Could not read copy me.png");
    EXPECT_EQ(clipboardSeenByXclip("text/uri-list").trimmed(), QUrl::fromLocalFile(movie).toString())
        << "clipboard unchanged";
    TestSupport::spin(300);
    EXPECT_TRUE(EditorWindowController::windows().isEmpty()) << "a quick action never also opens";
    run("xdotool", {"mousemove", "0", "0"});

    // The drag: pressed on the movie's card, carried onto the target, let go.
    DropTarget target;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    target.setGeometry(screen.right() - 260, screen.bottom() - 260, 200, 200);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    RecentCard* card = cardOf(movie);
    const QPoint from = card->mapToGlobal(QPoint(40, card->height() / 2));
    const QPoint to = target.mapToGlobal(target.rect().center());
    ASSERT_FALSE(page->frameGeometry().contains(to)) << "the target lies beside the page";
    QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    for (int i = 1; i <= 8; ++i) {
        const QPoint at = from + (to - from) * i / 8;
        steps << "sleep" << "0.08" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
    }
    steps << "sleep" << "0.3" << "mouseup" << "1";
    QProcess gesture; // runs while our event loop serves the drag
    gesture.start("xdotool", steps);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !target.dropped.isEmpty(); }, 10000));
    TestSupport::waitUntil([&] { return gesture.state() == QProcess::NotRunning; }, 5000);
    ASSERT_EQ(target.dropped.size(), 1);
    EXPECT_EQ(target.dropped[0].toLocalFile(), movie);
    TestSupport::spin(200);
    EXPECT_TRUE(EditorWindowController::windows().isEmpty()) << "a drag never opens";
}

// Two real MCP clients named A and B: the card speaks of both, in order,
// and the header's pill names the first.
TEST_F(HomeX11, AgentCardNamesTheConnectedClients) {
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER"); // the real bridge passes the real peer check
    AgentServer::shared().start();
    auto page = shownPage();
    const QString release = TestSupport::home() + "/home-agents-release";
    QFile::remove(release);
    std::vector<std::unique_ptr<TestSupport::Child>> clients;
    std::vector<std::unique_ptr<QByteArray>> outputs;
    for (const char* name : {"A", "B"}) {
        const QString config = TestSupport::home() + "/home-agent-" + name + ".json";
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"bridge", TestSupport::binFolder() + "/framelux-mcp"},
                                          {"release", release},
                                          {"name", name}})
                    .toJson());
        f.close();
        auto node = std::make_unique<TestSupport::Child>();
        auto out = std::make_unique<QByteArray>();
        node->process.setWorkingDirectory(TestSupport::nodeFolder());
        node->process.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray* sink = out.get();
        QProcess* proc = &node->process;
        QObject::connect(proc, &QProcess::readyRead, [sink, proc] { *sink += proc->readAll(); });
        node->process.start("node", {"e2e_badge.mjs", config});
        // One at a time, so A's session comes first.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sink->contains("connected"); }, 30000)) << sink->constData();
        // Listed, and named once its client has said hello.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                const QStringList names = page->sessionNames();
                return names.size() == int(clients.size()) + 1 &&
                       std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(name); });
            },
            10000))
            << page->sessionNames().join(" | ").toStdString();
        clients.push_back(std::move(node));
        outputs.push_back(std::move(out));
    }
    const QStringList names = page->sessionNames();
    ASSERT_EQ(names.size(), 2);
    // In the server's order of its sessions, whatever it is.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_TRUE(sorted[0].startsWith("A") && sorted[1].startsWith("B")) << names.join(" | ").toStdString();
    AgentCard* card = page->agentCard();
    EXPECT_EQ(card->title(), "Your AI is using Framelux");
    EXPECT_EQ(card->body(), names.join(", ") + " can capture, annotate and export, always with your permission.");
    EXPECT_EQ(card->footer(), "See activity");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->connectedPill() != nullptr; }, 3000)) << "the pill stands";
    EXPECT_EQ(page->connectedPillText(), names[0] + " connected");

    QFile(release).open(QIODevice::WriteOnly);
    for (auto& node : clients) EXPECT_TRUE(node->process.waitForFinished(20000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->sessionNames().isEmpty(); }, 10000));
    EXPECT_EQ(card->title(), "Let your AI use Framelux");
    AgentServer::shared().stop();
}

} // namespace inHomeX11Test
