// Sending captures to a nearby device through KDE Connect. Without
// kdeconnect-cli (this machine) the History's Actions menu and the Quick
// Access menu offer no such entry and the agent's "airdrop" view fails;
// with a stand-in kdeconnect-cli on PATH that lists devices and records
// how it was called, a real right-click and click on the Quick Access
// panel, the device menu and the agent's call hand it exactly the files.

#include "Agent/MCPSession.h"
#include "Agent/OutputActions.h"
#include "History/HistoryBatch.h"
#include "History/HistoryView.h"
#include "History/QAItemView.h"
#include "History/QuickAccessManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/NearbyShare.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace inNearbySharingX11Test {

namespace {

using TestSupport::waitUntil;

const QString kSendTitle = QString::fromUtf8("Send to Device\u2026");

QString lastToast() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

QString capture(const QString& name) {
    QImage image(400, 250, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 120, 200));
    const QString path = TestSupport::home() + "/" + name;
    image.save(path, "PNG");
    return path;
}

QStringList menuTitles(QMenu* menu) {
    QStringList out;
    if (!menu) return out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QStringList quickAccessMenu() {
    QuickAccessManager& qa = QuickAccessManager::shared();
    const QString path = capture("menu.png");
    qa.add(QAItem::makeImage(QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied), 1, path));
    std::unique_ptr<QMenu> menu(qa.panels().last()->itemView()->buildMenu());
    const QStringList titles = menuTitles(menu.get());
    qa.panels().last()->dismiss();
    return titles;
}

struct NearbySharingX11 : ::testing::Test {
    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    QByteArray path = qgetenv("PATH");
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess::shared().setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
    }
    void TearDown() override {
        qputenv("PATH", path);
        (void)awaitTask(NearbyShare::lookUp());
    }
    ToolOutput showNearby(const QString& file) {
        return awaitTask(
            OutputActions::show(ToolArgs(Json{{"view", "airdrop"}, {"path", file.toStdString()}}), ToolContext{session}));
    }
    QString agentError(const QString& file) {
        try {
            showNearby(file);
        } catch (const ToolError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
};

// A stand-in kdeconnect-cli: lists the devices in `devices` (none while the
// file is missing) and appends each call's arguments, NUL-separated, with a
// line feed after the call, to `calls`; fails a share while `fail` exists.
struct FakeKdeConnect {
    QTemporaryDir dir;
    QString devices = dir.filePath("devices"), calls = dir.filePath("calls"), fail = dir.filePath("fail");
    FakeKdeConnect() {
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "if [ \"$1\" = --list-available ]; then\n"
                                   "  [ \"$2\" = --id-name-only ] || exit 2\n"
                                   "  [ -f '%1' ] && cat '%1'\n"
                                   "  exit 0\n"
                                   "fi\n"
                                   "printf '%s\\0' \"$@\" >> '%2'; printf '\\n' >> '%2'\n"
                                   "if [ -f '%3' ]; then echo \"Couldn't find device with id $2\" >&2; exit 1; fi\n")
                                   .arg(devices, calls, fail);
        QFile f(dir.filePath("kdeconnect-cli"));
        f.open(QIODevice::WriteOnly);
        f.write(script.toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", (dir.path() + ":").toUtf8() + qgetenv("PATH"));
    }
    void setDevices(const QString& lines) {
        QFile f(devices);
        f.open(QIODevice::WriteOnly);
        f.write(lines.toUtf8());
    }
    // Each call's arguments.
    QList<QStringList> recorded() const {
        QFile f(calls);
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& call : f.readAll().split('\n')) {
            if (call.isEmpty()) continue;
            QStringList args;
            for (const QByteArray& a : call.split('\0'))
                if (!a.isEmpty()) args << QString::fromUtf8(a);
            out << args;
        }
        return out;
    }
};

QStringList shareOf(const QString& device, const QString& file) { return {"--device", device, "--share", file}; }

// The visible menu whose entries include `title`, if one is open.
QMenu* openMenuWith(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && menuTitles(m).contains(title)) return m;
    return nullptr;
}

// A right-click on the panel through the X server; the menu it opens.
QMenu* rightClick(QAPanel* panel) {
    const QPoint middle = panel->mapToGlobal(panel->rect().center());
    TestSupport::output("xdotool", {"mousemove", QString::number(middle.x()), QString::number(middle.y()), "click", "3"});
    QMenu* menu = nullptr;
    waitUntil([&] { return (menu = openMenuWith(QString::fromUtf8("Share\u2026"))) != nullptr; });
    return menu;
}

} // namespace

