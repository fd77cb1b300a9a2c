// extract_text, the output tools, arrange_window, set_desktop_icons and the
// settings tools end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux on the X
// display, with an xterm and a Tk window to read and arrange, a fake
// xdg-open on the application's PATH, a file manager of the test's own on a
// private session bus, and the capture and manage categories set to "ask"
// so that the prompts are answered by clicking.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Platform/Defaults.h"
#include "../OCR/OcrTestSupport.h"
#include "NodeClient.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <gtest/gtest.h>

namespace inOutputToolX11Test {

namespace {

using TestSupport::Child;
using TestSupport::nodeFolder;
using TestSupport::SessionBus;

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

void write(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

QImage textImage(QSize size, const std::vector<std::pair<QPoint, QString>>& lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    for (const auto& [at, text] : lines) p.drawText(at, text);
    return image;
}

// The window's id once it is mapped and framed by the window manager.
QString waitForWindow(const QString& title) {
    QString id;
    TestSupport::waitUntil([&] {
        id = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed().section('\n', 0, 0);
        return !id.isEmpty() && !run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains("not found");
    }, 15000);
    return id;
}

// The file manager's ShowItems: appends each item asked for to a file, one
// a line, and answers.
class FakeFileManager final : public QDBusVirtualObject {
public:
    explicit FakeFileManager(QString record) : m_record(std::move(record)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems") return false;
        QFile f(m_record);
        if (f.open(QIODevice::Append)) f.write(message.arguments().value(0).toStringList().join('\n').toUtf8() + '\n');
        f.close();
        connection.send(message.createReply());
        return true;
    }

private:
    QString m_record;
};

// The bounding box of the dark pixels of a screen area, in screen pixels.
QRect inkBounds(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
    QRect ink;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink.translated(area.topLeft());
}

} // namespace

TEST(OutputToolX11, OutputArrangeAndSettingsToolsThroughTheBridge) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    const QString scratch = TestSupport::home() + "/output-e2e";
    const QString saveFolder = scratch + "/saved";
    QDir().mkpath(saveFolder);
    QDir().mkpath(scratch + "/bin");
    Defaults::shared().set("agentPolicies", QVariantMap{{"capture", "ask"}, {"manage", "ask"}, {"history", "allow"}});
    Defaults::shared().set("agentRedact", true);
    Defaults::shared().set("saveDirectory", saveFolder);
    Defaults::shared().set("recFPS", 30);
    Defaults::shared().flush();

    QImage invoice = textImage({1000, 360}, {{{40, 90}, "Invoice 2041"}, {{40, 250}, "Total due 120 EUR"}});
    {
        QPainter p(&invoice);
        p.drawImage(700, 60, OcrTest::barcode(ZXing::BarcodeFormat::QRCode, "https://example.com/pay", 240, 240));
    }
    const QString invoicePath = scratch + "/invoice.png";
    ASSERT_TRUE(invoice.save(invoicePath));
    const QString mailPath = scratch + "/mail.png";
    ASSERT_TRUE(textImage({1100, 160}, {{{30, 100}, "Write to jane.doe@example.com"}}).save(mailPath));
    write(scratch + "/clip.mov", "not a real movie");
    write(scratch + "/tool.desktop", "[Desktop Entry]\nType=Application\nExec=touch " + scratch.toUtf8() + "/ran\n");
    const QString opened = scratch + "/opened.txt";
    write(scratch + "/bin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + opened.toUtf8() + "'\n", true);

    // The application's session bus, whose file manager is this test.
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(bus.address, "output-e2e-file-manager");
    const QString revealed = scratch + "/revealed.txt";
    FakeFileManager fileManager(revealed);
    ASSERT_TRUE(fileManagerBus.isConnected());
    ASSERT_TRUE(fileManagerBus.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
    ASSERT_TRUE(fileManagerBus.registerService("org.freedesktop.FileManager1"));

    // An xterm with large words to read (its cursor on the next row), and a
    // Tk window that keeps a minimum size.
    const QString words = "READ THESE WORDS";
    const QString title = "output-e2e";
    Child xterm;
    xterm.process.start("xterm", {"-T", title, "-fa", "DejaVu Sans Mono", "-fs", "20", "-geometry", "40x4+300+300",
                                  "-bg", "white", "-fg", "black", "-e", "sh", "-c",
                                  "printf '" + words + "\\n'; sleep 240"});
    const QString xtermId = waitForWindow(title);
    ASSERT_FALSE(xtermId.isEmpty());
    const QString tkTitle = "output-e2e-tk";
    Child tk;
    tk.process.start("python3", {"-c", "import tkinter as t\nr=t.Tk()\nr.title('" + tkTitle +
                                           "')\nr.geometry('420x380+1300+600')\nr.minsize(400,350)\nr.mainloop()\n"});
    ASSERT_FALSE(waitForWindow(tkTitle).isEmpty());
    TestSupport::spin(500);

    // Where the words are drawn: the ink of the first of the xterm's four rows.
    const QString info = run("xwininfo", {"-id", xtermId});
    auto field = [&](const char* name) {
        return QRegularExpression(QString(name) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    const QRect ink = inkBounds({field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                                 field("Height") / 4});
    ASSERT_FALSE(ink.isEmpty());
    const Json glyphs{{"x", ink.x()}, {"y", ink.y()}, {"width", ink.width()}, {"height", ink.height()}};

    const QString log = scratch + "/app.log";
    Child app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", scratch + "/bin:" + env.value("PATH"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    app.process.setProcessEnvironment(env);
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    QScreen* screen = QGuiApplication::primaryScreen();
    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"appLog", log.toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/output-prompt.png").toStdString()},
        {"textImage", invoicePath.toStdString()},
        {"textImageName", "invoice.png"},
        {"mailImage", mailPath.toStdString()},
        {"saveFolder", saveFolder.toStdString()},
        {"movie", (scratch + "/clip.mov").toStdString()},
        {"launcher", (scratch + "/tool.desktop").toStdString()},
        {"opened", opened.toStdString()},
        {"revealed", revealed.toStdString()},
        {"settingsFile", Defaults::shared().filePath().toStdString()},
        {"xtermTitle", title.toStdString()},
        {"xtermId", xtermId.toStdString()},
        {"xtermWords", words.toStdString()},
        {"xtermGlyphs", glyphs},
        {"tkTitle", tkTitle.toStdString()},
        {"screen", {{"width", screen ? screen->geometry().width() : 0}, {"height", screen ? screen->geometry().height() : 0}}},
    };
    // The file manager answers from this thread's event loop meanwhile.
    const NodeClient::Run node = NodeClient::run("e2e_output.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(scratch + "/ran")) << "the launcher never ran";
}

} // namespace inOutputToolX11Test
