// The agents page on a real X server, driven with xdotool: client cards on
// real configuration files in this test's home (read back by Python), the
// access cards, the activity log, the hero's states by pixel probes, the
// prompt chips through the X clipboard, and light and dark pictures for a
// look by eye.

#include "Agent/AgentAccess.h"
#include "Agent/AgentClientInstaller.h"
#include "Agent/AgentPrompt.h"
#include "Agent/AgentServer.h"
#include "Agent/AgentTools.h"
#include "Main/Agents/AccessCards.h"
#include "Main/Agents/AgentsHero.h"
#include "Main/Agents/AgentsPageModel.h"
#include "Main/Agents/AgentsView.h"
#include "Main/Agents/ClientCard.h"
#include "Main/Agents/LiveSessions.h"
#include "Main/Agents/PromptIdeas.h"
#include "Main/AuroraBackdrop.h"
#include "Main/EntranceEffect.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/PillPicker.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Base/RawEnum.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

namespace inAgentsPageX11Test {

using Status = AgentClientInstaller::Status;

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

void writeFile(const QString& path, const QByteArray& bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// Runs a Python check; its output when it fails, empty when it passes.
QString python(const QString& code, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("python3", QStringList{"-c", code} + args);
    p.waitForFinished(20000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAll());
}

// The page in a window of its own, on a manual clock.
struct AgentsPageX11 : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<AgentsView> page;
    QByteArray savedPath;

    void SetUp() override {
        REQUIRE_X_SERVER();
        // Cursor, Codex and the `claude` command are installed.
        savedPath = qgetenv("PATH");
        const QString home = QDir::homePath();
        qputenv("PATH", (home + "/page-bin:/usr/bin:/bin").toUtf8());
        writeFile(home + "/page-bin/cursor", "#!/bin/sh\nexit 0\n", 0755);
        QDir().mkpath(home + "/.codex");
        claude(0);
        for (const AgentClient c : allCases<AgentClient>()) QFile::remove(AgentClients::configPath(c));
        Clock::setCurrent(&clock);
        run("xdotool", {"mousemove", "0", "0"});
    }
    void TearDown() override {
        page.reset();
        Clock::setCurrent(nullptr);
        qputenv("PATH", savedPath);
    }
    void claude(double seconds) {
        writeFile(QDir::homePath() + "/.local/bin/claude", "#!/bin/sh\nsleep " + QByteArray::number(seconds) + "\nexit 0\n", 0755);
    }
    void show() {
        page = std::make_unique<AgentsView>();
        QSignalSpy reloaded(&page->model(), &AgentsPageModel::reloaded);
        page->resize(1100, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(8000));
    }
    // A real click on the middle of a widget, scrolled into view first.
    void click(QWidget* w) {
        page->scrollArea()->ensureWidgetVisible(w, 10, 10);
        TestSupport::spin(30);
        const QPoint at = w->mapToGlobal(w->rect().center());
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    // A real click on a card's button. A card makes its button anew when its
    // status changes (a reading may land while the view scrolls), so the
    // button is looked up again after scrolling.
    // Clicks the card's button through the X server once it is in view,
    // enabled and the widget the window has at that point.
    void clickButton(AgentClient c) {
        QWidget* w = card(c)->button();
        page->scrollArea()->ensureWidgetVisible(w, 10, 10);
        QPoint at;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            at = w->mapToGlobal(w->rect().center());
            return w->isVisible() && w->isEnabled() && QApplication::widgetAt(at) == w;
        }, 8000)) << toRaw(c).toStdString() << "'s button: enabled " << w->isEnabled() << ", under its centre "
                  << (QApplication::widgetAt(at) ? QApplication::widgetAt(at)->metaObject()->className() : "nothing")
                  << ", the model busy " << page->model().busy().has_value();
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    void clickAt(QWidget* w, QPointF local) {
        page->scrollArea()->ensureWidgetVisible(w, 10, 10);
        TestSupport::spin(30);
        const QPoint at = w->mapToGlobal(local.toPoint());
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    ClientCard* card(AgentClient c) const { return page->clientCard(c); }
    bool noteIs(AgentClient c, const QString& prefix) const {
        return card(c)->note() && card(c)->note()->text.startsWith(prefix);
    }
};

} // namespace

