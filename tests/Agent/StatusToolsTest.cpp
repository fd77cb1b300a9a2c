// Displays, windows and colours as agents name them, and the three status
// tools, over a scripted window list and the offscreen screen.

#include "Agent/AgentColors.h"
#include "Agent/AgentScreens.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Agent/StatusActions.h"
#include "Capture/CaptureCoordinator.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/WindowList.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace inStatusToolsTest {

namespace {

WindowInfo window(quint32 id, QString app, QString title, QRectF frame, bool ours = false) {
    WindowInfo w;
    w.id = id;
    w.ownerPid = 100 + id;
    w.ownerName = std::move(app);
    w.title = std::move(title);
    w.frame = frame;
    w.isOurs = ours;
    return w;
}

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ToolError& e) {
        return e.message();
    }
    return {};
}

class StatusToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        WindowList::setCurrent(&list);
        list.list = {
            window(11, "XTerm", "shell", {10, 20, 300, 200}),
            window(12, "Firefox", "Docs \u2014 Mozilla Firefox", {50, 60, 400, 300}),
            window(13, "Framelux", "Framelux", {100, 100, 500, 400}, true),
            window(14, "firefox", "Downloads", {0, 0, 41, 41}),
            window(15, "Thin", "too narrow", {0, 0, 40, 300}),
        };
        WindowInfo overlay = window(16, "Overlay", "clear", {0, 0, 500, 500});
        overlay.alpha = 0;
        WindowInfo panel = window(17, "Panel", "dock", {0, 0, 800, 50});
        panel.layer = WindowLayer::dock;
        WindowInfo ownPanel = window(18, "Framelux", "prompt", {200, 0, 400, 120}, true);
        ownPanel.layer = WindowLayer::overlay;
        WindowInfo hidden = window(19, "XTerm", "minimised", {10, 20, 300, 200});
        hidden.onScreen = false;
        list.list.insert(list.list.end(), {overlay, panel, ownPanel, hidden});
    }
    void TearDown() override { WindowList::setCurrent(nullptr); }

    std::vector<quint32> ids(bool includeOwn) {
        std::vector<quint32> out;
        for (const auto& w : AgentScreens::windows(includeOwn)) out.push_back(w.id);
        return out;
    }

    FakeWindowList list;
};

} // namespace

TEST_F(StatusToolsTest, WindowListFilterAndFindWindow) {
    EXPECT_EQ(ids(false), (std::vector<quint32>{11, 12, 14}));
    EXPECT_EQ(ids(true), (std::vector<quint32>{11, 12, 13, 14, 18}));

    auto find = [](Json args) { return AgentScreens::findWindow(ToolArgs(std::move(args))).id; };
    EXPECT_EQ(find({{"app", "FIREFOX"}}), 12u);
    EXPECT_EQ(find({{"app", "fire"}, {"window_title", "downloads"}}), 14u);
    EXPECT_EQ(find({{"app", "framelux"}}), 13u);       // own windows by the product name
    EXPECT_EQ(find({{"window_id", 18}}), 18u);         // and by id
    EXPECT_EQ(find({{"window_id", 12.4}, {"app", "XTerm"}}), 12u);
    EXPECT_EQ(find({{"window_id", "11"}}), 11u);

    const std::pair<Json, QString> failures[] = {
        {Json{{"window_id", 99}}, "Window 99 is not on screen. list_windows shows the current windows."},
        {Json{{"window_id", 1e300}}, "Window 1e+300 is not on screen. list_windows shows the current windows."},
        {Json::object(), "Pass `window_id` or `app` (and optionally `window_title`)."},
        {Json{{"window_id", "abc"}}, "Pass `window_id` or `app` (and optionally `window_title`)."},
        {Json{{"app", "Gimp"}},
         "No on-screen window of \u201CGimp\u201D. Apps with windows: Firefox, XTerm, firefox."},
        {Json{{"app", "XTerm"}, {"window_title", "vim"}},
         "No on-screen window of \u201CXTerm\u201D titled \u201Cvim\u201D. Apps with windows: Firefox, XTerm, firefox."},
    };
    for (const auto& [args, message] : failures)
        EXPECT_EQ(errorOf([&] { AgentScreens::findWindow(ToolArgs(args)); }), message) << args.dump();
}

