// Where agents may write, through the real MCP path: the official client SDK
// (tests/node/e2e_destinations.mjs) drives the built framelux-mcp against
// the real framelux on the X display, and every tool that writes at a
// place the agent names meets the same table of places (system folders, a
// link, a relative path, a hidden folder of the home, Framelux's own
// folders, and the save folder outside the home).

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "History/HistoryManager.h"
#include "NodeClient.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inDestinationsX11Test {

TEST(DestinationsX11, EveryWritingToolKeepsToTheAllowedPlaces) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    for (const char* tool : {"ffmpeg", "xdotool", "pulseaudio"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    RecordingTest::PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";

    const QString home = QDir::cleanPath(TestSupport::home());
    const QString scratch = home + "/destinations-e2e";
    // The save folder lies outside the home: allowed as the user's choice.
    const QString save = QFileInfo(home).absolutePath() + "/save-" + QFileInfo(home).fileName();
    QDir().mkpath(scratch);
    QDir().mkpath(save);
    QDir().mkpath(home + "/.config/autostart");
    ASSERT_TRUE(QFile::link("/etc", home + "/link-etc"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(40, 40, 120, 80, Qt::darkBlue);
    const QString image = scratch + "/picture.png";
    ASSERT_TRUE(picture.save(image));
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    ASSERT_TRUE(MovieFixtures::makePlayerMovie(history + "/Clip.mp4", {320, 180}, 3));
    ASSERT_TRUE(MovieFixtures::makePlayerMovie(history + "/Talk.mp4", {320, 180}, 3));
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    timeline.captions = {{QUuid::createUuid(), 0.5, 1.8, "hello there"}};
    timeline.captionsLanguage = "en-US";
    ASSERT_EQ(TimelineStore::save(timeline, history + "/Talk.mp4"), std::nullopt);

    Defaults::shared().set("agentPolicies",
                           QVariantMap{{"capture", "allow"}, {"record", "allow"}, {"history", "allow"}, {"manage", "allow"}});
    Defaults::shared().set("saveDirectory", save);
    Defaults::shared().set("recCountdown", 0);
    Defaults::shared().set("captureSound", false);
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().flush();

    const QString log = scratch + "/app.log";
    TestSupport::Child app;
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/destinations-prompt.png").toStdString()},
        {"home", home.toStdString()},
        {"save", save.toStdString()},
        {"dataFolder", Paths::dataFolder().toStdString()},
        {"image", image.toStdString()},
        {"movie", "Clip.mp4"},
        {"captioned", "Talk.mp4"},
    };
    const NodeClient::Run node = NodeClient::run("e2e_destinations.mjs", config, scratch + "/config.json", 400000);
    QFile appLog(log);
    const QByteArray tail = appLog.open(QIODevice::ReadOnly) ? appLog.readAll().right(4000) : QByteArray();
    EXPECT_TRUE(node.ok) << "the app's log ends:\n" << tail.toStdString();
    QDir(save).removeRecursively();
}

} // namespace inDestinationsX11Test
