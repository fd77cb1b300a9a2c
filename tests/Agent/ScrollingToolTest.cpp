// scrolling_capture on fakes: the permission it needs, and the region it
// hands to the scrolling capture for a window (its largest accessible scroll
// area, else its frame less the title and bottom bars).

#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Capture/CaptureCoordinator.h"
#include "Platform/AccessibleTree.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/ScreenSource.h"
#include "Platform/WindowList.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace inScrollingToolTest {

namespace {

struct ToolRun {
    FakePermissionProbe permissions;
    FakeWindowList windows;
    FakeScreenSource screens;
    FakeAccessibleTree tree;
    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    std::vector<std::pair<QRectF, ScrollAxis>> runs;

    ToolRun() {
        Prefs::registerDefaults();
        Defaults::shared().set("agentPolicies", QVariantMap{{"capture", "allow"}});
        AgentAccess::shared().approve(session->approvalKey(), session->displayName(), std::nullopt);
        PermissionProbe::setCurrent(&permissions);
        WindowList::setCurrent(&windows);
        ScreenSource::setCurrent(&screens);
        AccessibleTree::setCurrent(&tree);
        QScreen* main = QGuiApplication::primaryScreen();
        DisplayInfo display;
        display.id = Displays::idOf(main);
        display.name = main->name();
        display.frame = QRectF(main->geometry());
        display.visibleFrame = display.frame;
        display.primary = true;
        screens.list = {display};
        WindowInfo w;
        w.id = 21;
        w.ownerPid = 4321;
        w.ownerName = "Reader";
        w.title = "Long document";
        w.frame = QRectF(100, 50, 400, 300);
        windows.list = {w};
        CaptureCoordinator::shared().setScrollingRunner(
            [this](QRectF rect, CaptureCoordinator::SelectionTarget, ScrollAxis axis) -> QCoro::Task<std::optional<QImage>> {
                runs.emplace_back(rect, axis);
                co_return std::nullopt;
            });
    }
    ~ToolRun() {
        CaptureCoordinator::shared().setScrollingRunner({});
        PermissionProbe::setCurrent(nullptr);
        WindowList::setCurrent(nullptr);
        ScreenSource::setCurrent(nullptr);
        AccessibleTree::setCurrent(nullptr);
    }
    std::string call(const Json& args) {
        const Json result = awaitTask(AgentTools::call(ToolCall{"scrolling_capture", args, std::nullopt, {}}, session));
        return result["content"][0]["text"].get<std::string>();
    }
};

const std::string failed = "Scrolling capture failed. The region may not scroll, or the page moved unexpectedly.";

} // namespace

TEST(ScrollingTool, NeedsAccessibility) {
    ToolRun run;
    run.permissions.ax = false;
    EXPECT_EQ(run.call(Json{{"rect", {10, 10, 200, 200}}}),
              "Scrolling capture needs Accessibility access for Framelux (Settings \u25B8 Privacy & Security \u25B8 "
              "Accessibility). Ask the user to turn it on.");
    EXPECT_TRUE(run.runs.empty());
}

TEST(ScrollingTool, RegionOfAWindow) {
    ToolRun run;
    // Nothing accessible: the frame less 52 points on top and 16 below,
    // after one more look; a direction that is none of the three words
    // leaves the user's setting.
    EXPECT_EQ(run.call(Json{{"window_id", 21}, {"direction", "Vertical"}}), failed);
    ASSERT_EQ(run.runs.size(), 1u);
    EXPECT_EQ(run.runs[0].first, QRectF(100, 102, 400, 232));
    EXPECT_EQ(run.runs[0].second, ScrollAxis::automatic);
    EXPECT_EQ(run.tree.calls, 2);

    // The largest scroll area, clipped to the window; a scroll bar child
    // makes a filler count as one.
    AccessibleElement bar{"scroll bar", QRectF(480, 60, 12, 280), true, {}};
    AccessibleElement small{"scroll pane", QRectF(110, 60, 40, 500), std::nullopt, {}};
    AccessibleElement filler{"filler", QRectF(120, 80, 390, 400), std::nullopt, {bar}};
    run.tree.tree = AccessibleElement{"frame", QRectF(100, 50, 400, 300), std::nullopt, {small, filler}};
    EXPECT_EQ(run.call(Json{{"window_id", 21}, {"direction", "horizontal"}}), failed);
    ASSERT_EQ(run.runs.size(), 2u);
    EXPECT_EQ(run.runs[1].first, QRectF(120, 80, 380, 270));
    EXPECT_EQ(run.runs[1].second, ScrollAxis::horizontal);
}

} // namespace inScrollingToolTest