TEST_F(NearbySharingX11, NothingIsOfferedWithoutKDEConnect) {
    REQUIRE_X_SERVER();
    if (!QStandardPaths::findExecutable("kdeconnect-cli").isEmpty())
        GTEST_SKIP() << "kdeconnect-cli is installed here; the stand-in test covers sending";
    NearbyShare::refresh();
    EXPECT_TRUE(awaitTask(NearbyShare::lookUp()).empty());
    EXPECT_FALSE(NearbyShare::available());
    HistoryView view;
    EXPECT_FALSE(view.actionTitles().contains(kSendTitle)) << view.actionTitles().join(" | ").toStdString();
    EXPECT_EQ(view.actionTitles().front(), QString::fromUtf8("Share\u2026"));
    const QStringList qa = quickAccessMenu();
    EXPECT_FALSE(qa.join(" | ").contains("Device") || qa.join(" | ").contains("nearby")) << qa.join(" | ").toStdString();
    EXPECT_EQ(agentError(capture("agent.png")), "Nearby sharing is not available on this computer.");
}

TEST_F(NearbySharingX11, SendsTheFilesThroughKDEConnect) {
    REQUIRE_X_SERVER();
    FakeKdeConnect fake;
    const QString shot = capture("My shot \"1\" $(touch x) 'q'.png");

    // Installed, but no paired device in reach: as if it were not there.
    EXPECT_TRUE(awaitTask(NearbyShare::lookUp()).empty());
    EXPECT_EQ(agentError(shot), "Nearby sharing is not available on this computer.");
    EXPECT_FALSE(HistoryView().actionTitles().contains(kSendTitle));
    EXPECT_TRUE(fake.recorded().isEmpty());

    // A phone in reach: the menus offer it, in the Part's place.
    fake.setDevices("a1b2c3d4 Pixel 7\n");
    NearbyShare::refresh();
    ASSERT_TRUE(waitUntil([] { return NearbyShare::available(); }));
    EXPECT_EQ(NearbyShare::devices(), (std::vector<NearbyDevice>{{"a1b2c3d4", "Pixel 7"}}));
    EXPECT_EQ(HistoryView().actionTitles().front(), kSendTitle);
    const QStringList qaTitles = quickAccessMenu();
    const qsizetype at = qaTitles.indexOf(kSendTitle);
    ASSERT_GT(at, 0) << qaTitles.join(" | ").toStdString();
    EXPECT_EQ(qaTitles[at - 1], "-");
    EXPECT_EQ(qaTitles[at + 1], QString::fromUtf8("Share\u2026"));

    // A right-click on a Quick Access panel and a click on the entry.
    QuickAccessManager& qa = QuickAccessManager::shared();
    qa.add(QAItem::makeImage(QImage(shot).convertToFormat(QImage::Format_ARGB32_Premultiplied), 1, shot));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    TestSupport::spin(400);
    const QPoint middle = panel->mapToGlobal(panel->rect().center());
    TestSupport::output("xdotool", {"mousemove", QString::number(middle.x()), QString::number(middle.y()), "click", "3"});
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && menuTitles(m).contains(kSendTitle)) menu = m;
        return menu != nullptr;
    }));
    TestSupport::spin(200);
    QAction* send = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == kSendTitle) send = a;
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(send).center());
    TestSupport::output("xdotool", {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return fake.recorded().size() == 1; }));
    EXPECT_EQ(fake.recorded()[0], shareOf("a1b2c3d4", shot));
    EXPECT_EQ(lastToast(), "Sending " + QFileInfo(shot).fileName() + " to Pixel 7");
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
    panel->dismiss();

    // Two files from the library, one request each.
    const QString second = capture("second.png");
    HistoryBatch::sendNearby({shot, second});
    ASSERT_TRUE(waitUntil([&] { return fake.recorded().size() == 3; }));
    EXPECT_EQ(fake.recorded()[1], shareOf("a1b2c3d4", shot));
    EXPECT_EQ(fake.recorded()[2], shareOf("a1b2c3d4", second));

    // Several devices: the user picks one from a menu.
    fake.setDevices("a1b2c3d4 Pixel 7\nffee0011 Tab S9\n");
    ASSERT_EQ(awaitTask(NearbyShare::lookUp()).size(), 2u);
    HistoryBatch::sendNearby({second});
    QMenu* devices = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "nearbyDevices" && w->isVisible()) devices = qobject_cast<QMenu*>(w);
        return devices != nullptr;
    }));
    EXPECT_EQ(menuTitles(devices), (QStringList{"Pixel 7", "Tab S9"}));
    devices->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return fake.recorded().size() == 4; }));
    EXPECT_EQ(fake.recorded()[3], shareOf("ffee0011", second));
    devices->close();

    fake.setDevices("a1b2c3d4 Pixel 7\n");
    ASSERT_EQ(awaitTask(NearbyShare::lookUp()).size(), 1u);

    // The agent's call sends to the first device and says so; a refusal of
    // KDE Connect is the call's error, not a success.
    const ToolOutput sent = showNearby(shot);
    ASSERT_EQ(fake.recorded().size(), 5);
    EXPECT_EQ(fake.recorded()[4], shareOf("a1b2c3d4", shot));
    EXPECT_EQ(sent.summary, "Showed " + QFileInfo(shot).fileName() + " in airdrop");
    EXPECT_TRUE(sent.notes.contains("Sent to Pixel 7 through KDE Connect.")) << sent.notes.join(" | ").toStdString();
    QFile(fake.fail).open(QIODevice::WriteOnly);
    EXPECT_EQ(agentError(second), "Nearby sharing could not send second.png to Pixel 7: Couldn't find device with id "
                                  "a1b2c3d4.");
    Toast::show("-");
    HistoryBatch::sendNearby({second});
    ASSERT_TRUE(waitUntil([] { return lastToast().startsWith("Could not send"); }));
    EXPECT_EQ(lastToast(), "Could not send to Pixel 7: Couldn't find device with id a1b2c3d4");
}

