// The library tools end to end: the official MCP client SDK (tests/node)
// drives framelux-mcp against the real framelux on the X display, over a
// History of rendered text images, ffmpeg movies and GIFs, a project
// document written by plistlib, and a PDF and a Word file outside it. The
// user's answers are clicked on the real prompts; files, the Trash and
// index.json are read back from outside the app.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndexFile.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <iostream>

namespace inLibraryToolX11Test {

namespace {

using namespace LibraryFixtures;
using TestSupport::Child;
using TestSupport::nodeFolder;

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

HistoryRecord record(const QString& name, const QString& text, QSize size) {
    HistoryRecord r;
    r.name = name;
    r.text = text;
    r.app = QStringLiteral("Mail");
    r.window = QStringLiteral("Inbox");
    r.date = QDateTime::currentDateTimeUtc();
    r.kind = HistoryRecord::kindOf(name);
    r.width = size.width();
    r.height = size.height();
    return r;
}

} // namespace

TEST(LibraryToolX11, SearchOpenAndManageThroughTheBridge) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    const QString history = Paths::dataFolder() + "/History";
    const QString scratch = TestSupport::home() + "/library-e2e";
    QDir().mkpath(history);
    QDir().mkpath(scratch);

    // Forty plain captures to page through (never indexed: the first search
    // queues them all), then the captures the checks open.
    for (int i = 0; i < 40; ++i) {
        QImage page(64, 48, QImage::Format_RGB32);
        page.fill(QColor::fromHsv(i * 9, 120, 230));
        ASSERT_TRUE(page.save(history + QStringLiteral("/page %1.png").arg(i, 2, 10, QChar('0'))));
    }
    std::vector<HistoryRecord> records;
    ASSERT_TRUE(textImage("PIXELS SAY OTHERWISE").save(history + "/lib receipt.png"));
    records.push_back(record("lib receipt.png", "receipt from ann@example.com, thank you", {1000, 160}));
    ASSERT_TRUE(textImage("HELLO FRAMELUX READER").save(history + "/lib unread.png"));
    records.push_back(record("lib unread.png", "", {1000, 160}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", history + "/lib clip.mp4"}));
    records.push_back(record("lib clip.mp4", "", {320, 240}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1.2", history + "/lib anim.gif"}));
    records.push_back(record("lib anim.gif", "", {64, 48}));
    ASSERT_TRUE(textImage("x", {240, 160}).save(history + "/lib edited.png"));
    records.push_back(record("lib edited.png", "edited", {240, 160}));
    // Sensitive values the redaction phase must not let a query find (kept,
    // so the first phase's prune spares it).
    ASSERT_TRUE(textImage("DEPLOY CHECKLIST").save(history + "/lib secrets.png"));
    records.push_back(record("lib secrets.png",
                             "deploy checklist for maria.velasco@example.org on 192.168.47.213\n"
                             "STRIPE_KEY=sk_live_9fA3kQ7zLmX2pR8tV4wY6bN1",
                             {1000, 160}));
    records.back().keep = true;
    ASSERT_TRUE(IndexFile::write(Paths::dataFolder() + "/index.json", records));
    ASSERT_TRUE(writeProject(ProjectStore::projectPath("lib edited.png"), true));
    // The recording's project, sidecar and companions, which a rename carries along.
    write(ProjectStore::projectPath("lib clip.mp4"), "project");
    write(TimelineStore::sidecarPath("lib clip.mp4"), R"({"version":2,"clicks":[]})");
    for (const QString& companion : TimelineStore::companionPaths("lib clip.mp4")) write(companion, "companion");

    const QString pdf = scratch + "/report.pdf";
    writeTextPdf(pdf, {"QUARTERLY SUMMARY PAGE ONE", "SECOND PAGE WORDS"});
    const QString docx = scratch + "/letter.docx";
    ASSERT_TRUE(run("python3", {"-c",
                                "import zipfile,sys\n"
                                "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                "z.writestr('[Content_Types].xml','<Types/>')\n"
                                "z.writestr('word/document.xml','<w:document><w:body><w:p><w:r><w:t>Dear reader</w:t>"
                                "</w:r></w:p></w:body></w:document>')\n"
                                "z.close()\n",
                                docx}));

    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "ask"}, {"manage", "ask"}, {"capture", "allow"}});
    Defaults::shared().set("agentRedact", false);
    Defaults::shared().set("historyLimit", 100);
    Defaults::shared().flush();

    const QString artifacts = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    Json config{
        {"phase", "main"},
        {"historyPolicy", "ask"},
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"scratchShot", (scratch + "/prompt.png").toStdString()},
        {"manageShot", (artifacts + "/agent-manage-prompt.png").toStdString()},
        {"history", history.toStdString()},
        {"projects", ProjectStore::directory().toStdString()},
        {"timelines", TimelineStore::directory().toStdString()},
        {"trash", (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash").toStdString()},
        {"indexFile", (Paths::dataFolder() + "/index.json").toStdString()},
        {"settingsFile", (Paths::configFolder() + "/Framelux.json").toStdString()},
        {"total", 46},
        {"pdf", pdf.toStdString()},
        {"docx", docx.toStdString()},
    };
    // The app reads its agent settings at launch: one run per phase.
    const auto runPhase = [&](const Json& settings) {
        Child app;
        app.process.setProcessChannelMode(QProcess::ForwardedChannels);
        app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
        ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));
        Json phase = settings;
        phase["appPid"] = app.process.processId();
        const QString path = scratch + "/config.json";
        write(path, QByteArray::fromStdString(phase.dump()));
        QProcess node;
        node.setWorkingDirectory(nodeFolder());
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start("node", {"e2e_library.mjs", path});
        if (!node.waitForFinished(240000)) node.kill();
        const QString output = QString::fromUtf8(node.readAll());
        std::cout << output.toStdString();
        EXPECT_TRUE(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0) << output.toStdString();
        app.process.terminate();
        EXPECT_TRUE(app.process.waitForFinished(10000));
    };
    runPhase(config);

    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "allow"}, {"manage", "off"}});
    Defaults::shared().set("agentRedact", true);
    Defaults::shared().flush();
    config["phase"] = "redaction";
    config["historyPolicy"] = "allow";
    runPhase(config);
}

} // namespace inLibraryToolX11Test
