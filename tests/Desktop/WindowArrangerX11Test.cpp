#include "Desktop/WindowArranger.h"
#include "Platform/AwaitTask.h"
#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inWindowArrangerX11Test {

using namespace X11Clients;

TEST(WindowArrangerX11, MovesAndResizesOtherAppsWindows) {
    REQUIRE_X_SERVER();
    Clients clients;
    auto logo = clients.xlogo("Logo arranged", "200x150+300+200");
    auto other = clients.xlogo("Logo bystander", "200x150+900+200");
    ASSERT_TRUE(logo && other);

    auto r = awaitTask(WindowArranger::arrange(logo->id, logo->frame, QSizeF(420, 330), QPointF(600, 350)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frame, QRectF(600, 350, 420, 330));
    EXPECT_EQ(r->requested, QSizeF(420, 330));
    EXPECT_EQ(QRectF(xwininfoRect(parentOf(logo->id))), r->frame) << "the server agrees";
    EXPECT_EQ(waitForWindow("Logo bystander")->frame, other->frame);

    // Only an origin: the size stays.
    r = awaitTask(WindowArranger::arrange(logo->id, r->frame, std::nullopt, QPointF(100, 120)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frame, QRectF(100, 120, 420, 330));
    EXPECT_FALSE(r->requested);

    // Raising brings it in front of the bystander.
    WindowArranger::raise(other->id);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return inFrontOf(other->id, logo->id); }));
    WindowArranger::raise(logo->id);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return inFrontOf(logo->id, other->id); }));
}

TEST(WindowArrangerX11, XtermKeepsItsCharacterGrid) {
    REQUIRE_X_SERVER();
    Clients clients;
    clients.start("xterm", {"-geometry", "80x24+50+60", "-T", "Term arranged"});
    auto term = waitForWindow("Term arranged");
    ASSERT_TRUE(term);
    auto r = awaitTask(WindowArranger::arrange(term->id, term->frame, QSizeF(503, 301), QPointF(400, 300)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frame.topLeft(), QPointF(400, 300));
    EXPECT_EQ(r->requested, QSizeF(503, 301));
    // xterm rounds to whole character cells: near, not necessarily equal.
    EXPECT_NEAR(r->frame.width(), 503, 20);
    EXPECT_NEAR(r->frame.height(), 301, 30);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QRectF(xwininfoRect(parentOf(term->id))) == *AX::frame(term->id); }));
    EXPECT_EQ(QRectF(xwininfoRect(parentOf(term->id))).topLeft(), QPointF(400, 300));
}

} // namespace inWindowArrangerX11Test
