// The home page on a real X server: light and dark pictures, empty, full
// and with the pointer over a card, saved for a look by eye.

#include "Editor/EditorWindowController.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/Home/RecentCard.h"
#include "Platform/Appearance.h"
#include "Platform/PermissionProbe.h"
#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

void pointAt(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

QString putImage(const QString& name) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString path = HistoryManager::shared().directory() + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

void emptyHistory() {
    QDir dir(HistoryManager::shared().directory());
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) dir.remove(name);
    HistoryIndex::shared().removeAll();
}

struct HomeX11 : ::testing::Test {
    FakePermissionProbe probe;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&probe);
        emptyHistory();
        run("xdotool", {"mousemove", "0", "0"});
    }
    void TearDown() override {
        EditorWindowController::closeAll();
        PermissionProbe::setCurrent(nullptr);
        emptyHistory();
    }
    static std::unique_ptr<HomeView> shownPage() {
        auto page = std::make_unique<HomeView>();
        QSignalSpy reloaded(page.get(), &HomeView::reloaded);
        page->resize(1100, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(reloaded.count() > 0 || reloaded.wait(5000));
        return page;
    }
};

} // namespace

TEST_F(HomeX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const char* schemeName = scheme == Appearance::Scheme::dark ? "dark" : "light";
        for (const char* fill : {"empty", "full"}) {
            emptyHistory();
            if (QLatin1String(fill) == "full")
                for (int i = 0; i < 6; ++i) putImage(QStringLiteral("shot %1.png").arg(i));
            auto page = shownPage();
            TestSupport::spin(400);
            const auto save = [&](const char* what) {
                const QString file = QStringLiteral("%1/home-%2-%3.png").arg(folder, schemeName, what);
                EXPECT_TRUE(page->grab().save(file)) << file.toStdString();
                std::cout << "saved " << file.toStdString() << "\n";
            };
            save(fill);
            if (!page->recentCards().isEmpty()) {
                pointAt(page->recentCards()[0]);
                EXPECT_TRUE(TestSupport::waitUntil([&] { return page->recentCards()[0]->isHovering(); }, 3000));
                EXPECT_TRUE(page->recentCards()[0]->quickActions()[1]->isVisible()) << "quick actions while hovered";
                TestSupport::spin(400);
                save("hovered");
                run("xdotool", {"mousemove", "0", "0"});
            }
        }
        Appearance::setCurrent(nullptr);
    }
}
