// show_in_framelux on this machine's desktop, where nothing opens a folder
// or a movie: the real framelux with a private session bus that has no file
// manager, and the machine's own xdg-open (no stand-in on PATH), which
// answers "no method available". The official MCP client SDK (tests/node)
// drives the built framelux-mcp; each call must fail with the reason.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Platform/Defaults.h"
#include "NodeClient.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inRevealToolX11Test {

using TestSupport::Child;
using TestSupport::nodeFolder;
using TestSupport::SessionBus;

TEST(RevealToolX11, ShowInFileManagerAndDefaultAppFailWithTheReason) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    ASSERT_FALSE(opener.isEmpty()) << "xdg-open (xdg-utils) is needed";
    ASSERT_FALSE(QStandardPaths::findExecutable("ffmpeg").isEmpty()) << "ffmpeg is needed";

    const QString scratch = TestSupport::home() + "/reveal-e2e";
    QDir().mkpath(scratch);
    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "allow"}});
    Defaults::shared().flush();
    const QString capture = scratch + "/shot.png";
    QImage shot(320, 200, QImage::Format_RGB32);
    shot.fill(QColor(40, 120, 200));
    ASSERT_TRUE(shot.save(capture));
    // A movie: a kind of file that this desktop has no app for.
    const QString movie = scratch + "/clip.mp4";
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=1:s=160x120", "-pix_fmt",
                                           "yuv420p", movie}),
              0);
    // What the machine's xdg-open answers for the folder and the movie.
    for (const QString& target : {scratch, movie}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(opener, {target});
        ASSERT_TRUE(probe.waitForFinished(30000));
        if (probe.exitCode() != 3)
            GTEST_SKIP() << "this desktop opens " << target.toStdString() << " (xdg-open gave status "
                         << probe.exitCode() << "): the test needs one without a file manager or a movie player";
    }

    // A session bus of the application's own, with no file manager on it.
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const QString log = scratch + "/app.log";
    Child app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    app.process.setProcessEnvironment(env);
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"appLog", log.toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/reveal-prompt.png").toStdString()},
        {"capture", capture.toStdString()},
        {"movie", movie.toStdString()},
    };
    const NodeClient::Run node = NodeClient::run("e2e_reveal.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString();
}

} // namespace inRevealToolX11Test
