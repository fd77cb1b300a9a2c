// Buttons that hand a folder or a web page to the desktop, on a desktop
// where nothing opens them (no file manager on the session bus, and an
// xdg-open that answers "no method available" as it does without one):
// each click, made through the X server, ends in a toast that says so.

#include "History/HistoryManager.h"
#include "History/HistoryView.h"
#include "Main/Pages/Explore/ExploreView.h"
#include "Main/Pages/Explore/FeatureCards.h"
#include "Main/Settings/AboutTab.h"
#include "Main/Settings/SettingControls.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace inOpenersX11Test {

namespace {

void clickAt(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    TestSupport::output("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

struct Case {
    const char* name;
    // Builds the window and returns it with the button to press.
    std::function<std::pair<std::unique_ptr<QWidget>, QAbstractButton*>()> open;
    QString toast;
};

} // namespace

TEST(OpenersX11, AFailedOpenSaysSoInAToast) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(TestSupport::output("which", {"xdotool"}).isEmpty()) << "xdotool is needed";
    // An xdg-open as it is on a desktop without a file manager or browser.
    QTemporaryDir bin;
    const QString log = bin.filePath("asked");
    {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho \"$@\" >> '" + log + "'\n"
                      "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
                         .toUtf8());
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
    QDir().mkpath(HistoryManager::shared().directory());

    const QString noApp = QStringLiteral("no app is set up to open it");
    const Case cases[] = {
        {"Reveal Folder",
         [] {
             auto view = std::make_unique<HistoryView>();
             QAbstractButton* button = nullptr;
             for (QPushButton* b : view->findChildren<QPushButton*>())
                 if (b->text() == QLatin1String("Reveal Folder")) button = b;
             return std::pair<std::unique_ptr<QWidget>, QAbstractButton*>(std::move(view), button);
         },
         "Couldn't open the folder: " + noApp},
        {"Show folder",
         [] {
             auto page = std::make_unique<ExploreView>();
             QAbstractButton* button = nullptr;
             for (FeatureCard* c : page->grid()->cards())
                 if (c->feature().id == QLatin1String("local")) button = c->tryButton();
             return std::pair<std::unique_ptr<QWidget>, QAbstractButton*>(std::move(page), button);
         },
         "Couldn't open the folder: " + noApp},
        {"Release notes",
         [] {
             auto scroll = std::make_unique<QScrollArea>();
             auto* tab = new AboutSettingsTab;
             scroll->setWidget(tab);
             scroll->setWidgetResizable(true);
             QAbstractButton* button = nullptr;
             if (SettingRow* row = tab->row(QStringLiteral("releaseNotes")))
                 button = row->findChild<QAbstractButton*>();
             return std::pair<std::unique_ptr<QWidget>, QAbstractButton*>(std::move(scroll), button);
         },
         "Couldn't open the release notes: " + noApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        auto [window, button] = c.open();
        ASSERT_NE(button, nullptr);
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The toast of the case before is gone.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return toastText().isEmpty(); }, 10000));
        TestSupport::spin(300); // laid out
        // Scrolled into view with the wheel, as the user does.
        const QRect seen(window->mapToGlobal(QPoint(0, 0)), window->size());
        const auto inView = [&] { return seen.adjusted(0, 0, 0, -40).contains(button->mapToGlobal(button->rect().center())); };
        for (int i = 0; i < 60 && !inView(); ++i) {
            TestSupport::output("xdotool", {"mousemove", QString::number(seen.center().x()),
                                            QString::number(seen.center().y()), "click", "5"});
            TestSupport::spin(80);
        }
        ASSERT_TRUE(inView()) << "the button cannot be scrolled to";
        TestSupport::spin(300);
        clickAt(button);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(log); }, 10000)) << "xdg-open was not asked";
        EXPECT_TRUE(TestSupport::waitUntil([&] { return toastText() == c.toast; }, 10000))
            << "toast: " << toastText().toStdString();
    }
    qputenv("PATH", savedPath);
}

} // namespace inOpenersX11Test
