// take_screenshot end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux on the X display,
// with the capture category set to "ask" so that the user's answers are
// clicked on the real prompt, and the user's own area drags, window clicks
// and Esc presses are made with xdotool; the tray menu needs the panel that
// scripts/with-display starts. Files, the clipboard and the screen are read
// back with independent tools (ImageMagick, xclip).

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Capture/FileNamer.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace inCaptureToolX11Test {

namespace {

using TestSupport::Child;
using TestSupport::nodeFolder;

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// The template's name for a capture with any date and time, as a pattern.
QString namePattern() {
    QString name = QRegularExpression::escape(FileNamer::filename("png", QDateTime::currentDateTime(), CaptureContext{}));
    name.replace(QRegularExpression("\\d"), "\\d");
    return "^" + name.replace("\\.png", "( \\(\\d+\\))?\\.png") + "$";
}

} // namespace

TEST(CaptureToolX11, TakeScreenshotThroughTheBridge) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    Defaults::shared().set("agentPolicies", QVariantMap{{"capture", "ask"}});
    Defaults::shared().flush();

    Child xterm;
    const QString title = "capture-e2e";
    xterm.process.start("xterm", {"-T", title, "-geometry", "50x10+300+300", "-e", "sleep", "600"});
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        id = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed();
        return !id.isEmpty() && !run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains("not found");
    }, 10000));
    TestSupport::spin(300);
    // The client area grown by the frame the window manager draws.
    const QString info = run("xwininfo", {"-id", id});
    auto field = [&](const char* name) {
        return QRegularExpression(QString(name) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    const QStringList ext = run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
    ASSERT_EQ(ext.size(), 4);
    const int frameW = field("Width") + ext[0].trimmed().toInt() + ext[1].trimmed().toInt();
    const int frameH = field("Height") + ext[2].trimmed().toInt() + ext[3].trimmed().toInt();

    Child app;
    app.process.setProcessChannelMode(QProcess::ForwardedChannels);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const QString scratch = TestSupport::home() + "/capture-e2e";
    QDir().mkpath(scratch);
    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"scratchShot", (scratch + "/prompt.png").toStdString()},
        {"history", HistoryManager::shared().directory().toStdString()},
        {"projects", ProjectStore::directory().toStdString()},
        {"namePattern", namePattern().toStdString()},
        {"xtermTitle", title.toStdString()},
        {"xtermFrame", {{"width", frameW}, {"height", frameH}}},
    };
    const QString path = scratch + "/config.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(config.dump()));
    f.close();

    QProcess node;
    node.setWorkingDirectory(nodeFolder());
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {"e2e_capture.mjs", path});
    if (!node.waitForFinished(300000)) node.kill();
    const QString output = QString::fromUtf8(node.readAll());
    std::cout << output.toStdString();
    EXPECT_TRUE(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0) << output.toStdString();
}

} // namespace inCaptureToolX11Test