TEST_F(AgentsPageX11, ClientCardsConnectInTurnAndFollowTheFiles) {
    show();
    EXPECT_EQ(card(AgentClient::cursor)->status(), Status::notConnected);
    EXPECT_EQ(card(AgentClient::windsurf)->status(), Status::notInstalled);
    EXPECT_EQ(card(AgentClient::windsurf)->buttonLabel(), "Connect anyway");
    if (!AgentClientInstaller::isInApplications()) {
        ASSERT_NE(page->installWarning(), nullptr);
        EXPECT_TRUE(page->installWarning()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively) != nullptr);
    }
    EXPECT_EQ(static_cast<QWidget*>(page->bridgeLabel())->toolTip(), AgentClientInstaller::bridgePath());

    // Cursor: its note, and its file holds our entry.
    clickButton(AgentClient::cursor);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return noteIs(AgentClient::cursor, "Cursor picks it up"); }, 8000));
    EXPECT_EQ(python("import json,sys; d = json.load(open(sys.argv[1])); "
                     "assert d['mcpServers']['framelux']['command'] == sys.argv[2], d",
                     {QDir::homePath() + "/.cursor/mcp.json", AgentClientInstaller::bridgePath()}),
              "");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card(AgentClient::cursor)->status() == Status::connected; }));
    EXPECT_EQ(card(AgentClient::cursor)->buttonLabel(), "Disconnect");

    // Codex: the one message moves to its card.
    clickButton(AgentClient::codex);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return noteIs(AgentClient::codex, "Start a new Codex task"); }, 8000));
    EXPECT_FALSE(card(AgentClient::cursor)->note());

    // A slow `claude`: the spinner on its Connect only, frames keep coming,
    // and a Cursor click meanwhile waits for it.
    std::vector<QString> notes; // every note shown from here on, in turn
    QObject::connect(&page->model(), &AgentsPageModel::messageChanged, page.get(), [&] {
        if (const auto& m = page->model().message()) notes.push_back(m->text);
    });
    claude(2);
    clickButton(AgentClient::claudeCode);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card(AgentClient::claudeCode)->isSpinning(); }));
    clickButton(AgentClient::cursor); // Disconnect, queued
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->model().isQueued(AgentClient::cursor); }, 3000));
    QElapsedTimer elapsed;
    qint64 worst = 0, last = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, elapsed.elapsed() - last);
        last = elapsed.elapsed();
    });
    elapsed.start();
    ticker.start(5);
    TestSupport::spin(600);
    ticker.stop();
    EXPECT_LT(worst, 1000) << "the GUI thread never waits for claude (it takes 2 s a run)";
    EXPECT_TRUE(card(AgentClient::claudeCode)->isSpinning());
    for (const AgentClient c : allCases<AgentClient>())
        if (c != AgentClient::claudeCode) EXPECT_FALSE(card(c)->isSpinning()) << toRaw(c).toStdString();
    EXPECT_EQ(card(AgentClient::cursor)->status(), Status::connected) << "Cursor waits for claude";
    // Claude's note shows, then gives way to the queued Cursor's at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return noteIs(AgentClient::cursor, "Disconnected. Restart Cursor"); }, 8000));
    ASSERT_GE(notes.size(), 2u);
    EXPECT_TRUE(notes[notes.size() - 2].startsWith("New Claude Code sessions")) << notes[notes.size() - 2].toStdString();
    EXPECT_FALSE(card(AgentClient::claudeCode)->isSpinning());

    // Disconnecting the Claude app names it.
    claude(0);
    page->model().connectClient(AgentClient::claudeDesktop);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card(AgentClient::claudeDesktop)->status() == Status::connected; }, 8000));
    clickButton(AgentClient::claudeDesktop);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return noteIs(AgentClient::claudeDesktop, "Disconnected."); }, 8000));
    EXPECT_EQ(card(AgentClient::claudeDesktop)->note()->text, "Disconnected. Restart Claude to unload it.");

    // A configuration that can't be edited safely: amber, selectable text.
    writeFile(AgentClients::configPath(AgentClient::vscode), "{ \"servers\": [ not json");
    clickButton(AgentClient::vscode);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card(AgentClient::vscode)->note().has_value(); }, 8000));
    EXPECT_FALSE(card(AgentClient::vscode)->note()->ok);
    EXPECT_TRUE(card(AgentClient::vscode)->noteLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(card(AgentClient::vscode)->noteLabel()->text().isEmpty());

    // A hand edit shows within one tick; an unchanged tick repaints no card.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page->model().isQueued(AgentClient::vscode) && !page->model().busy(); }));
    TestSupport::spin(300);
    writeFile(AgentClients::configPath(AgentClient::windsurf),
              R"({"mcpServers":{"framelux":{"command":")" + AgentClientInstaller::bridgePath().toUtf8() + "\"}}}");
    QSignalSpy reloaded(&page->model(), &AgentsPageModel::reloaded);
    ASSERT_TRUE(page->model().isRunning()) << "the page's refresh timer stopped";
    // A reading runs each client's check in turn on the shared worker
    // threads; on a loaded machine that has taken longer than 15 s.
    clock.advance(AgentsPageModel::refreshMs);
    ASSERT_TRUE(reloaded.wait(30000));
    EXPECT_EQ(card(AgentClient::windsurf)->status(), Status::connected);
    std::map<AgentClient, int> changes;
    for (const AgentClient c : allCases<AgentClient>()) changes[c] = card(c)->changeCount();
    clock.advance(AgentsPageModel::refreshMs);
    ASSERT_TRUE(reloaded.wait(30000));
    for (const AgentClient c : allCases<AgentClient>())
        EXPECT_EQ(card(c)->changeCount(), changes[c]) << toRaw(c).toStdString() << " redrawn on an unchanged tick";
}

