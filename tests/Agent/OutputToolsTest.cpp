// copy_to_clipboard, pin_screenshot, show_in_framelux, arrange_window and
// set_desktop_icons on the offscreen platform, with a scripted window list
// for the arranging, and the windows that agents never see.

#include "Agent/AgentScreens.h"
#include "Agent/CaptureActions.h"
#include "Agent/MCPSession.h"
#include "Agent/OutputActions.h"
#include "Desktop/DesktopIconHider.h"
#include "Desktop/WindowArranger.h"
#include "Main/MainWindowController.h"
#include "Pin/PinController.h"
#include "Platform/AwaitTask.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/WindowList.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QImageReader>
#include <gtest/gtest.h>

namespace inOutputToolsTest {

namespace {

using Category = AgentAccess::Category;
using Policy = AgentAccess::Policy;

template <typename F>
QString errorOf(F&& f) {
    try {
        f();
    } catch (const ToolError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

class OutputToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess::shared().setPolicy(Policy::allow, Category::history);
        folder = TestSupport::home() + "/output-tools";
        QDir().mkpath(folder);
    }
    void TearDown() override {
        PinController::closeAll();
        if (QWidget* window = MainWindowController::current()) delete window;
    }

    ToolOutput copy(Json args) { return awaitTask(OutputActions::copy(ToolArgs(std::move(args)), ToolContext{session})); }
    ToolOutput pin(Json args) { return awaitTask(OutputActions::pin(ToolArgs(std::move(args)), ToolContext{session})); }
    ToolOutput show(Json args) { return awaitTask(OutputActions::show(ToolArgs(std::move(args)), ToolContext{session})); }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString png(const QString& name, QSize size = {120, 80}) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30, 255));
        image.setPixel(3, 4, qRgba(250, 0, 0, 128));
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    QString folder;
};

TEST_F(OutputToolsTest, CopiesTextImagesAndFileReferences) {
    const ToolOutput text = copy({{"text", "Cafe\u0301 \u2014 ok"}, {"capture_id", "never looked up"}});
    EXPECT_EQ(text.json, (Json{{"copied", "text"}, {"characters", 9}}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Cafe\u0301 \u2014 ok");

    EXPECT_EQ(errorOf([&] { copy({{"text", ""}}); }),
              "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path).");

    const QString image = png("shot.png");
    const ToolOutput copied = copy({{"text", 7}, {"path", image.toStdString()}});
    EXPECT_EQ(copied.json, (Json{{"copied", "image"}, {"capture", "shot.png"}}));
    EXPECT_EQ(copied.summary, "Copied shot.png");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/png"));
    QFile original(image);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(data->data("image/png"), original.readAll()) << "a PNG goes on the clipboard as it is";
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull()) << "readers in this process get the image";

    const QString movie = file("clip.mov", "not really a movie");
    EXPECT_EQ(copy({{"path", movie.toStdString()}}).json["copied"], "file");
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(movie)});
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(movie).toEncoded());
    EXPECT_EQ(OutputActions::characterCount(QStringLiteral("e\u0301\U0001F44D\U0001F3FD")), 2);
}

TEST_F(OutputToolsTest, ImagesNothingCanDecodeAreNeitherShownNorCopiedAsImages) {
    // Bytes no reader takes for an image: the editor and Quick Access say so.
    const QString broken = file("broken.png", QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    for (const char* view : {"editor", "quick_access"})
        EXPECT_EQ(errorOf([&] { show({{"view", view}, {"path", broken.toStdString()}}); }),
                  "broken.png could not be read as an image. Nothing was opened.") << view;

    // A PNG past the readers' allocation limit goes on the clipboard as a
    // file: no program could read its pixels.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1); // MiB; a 600 x 600 image needs 1.4
    const QString large = png("large.png", {600, 600});
    const ToolOutput copied = copy({{"path", large.toStdString()}});
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(copied.json["copied"], "file");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(large)});
    EXPECT_FALSE(data->hasFormat("image/png"));
}

