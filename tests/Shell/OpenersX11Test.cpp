// Buttons and menu items that hand a folder or a web page to the desktop,
// on this machine's desktop, where nothing opens them: no file manager on
// the session bus, and the machine's own xdg-open, which answers "no
// method available" (status 3) without a file manager or a browser. Each
// click, made through the X server, ends in a toast that says so with the
// reason, and the log has xdg-open's status, also when our event loop was
// too busy to see xdg-open end before the opener's wait was over.

#include "History/HistoryGrid.h"
#include "History/HistoryManager.h"
#include "History/HistoryView.h"
#include "LogCapture.h"
#include "Main/Pages/Explore/ExploreView.h"
#include "Main/Pages/Explore/FeatureCards.h"
#include "Main/Settings/AboutTab.h"
#include "Main/Settings/SettingControls.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace inOpenersX11Test {

namespace {

void clickAt(QPoint at, int button = 1) {
    TestSupport::output("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click",
                                    QString::number(button)});
}

// The state of this process's xdg-open child ('R', 'S', ... ; 'Z' once it
// has ended and waits to be reaped by our event loop), 0 when there is none.
char openerState() {
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || line.mid(open + 1, close - open - 1) != "xdg-open") continue;
        const QStringList fields = line.mid(close + 2).split(' ');
        if (fields.value(1) == self) return fields.value(0).isEmpty() ? 0 : fields.value(0).at(0).toLatin1();
    }
    return 0;
}

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

// Scrolls the widget into the window's view with the wheel, as the user does.
bool scrollIntoView(QWidget* window, QWidget* widget) {
    const QRect seen(window->mapToGlobal(QPoint(0, 0)), window->size());
    const auto inView = [&] { return seen.adjusted(0, 0, 0, -40).contains(widget->mapToGlobal(widget->rect().center())); };
    for (int i = 0; i < 60 && !inView(); ++i) {
        TestSupport::output("xdotool", {"mousemove", QString::number(seen.center().x()), QString::number(seen.center().y()),
                                        "click", "5"});
        TestSupport::spin(80);
    }
    return inView();
}

// The window to show, and what the user does in it once it is on screen
// (false when the control cannot be reached).
struct Opened {
    std::unique_ptr<QWidget> window;
    std::function<bool()> press;
};

Opened pressing(std::unique_ptr<QWidget> window, QAbstractButton* button) {
    QWidget* shown = window.get();
    return {std::move(window), [shown, button] {
                if (!button || !scrollIntoView(shown, button)) return false;
                TestSupport::spin(300);
                clickAt(button->mapToGlobal(button->rect().center()));
                return true;
            }};
}

struct Case {
    const char* name;
    std::function<Opened()> open;
    QString toast;
};

} // namespace

TEST(OpenersX11, AFailedOpenSaysSoInAToast) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(TestSupport::output("which", {"xdotool"}).isEmpty()) << "xdotool is needed";
    // The machine's own xdg-open, on a desktop where it opens nothing.
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    ASSERT_FALSE(opener.isEmpty()) << "xdg-open (xdg-utils) is needed";
    {
        QTemporaryDir folder;
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(opener, {folder.path()});
        ASSERT_TRUE(probe.waitForFinished(30000));
        if (probe.exitCode() != 3)
            GTEST_SKIP() << "this desktop opens folders (xdg-open gave status " << probe.exitCode()
                         << "): the test needs one without a file manager or browser";
    }
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    QImage shot(160, 100, QImage::Format_RGB32);
    shot.fill(QColor(40, 120, 200));
    ASSERT_TRUE(shot.save(history + "/Shot.png"));

    const QString noApp = QStringLiteral("no app is set up to open it");
    const Case cases[] = {
        {"Reveal Folder",
         [] {
             auto view = std::make_unique<HistoryView>();
             QAbstractButton* button = nullptr;
             for (QPushButton* b : view->findChildren<QPushButton*>())
                 if (b->text() == QLatin1String("Reveal Folder")) button = b;
             return pressing(std::move(view), button);
         },
         "Couldn't open the folder: " + noApp},
        {"Show in Files",
         [] {
             auto view = std::make_unique<HistoryView>();
             HistoryView* shown = view.get();
             return Opened{std::move(view), [shown] {
                               if (!TestSupport::waitUntil([&] { return !shown->items().isEmpty(); }, 10000)) return false;
                               HistoryGrid* grid = shown->grid();
                               const QRectF r = grid->cellRect(0).translated(0, -grid->verticalScrollBar()->value());
                               clickAt(grid->viewport()->mapToGlobal(r.center().toPoint()), 3);
                               QMenu* menu = nullptr;
                               if (!TestSupport::waitUntil([&] {
                                       menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                       return menu && menu->isVisible();
                                   }, 10000))
                                   return false;
                               QAction* item = nullptr;
                               for (QAction* a : menu->actions())
                                   if (a->text() == QLatin1String("Show in Files")) item = a;
                               if (!item) return false;
                               TestSupport::spin(200);
                               clickAt(menu->mapToGlobal(menu->actionGeometry(item).center()));
                               return true;
                           }};
         },
         "Couldn't open the folder: " + noApp},
        {"Show folder",
         [] {
             auto page = std::make_unique<ExploreView>();
             QAbstractButton* button = nullptr;
             for (FeatureCard* c : page->grid()->cards())
                 if (c->feature().id == QLatin1String("local")) button = c->tryButton();
             return pressing(std::move(page), button);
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
             return pressing(std::move(scroll), button);
         },
         "Couldn't open the release notes: " + noApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Opened opened = c.open();
        QWidget* window = opened.window.get();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The toast of the case before is gone.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return toastText().isEmpty(); }, 10000));
        TestSupport::spin(300); // laid out
        ASSERT_TRUE(opened.press()) << "the control cannot be reached";
        // As on a machine too busy to run our event loop for a while: it is
        // held up until xdg-open has ended and longer than the opener waits
        // for it (5 s), so that the opener sees its start, its end and the
        // end of its wait at once.
        ASSERT_TRUE(TestSupport::waitUntil([] { return openerState() != 0; }, 15000)) << "xdg-open was not started";
        QElapsedTimer held;
        held.start();
        for (char state = openerState(); (state != 0 && state != 'Z') || held.elapsed() < 6000; state = openerState())
            ::usleep(20000);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return toastText() == c.toast; }, 15000))
            << "toast: " << toastText().toStdString();
        bool status = false;
        for (const QString& line : log.lines()) status = status || (line.startsWith("Framelux: xdg-open ") && line.endsWith(" gave status 3"));
        EXPECT_TRUE(status) << "the log has no status of xdg-open: " << log.lines().join('\n').toStdString();
    }
}

} // namespace inOpenersX11Test