TEST_F(AgentsPageX11, HeroStatesByPixels) {
    show();
    ConnectionDiagram* diagram = page->hero()->diagram();
    page->scrollArea()->ensureWidgetVisible(page->hero());
    const QSizeF size(diagram->size());
    const QPointF app = ConnectionDiagram::appCenter(size);
    const QPointF node = ConnectionDiagram::agentCenter(0, size);
    const auto brightness = [](QColor c) { return c.red() + c.green() + c.blue(); };
    struct Probe {
        int node;  // an agent disc's fill over the hero
        int glow;  // between the mark and the glow's edge
        bool pill;
    };
    std::map<std::pair<bool, bool>, Probe> seen;
    for (const bool on : {false, true})
        for (const bool live : {false, true}) {
            page->hero()->setAgentsOn(on);
            page->hero()->setLive(live);
            clock.advance(2000); // the flip's spring at rest
            TestSupport::spin(100);
            const QImage shot = page->hero()->grab().toImage();
            const QPoint at = diagram->mapTo(page->hero(), QPoint());
            seen[std::make_pair(on, live)] = {brightness(shot.pixelColor((node + QPointF(at) + QPointF(-14, 0)).toPoint())),
                                brightness(shot.pixelColor((app + QPointF(at) + QPointF(0, 40)).toPoint())),
                                page->hero()->livePill()->isVisible()};
            EXPECT_NEAR(diagram->lineOpacity(), on ? 0.9 : 0.3, 1e-9);
            EXPECT_NEAR(diagram->diagramOpacity(), on ? 1.0 : 0.55, 1e-9);
            EXPECT_EQ(diagram->glowOpacity(), live ? 0.35 : 0.18);
        }
    const auto probe = [&](bool on, bool live) { return seen[std::make_pair(on, live)]; };
    for (const bool live : {false, true}) {
        EXPECT_GT(probe(true, live).node, probe(false, live).node) << "the diagram dims while off";
        EXPECT_EQ(probe(true, live).pill, live);
        EXPECT_EQ(probe(false, live).pill, live);
    }
    for (const bool on : {false, true})
        EXPECT_GT(probe(on, true).glow, probe(on, false).glow) << "the glow brightens while live";
    // The dashes march 40 points every 1.2 s; the glow breathes 1.8 s each way.
    EXPECT_DOUBLE_EQ(ConnectionDiagram::flowAt(0.6), 20);
    EXPECT_NEAR(ConnectionDiagram::breatheAt(0), 0.92, 1e-9);
    EXPECT_NEAR(ConnectionDiagram::breatheAt(1.8), 1.12, 1e-9);
    EXPECT_NEAR(ConnectionDiagram::breatheAt(3.6), 0.92, 1e-9);

    // Every text sits whole inside the card, however many lines the
    // description wraps onto at this width.
    for (const int width : {1100, 760}) {
        page->hero()->resize(width, page->hero()->height());
        TestSupport::spin(50);
        const QRectF card = page->hero()->cardRect();
        EXPECT_GE(card.height(), AgentsHero::minCardHeight);
        for (QLabel* label : page->hero()->findChildren<QLabel*>()) {
            if (label->isHidden() || label->text().isEmpty()) continue;
            const QRect at(label->mapTo(page->hero(), QPoint()), label->size());
            EXPECT_TRUE(card.contains(QRectF(at))) << label->text().toStdString() << " outside the card at " << width;
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString() << " cut short at " << width;
        }
    }
}