TEST_F(OutputToolsTest, PinsAtACornerAndHidesShowsAndClosesThem) {
    const ToolOutput none = pin({{"action", "hide_all"}});
    EXPECT_EQ(none.json, (Json{{"pins_hidden", false}}));
    EXPECT_EQ(PinController::pinCount(), 0);

    const QString image = png("pin.png");
    const ToolOutput pinned = pin({{"path", image.toStdString()}, {"at", {{"x", 0}, {"y", 0}}}});
    EXPECT_EQ(pinned.json, (Json{{"pinned", "pin.png"}}));
    ASSERT_EQ(PinController::pinCount(), 1);
    const QWidget* window = PinController::pins().front()->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry().topLeft(), QPoint(0, 0));

    pin({{"path", image.toStdString()}, {"action", "frobnicate"}, {"at", {{"x", NAN}, {"y", 3}}}});
    EXPECT_EQ(PinController::pinCount(), 2) << "an unknown action pins";

    EXPECT_EQ(pin({{"action", "hide_all"}}).json["pins_hidden"], true);
    EXPECT_EQ(pin({{"action", "hide_all"}}).json["pins_hidden"], true);
    EXPECT_TRUE(PinController::pinsHidden());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(pin({{"action", "show_all"}}).json["pins_hidden"], false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(pin({{"action", "close_all"}}).json, (Json{{"pins", 0}}));
    EXPECT_EQ(PinController::pinCount(), 0);
}

TEST_F(OutputToolsTest, ShowOpensViewsAndRefusesWhatItCannotShow) {
    EXPECT_EQ(show({{"view", "settings"}, {"settings_tab", "recording"}}).json, (Json{{"shown", "settings"}}));
    EXPECT_EQ(MainNavigation::shared().settingsTab(), SettingsTab::recording);
    show({{"view", "settings"}, {"settings_tab", "Recording"}});
    EXPECT_EQ(MainNavigation::shared().settingsTab(), SettingsTab::recording) << "an unknown tab keeps the last one";
    EXPECT_EQ(show({{"view", "home"}}).summary, "Opened home");
    EXPECT_EQ(show({{"view", "history"}}).json, (Json{{"shown", "history"}}));

    EXPECT_EQ(errorOf([&] { show(Json::object()); }),
              "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path).");
    const QString gif = file("anim.gif", "GIF89a");
    const QString movie = file("clip.mov", "movie");
    const QString image = png("still.png");
    EXPECT_EQ(errorOf([&] { show({{"view", "video_editor"}, {"path", gif.toStdString()}}); }),
              "The video editor opens MP4/MOV files.");
    EXPECT_EQ(errorOf([&] { show({{"view", "print"}, {"path", movie.toStdString()}}); }), "Only images can be printed.");
    EXPECT_EQ(errorOf([&] { show({{"view", "Editor"}, {"path", image.toStdString()}}); }), "Unknown view \u201CEditor\u201D.");
    const ToolOutput shown = show({{"view", "video_editor"}, {"path", movie.toStdString()}});
    EXPECT_EQ(shown.json, (Json{{"shown", "video_editor"}, {"capture", "clip.mov"}}));
    EXPECT_EQ(shown.summary, "Showed clip.mov in video_editor");
}

TEST_F(OutputToolsTest, DefaultAppOpensOnlyDocumentsThatCannotRun) {
    const QString launcher = file("evil.desktop", "[Desktop Entry]\nExec=touch /tmp/owned\n");
    const QString script = png("runs.png");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    const QString disguised = folder + "/link.png";
    QFile::link(launcher, disguised);
    for (const QString& path : {launcher, script, disguised}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(OutputActions::openableByDefaultApp(path));
        EXPECT_EQ(errorOf([&] { show({{"view", "default_app"}, {"path", path.toStdString()}}); }),
                  "default_app opens images, movies, PDFs and documents only.");
    }
    EXPECT_TRUE(OutputActions::openableByDefaultApp(png("fine.png")));
    EXPECT_TRUE(OutputActions::openableByDefaultApp(file("movie.mp4", "m")));
    EXPECT_TRUE(OutputActions::openableByDefaultApp(file("letter.odt", "d")));
}

