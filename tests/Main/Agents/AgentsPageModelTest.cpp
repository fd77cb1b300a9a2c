// The agents page's own state on real client files in a temporary home:
// readings off the GUI thread on a manual clock, one queue for connects and
// disconnects, and the busy client cleared only by its own connect.

#include "Main/Agents/AgentsPageModel.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inAgentsPageModelTest {

using Status = AgentsPageModel::Status;

namespace {

// A reading starts the clients' own programs; on a loaded machine that takes
// seconds.
constexpr int kReadingMs = 30000;

void writeFile(const QString& path, const QByteArray& bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// A home of its own with Cursor and the `claude` command installed; the
// command takes `delay` seconds.
class AgentsPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome = qgetenv("HOME");
        savedPath = qgetenv("PATH");
        home = dir.path();
        qputenv("HOME", home.toUtf8());
        qputenv("PATH", (home + "/bin:/usr/bin:/bin").toUtf8());
        writeFile(home + "/bin/cursor", "#!/bin/sh\nexit 0\n", 0755);
        claude(0);
        Clock::setCurrent(&clock);
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        qputenv("HOME", savedHome);
        qputenv("PATH", savedPath);
    }
    void claude(double delay) {
        writeFile(home + "/.local/bin/claude",
                  "#!/bin/sh\nsleep " + QByteArray::number(delay) + "\nexit 0\n", 0755);
    }
    QTemporaryDir dir;
    QString home;
    QByteArray savedHome, savedPath;
    ManualClock clock;
};

} // namespace

TEST_F(AgentsPageModelTest, ReadsOnShowAndOnTicksWritingOnlyChanges) {
    AgentsPageModel model;
    QSignalSpy changed(&model, &AgentsPageModel::statusesChanged);
    QSignalSpy reloaded(&model, &AgentsPageModel::reloaded);
    EXPECT_EQ(model.status(AgentClient::cursor), Status::notConnected); // before the first reading
    model.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloaded.count() == 1; }, kReadingMs));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.status(AgentClient::cursor), Status::notConnected);
    EXPECT_EQ(model.status(AgentClient::windsurf), Status::notInstalled);

    // An unchanged tick writes nothing; a hand edit shows at the next tick.
    clock.advance(AgentsPageModel::refreshMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloaded.count() == 2; }, kReadingMs));
    EXPECT_EQ(changed.count(), 1);
    writeFile(home + "/.cursor/mcp.json", R"({"mcpServers":{"framelux":{"command":"/elsewhere/framelux-mcp"}}})");
    clock.advance(AgentsPageModel::refreshMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloaded.count() == 3; }, kReadingMs));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.status(AgentClient::cursor), Status::outdated);

    // Ticks while a reading runs are skipped; stopped, no more ticks.
    clock.advance(AgentsPageModel::refreshMs);
    model.reload();
    model.reload();
    EXPECT_EQ(reloaded.count(), 3); // answered from the event loop, never inside the request
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloaded.count() == 4; }, kReadingMs));
    TestSupport::spin(100);
    EXPECT_EQ(reloaded.count(), 4);
    model.stop();
    clock.advance(3 * AgentsPageModel::refreshMs);
    TestSupport::spin(50);
    EXPECT_EQ(reloaded.count(), 4);
}

TEST_F(AgentsPageModelTest, ConnectsQueueAndBusyIsClearedOnlyByItsOwnClient) {
    claude(1);
    AgentsPageModel model;
    std::vector<std::optional<AgentClient>> busy;
    QObject::connect(&model, &AgentsPageModel::busyChanged, [&] { busy.push_back(model.busy()); });
    model.connectClient(AgentClient::claudeCode);
    model.connectClient(AgentClient::cursor);
    EXPECT_EQ(model.busy(), AgentClient::claudeCode);
    EXPECT_TRUE(model.isQueued(AgentClient::cursor));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.message() && model.message()->client == AgentClient::claudeCode; }, 8000));
    EXPECT_TRUE(model.message()->ok) << model.message()->text.toStdString();
    EXPECT_EQ(model.message()->text, "New Claude Code sessions will have Framelux (check with /mcp).");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.message()->client == AgentClient::cursor && !model.busy(); }));
    EXPECT_EQ(model.message()->text, "Cursor picks it up automatically. Check Settings \u25B8 MCP.");
    EXPECT_EQ(busy, (std::vector<std::optional<AgentClient>>{AgentClient::claudeCode, std::nullopt, AgentClient::cursor,
                                                            std::nullopt}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.status(AgentClient::cursor) == Status::connected; }));

    // A disconnect names the app; a refused configuration is the error text.
    model.disconnectClient(AgentClient::claudeDesktop);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.message()->client == AgentClient::claudeDesktop; }));
    EXPECT_EQ(model.message()->text, "Disconnected. Restart Claude to unload it.");
    EXPECT_TRUE(model.message()->ok);
    EXPECT_FALSE(model.busy()); // a disconnect never marks anything busy
    writeFile(home + "/.codeium/windsurf/mcp_config.json", "{ not json");
    model.connectClient(AgentClient::windsurf);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.message()->client == AgentClient::windsurf; }));
    EXPECT_FALSE(model.message()->ok);
    EXPECT_FALSE(model.message()->text.isEmpty());
}

TEST_F(AgentsPageModelTest, AnswersForAGonePageAreDropped) {
    claude(0.5);
    auto* model = new AgentsPageModel;
    model->start();
    model->connectClient(AgentClient::claudeCode);
    delete model;
    TestSupport::spin(1200); // the reading and the command end with nobody to tell
    SUCCEED();
}

} // namespace inAgentsPageModelTest
