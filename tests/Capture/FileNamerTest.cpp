#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/WindowList.h"
#include "Settings/Prefs.h"
#include "Capture/CaptureContext.h"
#include "Capture/FileNamer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <gtest/gtest.h>

namespace inFileNamerTest {

namespace {

const QDateTime kWhen(QDate(2025, 3, 3), QTime(14, 5, 9));

struct NamerTest : ::testing::Test {
    void SetUp() override { Prefs::registerDefaults(); }
    QString name(const QString& templ, const CaptureContext& ctx = {}, double scale = 1, const QString& ext = "png") {
        Defaults::shared().set("filenameTemplate", templ);
        return FileNamer::filename(ext, kWhen, ctx, scale);
    }
};

CaptureContext ctx(std::optional<QString> app, std::optional<QString> window) {
    CaptureContext c;
    c.appName = std::move(app);
    c.windowTitle = std::move(window);
    return c;
}

} // namespace

TEST_F(NamerTest, TemplatesExpandAsDocumented) {
    // The user's locale must not change digits or calendar.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    struct Case { QString templ; CaptureContext context; QString expected; };
    const std::vector<Case> cases = {
        {"Framelux {date} at {time}", {}, "Framelux 2025-03-03 at 14.05.09.png"},
        {"{app} {window}", ctx("Safari", "https://example.com/a:b"), "Safari https---example.com-a-b.png"},
        {"{app} - {window}", ctx("Safari", std::nullopt), "Safari -.png"},
        {"{window}", {}, "Framelux 2025-03-03 at 14.05.09.png"},
        {"   ", {}, "Framelux 2025-03-03 at 14.05.09.png"},
        // Twelve characters each become one hyphen; surrounding blanks go.
        {"{app}", ctx(" a/b:c\\d?e%f*g|h\"i<j>k\nl\tm ", std::nullopt), "a-b-c-d-e-f-g-h-i-j-k-l-m.png"},
        {"{date}{date} {app}", ctx("X", std::nullopt), "2025-03-032025-03-03 X.png"},
        // One pass over pairs: three spaces become two.
        {"a   b", {}, "a  b.png"},
        // The template's own text stands as typed.
        {"Shot: {time}?", {}, "Shot: 14.05.09?.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(name(c.templ, c.context), c.expected) << c.templ.toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST_F(NamerTest, CounterComesFromContextOrStoredValue) {
    auto& d = Defaults::shared();
    d.set("captureCounter", 0);
    EXPECT_EQ(name("Shot {counter}"), "Shot 1.png");
    d.set("captureCounter", -5);
    EXPECT_EQ(name("Shot {counter} of {counter}"), "Shot 1 of 1.png");
    d.set("captureCounter", 17);
    EXPECT_EQ(name("Shot {counter}"), "Shot 17.png");
    CaptureContext c;
    c.counter = 42;
    EXPECT_EQ(name("Shot {counter}", c), "Shot 42.png");
    EXPECT_EQ(d.integer("captureCounter"), 17); // naming never moves it
}

TEST_F(NamerTest, RetinaSuffixAndExplicitNames) {
    Defaults::shared().set("retinaSuffix", true);
    EXPECT_EQ(name("Shot", {}, 2.0), "Shot@2x.png");
    EXPECT_EQ(name("Shot", {}, 1.5), "Shot.png");
    EXPECT_EQ(name("Shot@2x", {}, 2.0), "Shot@2x.png");
    CaptureContext c;
    c.explicitName = "my: name?";
    EXPECT_EQ(name("Shot", c, 2.0, "jpg"), "my: name?.jpg"); // verbatim, no suffix
    c.explicitName = "";
    EXPECT_EQ(name("Shot", c, 1.0), "Shot.png"); // an empty explicit name counts as none
}

TEST_F(NamerTest, NamesStayOneFileOfReasonableLength) {
    struct Case { QString templ; CaptureContext context; QString expected; };
    const std::vector<Case> cases = {
        {"x", [] { CaptureContext c; c.explicitName = "../../etc/passwd"; return c; }(), "-..-etc-passwd.png"},
        {"..", {}, "Framelux 2025-03-03 at 14.05.09.png"},
        {".hidden {date}", {}, "hidden 2025-03-03.png"},
        {"a/b", {}, "a-b.png"},
        {"x", [] { CaptureContext c; c.explicitName = QString("a") + QChar(0) + "b\x01"; return c; }(), "a-b-.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(name(c.templ, c.context), c.expected) << c.templ.toStdString();

    Defaults::shared().set("retinaSuffix", true);
    // 200 three-byte characters: 600 bytes, capped at whole characters.
    const QString longTitle = QString(200, QChar(0x4E2D));
    const QString n = name("{window}", ctx("App", longTitle), 2.0, "heic");
    EXPECT_LE(n.toUtf8().size(), FileNamer::maxNameBytes);
    EXPECT_GT(n.toUtf8().size(), FileNamer::maxNameBytes - 3);
    EXPECT_TRUE(n.endsWith("@2x.heic"));
    EXPECT_TRUE(n.startsWith(QString(10, QChar(0x4E2D))));
}

TEST_F(NamerTest, NamePromptShowsNameWithoutExtensionAndCleansAnswer) {
    ScriptedAlertPresenter alerts;
    AlertPresenter::setCurrent(&alerts);
    alerts.answers = {{0, "  My: shot  "}, {0, "  \n "}, {1, "Something"}};
    const auto first = QCoro::waitFor(FileNamer::askForName("Framelux 2025-03-03 at 14.05.09.png"));
    EXPECT_EQ(first, std::optional<QString>("My- shot"));
    EXPECT_EQ(QCoro::waitFor(FileNamer::askForName("a.png")), std::nullopt); // only blanks
    EXPECT_EQ(QCoro::waitFor(FileNamer::askForName("a.png")), std::nullopt); // Cancel
    ASSERT_EQ(alerts.asked.size(), 3u);
    const AlertRequest& r = alerts.asked[0];
    EXPECT_EQ(r.message, "Name this capture");
    EXPECT_EQ(r.informative, "It is saved to your Framelux folder.");
    EXPECT_EQ(r.buttons, QStringList({"Save", "Cancel"}));
    EXPECT_EQ(r.textField, std::optional<QString>("Framelux 2025-03-03 at 14.05.09"));
    AlertPresenter::setCurrent(nullptr);
}

TEST(CaptureContext, FrontmostSkipsOurOwnAndNonNormalWindows) {
    FakeWindowList windows;
    WindowList::setCurrent(&windows);
    const qint64 me = QCoreApplication::applicationPid();
    auto win = [](quint32 id, qint64 pid, QString app, QString title, int layer = 0, bool ours = false) {
        WindowInfo w;
        w.id = id;
        w.ownerPid = pid;
        w.ownerName = app;
        w.title = title;
        w.layer = layer;
        w.isOurs = ours;
        return w;
    };
    windows.list = {win(1, 10, "Panel", "top bar", 5), win(2, me, "Framelux", "Editor"),
                    win(3, 11, "Framelux", "Toast", 0, true), win(4, 12, "Firefox", "News"),
                    win(5, 13, "Files", "Home")};
    CaptureContext c = CaptureContext::frontmost();
    EXPECT_EQ(c.appName, std::optional<QString>("Firefox"));
    EXPECT_EQ(c.windowTitle, std::optional<QString>("News"));
    EXPECT_FALSE(c.explicitName);
    EXPECT_FALSE(c.counter);

    EXPECT_EQ(CaptureContext::forWindow(5), ctx("Files", "Home"));
    EXPECT_EQ(CaptureContext::forWindow(99), CaptureContext{});
    EXPECT_EQ(CaptureContext::forWindow(4).windowTitle, std::optional<QString>("News"));

    // Nothing but desktop and own windows: the focused app, no title.
    windows.list = {win(2, me, "Framelux", "Editor"), win(6, 14, "Desktop", "", -1), win(7, 15, "Terminal", "", 3)};
    windows.activeId = 7;
    c = CaptureContext::frontmost();
    EXPECT_EQ(c.appName, std::optional<QString>("Terminal"));
    EXPECT_FALSE(c.windowTitle);
    // Our own window focused, nothing of another app at layer 0: nothing
    // is named after ours, by its process or by its mark.
    windows.list = {win(2, me, "Framelux", "Framelux"), win(3, 11, "Framelux", "Settings", 0, true),
                    win(7, 15, "Terminal", "", 3)};
    for (const quint32 focused : {2u, 3u}) {
        windows.activeId = focused;
        EXPECT_EQ(CaptureContext::frontmost(), CaptureContext{}) << focused;
    }
    windows.list.clear();
    EXPECT_EQ(CaptureContext::frontmost(), CaptureContext{});
    WindowList::setCurrent(nullptr);
}

} // namespace inFileNamerTest