WindowInfo window(quint32 id, QString app, QRectF frame, bool ours = false) {
    WindowInfo w;
    w.id = id;
    w.ownerPid = ours ? QCoreApplication::applicationPid() : 500 + id;
    w.ownerName = std::move(app);
    w.title = QStringLiteral("title ") + QString::number(id);
    w.frame = frame;
    w.isOurs = ours;
    return w;
}

class ArrangeToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowList::setCurrent(&list);
        PermissionProbe::setCurrent(&probe);
        list.list = {window(21, "XTerm", {10, 20, 300, 200}), window(22, "Tk", {400, 50, 300, 300})};
    }
    void TearDown() override {
        WindowList::setCurrent(nullptr);
        PermissionProbe::setCurrent(nullptr);
    }
    ToolOutput arrange(Json args) {
        return awaitTask(CaptureActions::arrange(ToolArgs(std::move(args)), ToolContext{session}));
    }
    QRectF frameOf(quint32 id) { return AX::frame(id).value_or(QRectF()); }

    FakeWindowList list;
    FakePermissionProbe probe;
    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
};

TEST_F(ArrangeToolTest, SizesMovesCentresAndRaises) {
    const ToolOutput sized = arrange({{"app", "xterm"}, {"size", "640x480"}});
    EXPECT_EQ(frameOf(21), QRectF(10, 20, 640, 480));
    EXPECT_EQ(sized.json["frame"], AgentJSON::rect(QRectF(10, 20, 640, 480)));
    EXPECT_EQ(sized.json["capture_pixels"], (Json{{"width", 640}, {"height", 480}}));
    EXPECT_EQ(sized.summary, "Arranged XTerm to 640\u00D7480");
    EXPECT_TRUE(sized.notes.isEmpty());

    arrange({{"window_id", 21}, {"width", 500}, {"height", nullptr}});
    EXPECT_EQ(frameOf(21), QRectF(10, 20, 500, 480)) << "width alone keeps the height";
    arrange({{"window_id", 21}, {"x", 70}});
    EXPECT_EQ(frameOf(21), QRectF(70, 20, 500, 480)) << "x alone keeps the top";
    arrange({{"window_id", 21}, {"y", 44}});
    EXPECT_EQ(frameOf(21), QRectF(70, 44, 500, 480)) << "y alone keeps the left";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QSize workArea = screen->availableGeometry().size();
    // Sizes stay within the work area of the window's screen.
    for (const Json& huge : {Json{{"width", 1e9}, {"height", 1e9}}, Json{{"width", 1e9}, {"height", 1e9}, {"pixels", true}}}) {
        Json args = huge;
        args["window_id"] = 21;
        const ToolOutput out = arrange(args);
        EXPECT_EQ(frameOf(21).size(), QSizeF(workArea)) << huge.dump();
        ASSERT_EQ(out.notes.size(), 1) << huge.dump();
    }
    arrange({{"window_id", 21}, {"x", 32767}, {"width", 1e9}});
    EXPECT_EQ(frameOf(21).x(), 32767);
    EXPECT_EQ(frameOf(21).width(), workArea.width());
    arrange({{"window_id", 21}, {"x", 70}, {"width", 500}, {"height", 480}});

    const QRect bounds = screen->geometry();
    arrange({{"window_id", 22}, {"center", true}, {"x", 5}});
    const QRectF centred = frameOf(22);
    EXPECT_NEAR(centred.center().x(), bounds.center().x() + 0.5, 1);
    EXPECT_GE(centred.top(), screen->availableGeometry().top());

    const ToolOutput front = arrange({{"window_id", 22}, {"bring_to_front", true}});
    EXPECT_EQ(list.list.front().id, 22u);
    EXPECT_EQ(list.activeId, std::optional<quint32>(22));
    EXPECT_EQ(front.json["frame"], AgentJSON::rect(centred));
}