TEST_F(AgentsPageX11, AccessCardsStoreWhatTheyShow) {
    AgentAccess& access = AgentAccess::shared();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return access.activityLoaded(); }));
    access.clearActivity();
    for (int i = 0; i < 41; ++i)
        access.addActivity("Claude", i == 40 ? "get_status" : "take_screenshot", QStringLiteral("call %1").arg(i), "ok");
    show();
    // Text only, stored as the case name.
    auto* sharing = page->findChild<PillPickerBase*>("imageSharing");
    ASSERT_NE(sharing, nullptr);
    clickAt(sharing, sharing->segment(1).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return access.imageSharing() == AgentAccess::ImageSharing::textOnly; }, 3000));
    EXPECT_EQ(python("import json,sys; d = json.load(open(sys.argv[1])); assert d['agentImageSharing'] == 'textOnly', d",
                     {Defaults::shared().filePath()}),
              "");
    EXPECT_EQ(page->findChild<QLabel*>("sharingExplanation")->text(),
              AccessCards::sharingExplanation(AgentAccess::ImageSharing::textOnly));
    // Record "Off": a grey icon.
    auto* record = page->findChild<PillPickerBase*>("policy.record");
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(page->findChild<QWidget*>("policyIcon.record")->property("off").toBool());
    clickAt(record, record->segment(2).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return access.policy(AgentAccess::Category::record) == AgentAccess::Policy::off; }, 3000));
    EXPECT_TRUE(page->findChild<QWidget*>("policyIcon.record")->property("off").toBool());
    clickAt(record, record->segment(1).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return access.policy(AgentAccess::Category::record) == AgentAccess::Policy::ask; }, 3000));

    // The newest 40 entries; Clear writes [] half a second later.
    ASSERT_EQ(page->activityCard()->rows().size(), 40);
    EXPECT_EQ(page->activityCard()->rows().front()->symbol(), "sparkles");
    EXPECT_EQ(page->activityCard()->rows().front()->outcomeDot()->toolTip(), "ok");
    struct Case {
        const char* tool;
        const char* symbol;
    };
    for (const Case& c : {Case{"transcribe_recording", "record.circle"}, Case{"pin_screenshot", "camera.viewfinder"},
                          Case{"export_captures", "photo.stack"}, Case{"get_status", "sparkles"}})
        EXPECT_EQ(AccessCards::toolSymbol(c.tool), c.symbol) << c.tool;
    click(page->activityCard()->clearButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->activityCard()->showsEmptyRow(); }, 3000));
    EXPECT_TRUE(page->activityCard()->clearButton()->isHidden());
    QSignalSpy saved(&access, &AgentAccess::activitySaved);
    clock.advance(499);
    EXPECT_EQ(saved.count(), 0);
    clock.advance(1);
    EXPECT_EQ(saved.count(), 1);
    QFile f(access.activityPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[]");
    access.setImageSharing(AgentAccess::ImageSharing::full);
}

TEST_F(AgentsPageX11, PromptChipsCopyTheBarePromptAndCapabilitiesUnfold) {
    show();
    const auto chips = page->promptIdeas()->chips();
    ASSERT_EQ(chips.size(), 6);
    EXPECT_TRUE(chips[0]->prompt().contains("Firefox")) << chips[0]->prompt().toStdString();
    click(chips[0]);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chips[0]->isCopied(); }, 3000));
    QProcess xclip; // our own event loop answers its request
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), chips[0]->prompt());
    clock.advance(1000);
    click(chips[0]);
    TestSupport::spin(100);
    clock.advance(399);
    EXPECT_TRUE(chips[0]->isCopied());
    clock.advance(1);
    EXPECT_FALSE(chips[0]->isCopied()) << "the first click's timer ends the check mark";

    CapabilitiesCard* tools = page->capabilities();
    EXPECT_EQ(tools->headerText(), QString::number(AgentTools::all().size()) + " tools your AI gets");
    EXPECT_TRUE(tools->toolGrid()->isHidden());
    clickAt(tools->headerButton(), QPointF(tools->headerButton()->width() * 0.6, tools->headerButton()->height() / 2.0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tools->isExpanded(); }, 3000));
    EXPECT_FALSE(tools->toolGrid()->isHidden());
    EXPECT_NE(tools->toolGrid()->findChild<QWidget*>(AgentTools::all().front().name), nullptr);
}

