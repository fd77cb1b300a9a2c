// The General tab's desktop cover button on a real X server: the covers are
// mapped windows while the button says "Show icons", and gone again after
// the second click.

#include "Desktop/DesktopIconHider.h"
#include "Main/Settings/GeneralTab.h"
#include "Platform/PermissionProbe.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace inGeneralX11Test {

TEST(GeneralX11, HideNowCoversTheDesktopAndShowIconsTakesTheCoversAway) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);
    {
        GeneralSettingsTab tab;
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        QAbstractButton* cover = tab.coverButton();
        EXPECT_EQ(cover->text(), "Hide now");
        cover->click();
        EXPECT_EQ(cover->text(), "Show icons");
        const QList<QWidget*> covers = DesktopIconHider::shared().windows();
        ASSERT_FALSE(covers.isEmpty());
        for (QWidget* w : covers) EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        const QString id = QString::number(covers.front()->winId());
        EXPECT_TRUE(TestSupport::output("xwininfo", {"-id", id}).contains("IsViewable"));

        cover->click();
        EXPECT_EQ(cover->text(), "Hide now");
        EXPECT_TRUE(DesktopIconHider::shared().windows().isEmpty());
    }
    PermissionProbe::setCurrent(nullptr);
}

} // namespace inGeneralX11Test
