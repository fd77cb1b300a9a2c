// The main window on a real X server, read back by its pixels: the
// selection pill, the hover plate after a fast sweep of the real pointer,
// the badges, and light and dark pictures saved for a look by eye.

#include "Agent/AgentServer.h"
#include "Main/AuroraBackdrop.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Sidebar.h"
#include "Main/SidebarRow.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "WebService/ServiceStub.h"
#include "WebService/SupportCenter.h"
#include "Main/BackgroundDragCheck.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace inMainWindowX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

struct MainWindowX11 : ::testing::Test {
    FakePermissionProbe probe; // both granted: no setup card
    // The window last shown; it deletes itself when closed, and this reads
    // null then instead of dangling.
    QPointer<QWidget> window;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&probe);
        Defaults::shared().remove(MainWindowController::kFrameKey);
        MainNavigation::shared().setSection(MainSection::home);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        PermissionProbe::setCurrent(nullptr);
    }
    // Shows the window (at `section`) and waits until it is on screen.
    bool showWindow(std::optional<MainSection> section = std::nullopt) {
        MainWindowController::show(section);
        window = MainWindowController::current();
        return window && QTest::qWaitForWindowExposed(window);
    }
    Sidebar* openSidebar() {
        EXPECT_TRUE(showWindow());
        auto* sidebar = window ? window->findChild<Sidebar*>() : nullptr;
        if (sidebar) settle(sidebar);
        return sidebar;
    }
    static void settle(Sidebar* sidebar) {
        TestSupport::waitUntil([&] { return !sidebar->pillMoving(); }, 3000);
        TestSupport::spin(120); // painted and on the server
    }
    // What the X server shows at a point of a row (its left padding, mid-height).
    static QColor probeRow(SidebarRow* row, int dx = 5) {
        const QPoint at = row->mapToGlobal(QPoint(dx, row->height() / 2));
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return shot.pixelColor(0, 0);
    }
    static bool isPill(const QColor& c) { return c.blue() > c.red() + 80 && c.blue() > 180; }
};

// The sidebar's empty part below the Customize rows, where a press moves
// the window.
QPoint emptySidebarPoint(Sidebar* sidebar) {
    SidebarRow* lowest = sidebar->row(QStringLiteral("settings") + toRaw(Sidebar::kCustomize.back()));
    if (!lowest) return {};
    const int x = sidebar->width() / 2;
    for (int y = lowest->geometry().bottom() + 8; y < sidebar->height(); ++y)
        if (!sidebar->childAt(x, y)) return sidebar->mapToGlobal(QPoint(x, y));
    return {};
}

} // namespace

// A quick click on the sidebar's empty part (a press and release at once, as
// a touchpad's tap gives) leaves the window where it is: the window manager
// is not left moving it with the pointer. Pressed and dragged, the same
// spot moves the window, and the move ends with the release.
TEST_F(MainWindowX11, AClickOnTheSidebarsEmptyPartLeavesTheWindowAndADragMovesIt) {
    ASSERT_TRUE(showWindow(MainSection::settings));
    auto* sidebar = window->findChild<Sidebar*>();
    ASSERT_TRUE(sidebar);
    settle(sidebar);
    BackgroundDragCheck::check(window, sidebar, [&] { return emptySidebarPoint(sidebar); });
}

TEST_F(MainWindowX11, PillMarksTheSelectedRowAndSettingsLandsOnGeneral) {
    Sidebar* sidebar = openSidebar();
    MainNavigation& nav = MainNavigation::shared();
    struct Step { std::function<void()> act; const char* pill; const char* noPill; SettingsTab tab; };
    const Step steps[] = {
        {[&] { nav.setSettingsTab(SettingsTab::capture); nav.setSection(MainSection::settings); },
         "settingscapture", "settings", SettingsTab::capture},
        {[&] { sidebar->row("settings")->click(); }, "settings", "settingscapture", SettingsTab::general},
        {[&] { nav.setSettingsTab(SettingsTab::about); }, "settings", "home", SettingsTab::about},
        {[&] { sidebar->row("settings")->click(); }, "settings", "library", SettingsTab::about},
        {[&] { sidebar->row("library")->click(); }, "library", "settings", SettingsTab::about},
    };
    for (const Step& s : steps) {
        s.act();
        settle(sidebar);
        EXPECT_EQ(nav.settingsTab(), s.tab) << s.pill;
        EXPECT_TRUE(isPill(probeRow(sidebar->row(s.pill)))) << s.pill << " " << probeRow(sidebar->row(s.pill)).name().toStdString();
        EXPECT_FALSE(isPill(probeRow(sidebar->row(s.noPill)))) << s.noPill;
    }
}