// The first menu opened after the device left, and after it came back,
// follows the lookup its opening started: a right-click on a Quick Access
// panel and the History's Actions menu.
TEST_F(NearbySharingX11, MenusFollowTheDevicesInReach) {
    REQUIRE_X_SERVER();
    FakeKdeConnect fake;
    fake.setDevices("a1b2c3d4 Pixel 7\n");
    ASSERT_EQ(awaitTask(NearbyShare::lookUp()).size(), 1u);

    QuickAccessManager& qa = QuickAccessManager::shared();
    const QString shot = capture("menu.png");
    qa.add(QAItem::makeImage(QImage(shot).convertToFormat(QImage::Format_ARGB32_Premultiplied), 1, shot));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    TestSupport::spin(400);

    // The phone leaves; the next menu loses the entry without a second opening.
    fake.setDevices("");
    QMenu* menu = rightClick(panel);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitUntil([&] { return !menuTitles(menu).contains(kSendTitle); }))
        << menuTitles(menu).join(" | ").toStdString();
    EXPECT_FALSE(NearbyShare::available());
    const QStringList without = menuTitles(menu);
    EXPECT_EQ(without[without.indexOf(QString::fromUtf8("Share\u2026")) - 1], "-");
    QPointer<QMenu> closing = menu;
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));

    // Back in reach: the entry comes, in its place, and sends.
    fake.setDevices("a1b2c3d4 Pixel 7\n");
    TestSupport::output("xdotool", {"mousemove", "5", "5"});
    TestSupport::spin(400);
    menu = rightClick(panel);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menuTitles(menu).contains(kSendTitle); }))
        << menuTitles(menu).join(" | ").toStdString();
    const QStringList with = menuTitles(menu);
    const qsizetype at = with.indexOf(kSendTitle);
    EXPECT_EQ(with[at - 1], "-");
    EXPECT_EQ(with[at + 1], QString::fromUtf8("Share\u2026"));
    QAction* send = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == kSendTitle) send = a;
    TestSupport::spin(200);
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(send).center());
    TestSupport::output("xdotool", {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return fake.recorded().size() == 1; }));
    EXPECT_EQ(fake.recorded()[0], shareOf("a1b2c3d4", shot));
    panel->dismiss();

    // The History's Actions menu, opened after the phone left.
    fake.setDevices("");
    HistoryView view;
    QToolButton* actions = nullptr;
    for (QToolButton* b : view.findChildren<QToolButton*>())
        if (b->text() == "Actions") actions = b;
    ASSERT_TRUE(actions && actions->menu());
    QMenu* history = actions->menu();
    history->popup(QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return history->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !menuTitles(history).contains(kSendTitle); }))
        << menuTitles(history).join(" | ").toStdString();
    EXPECT_EQ(menuTitles(history).front(), QString::fromUtf8("Share\u2026"));
    history->close();
}

} // namespace inNearbySharingX11Test
