// beautify_image and the shared save pipeline end to end: the official MCP
// client SDK (tests/node) drives the built framelux-mcp against the real
// framelux on the X display, with a temporary home whose history holds a
// capture made here, two presets of the same name, and files to refuse.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/Paths.h"
#include "Platform/Defaults.h"
#include "Settings/PresetStore.h"
#include "NodeClient.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using TestSupport::Child;
using TestSupport::nodeFolder;

QImage picture(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(10, 10), size / 2), Qt::black);
    return image;
}

} // namespace

TEST(ImageToolsX11, BeautifyThroughTheBridge) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    for (const char* tool : {"convert", "compare", "identify", "xclip", "python3", "ffmpeg", "img2pdf", "pdfinfo"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    const QString scratch = TestSupport::home() + "/image-tools-e2e";
    QDir().mkpath(scratch);
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    ASSERT_TRUE(picture({400, 300}, Qt::red).save(history + "/Shot.png", "PNG"));
    // Its record: the app and window it was taken from.
    {
        const Json record{{"name", "Shot.png"}, {"text", ""}, {"app", "Terminal"}, {"window", "notes"},
                          {"date", "2026-01-01T00:00:00Z"}, {"kind", "image"}, {"width", 400}, {"height", 300},
                          {"keep", false}};
        QFile index(Paths::dataFolder() + "/index.json");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QByteArray::fromStdString(Json{{"version", 1}, {"records", Json::array({record})}}.dump()));
    }
    ASSERT_TRUE(picture({300, 200}, Qt::blue).save(scratch + "/outside.png", "PNG"));
    ASSERT_TRUE(picture({120, 90}, Qt::green).save(scratch + "/clip.png", "PNG"));

    // The active preset comes after one of the same name.
    PresetStore::shared().setPresets({{QUuid::createUuid(), "Soft", "sunset", 20, 4},
                                      {QUuid::createUuid(), "soft", "candy", 80, 12}});
    PresetStore::shared().setActiveID(PresetStore::shared().presets()[1].id);
    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "ask"}, {"manage", "allow"}});
    Defaults::shared().set("saveEditableProjects", true);
    Defaults::shared().set("imageFormat", "png");
    Defaults::shared().set("filenameTemplate", "Framelux {app} {window} {date} at {time}");
    Defaults::shared().set("shareStats", true);
    Defaults::shared().flush();

    const QString log = scratch + "/app.log";
    Child app;
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"history", history.toStdString()},
        {"dataFolder", Paths::dataFolder().toStdString()},
        {"projects", ProjectStore::directory().toStdString()},
        {"settingsFile", Defaults::shared().filePath().toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/image-prompt.png").toStdString()},
    };
    const NodeClient::Run node = NodeClient::run("e2e_image_tools.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString();
}