TEST_F(ArrangeToolTest, ReportsLimitsAndRefusals) {
    list.minimumSize = QSizeF(400, 350);
    const ToolOutput limited = arrange({{"app", "Tk"}, {"width", 200}, {"height", 150}});
    ASSERT_EQ(limited.notes.size(), 1);
    EXPECT_EQ(limited.notes.front(),
              "Tk settled at 400\u00D7350 points instead of 200\u00D7150. The app limits its window size.");

    EXPECT_EQ(errorOf([&] { arrange({{"app", "Tk"}}); }),
              "Pass a size (width/height or size), a position (x/y), center, or bring_to_front.");
    EXPECT_EQ(errorOf([&] { arrange({{"app", "Tk"}, {"size", "huge"}}); }), "Couldn't read the size \u201Chuge\u201D.");
    // Numbers no window can take are refused by name, and nothing moves.
    const QRectF before = frameOf(list.list.front().id);
    const struct {
        Json args;
        QString error;
    } refused[] = {
        {{{"x", "NaN"}, {"y", 1e308}, {"width", -5}, {"height", 0}}, "`x` must be a finite number, not \u201CNaN\u201D."},
        {{{"y", 1e308}}, "`y` must be a position from -32768 to 32767 points."},
        {{{"x", -1e12}}, "`x` must be a position from -32768 to 32767 points."},
        {{{"y", "inf"}}, "`y` must be a finite number, not \u201Cinf\u201D."},
        {{{"width", -5}, {"height", 300}}, "`width` must be at least 1, not -5."},
        {{{"height", 0}}, "`height` must be at least 1, not 0."},
        {{{"width", "1e999"}}, "`width` must be a finite number, not \u201C1e999\u201D."},
    };
    for (const auto& r : refused) {
        Json args = r.args;
        args["window_id"] = list.list.front().id;
        EXPECT_EQ(errorOf([&] { arrange(args); }), r.error) << args.dump();
        EXPECT_EQ(frameOf(list.list.front().id), before) << args.dump();
    }
    probe.ax = false;
    EXPECT_TRUE(errorOf([&] { arrange({{"app", "Tk"}, {"x", 1}}); }).startsWith("Arranging windows needs Accessibility"));
}

TEST_F(ArrangeToolTest, WindowsHiddenFromAgentsAreNeitherListedNorMoved) {
    QWidget prompt;
    prompt.resize(300, 200);
    prompt.show();
    OwnWindows::hideFromAgents(&prompt);
    const quint32 id = quint32(prompt.winId());
    QWidget pin;
    pin.resize(300, 200);
    pin.show();
    list.list.push_back(window(id, "Framelux", {0, 0, 300, 200}, true));
    list.list.push_back(window(quint32(pin.winId()), "Framelux", {0, 300, 300, 200}, true));

    std::vector<quint32> ids;
    for (const auto& w : AgentScreens::windows(true)) ids.push_back(w.id);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), quint32(pin.winId())), 1) << "other own windows stay listable";
    EXPECT_TRUE(errorOf([&] { arrange({{"window_id", id}, {"x", 50}}); }).endsWith("is not on screen. list_windows shows the current windows."));
    EXPECT_FALSE(awaitTask(WindowArranger::arrange(id, QRectF(0, 0, 300, 200), QSizeF(500, 500), std::nullopt)));
    EXPECT_EQ(prompt.size(), QSize(300, 200));
}

TEST_F(ArrangeToolTest, DesktopIconsCoverStaysSingle) {
    DesktopIconHider& hider = DesktopIconHider::shared();
    ASSERT_FALSE(hider.isActive());
    auto call = [&](Json args) {
        return awaitTask(CaptureActions::desktopIcons(ToolArgs(std::move(args)), ToolContext{session}));
    };
    EXPECT_EQ(call(Json::object()).json, (Json{{"desktop_icons_hidden", true}}));
    const auto covers = hider.windows().size();
    EXPECT_EQ(call({{"hidden", true}}).summary, "Hid desktop icons");
    EXPECT_EQ(hider.windows().size(), covers);
    const ToolOutput shown = call({{"hidden", "no"}});
    EXPECT_EQ(shown.json, (Json{{"desktop_icons_hidden", false}}));
    EXPECT_EQ(shown.summary, "Showed desktop icons");
}

} // namespace

} // namespace inOutputToolsTest