TEST_F(MainWindowX11, AFastSweepLeavesOneHoverPlate) {
    Sidebar* sidebar = openSidebar();
    SidebarRow* home = sidebar->row("home"); // selected: it has the pill
    const QColor plain = probeRow(sidebar->row("explore"));
    const QStringList ids{"library", "explore", "agents", "support", "settingscapture", "settingsrecording"};
    for (int pass = 0; pass < 3; ++pass) {
        for (const QString& id : ids) {
            const QPoint c = sidebar->row(id)->mapToGlobal(sidebar->row(id)->rect().center());
            run("xdotool", {"mousemove", QString::number(c.x()), QString::number(c.y())});
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sidebar->hovered() == ids.back(); }, 3000))
            << (sidebar->hovered() ? sidebar->hovered()->toStdString() : "none");
        TestSupport::spin(100);
        int plates = 0;
        for (const QString& id : ids + QStringList{"home", "settingsshortcuts", "settings"}) {
            SidebarRow* row = sidebar->row(id);
            if (row == home) continue;
            const QColor c = probeRow(row);
            plates += std::abs(c.lightness() - plain.lightness()) > 6;
        }
        EXPECT_EQ(plates, 1) << "pass " << pass;
    }
    run("xdotool", {"mousemove", "5", "5"});
}

TEST_F(MainWindowX11, SupportBadgeShowsUnreadRepliesAndNeverWidensTheSidebar) {
    ServiceStub stub;
    Defaults::shared().set(SupportCenter::seenKey, 0);
    QJsonArray messages;
    for (int i = 1; i <= 12; ++i) messages.append(QJsonObject{{"id", i}, {"sender", "team"}, {"body", "Hi"}});
    stub.route("v1/messages", 200, QJsonObject{{"messages", messages}});
    SupportCenter::shared().refreshMessages(false);
    ASSERT_TRUE(TestSupport::waitUntil([] { return SupportCenter::shared().unread() == 12; }, 10000));

    Sidebar* sidebar = openSidebar();
    SidebarRow* support = sidebar->row("support");
    EXPECT_EQ(support->badgeCount(), 12);
    const QRectF badge = support->badgeRect();
    ASSERT_FALSE(badge.isEmpty());
    const QColor fill = probeRow(support, int(badge.left() + 3));
    EXPECT_GT(fill.red(), fill.blue() + 80) << "a coral capsule: " << fill.name().toStdString();

    stub.route("v1/messages", 200, QJsonObject{{"messages", QJsonArray{}}});
    SupportCenter::shared().refreshMessages(false);
    ASSERT_TRUE(TestSupport::waitUntil([] { return SupportCenter::shared().unread() == 0; }, 10000));
    TestSupport::spin(100);
    const QColor none = probeRow(support, int(badge.left() + 3));
    EXPECT_LT(std::abs(none.red() - none.blue()), 30) << "no badge: " << none.name().toStdString();

    support->setBadgeCount(1'000'000);
    TestSupport::spin(50);
    EXPECT_EQ(sidebar->width(), Sidebar::kWidth);
    EXPECT_LE(support->geometry().right(), Sidebar::kWidth);
    EXPECT_GE(support->badgeRect().left(), 0);
}

TEST_F(MainWindowX11, AMinimisedWindowCountsAsClosedForTheActivationPolicy) {
    struct Case { const char* dockIcon; const char* minimised; };
    for (const Case& c : {Case{"whileOpen", "accessory"}, Case{"always", "regular"}, Case{"bogus", "accessory"}}) {
        Defaults::shared().set("dockIcon", c.dockIcon);
        ASSERT_TRUE(showWindow());
        EXPECT_EQ(qApp->property("framelux.activationPolicy").toString(), "regular") << c.dockIcon;
        window->showMinimized();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window && window->isMinimized(); }, 3000)) << c.dockIcon;
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return qApp->property("framelux.activationPolicy").toString() == c.minimised; }, 3000))
            << c.dockIcon << ": " << qApp->property("framelux.activationPolicy").toString().toStdString();
        MainWindowController::show();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window && !window->isMinimized(); }, 3000)) << "shown again";
        EXPECT_EQ(qApp->property("framelux.activationPolicy").toString(), "regular") << c.dockIcon;
    }
    Defaults::shared().remove("dockIcon");
}

TEST_F(MainWindowX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        for (MainSection section : {MainSection::home, MainSection::library, MainSection::explore, MainSection::support}) {
            ASSERT_TRUE(showWindow(section));
            auto* stage = window->findChild<PageStage*>();
            ASSERT_TRUE(stage);
            TestSupport::waitUntil([&] { return !stage->isSwitching(); }, 3000);
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/main-window-%2-%3.png")
                                     .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light", toRaw(section));
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            std::cout << "saved " << file.toStdString() << "\n";
        }
        delete MainWindowController::current();
        Appearance::setCurrent(nullptr);
    }
}