// What moves when something changes, stepped on the fake clock: the hero's
// flip, a copied chip's symbol, the tools list's fold and a card's note.
TEST_F(AgentsPageX11, ChangesMoveOnTheirSprings) {
    show();
    const auto halfway = [](double v, double from, double to) {
        return v > std::min(from, to) + 0.02 && v < std::max(from, to) - 0.02;
    };
    // The hero: the texts change at once, the diagram dims on the spring.
    AgentsHero* hero = page->hero();
    ConnectionDiagram* diagram = hero->diagram();
    clock.advance(2000);
    hero->setAgentsOn(false);
    EXPECT_EQ(hero->firstLine(), "AI agents turned off");
    EXPECT_TRUE(hero->isFlipping());
    EXPECT_NEAR(diagram->lineOpacity(), 0.9, 0.01);
    clock.advance(120);
    EXPECT_TRUE(halfway(diagram->lineOpacity(), 0.9, 0.3)) << diagram->lineOpacity();
    EXPECT_TRUE(halfway(diagram->diagramOpacity(), 1.0, 0.55)) << diagram->diagramOpacity();
    clock.advance(2000);
    EXPECT_FALSE(hero->isFlipping());
    EXPECT_NEAR(diagram->lineOpacity(), 0.3, 0.01);
    hero->setAgentsOn(true);
    clock.advance(2000);
    EXPECT_NEAR(diagram->diagramOpacity(), 1.0, 0.01);

    // A chip's symbol gives way to the check mark, and comes back.
    PromptChip* chip = page->promptIdeas()->chips().at(1);
    click(chip);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chip->isCopied(); }, 3000));
    EXPECT_LT(chip->symbolSwap(), 0.01);
    clock.advance(100);
    EXPECT_TRUE(halfway(chip->symbolSwap(), 0, 1)) << chip->symbolSwap();
    clock.advance(1000);
    EXPECT_NEAR(chip->symbolSwap(), 1, 0.02);
    clock.advance(300); // 1.4 s: the check mark leaves
    EXPECT_FALSE(chip->isCopied());
    clock.advance(150);
    EXPECT_TRUE(halfway(chip->symbolSwap(), 1, 0)) << chip->symbolSwap();
    clock.advance(2000);
    EXPECT_NEAR(chip->symbolSwap(), 0, 0.01);

    // The tools list unfolds from the top edge, and folds away again.
    CapabilitiesCard* tools = page->capabilities();
    clickAt(tools->headerButton(), QPointF(tools->headerButton()->width() * 0.5, tools->headerButton()->height() / 2.0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tools->isExpanded(); }, 3000));
    QWidget* grid = tools->toolGrid();
    EXPECT_FALSE(grid->isHidden());
    clock.advance(150);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return grid->parentWidget()->height() > 0; }, 2000));
    EXPECT_TRUE(halfway(tools->openness(), 0, 1)) << tools->openness();
    EXPECT_LT(grid->y(), 0) << "the list comes down from above";
    EXPECT_LT(grid->parentWidget()->height(), grid->height());
    clock.advance(2000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return grid->y() == 0 && grid->parentWidget()->height() == grid->height(); }, 2000))
        << grid->y() << " " << grid->parentWidget()->height() << " of " << grid->height();
    tools->headerButton()->click(); // the real click is the one above
    ASSERT_FALSE(tools->isExpanded());
    EXPECT_FALSE(grid->isHidden()) << "visible while it folds away";
    clock.advance(2000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return grid->isHidden(); }, 2000));

    // A card's note comes in and, replaced by another card's, leaves.
    ClientCard* cursor = card(AgentClient::cursor);
    page->scrollArea()->ensureWidgetVisible(cursor);
    const int before = cursor->height();
    cursor->setState(cursor->status(), false, ClientCard::Note{"Connected. Restart Cursor to load it.", true});
    EXPECT_LT(cursor->notePresence(), 0.01);
    clock.advance(150);
    EXPECT_TRUE(halfway(cursor->notePresence(), 0, 1)) << cursor->notePresence();
    clock.advance(2000);
    EXPECT_NEAR(cursor->notePresence(), 1, 0.01);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return cursor->noteLabel()->isVisible() && cursor->height() > before; }, 2000));
    cursor->setState(cursor->status(), false, std::nullopt);
    EXPECT_FALSE(cursor->noteLabel()->isVisible()) << "a picture leaves in its place";
    clock.advance(150);
    EXPECT_TRUE(halfway(cursor->notePresence(), 1, 0)) << cursor->notePresence();
    clock.advance(2000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return cursor->height() == before; }, 2000)) << cursor->height() << " " << before;
}