TEST_F(StatusToolsTest, ScreensAndDescriptions) {
    QScreen* main = QGuiApplication::screens().front();
    const quint32 id = Displays::idOf(main);
    EXPECT_EQ(AgentScreens::screen(std::nullopt), main);
    EXPECT_EQ(AgentScreens::screen(qint64(id)), main);
    EXPECT_EQ(errorOf([] { AgentScreens::screen(qint64(7)); }), "No display 7. get_status lists the displays.");

    const Json info = AgentScreens::info(main);
    const QRect g = main->geometry();
    EXPECT_EQ(info["display_id"], id);
    EXPECT_EQ(info["main"], true);
    EXPECT_EQ(info["under_mouse"], true);
    EXPECT_EQ(info["frame"], AgentJSON::rect(g));
    EXPECT_EQ(info["pixels"], (Json{{"width", int(g.width() * main->devicePixelRatio())},
                                    {"height", int(g.height() * main->devicePixelRatio())}}));

    // Off every screen: the one under the mouse.
    EXPECT_EQ(AgentScreens::screen(QRectF(-5000, -5000, 10, 10)), main);
    const Json d = AgentScreens::describe({12, "Firefox", "Docs", 4242, QRectF(50.04, 60, 400, 300)});
    EXPECT_EQ(d, (Json{{"window_id", 12}, {"app", "Firefox"}, {"title", "Docs"},
                       {"frame", AgentJSON::rect(QRectF(50.04, 60, 400, 300))}, {"display_id", id},
                       {"rect_on_display", AgentJSON::rect(QRectF(50.04, 60, 400, 300).translated(-g.topLeft()))}}));
}

TEST(AgentColors, NamesAndHex) {
    EXPECT_EQ(AgentColors::named().size(), 16u);
    EXPECT_EQ(AgentColors::parse(QString(" \tGrey  ")), AgentColors::named().at("gray"));
    EXPECT_EQ(AgentColors::parse(QString("#ff000080")), QColor(255, 0, 0, 128));
    EXPECT_EQ(AgentColors::parse(QString("00FF00")), QColor(0, 255, 0));
    for (const char* none : {"ff0", "", "  ", "#gg0000", "+fffff", "0xffff", "red\n"})
        EXPECT_EQ(AgentColors::parse(QString(none)), std::nullopt) << none;
    EXPECT_EQ(AgentColors::parse(std::nullopt), std::nullopt);
}

TEST_F(StatusToolsTest, ListWindowsAppFilter) {
    auto listed = [](Json args) {
        const ToolOutput out = StatusActions::windows(ToolArgs(std::move(args)));
        std::vector<qint64> ids;
        for (const auto& w : out.json["windows"]) ids.push_back(w["window_id"]);
        EXPECT_EQ(out.json["count"], ids.size());
        EXPECT_EQ(out.summary, "Listed " + QString::number(ids.size()) + " windows");
        return ids;
    };
    EXPECT_EQ(listed(Json::object()), (std::vector<qint64>{11, 12, 14}));
    EXPECT_EQ(listed({{"app", "  "}}), (std::vector<qint64>{11, 12, 14}));
    EXPECT_EQ(listed({{"app", "Framelux"}}), (std::vector<qint64>{13, 18}));
    EXPECT_EQ(listed({{"app", "fire"}}), (std::vector<qint64>{12, 14}));
    EXPECT_EQ(listed({{"app", "frame"}}), (std::vector<qint64>{}));
    EXPECT_EQ(listed({{"app", "Framelux windows"}}), (std::vector<qint64>{}));
}