// The backdrop's glide asks for frames only while the window can be seen:
// a real xterm over the whole screen stops it, and so does minimising;
// uncovered or shown again, it glides on.
TEST_F(MainWindowX11, TheGlideStopsWhileTheWindowIsCoveredOrMinimised) {
    ASSERT_TRUE(showWindow(MainSection::settings));
    auto* stage = window->findChild<PageStage*>();
    ASSERT_TRUE(stage);
    AuroraBackdrop* backdrop = stage->backdrop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backdrop->isTicking(); }, 5000));

    QProcess cover;
    TestSupport::endWithThisProcess(cover);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    cover.start("xterm", {"-title", "covering", "-geometry", "80x24+0+0"});
    ASSERT_TRUE(cover.waitForStarted(5000)) << "xterm is needed";
    const QString id = run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^covering$"}).trimmed().section('\n', 0, 0);
    ASSERT_FALSE(id.isEmpty());
    run("xdotool", {"windowsize", "--sync", id, QString::number(screen.width()), QString::number(screen.height()),
                    "windowmove", "--sync", id, "0", "0", "windowraise", id});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !backdrop->isTicking(); }, 5000)) << "covered";
    const int frames = backdrop->glideFrames();
    TestSupport::spin(700); // a few frames' time
    EXPECT_EQ(backdrop->glideFrames(), frames);
    cover.kill();
    cover.waitForFinished(3000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return backdrop->isTicking(); }, 5000)) << "uncovered";

    window->showMinimized();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !backdrop->isTicking(); }, 5000)) << "minimised";
    MainWindowController::show();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return backdrop->isTicking(); }, 5000)) << "shown again";
}

// A page switch starts from a picture of what the screen showed (copied
// from the window's own image, not drawn again) and ends on the new page.
TEST_F(MainWindowX11, ASwitchStartsFromWhatTheScreenShowed) {
    struct Still { // the backdrop and the switch stand still between steps
        ManualClock clock;
        Still() { Clock::setCurrent(&clock); }
        ~Still() { Clock::setCurrent(nullptr); }
    } still;
    ManualClock& clock = still.clock;
    ASSERT_TRUE(showWindow(MainSection::explore));
    auto* stage = window->findChild<PageStage*>();
    ASSERT_TRUE(stage);
    clock.advance(3000);
    TestSupport::spin(400);
    const QRect area(stage->mapToGlobal(QPoint()), stage->size());
    const auto shot = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // The share of pixels whose colour moved by more than a few levels.
    const auto changed = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return 1.0;
        qint64 moved = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                moved += std::abs(qRed(p) - qRed(q)) > 6 || std::abs(qGreen(p) - qGreen(q)) > 6 ||
                         std::abs(qBlue(p) - qBlue(q)) > 6;
            }
        return double(moved) / double(a.width() * a.height());
    };
    const QImage before = shot();
    MainNavigation::shared().setSection(MainSection::library);
    EXPECT_TRUE(stage->isSwitching());
    TestSupport::spin(300);
    const QImage start = shot(); // the switch at its start: the old page as it was
    EXPECT_LT(changed(before, start), 0.01);
    clock.advance(3000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !stage->isSwitching(); }, 3000));
    // On the screen once the window has painted it, which a busy machine delays.
    double last = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return (last = changed(before, shot())) > 0.2; }, 10000))
        << "the library page and its dimmer backdrop: " << last << " of the pixels changed";
    delete MainWindowController::current(); // before the clock goes
}

// A real MCP client through the bridge: the agents badge grows in with the
// session and shrinks away when the client quits.
TEST_F(MainWindowX11, AgentsBadgeCountsTheLiveSessions) {
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER"); // the real bridge passes the real peer check
    AgentServer::shared().start();
    Sidebar* sidebar = openSidebar();
    SidebarRow* agents = sidebar->row("agents");
    EXPECT_EQ(agents->badgeScale(), 0);

    const QString release = TestSupport::home() + "/badge-release";
    QFile::remove(release);
    const QString config = TestSupport::home() + "/badge.json";
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"bridge", TestSupport::binFolder() + "/framelux-mcp"}, {"release", release}})
                .toJson());
    f.close();
    TestSupport::Child node;
    node.process.setWorkingDirectory(TestSupport::nodeFolder());
    node.process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray out;
    QObject::connect(&node.process, &QProcess::readyRead, [&] { out += node.process.readAll(); });
    node.process.start("node", {"e2e_badge.mjs", config});

    ASSERT_TRUE(TestSupport::waitUntil([&] { return out.contains("connected"); }, 30000)) << out.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return agents->badgeCount() == 1; }, 10000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return agents->badgeScale() > 0.99; }, 3000));
    TestSupport::spin(100);
    const QColor mint = probeRow(agents, int(agents->badgeRect().left() + 3));
    EXPECT_GT(mint.green(), mint.red() + 80) << "a mint capsule: " << mint.name().toStdString();

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(node.process.waitForFinished(20000)) << out.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return agents->badgeCount() == 0; }, 10000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return agents->badgeScale() < 1e-3; }, 3000));
    AgentServer::shared().stop();
}

} // namespace inMainWindowX11Test