// A real client through the bridge (the official SDK): its card comes with
// "0 requests" and counts each call, the hero goes live; with the hero's
// switch off its next call is refused; once it quits, its card goes and
// the hero is no longer live.
TEST_F(AgentsPageX11, ALiveClientCountsItsCallsIsRefusedWhenOffAndLeaves) {
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER"); // the real bridge passes the real peer check
    AgentAccess::shared().setEnabled(true);
    // The first call of a new app asks the user: "Always allow".
    int asked = 0;
    AgentPrompt::setResponder([&](const AgentPrompt::Request&) -> QCoro::Task<AgentPrompt::Choice> {
        ++asked;
        co_return AgentPrompt::Choice::allowAlways;
    });
    AgentServer::shared().start();
    show();
    LiveSessionsSection* live = page->liveSessions();
    EXPECT_TRUE(live->cards().isEmpty());
    EXPECT_FALSE(page->hero()->isLive());

    const QString home = TestSupport::home();
    const QString release = home + "/live-release", calls = home + "/live-call";
    QFile::remove(release);
    for (int n = 1; n <= 3; ++n) QFile::remove(calls + "-" + QString::number(n));
    const QString config = home + "/live.json";
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"bridge", TestSupport::binFolder() + "/framelux-mcp"},
                                      {"release", release}, {"calls", calls}, {"name", "Live Check"}})
                .toJson());
    f.close();
    TestSupport::Child node;
    QByteArray out;
    node.process.setWorkingDirectory(TestSupport::nodeFolder());
    node.process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&node.process, &QProcess::readyRead, [&] { out += node.process.readAll(); });
    node.process.start("node", {"e2e_live.mjs", config});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return out.contains("connected"); }, 30000)) << out.constData();

    const auto card = [&]() -> LiveSessionCard* { return live->cards().isEmpty() ? nullptr : live->cards().first(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card() && card()->name().startsWith("Live Check"); }, 10000))
        << (card() ? card()->name().toStdString() : "no card");
    EXPECT_TRUE(live->isVisible());
    EXPECT_EQ(live->cards().size(), 1);
    // The card grows in from nothing on the clock.
    auto* growth = dynamic_cast<EntranceEffect*>(card()->graphicsEffect());
    ASSERT_NE(growth, nullptr);
    EXPECT_LT(growth->progress(), 0.01);
    clock.advance(120);
    EXPECT_GT(growth->progress(), 0.05);
    EXPECT_LT(growth->progress(), 0.95);
    clock.advance(2000);
    EXPECT_NEAR(growth->progress(), 1, 0.01);
    {
        // A page built while the session is live shows its card in place at once.
        AgentsView another;
        ASSERT_EQ(another.liveSessions()->cards().size(), 1);
        auto* standing = dynamic_cast<EntranceEffect*>(another.liveSessions()->cards().first()->graphicsEffect());
        ASSERT_NE(standing, nullptr);
        EXPECT_EQ(standing->progress(), 1);
        EXPECT_FALSE(standing->isMoving());
    }
    EXPECT_TRUE(card()->sinceText().startsWith("since ")) << card()->sinceText().toStdString();
    EXPECT_EQ(card()->requestsText(), "0 requests");
    EXPECT_TRUE(page->hero()->isLive());
    EXPECT_TRUE(page->hero()->livePill()->isVisible());

    const auto call = [&](int n) {
        QFile(calls + "-" + QString::number(n)).open(QIODevice::WriteOnly);
        return TestSupport::waitUntil([&] { return out.contains(QByteArray("call ") + QByteArray::number(n) + " "); },
                                      20000);
    };
    ASSERT_TRUE(call(1)) << out.constData();
    EXPECT_TRUE(out.contains("call 1 ok")) << out.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return card() && card()->requestsText() == "1 request"; }, 3000));
    ASSERT_TRUE(call(2)) << out.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return card() && card()->requestsText() == "2 requests"; }, 3000))
        << (card() ? card()->requestsText().toStdString() : "no card");

    // The hero's switch, clicked for real: agents off, the next call refused.
    click(page->hero()->masterSwitch());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !AgentAccess::shared().enabled(); }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([] {
        return python("import json,sys; sys.exit(json.load(open(sys.argv[1])).get('agentEnabled') is not False)",
                      {Defaults::shared().filePath()})
            .isEmpty();
    }, 5000)) << "agentEnabled false in the settings file";
    ASSERT_TRUE(call(3)) << out.constData();
    EXPECT_TRUE(out.contains("call 3 refused: AI agents are turned off")) << out.constData();

    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_TRUE(node.process.waitForFinished(20000)) << out.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return live->cards().isEmpty(); }, 10000));
    EXPECT_FALSE(page->hero()->isLive());
    // Its card shrinks away where it stood; then the strip goes too.
    EXPECT_EQ(live->leavingCount(), 1);
    EXPECT_TRUE(live->isVisible());
    clock.advance(2000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return live->leavingCount() == 0 && !live->isVisible(); }, 3000));
    EXPECT_EQ(asked, 1) << "asked once, then allowed";
    AgentPrompt::setResponder({});
    AgentAccess::shared().setEnabled(true);
    AgentServer::shared().stop();
}