TEST_F(StatusToolsTest, GetStatusReadsLiveState) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    AgentAccess::shared().approve(session->approvalKey(), session->displayName(), std::nullopt);
    QFile(HistoryManager::shared().directory() + "/a.png").open(QIODevice::WriteOnly);
    QFile(HistoryManager::shared().directory() + "/.hidden").open(QIODevice::WriteOnly);
    Defaults::shared().set("historyLimit", -3);
    Defaults::shared().set("imageFormat", "bmp");
    AgentAccess::shared().setPolicy(AgentAccess::Policy::off, AgentAccess::Category::record);

    const Json result = awaitTask(AgentTools::call(ToolCall{"get_status", Json{{"ignored", 1}}, std::nullopt, {}}, session));
    ASSERT_EQ(result["isError"], false) << result.dump();
    const Json status = Json::parse(result["content"][0]["text"].get<std::string>());
    EXPECT_EQ(status["app"], (Json{{"name", "Framelux"}, {"version", "1.0.0"}}));
    EXPECT_EQ(status["displays"].size(), size_t(QGuiApplication::screens().size()));
    EXPECT_EQ(status["recording"], (Json{{"state", "idle"}}));
    EXPECT_EQ(status["busy_with_selection"], false);
    EXPECT_EQ(status["history"]["captures"], 1);
    EXPECT_EQ(status["history"]["limit"], 1);
    EXPECT_EQ(status["output"]["image_format"], "png");
    EXPECT_EQ(status["output"]["active_preset"], PresetStore::shared().active().name.toStdString());
    EXPECT_EQ(status["agent_access"], (Json{{"you_are", session->displayName().toStdString()},
                                            {"previews", "full"},
                                            {"sensitive_data_hidden_from_you", true},
                                            {"policies", {{"capture", toRaw(AgentAccess::shared().policy(AgentAccess::Category::capture)).toStdString()},
                                                          {"record", "off"},
                                                          {"history", toRaw(AgentAccess::shared().policy(AgentAccess::Category::history)).toStdString()},
                                                          {"manage", toRaw(AgentAccess::shared().policy(AgentAccess::Category::manage)).toStdString()}}}}));
    for (const char* key : {"screen_recording", "accessibility"}) EXPECT_TRUE(status["permissions"][key].is_boolean());
    EXPECT_EQ(AgentAccess::shared().activity().front().summary, "Checked status");
    Clock::setCurrent(nullptr);
}

TEST(StatusRecording, ElapsedTimeInTenthsHalvesAwayFromZero) {
    EXPECT_EQ(StatusActions::tenths(12.34), 12.3);
    EXPECT_EQ(StatusActions::tenths(0.05), 0.1);
    EXPECT_EQ(StatusActions::tenths(0.25), 0.3);
    CaptureCoordinator::shared().setRecorderStateForTesting(ScreenRecorder::State::stopping);
    EXPECT_EQ(StatusActions::recording(), (Json{{"state", "stopping"}}));
    CaptureCoordinator::shared().setRecorderStateForTesting(ScreenRecorder::State::paused);
    const Json paused = StatusActions::recording();
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_TRUE(paused.contains("elapsed_seconds") && paused.contains("size"));
    CaptureCoordinator::shared().setRecorderStateForTesting(ScreenRecorder::State::idle);
}

TEST(ListStyles, Vocabularies) {
    Prefs::registerDefaults();
    PresetStore& store = PresetStore::shared();
    BeautifyPreset only{QUuid::createUuid(), "Only", "ocean", 40, 12};
    store.setPresets({only});
    store.setActiveID(QUuid::createUuid()); // an id that no preset has
    const Json s = StatusActions::styles().json;
    EXPECT_EQ(s.size(), 14u);
    EXPECT_EQ(s["presets"], Json::parse(R"([{"name":"Only","background":"ocean","padding":40,"corner_radius":12,"active":false}])"));
    EXPECT_EQ(s["backgrounds"].size(), 17u);
    EXPECT_EQ(s["backgrounds"][14], (Json{{"id", "glassTarnwick"}, {"label", "Tarnwick Glass"}}));
    EXPECT_EQ(s["fonts"][0], (Json{{"label", "System"}, {"font", "system"}}));
    EXPECT_EQ(s["colors"].size(), 19u);
    EXPECT_EQ(s["colors"][0], "black");
    EXPECT_EQ(s["colors"][18], "brand (Tarnwick gradient)");
    EXPECT_EQ(s["emoji"].size(), 30u);
    EXPECT_EQ(s["emoji"][13], "\u26A0\uFE0F");
    EXPECT_EQ(s["annotation_types"].size(), 21u);
    EXPECT_EQ(s["image_formats"][0], "png");
    EXPECT_EQ(s["image_formats"][1], "jpg");
    EXPECT_EQ(s["sensitive_data_kinds"], Json::parse(R"(["email","JWT","AWS key","key","IBAN","card number","IP address","phone"])"));
    EXPECT_EQ(StatusActions::styles().summary, "Listed styles");
}

} // namespace inStatusToolsTest
