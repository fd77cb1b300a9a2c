// The About box on the X server: its whole title fits its title bar, and it
// takes the focus from the application that had it.

#include "Main/AboutBox.h"
#include "Platform/WindowList.h"
#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <gtest/gtest.h>

namespace inAboutBoxX11Test {

TEST(AboutBoxX11, TitleFitsAndTheBoxTakesTheFocus) {
    REQUIRE_X_SERVER();
    // Another application has the focus, as when the box is asked for from the tray.
    X11Clients::Clients clients;
    const auto other = clients.xlogo("Focused elsewhere", "300x200+100+100");
    ASSERT_TRUE(other);
    X11Clients::run("xdotool", {"windowactivate", "--sync", QString::number(other->id)});

    QWidget* box = AboutBox::show();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About Framelux");
    const std::optional<WindowInfo> shown = X11Clients::waitForWindow("About Framelux");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const auto active = WindowList::current().activeWindow();
        return active && active->id == shown->id;
    })) << "the box must take the focus";
    // Room for the title beside the window manager's buttons (icon,
    // iconify, maximise, close), whatever its font.
    const int title = QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle());
    EXPECT_GE(shown->frame.width(), title * 1.5 + 4 * 26) << "title " << title << " px";
    // Asked again, the same box comes forward.
    EXPECT_EQ(AboutBox::show(), box);
    box->close();
}

} // namespace inAboutBoxX11Test