TEST_F(AgentsPageX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    AgentAccess::shared().addActivity("Claude (Terminal)", "take_screenshot", "Screenshot of the Firefox window", "ok");
    AgentAccess::shared().addActivity("Cursor", "delete_capture", "Deleted shot 4.png", "denied");
    AgentAccess::shared().approve("cursor|cursor", "Cursor", std::nullopt);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        show();
        page->model().connectClient(AgentClient::cursor);
        writeFile(AgentClients::configPath(AgentClient::vscode), "{ not json");
        page->model().connectClient(AgentClient::vscode);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return card(AgentClient::vscode)->note().has_value(); }, 8000));
        clock.advance(2000); // every spring at rest
        TestSupport::spin(300);
        const char* name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        // The whole page over the main window's backdrop of the appearance
        // (the backdrop is the window's, not the page's). Drawn through
        // grab(): render() into an image places children that carry an
        // effect at twice their offset.
        auto* content = page->scrollArea()->widget();
        QImage picture(content->size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&picture);
            AuroraBackdrop::paint(p, QRectF(picture.rect()), scheme == Appearance::Scheme::dark, 1.0, 0);
            p.drawPixmap(0, 0, content->grab());
        }
        const QString file = QStringLiteral("%1/agents-%2.png").arg(folder, name);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
        std::cout << "saved " << file.toStdString() << "\n";
        // And the screen itself, part by part, as the X server shows it.
        for (const int part : {0, 1, 2}) {
            page->scrollArea()->verticalScrollBar()->setValue(part * 800);
            TestSupport::spin(300);
            const QString screen = QStringLiteral("%1/agents-%2-screen%3.png").arg(folder, name).arg(part);
            EXPECT_TRUE(page->screen()->grabWindow(page->winId()).save(screen)) << screen.toStdString();
        }
        page.reset();
        QFile::remove(AgentClients::configPath(AgentClient::vscode));
        QFile::remove(AgentClients::configPath(AgentClient::cursor));
        Appearance::setCurrent(nullptr);
    }
    AgentAccess::shared().revoke("cursor|cursor");
}

