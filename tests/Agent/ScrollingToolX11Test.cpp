// scrolling_capture end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux, which scrolls
// the test page window with XTest wheel clicks. The stored file and the
// clipboard are compared with the page's own full rendering by ImageMagick.
// A GTK window is scrolled in its accessible scroll area, an xterm (which
// has none) in its frame less the usual bars.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "../Capture/RealApps.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace inScrollingToolX11Test {

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Child {
    QProcess process;
    ~Child() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
    }
};

} // namespace

TEST(ScrollingToolX11, ScrollingCaptureThroughTheBridge) {
    REQUIRE_X_SERVER();
    const QString nodeFolder = QDir::cleanPath(TestSupport::fixture("../node"));
    if (!QFileInfo::exists(nodeFolder + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    Defaults::shared().set("agentPolicies", QVariantMap{{"capture", "allow"}});
    Defaults::shared().flush();

    const QString scratch = TestSupport::home() + "/scrolling-e2e";
    QDir().mkpath(scratch);
    const QString pageProgram = TestSupport::binFolder() + "/framelux_scroll_page";
    const QStringList options{"--px-per-click", "47", "--rows", "60"};
    ASSERT_EQ(QProcess::execute(pageProgram, QStringList(options) << "--dump" << scratch + "/page.png"), 0);
    Child page;
    page.process.start(pageProgram, options);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.process.canReadLine(); }, 8000));
    const QStringList words = QString::fromUtf8(page.process.readLine()).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(words.size(), 5);

    Child xterm;
    const QString title = "scrolling-e2e";
    xterm.process.start("xterm", {"-T", title, "-geometry", "50x12+500+300", "-e", "sleep", "120"});
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        id = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed();
        return !id.isEmpty() && !run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains("not found");
    }, 10000));
    TestSupport::spin(300);
    const QString info = run("xwininfo", {"-id", id});
    const QStringList ext = run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
    ASSERT_EQ(ext.size(), 4);
    const int height = QRegularExpression("Height:\\s+(\\d+)").match(info).captured(1).toInt();
    const int frameH = height + ext[2].trimmed().toInt() + ext[3].trimmed().toInt();

    // A GTK text view and where its accessible scroll area is, as this
    // process finds it on the application's session bus.
    REQUIRE_ACCESSIBILITY_BUS();
    RealApps::RealApp zenity;
    ASSERT_TRUE(RealApps::installedApp("zenity"));
    ASSERT_TRUE(zenity.start(RealApps::gtkApp(RealApps::numberedFile(120)))) << "zenity did not show a window";
    // Clear of the page and the xterm.
    WindowList::current().requestFrame(zenity.window.id, QPointF(1100, 100), std::nullopt);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return zenity.find() && std::abs(zenity.window.frame.x() - 1100) < 2; }, 10000));
    const std::optional<QRectF> zenityScrollArea = zenity.scrollArea(20000);
    ASSERT_TRUE(zenityScrollArea) << "no accessible scroll area in zenity";
    const Json zenityArea = {{"id", zenity.window.id}, {"width", zenityScrollArea->width()},
                             {"height", zenityScrollArea->height()}};

    Child app;
    app.process.setProcessEnvironment(RealApps::accessibilityBus().environment());
    app.process.setProcessChannelMode(QProcess::ForwardedChannels);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"scratchShot", (scratch + "/prompt.png").toStdString()},
        {"dump", (scratch + "/page.png").toStdString()},
        {"rect", {{"x", words[1].toInt()}, {"y", words[2].toInt()}, {"width", words[3].toInt()}, {"height", words[4].toInt()}}},
        {"xtermId", id.toLongLong()},
        {"xtermFrame", {{"height", frameH}}},
        {"zenityArea", zenityArea},
    };
    const QString path = scratch + "/config.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(config.dump()));
    f.close();

    QProcess node;
    node.setWorkingDirectory(nodeFolder);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {"e2e_scrolling.mjs", path});
    if (!node.waitForFinished(150000)) node.kill();
    const QString output = QString::fromUtf8(node.readAll());
    std::cout << output.toStdString();
    EXPECT_TRUE(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0) << output.toStdString();
}

} // namespace inScrollingToolX11Test