namespace {

// The WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast in a picture of text against its most common
// colour (the background): the text's ink at its full strength.
double inkContrast(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = std::max(best, contrast(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
    return best;
}

} // namespace

// The agents page in the real main window, on the real clock: a connect of
// VS Code that fails on a file with comments opens the card's note (the
// text to paste by hand, ending in a brace); the card grows at once and
// pushes the "Any other MCP app" row down, its button stays clickable, and
// the bridge's path under that row reads clearly, in light and dark, after
// the desktop switched appearance with the page on screen.
// Pictures of the page are saved for a look by eye.
TEST(AgentsInMainWindowX11, AnOpenedNoteGrowsTheCardAndThePathFollowsTheAppearance) {
    REQUIRE_X_SERVER();
    const QString home = QDir::homePath();
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", (home + "/page-bin:/usr/bin:/bin").toUtf8());
    writeFile(home + "/page-bin/code", "#!/bin/sh\nexit 0\n", 0755); // VS Code is installed
    Defaults::shared().remove(MainWindowController::kFrameKey);
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::dark, Appearance::Scheme::light}) {
        const char* name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        SCOPED_TRACE(name);
        // The page is built in the other appearance; the desktop switches
        // while it shows.
        FakeAppearance appearance(scheme == Appearance::Scheme::dark ? Appearance::Scheme::light : Appearance::Scheme::dark);
        Appearance::setCurrent(&appearance);
        writeFile(AgentClients::configPath(AgentClient::vscode), "{\n  // my servers\n  \"servers\": {}\n}\n");
        MainWindowController::show(MainSection::agents);
        QPointer<QWidget> window = MainWindowController::current();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* view = window->findChild<AgentsView*>();
        ASSERT_TRUE(view);
        ClientCard* card = view->clientCard(AgentClient::vscode);
        QSignalSpy reloaded(&view->model(), &AgentsPageModel::reloaded);
        ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(8000));
        ASSERT_EQ(card->status(), Status::notConnected);
        auto* stage = window->findChild<PageStage*>();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !stage->isSwitching(); }, 5000));
        appearance.setScheme(scheme);
        view->scrollArea()->ensureWidgetVisible(card->button(), 10, 200);
        TestSupport::spin(300);
        const QPoint at = card->button()->mapToGlobal(card->button()->rect().center());
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return card->note().has_value(); }, 8000)) << "the connect ran";
        EXPECT_TRUE(card->note()->text.trimmed().endsWith(u'}')) << card->note()->text.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return card->notePresence() >= 1.0; }, 5000)) << "the note is in";
        TestSupport::spin(300); // laid out and drawn

        // The card holds its note and its button, and ends above the next row.
        QWidget* other = view->bridgeLabel();
        while (other && !dynamic_cast<GlassCard*>(other)) other = other->parentWidget();
        ASSERT_TRUE(other);
        QWidget* content = view->scrollArea()->widget();
        const int cardBottom = card->mapTo(content, QPoint(0, card->height())).y();
        const int otherTop = other->mapTo(content, QPoint()).y();
        QLabel* note = card->noteLabel();
        const int noteBottom = note->mapTo(content, QPoint(0, note->height())).y();
        const int buttonBottom = card->button()->mapTo(content, QPoint(0, card->button()->height())).y();
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note's last line has its room";
        EXPECT_LE(noteBottom, cardBottom);
        EXPECT_LE(buttonBottom, cardBottom);
        EXPECT_LT(cardBottom, otherTop) << "the card runs under the next row";

        // The card's button takes a real click where it shows.
        view->scrollArea()->ensureWidgetVisible(card->button(), 10, 60);
        TestSupport::spin(200);
        const QPoint centre = card->button()->mapToGlobal(card->button()->rect().center());
        QWidget* under = QApplication::widgetAt(centre);
        EXPECT_TRUE(under == card->button() || card->button()->isAncestorOf(under))
            << (under ? under->metaObject()->className() : "nothing");
        const int changes = card->changeCount();
        run("xdotool", {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return card->changeCount() > changes; }, 8000)) << "clicked";
        TestSupport::waitUntil([&] { return !card->isBusy() && card->notePresence() >= 1.0; }, 8000);

        // The bridge's path, as the X server shows it.
        view->scrollArea()->ensureWidgetVisible(other, 10, 60);
        TestSupport::spin(300);
        QLabel* path = view->bridgeLabel();
        const QPoint p = path->mapToGlobal(QPoint());
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), path->width(), path->height()).toImage();
        EXPECT_GE(inkContrast(shown), 3.0) << "the path under \"Any other MCP app\"";

        // The screen around the card and the row below it.
        view->scrollArea()->ensureWidgetVisible(card, 10, 10);
        TestSupport::spin(300);
        const QRect frame(window->mapToGlobal(QPoint()), window->size());
        const QString file = QStringLiteral("%1/agents-vscode-note-%2.png").arg(folder, name);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(file));
        std::cout << "saved " << file.toStdString() << "\n";

        delete window;
        QFile::remove(AgentClients::configPath(AgentClient::vscode));
        Appearance::setCurrent(nullptr);
    }
    qputenv("PATH", savedPath);
}

} // namespace inAgentsPageX11Test
